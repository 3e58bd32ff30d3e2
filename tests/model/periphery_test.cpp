// Register side of the periphery: window decoding, queues with their status
// bits, interrupt conditions and shutdown. The bridge runs on a free port.
#include <gtest/gtest.h>

#include <mutex>

#include "model/Periphery.h"
#include "model/Uart.h"
#include "tests/model/UartTestSupport.h"

namespace {

const uint64_t kAllOnes = ~uint64_t{0};
const uint64_t kWindows[] = {0xC0000100u, 0xC0000200u, 0xC0100100u, 0xC0100200u};
const uint64_t kData = 0xC0000100u, kStatus = 0xC0000104u, kControl = 0xC0000108u, kSpare = 0xC000010Cu;

class PeripheryTest : public ::testing::Test {
 protected:
  PeripheryTest() : periphery_("0") {}
  void PushReceived(uint32_t word) {
    std::lock_guard<std::mutex> guard(periphery_.Uart->Lock);
    periphery_.Uart->ReceiveQueue.write(word);
  }
  uint32_t Status() { return static_cast<uint32_t>(periphery_.ReadPerAddr(kStatus)); }

  TPeriphery periphery_;
};

TEST_F(PeripheryTest, AllWindowsReachTheSameRegisters) {
  for (uint64_t base : kWindows) EXPECT_EQ(periphery_.ReadPerAddr(base + 4), 6u) << std::hex << base;
  periphery_.WritePerAddr(0xC0100208u, 0xFFFFFFFF12345678ull);  // control through the last window
  periphery_.WritePerAddr(0xC000020Cu, 0xABCDu);                // spare through the second
  for (uint64_t base : kWindows) {
    EXPECT_EQ(periphery_.ReadPerAddr(base + 8), 0x12345678u);
    EXPECT_EQ(periphery_.ReadPerAddr(base + 12), 0xABCDu);
  }
  // The upper half of the address is ignored.
  EXPECT_EQ(periphery_.ReadPerAddr(0x12345678C0000108ull), 0x12345678u);
  periphery_.WritePerAddr(kStatus, 0x80000001u);
  EXPECT_EQ(Status(), 0x80000001u);
}

TEST_F(PeripheryTest, UnmappedAddressesReadAllOnesAndIgnoreWrites) {
  periphery_.WritePerAddr(kControl, 0x3u);
  for (uint64_t address : {0xC0000110ull, 0xC0000101ull, 0xC0000105ull, 0xC0100300ull, 0xC0000000ull,
                           0xC0000300ull, 0xC0200100ull, 0x00000104ull}) {
    EXPECT_EQ(periphery_.ReadPerAddr(address), kAllOnes) << std::hex << address;
    periphery_.WritePerAddr(address, 0x55u);
  }
  EXPECT_EQ(Status(), 6u);
  EXPECT_EQ(periphery_.ReadPerAddr(kControl), 0x3u);
  EXPECT_EQ(periphery_.ReadPerAddr(kSpare), 0u);
}

TEST_F(PeripheryTest, DataRegisterNeedsItsEnableBit) {
  PushReceived(0x41);
  // Control 0: the data register is unmapped and the queue stays untouched.
  EXPECT_EQ(periphery_.ReadPerAddr(kData), kAllOnes);
  periphery_.WritePerAddr(kData, 0x99u);
  EXPECT_EQ(Status() & 0x5u, 0x5u);  // still one word received, transmit queue still empty

  periphery_.WritePerAddr(kControl, 0x1u);  // receive only
  periphery_.WritePerAddr(kData, 0x99u);
  EXPECT_NE(Status() & 0x4u, 0u);
  EXPECT_EQ(periphery_.ReadPerAddr(kData), 0x41u);
  EXPECT_EQ(periphery_.ReadPerAddr(kData), 0u);  // empty queue pops 0

  periphery_.WritePerAddr(kControl, 0x2u);  // transmit only
  EXPECT_EQ(periphery_.ReadPerAddr(kData), kAllOnes);
  periphery_.WritePerAddr(kData, 0x99u);
  EXPECT_EQ(Status() & 0x4u, 0u);

  periphery_.WritePerAddr(kControl, 0x80000000u);  // bit 31 enables both
  PushReceived(7);
  EXPECT_EQ(periphery_.ReadPerAddr(kData), 7u);
  periphery_.WritePerAddr(kData, 0x98u);
  EXPECT_EQ(periphery_.Uart->TransmitQueue.Count(), 2);
}

TEST_F(PeripheryTest, ReceiveQueueKeepsOrderAndStatusBits) {
  periphery_.WritePerAddr(kControl, 0x1u);
  for (uint32_t i = 1; i <= 3; ++i) PushReceived(i);
  EXPECT_EQ(Status(), 6u | 1u | (2u << 27));
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(periphery_.ReadPerAddr(kData), i);
  EXPECT_EQ(Status(), 6u);

  // Fill beyond capacity: the extra word is lost and flagged.
  for (uint32_t i = 0; i < 2049; ++i) PushReceived(i);
  EXPECT_EQ(periphery_.Uart->ReceiveQueue.Count(), 2048);
  EXPECT_EQ(Status(), 6u | 1u | (1u << 4) | (1u << 8) | (1u << 10) | (31u << 27));
  // A pop clears the loss flag; the full flag stays until the status is rewritten.
  EXPECT_EQ(periphery_.ReadPerAddr(kData), 0u);
  EXPECT_EQ(Status(), 6u | 1u | (1u << 8) | (1u << 10) | (30u << 27));
  EXPECT_EQ(periphery_.Uart->ReceiveQueue.Words[2046], 2047u);
}

TEST_F(PeripheryTest, TransmitQueueFillsWithoutClient) {
  periphery_.WritePerAddr(kControl, 0x2u);
  for (uint32_t i = 0; i < 2049; ++i) periphery_.WritePerAddr(kData, i);
  const FIFO& queue = periphery_.Uart->TransmitQueue;
  EXPECT_EQ(queue.Count(), 2048);
  EXPECT_EQ(queue.Words[2047], 2047u);  // the 2049th word was lost
  EXPECT_EQ(Status(), 2u | (1u << 7) | (1u << 9) | (2047u << 19));
}

TEST(FifoTest, StatusUpdatesKeepOtherQueuesBits) {
  uint32_t status = 6;
  FIFO receive(status, true);
  FIFO transmit(status, false);
  transmit.write(1);  // clears bit 2, index 0
  EXPECT_EQ(status, 2u);
  for (uint32_t i = 0; i < 15; ++i) transmit.write(i);
  EXPECT_EQ(status, 2u | (15u << 19));
  // The transmit index bits 19 to 22 are ORed without being cleared first.
  for (int i = 0; i < 15; ++i) transmit.read();
  EXPECT_EQ(status, 2u | (15u << 19));
  // A receive update clears the transmit index and writes its own.
  receive.write(9);
  EXPECT_EQ(status, 2u | 1u);
  transmit.read();
  EXPECT_EQ(status, 2u | 1u | 4u);
  EXPECT_EQ(transmit.read(), 0u);
  EXPECT_EQ(transmit.Last, -1);
}

TEST_F(PeripheryTest, InterruptConditions) {
  struct Case {
    const char* name;
    uint32_t status;
    uint32_t control;
    uint64_t expected;
  };
  const Case cases[] = {
      {"status 26..31 enabled", 0x04000000u, 1u << 10, 0x780},
      {"status 26..31 disabled", 0x04000000u, 1u << 9, 0},
      {"status 20..25 enabled", 0x00100000u, 1u << 9, 0x780},
      {"status 20..25 disabled", 0x00100000u, 1u << 10, 0},
      {"transmit empty enabled", 0x4u, 1u << 14, 0x780},
      {"transmit empty disabled", 0x4u, 0, 0},
      {"nothing pending", 0x0u, 0xFFFFFFFFu & ~0x3u, 0},
  };
  for (const Case& c : cases) {
    periphery_.WritePerAddr(kStatus, c.status);
    periphery_.WritePerAddr(kControl, c.control);
    EXPECT_EQ(periphery_.CheckItteruptions(), c.expected) << c.name;
    EXPECT_EQ(periphery_.CheckItteruptions(), c.expected) << c.name << " (second call)";
  }
}

TEST_F(PeripheryTest, ZeroReceivedEventIsTakenOnce) {
  periphery_.WritePerAddr(kStatus, 0);
  periphery_.WritePerAddr(kControl, 1u << 12);
  periphery_.Uart->ZeroReceived = true;
  EXPECT_EQ(periphery_.CheckItteruptions(), 0x780u);
  EXPECT_EQ(periphery_.CheckItteruptions(), 0u);
}

// Each event is taken by the first look, whether or not the control word
// enables its request: a request enabled later does not see an old event.
TEST_F(PeripheryTest, EventsAreTakenEvenWhileTheirRequestIsDisabled) {
  struct Case {
    const char* name;
    std::atomic<bool> TUart::*event;
    uint32_t enable;
  };
  const Case cases[] = {
      {"byte received", &TUart::ByteReceived, 1u << 2},
      {"byte sent", &TUart::ByteSent, 1u << 3},
      {"zero received", &TUart::ZeroReceived, 1u << 12},
  };
  for (const Case& c : cases) {
    periphery_.WritePerAddr(kStatus, 0);
    periphery_.WritePerAddr(kControl, 0);
    (periphery_.Uart.get()->*c.event) = true;
    EXPECT_EQ(periphery_.CheckItteruptions(), 0u) << c.name;
    EXPECT_FALSE(periphery_.Uart.get()->*c.event) << c.name;
    periphery_.WritePerAddr(kControl, c.enable);
    EXPECT_EQ(periphery_.CheckItteruptions(), 0u) << c.name << " after enabling";
    (periphery_.Uart.get()->*c.event) = true;
    EXPECT_EQ(periphery_.CheckItteruptions(), 0x780u) << c.name << " raised while enabled";
    EXPECT_EQ(periphery_.CheckItteruptions(), 0u) << c.name << " taken";
  }
}

TEST_F(PeripheryTest, KillThreadUnmapsEverything) {
  ASSERT_TRUE(uart_test::WaitUntil([&] { return periphery_.ListeningPort() != 0; }));
  periphery_.WritePerAddr(kControl, 1u << 14);
  periphery_.KillThread();
  for (uint64_t base : kWindows)
    for (uint64_t offset : {0, 4, 8, 12}) EXPECT_EQ(periphery_.ReadPerAddr(base + offset), kAllOnes);
  periphery_.WritePerAddr(kControl, 1);
  EXPECT_EQ(periphery_.CheckItteruptions(), 0u);
  EXPECT_EQ(periphery_.ListeningPort(), 0u);
  periphery_.KillThread();  // nothing left to stop
  bool dataHit = true;
  EXPECT_EQ(periphery_.GetDataPointer(kStatus, true, dataHit), TUartRegister::None);
  EXPECT_FALSE(dataHit);
}

TEST(UartPortTest, PeripheryArgumentNamesThePort) {
  struct Case {
    const char* text;
    uint16_t port;
  };
  const Case cases[] = {
      {nullptr, 16400},    {"", 16400},     {"abc", 16400}, {"-5", 16400}, {"2000", 2000},
      {" \t1234xy", 1234}, {"70000", 4464}, {"65536", 0},   {"0", 0},      {"99999999999999999999", 65535}};
  for (const Case& c : cases) EXPECT_EQ(TUart::ParsePort(c.text), c.port) << (c.text ? c.text : "(null)");
}

}  // namespace
