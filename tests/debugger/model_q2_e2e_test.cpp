// The bridge on the real second-generation model: an image built by the test
// image builder is read and patched through the bridge's memory access, and
// a run without trap labels ends on a stop request.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "debugger/ModelBridge.h"
#include "support/FakeModel.h"
#include "support/Worker.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"

namespace {

using namespace bridgetest;
using namespace std::chrono_literals;
using zqtest::q2::Insn;

class ModelQ2Bridge : public ::testing::Test {
 protected:
  void TearDown() override {
    // A run that a failed test left behind ends before what it uses goes;
    // one that never ends keeps all of it.
    if (!worker.End([this] { bridge.Stop(); })) {
      static_cast<void>(ownCapture.release());
      static_cast<void>(ownBridge.release());
      static_cast<void>(ownInterpreter.release());
      return;
    }
    bridge.Exit();
    bridge.ReleaseModel();
  }

  bool Load(const zqtest::q2::Program& program) {
    zqtest::ElfImage image = zqtest::q2Image();
    for (const zqtest::q2::Segment& s : program.segments())
      image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
    path = dir.file("q2.elf");
    std::string error;
    if (!zqtest::writeElf(image, path, &error)) return false;
    interpreter.Bridge = &bridge;
    if (bridge.Inicialize(path.c_str(), &interpreter, "0", true)) return false;
    bridge.Model->DebuggerMode = true;
    return true;
  }

  // On the heap, so that TearDown can keep them from a run that never ends.
  std::unique_ptr<CoutCapture> ownCapture = std::make_unique<CoutCapture>();
  std::unique_ptr<FakeInterpreter> ownInterpreter = std::make_unique<FakeInterpreter>();
  std::unique_ptr<TBridge> ownBridge = std::make_unique<TBridge>();
  CoutCapture& capture = *ownCapture;  // the first: the model's threads end before the capture goes
  zqtest::TempDir dir{"bridge-q2"};
  std::string path;
  FakeInterpreter& interpreter = *ownInterpreter;
  TBridge& bridge = *ownBridge;
  Worker worker;
};

TEST_F(ModelQ2Bridge, ProgramWordsReadBackAsThePlacedInstructions) {
  const Insn loop = Insn().cop(30).v(0x0).cmp(1);
  const Insn spare = Insn().cop(3).top(2).size(1).v(0);
  zqtest::q2::Program program;
  program.at(0x0, {loop});
  program.at(0x100, {spare, spare, spare, Insn().cop(3).top(2).cmp(1)});
  ASSERT_TRUE(Load(program));
  EXPECT_EQ(bridge.Generation, 2);
  EXPECT_EQ(bridge.PrintMem32(0), zqtest::q2::encode(loop));
  EXPECT_EQ(bridge.PrintMem32(0x100), 0x0E080000u);
  EXPECT_EQ(bridge.PrintMem32(0x108), 0x0E080000u);

  bridge.SetMem32(0xCAFEF00D, 0x1004);
  EXPECT_EQ(bridge.PrintMem32(0x1004), 0xCAFEF00Du);
  bridge.SetMem(0x1122334455667788u, 0x1008 / 8);
  EXPECT_EQ(bridge.PrintMem(0x1008 / 8), 0x1122334455667788u);
  bridge.SetReg(0x55AA, 3);
  EXPECT_EQ(bridge.PrintReg(3), 0x55AAu);

  // A paragraph-start site patched into the model's memory, and restored.
  interpreter.Labels["Software_Breakpoint_End"] = 0x3000;
  interpreter.Labels["Software_Breakpoint_Enter_0"] = 0x2000;
  interpreter.Labels["Software_Breakpoint_Entry_0"] = 0x2100;
  EXPECT_TRUE(bridge.SetPMItteruption(0x100, true));
  EXPECT_EQ(bridge.PrintMem32(0x104), 0x3000u);
  EXPECT_EQ(bridge.PrintMem32(0x108), 0x7A000000u);
  EXPECT_EQ(bridge.PrintMem32(0x10C), 0x2000u);
  EXPECT_EQ(bridge.PrintMem32(0x110), 0x8A080080u);
  EXPECT_EQ(bridge.PrintMem32(0x114), 0x2100u);
  bridge.RestoreAllSoftwareBreakpoints();
  EXPECT_EQ(bridge.PrintMem32(0x108), 0x0E080000u);
  EXPECT_EQ(bridge.PrintMem32(0x104), 0u);
}

TEST_F(ModelQ2Bridge, ARunWithoutTrapLabelsEndsOnAStopRequest) {
  zqtest::q2::Program program;
  program.at(0x0, {Insn().cop(30).v(0x0).cmp(1)});
  ASSERT_TRUE(Load(program));
  worker.Start([&] { bridge.Continue(); });
  EXPECT_FALSE(worker.Finished(100ms));
  bridge.Stop();
  ASSERT_TRUE(worker.Finished(Worker::EndLimit));
  EXPECT_TRUE(bridge.StopRequested);
  EXPECT_EQ(bridge.GetStatReg() & 0xC, 0xC);
  EXPECT_NE(capture.Text().find("Stopped at 0x0"), std::string::npos);
}

}  // namespace
