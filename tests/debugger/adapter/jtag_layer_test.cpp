// The JTAG layer: device selection, engine set-up, the MPSSE bytes of scans
// (known answers built by hand), bit shifting through a simulated TAP, and
// bounded failures.
#include "debugger/adapter/JtagLayer.h"

#include "tests/debugger/support/SimulatedAdapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class JtagLayer : public ::testing::Test {
 protected:
  TSimulatedAdapter sim;
  TSimulatedPortScope scope{sim};
  JTAG_HANDLE handle = 0;

  void TearDown() override {
    if (handle != 0) JTAG_Close(handle);
  }
  void OpenAndInit() {
    ASSERT_EQ(0u, JTAG_OpenEx("VornTAP", 0, &handle));
    ASSERT_EQ(0u, JTAG_InitDevice(handle, 3));
    sim.ClearLog();
  }
};

TEST_F(JtagLayer, OpensTheMatchingChannelByDescription) {
  sim.devices = 2;
  ASSERT_EQ(0u, JTAG_OpenEx("VornTAP", 0, &handle));
  EXPECT_NE(0u, handle);
  EXPECT_EQ("VornTAP", sim.openedName);
  EXPECT_EQ(2u, sim.openedFlags);  // open by description
  JTAG_HANDLE second = 0;
  EXPECT_EQ(unsigned(JTAG_DEVICE_IN_USE), JTAG_OpenEx("VornTAP", 0, &second));
  EXPECT_EQ(0u, JTAG_Close(handle));
  EXPECT_EQ(1, sim.closes);
  EXPECT_EQ(unsigned(JTAG_INVALID_HANDLE), JTAG_Close(handle));
  handle = 0;
}

TEST_F(JtagLayer, NoMatchingDeviceIsNotFound) {
  struct Case {
    const char* what;
    unsigned long devices, type;
    const char* list;
    const char* detail;
    bool otherLocation;
  } cases[] = {
      {"no device", 0, 4, "VornTAP A", "VornTAP", false},
      {"single-channel type", 1, 5, "VornTAP A", "VornTAP", false},
      {"channel B", 1, 4, "VornTAP B", "VornTAP", false},
      {"other name", 1, 4, "VornTAP A", "Other", false},
      {"other location", 1, 4, "VornTAP A", "VornTAP", true},
  };
  for (const Case& c : cases) {
    sim.devices = c.devices;
    sim.listType = c.type;
    sim.listDescription = c.list;
    sim.detailDescription = c.detail;
    sim.setLocation = c.otherLocation;
    sim.detailLocation = 1;
    JTAG_HANDLE h = 0;
    EXPECT_EQ(unsigned(JTAG_DEVICE_NOT_FOUND), JTAG_OpenEx("VornTAP", 0, &h)) << c.what;
    EXPECT_EQ(0, sim.opens) << c.what;
  }
}

TEST_F(JtagLayer, AFailedOpenLeavesTheLayerFree) {
  sim.isOpen = true;  // the device refuses to open
  EXPECT_EQ(unsigned(JTAG_DEVICE_NOT_OPENED), JTAG_OpenEx("VornTAP", 0, &handle));
  EXPECT_EQ(0u, handle);
  sim.isOpen = false;
  EXPECT_EQ(0u, JTAG_OpenEx("VornTAP", 0, &handle));
  EXPECT_EQ(unsigned(JTAG_INVALID_PARAMETER), JTAG_OpenEx(nullptr, 0, &handle));
}

TEST_F(JtagLayer, InitSynchronisesAndSetsClockPinsAndTap) {
  ASSERT_EQ(0u, JTAG_OpenEx("VornTAP", 0, &handle));
  // Scans are refused before the engine is set up.
  uint8_t byte = 0;
  EXPECT_EQ(unsigned(JTAG_ENGINE_NOT_SYNCHRONISED), JTAG_Write(handle, 1, 8, &byte, 1, 2));
  EXPECT_EQ(unsigned(JTAG_INVALID_CLOCK_DIVISOR), JTAG_InitDevice(handle, 0x10000));
  ASSERT_EQ(0u, JTAG_InitDevice(handle, 3));
  EXPECT_EQ(3u, sim.clockDivisor);
  EXPECT_EQ(0x08, sim.lowValue);
  EXPECT_EQ(0x0B, sim.lowDirection);
  // The probes 0xAA and 0xAB, loop-back off, divisor, pins, TAP to reset then idle.
  Bytes expected = {0xAA, 0xAB, 0x85, 0x86, 0x03, 0x00, 0x80, 0x08, 0x0B, 0x4B, 0x05, 0x1F};
  EXPECT_EQ(expected, sim.written);
  EXPECT_EQ(unsigned(JTAG_INVALID_HANDLE), JTAG_InitDevice(handle + 1, 3));
}

TEST_F(JtagLayer, ScanByteStreams) {
  OpenAndInit();
  // Instruction 0xC0 from Run-Test/Idle back to Run-Test/Idle.
  uint8_t ir = 0xC0;
  ASSERT_EQ(0u, JTAG_Write(handle, 1, 8, &ir, 1, JTAG_RUN_TEST_IDLE));
  EXPECT_EQ((Bytes{0x4B, 0x03, 0x03, 0x1B, 0x06, 0xC0, 0x4B, 0x02, 0x83}), sim.written);

  // Instruction 0 ending in Test-Logic-Reset.
  sim.ClearLog();
  ir = 0;
  ASSERT_EQ(0u, JTAG_Write(handle, 1, 8, &ir, 1, JTAG_TEST_LOGIC_RESET));
  EXPECT_EQ((Bytes{0x4B, 0x03, 0x03, 0x1B, 0x06, 0x00, 0x4B, 0x04, 0x1F}), sim.written);

  // 35-bit data write from Test-Logic-Reset: address 0x7FFFC, operation 7.
  sim.ClearLog();
  uint8_t access[5] = {0xFC, 0xFF, 0x07, 0x00, 0x07};
  ASSERT_EQ(0u, JTAG_Write(handle, 0, 35, access, 5, JTAG_RUN_TEST_IDLE));
  EXPECT_EQ(
      (Bytes{0x4B, 0x03, 0x02, 0x19, 0x03, 0x00, 0xFC, 0xFF, 0x07, 0x00, 0x1B, 0x01, 0x07, 0x4B, 0x02, 0x83}),
      sim.written);

  // 34-bit read from Run-Test/Idle; the simulated port answers with the register.
  sim.ClearLog();
  uint8_t in[8];
  std::memset(in, 0xEE, sizeof in);
  unsigned long got = 0;
  ASSERT_EQ(0u, JTAG_Read(handle, 0, 34, in, &got, JTAG_RUN_TEST_IDLE));
  EXPECT_EQ((Bytes{0x4B, 0x02, 0x01, 0x39, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x3B, 0x00, 0x00, 0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87}),
            sim.written);
  EXPECT_EQ(5u, got);
  EXPECT_EQ(0xEE, in[5]);  // nothing beyond the bits' bytes is touched
}

TEST_F(JtagLayer, BitsTravelThroughTheTapInBothDirections) {
  OpenAndInit();
  // Memory word read back through the layer's read path, odd lengths included.
  sim.memory[0x40] = 0x89ABCDEFu;
  uint8_t ir = 0xC0;
  uint8_t access[5] = {0x40, 0, 0, 0, 4};
  ASSERT_EQ(0u, JTAG_Write(handle, 1, 8, &ir, 1, 2));
  ASSERT_EQ(0u, JTAG_Write(handle, 0, 35, access, 5, 2));
  ir = 0xC1;
  ASSERT_EQ(0u, JTAG_Write(handle, 1, 8, &ir, 1, 2));
  uint8_t in[5] = {0};
  unsigned long got = 0;
  ASSERT_EQ(0u, JTAG_Read(handle, 0, 34, in, &got, 2));
  EXPECT_EQ((Bytes{0xEF, 0xCD, 0xAB, 0x89, 0x00}), Bytes(in, in + 5));

  // A 262-bit write arrives bit for bit, then a 9-bit write ending in reset.
  ir = 0xE4;
  ASSERT_EQ(0u, JTAG_Write(handle, 1, 8, &ir, 1, 2));
  uint8_t word[33] = {0};
  word[0] = 0x05;
  word[20] = 0x80;
  word[32] = 0x20;  // bit 261
  ASSERT_EQ(0u, JTAG_Write(handle, 0, 262, word, 33, 2));
  ASSERT_FALSE(sim.scans.empty());
  const TSimulatedAdapter::TScan& scan = sim.scans.back();
  EXPECT_EQ(262u, scan.bits);
  EXPECT_EQ(1, scan.endState);
  for (unsigned i = 0; i < 262; ++i) {
    int expected = (i == 0 || i == 2 || i == 167 || i == 261) ? 1 : 0;
    EXPECT_EQ(expected, scan.in[i]) << i;
  }
  uint8_t nine[2] = {0xA5, 0x01};
  ASSERT_EQ(0u, JTAG_Write(handle, 0, 9, nine, 2, JTAG_TEST_LOGIC_RESET));
  EXPECT_EQ(9u, sim.scans.back().bits);
  EXPECT_EQ(0x1A5u, sim.scans.back().Value(0, 9));
  EXPECT_EQ(0, sim.scans.back().endState);
}

TEST_F(JtagLayer, LongTransfersSurvivePartialWrites) {
  OpenAndInit();
  sim.writeLimit = 3;  // the device takes three bytes per call
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(0u, JTAG_Write(handle, 0, 40000, data.data(), data.size(), 2));
  ASSERT_FALSE(sim.scans.empty());
  EXPECT_EQ(40000u, sim.scans.back().bits);
  for (size_t i = 0; i < 40000; i += 997)
    EXPECT_EQ((data[i / 8] >> (i % 8)) & 1, sim.scans.back().in[i]) << i;
}

TEST_F(JtagLayer, BadArgumentsAreRefused) {
  OpenAndInit();
  uint8_t buffer[4] = {0};
  unsigned long got = 7;
  EXPECT_EQ(unsigned(JTAG_BUFFER_TOO_SMALL), JTAG_Write(handle, 0, 33, buffer, 4, 2));
  EXPECT_EQ(unsigned(JTAG_INVALID_BIT_COUNT), JTAG_Write(handle, 0, 0, buffer, 4, 2));
  EXPECT_EQ(unsigned(JTAG_INVALID_BIT_COUNT), JTAG_Read(handle, 0, 65536ul * 8 + 1, buffer, &got, 2));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(unsigned(JTAG_INVALID_TAP_STATE), JTAG_Write(handle, 0, 8, buffer, 1, 3));
  EXPECT_EQ(unsigned(JTAG_INVALID_PARAMETER), JTAG_Write(handle, 0, 8, nullptr, 1, 2));
  EXPECT_EQ(unsigned(JTAG_INVALID_PARAMETER), JTAG_Read(handle, 0, 8, buffer, nullptr, 2));
  EXPECT_EQ(unsigned(JTAG_INVALID_HANDLE), JTAG_Write(0, 0, 8, buffer, 1, 2));
  EXPECT_EQ(unsigned(JTAG_INVALID_PARAMETER), JTAG_SetGPIOs(handle, 1, nullptr, 0, nullptr));
  EXPECT_TRUE(sim.written.empty());  // nothing reached the device
}

TEST_F(JtagLayer, LostDeviceAndMissingAnswersEndWithAStatus) {
  OpenAndInit();
  uint8_t buffer[5] = {0};
  unsigned long got = 9;
  // The device stops answering: the read gives up after the bounded wait.
  JtagSetAnswerTimeoutMs(30);
  sim.stallAnswers = true;
  EXPECT_EQ(unsigned(JTAG_NO_ANSWER), JTAG_Read(handle, 0, 34, buffer, &got, 2));
  EXPECT_EQ(0u, got);
  sim.stallAnswers = false;
  // The device goes away: writes fail at once.
  sim.writesBeforeFailure = 0;
  EXPECT_EQ(unsigned(JTAG_IO_ERROR), JTAG_Write(handle, 1, 8, buffer, 1, 2));
  // It comes back: the layer no longer knows the TAP state and resets it first.
  sim.writesBeforeFailure = -1;
  sim.ClearLog();
  buffer[0] = 0xC1;
  ASSERT_EQ(0u, JTAG_Write(handle, 1, 8, buffer, 1, 2));
  ASSERT_GE(sim.written.size(), 6u);
  // Five clocks with TMS high, then Test-Logic-Reset to Shift-IR (0, 1, 1, 0, 0).
  EXPECT_EQ((Bytes{0x4B, 0x06, 0x5F, 0x4B, 0x02, 0x01}), Bytes(sim.written.begin(), sim.written.begin() + 6));
  ASSERT_EQ(1u, sim.scans.size());
  EXPECT_EQ(0xC1, sim.scans[0].ir);
}

TEST_F(JtagLayer, GeneralPurposePinsAndReinitialisation) {
  OpenAndInit();
  Ft_Input_Output_Pins pins = {1, 0, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(0u, JTAG_SetGPIOs(handle, 1, &pins, 0, &pins));
  EXPECT_EQ((Bytes{0x80, 0xE8, 0xFB}), sim.written);
  pins.pin1High = 1;
  ASSERT_EQ(0u, JTAG_SetGPIOs(handle, 1, &pins, 0, &pins));
  EXPECT_EQ(1, sim.resetPulses);
  // Setting the engine up again keeps the pins where they were.
  ASSERT_EQ(0u, JTAG_InitDevice(handle, 3));
  EXPECT_EQ(0xF8, sim.lowValue);
  EXPECT_EQ(0xFB, sim.lowDirection);
  EXPECT_EQ(1, sim.resetPulses);
}

}  // namespace
