// The target access front end and the bridge with the JTAG adapter attached:
// the adapter debug protocol over a simulated second-generation debug port.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "debugger/adapter/AdapterCalls.h"
#include "debugger/adapter/Jtagv2.h"
#include "debugger/ModelBridge.h"
#include "debugger/PreJtag.h"
#include "support/FakeModel.h"
#include "support/SimulatedAdapter.h"

namespace {

using namespace bridgetest;

class AdapterRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter.reset(new TJtagv2);
    ASSERT_EQ(adapter->status, 0u);
    sim.ClearLog();
  }
  TSimulatedAdapter sim;
  TSimulatedPortScope scope{sim};
  std::unique_ptr<TJtagv2> adapter;
  FakeModel model{2};
  CoutCapture capture;
};

TEST_F(AdapterRouteTest, DataWordsAreTwoAdapterWordsWithTheirBytesReversed) {
  TInputJTag frontEnd(&model, 2, adapter.get());
  frontEnd.DM_WR(2, 0x0102030405060708u);
  EXPECT_EQ(sim.memory[16], 0x08070605u);
  EXPECT_EQ(sim.memory[20], 0x04030201u);
  EXPECT_EQ(frontEnd.DM_RD(2), 0x0102030405060708u);
  // The peripheral area: one 32-bit word, read back with its bytes reversed.
  frontEnd.DM_WR(0x80000010u, 0xAA11223344u);
  EXPECT_EQ(sim.memory[0x80000010u], 0x11223344u);
  EXPECT_EQ(frontEnd.DM_RD(0x80000010u), 0x44332211u);
  EXPECT_EQ(frontEnd.lastStatus, 0);
  EXPECT_TRUE(model.Memory.empty());
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(AdapterRouteTest, RegistersOfTheSelectedCell) {
  TInputJTag frontEnd(&model, 2, adapter.get());
  frontEnd.cell = 2;
  frontEnd.CPU_REGS_WR(5, 0x1122334455667788u);
  EXPECT_EQ(sim.registers[2][5], 0x1122334455667788u);
  sim.registers[2][59] = 0x400;
  EXPECT_EQ(frontEnd.CPU_REGS_RD(59), 0x400u);
  EXPECT_TRUE(model.Registers.empty());
}

TEST_F(AdapterRouteTest, WatchPointsAreRefused) {
  TInputJTag frontEnd(&model, 2, adapter.get());
  frontEnd.DM_WR_BP(4, true);
  EXPECT_EQ(capture.Text(), "\nError: JTag debugger doesn`t support watch points yet\n");
  EXPECT_TRUE(model.DmCalls.empty());
  EXPECT_TRUE(sim.scans.empty());
}

TEST_F(AdapterRouteTest, StatusFromTheFourCellQueries) {
  TInputJTag frontEnd(&model, 2, adapter.get());
  struct Case {
    int answers[4];
    int status;
  };
  // Query bits 0-2: 0,1,0 stopped; 0,0,1 stopped at a breakpoint; 0,0,0 running.
  for (const Case& c : {Case{{0, 0, 0, 4}, 14}, Case{{2, 0, 2, 0}, 12}, Case{{0, 0, 0, 0}, 0}}) {
    for (int i = 0; i < 4; ++i) sim.cellAnswer[i] = c.answers[i];
    EXPECT_EQ(frontEnd.DBG_STAT_REG_RD(), c.status);
  }
  EXPECT_TRUE(model.Scans.empty());
}

TEST_F(AdapterRouteTest, CommandWriteGivesUpWhenCellZeroNeverStops) {
  for (int& answer : sim.cellAnswer) answer = 0;
  TInputJTag frontEnd(&model, 2, adapter.get());
  frontEnd.DBG_CMD_REG_WR(5);
  EXPECT_EQ(capture.Text(), "\nJTag error №30 is occurred.\n");
  // Five pauses of four debug words each, and no run.
  EXPECT_EQ(sim.debugWords.size(), 20u);
  EXPECT_EQ(frontEnd.lastStatus, 30);
}

TEST_F(AdapterRouteTest, CommandWriteResumesOnceCellZeroStopped) {
  sim.cellAnswer[0] = 2;
  TInputJTag frontEnd(&model, 2, adapter.get());
  frontEnd.DBG_CMD_REG_WR(5);
  EXPECT_EQ(frontEnd.lastStatus, 0);
  EXPECT_EQ(sim.debugWords.size(), 19u);  // the run words only
  EXPECT_EQ(capture.Text(), "");
}

TEST(BridgeAdapter, AttachSavesTheStartWordsAndDetachRestoresThem) {
  TSimulatedAdapter sim;
  TSimulatedPortScope scope(sim);
  CoutCapture capture;
  FakeModel model(2);
  FakeInterpreter interpreter;
  interpreter.Cell = 1;
  sim.memory[0] = 0x11112222;
  sim.memory[4] = 0x33334444;
  {
    TBridge bridge;
    bridge.Model = &model;
    bridge.Generation = 2;
    bridge.Interpreter = &interpreter;
    uint32_t w0 = 0;
    uint32_t w4 = 0;
    ASSERT_TRUE(bridge.ConnectByJtagPart1(&w0, &w4));
    ASSERT_NE(bridge.Adapter, nullptr);
    EXPECT_EQ(w0, 0x11112222u);
    EXPECT_EQ(w4, 0x33334444u);
    EXPECT_EQ(sim.memory[0], 0x407Au);
    EXPECT_EQ(sim.memory[4], 0u);
    bridge.ConnectByJtagPart2(w0, w4);
    EXPECT_EQ(sim.memory[0], 0x11112222u);
    EXPECT_EQ(sim.memory[4], 0x33334444u);

    // With the adapter the position is register 59 of the selected cell.
    sim.registers[1][59] = 0x240;
    uint64_t next = 0;
    EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0x240u);
    EXPECT_EQ(next, 0x240u);
    // A jump without a trap changes nothing on the hardware.
    bridge.SetExecuteAdress(0x300);
    EXPECT_EQ(sim.registers[1][59], 0x240u);
    bridge.Model = nullptr;
  }
  EXPECT_FALSE(sim.isOpen);  // the bridge closed its adapter
  EXPECT_EQ(capture.Text(), "");
}

TEST(BridgeAdapter, NoAdapterFoundLeavesTheModelAsTarget) {
  TSimulatedAdapter sim;
  sim.devices = 0;
  TSimulatedPortScope scope(sim);
  CoutCapture capture;
  FakeModel model(2);
  TBridge bridge;
  bridge.Model = &model;
  bridge.Generation = 2;
  uint32_t w0 = 0;
  uint32_t w4 = 0;
  EXPECT_FALSE(bridge.ConnectByJtagPart1(&w0, &w4));
  EXPECT_EQ(bridge.Adapter, nullptr);
  EXPECT_NE(capture.Text().find("Can`t open the JTAG adapter"), std::string::npos);
  bridge.Model = nullptr;
}

}  // namespace

namespace {

// A second-generation bridge over the model double with the simulated
// adapter attached.
struct AttachedBridge {
  TSimulatedAdapter sim;
  TSimulatedPortScope scope{sim};
  CoutCapture capture;
  FakeModel model{2};
  FakeInterpreter interpreter;
  TBridge bridge;
  bool Attach() {
    bridge.Model = &model;
    bridge.Generation = 2;
    bridge.Interpreter = &interpreter;
    uint32_t w0 = 0;
    uint32_t w4 = 0;
    if (!bridge.ConnectByJtagPart1(&w0, &w4)) return false;
    bridge.ConnectByJtagPart2(w0, w4);
    return true;
  }
  ~AttachedBridge() { bridge.Model = nullptr; }
};

// A position query (made for printing a label, say) leaves running hardware
// running: it pauses it only for the register reads.
TEST(BridgeAdapter, APositionQueryLeavesRunningHardwareRunning) {
  AttachedBridge attached;
  ASSERT_TRUE(attached.Attach());
  TSimulatedAdapter& sim = attached.sim;
  TBridge& bridge = attached.bridge;
  sim.running = true;
  sim.registers[0][59] = 0x300;
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0x300u);
  EXPECT_TRUE(sim.running);
  // Hardware that stood still stays standing.
  sim.running = false;
  bridge.GetCurrentProcessorState(&next);
  EXPECT_FALSE(sim.running);
}

// The position of a target that the debugger holds still is read once and
// kept while nothing moves the target; the debugger's own write of the
// current address register it was read from is no motion of the target,
// and the next read tells what it wrote.
TEST(BridgeAdapter, AHeldPositionIsReadAgainAfterTheDebuggersOwnRegisterWrite) {
  AttachedBridge attached;
  ASSERT_TRUE(attached.Attach());
  TSimulatedAdapter& sim = attached.sim;
  TBridge& bridge = attached.bridge;
  sim.running = false;
  AdapterRequestPause(bridge.Adapter);
  ASSERT_TRUE(AdapterHoldsTarget(bridge.Adapter, nullptr));
  sim.registers[0][59] = 0x300;
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0x300u);
  bridge.SetReg(0x340, 59);
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0x340u);
}

}  // namespace
