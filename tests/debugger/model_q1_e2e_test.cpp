// The bridge on the real first-generation model: an image built by the test
// image builder is loaded, stepped, run to breakpoints and to its end, and
// stopped while it loops, all through the model's debug port.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "debugger/ModelBridge.h"
#include "model/ParrentModel.h"
#include "support/FakeModel.h"
#include "support/Worker.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/TempDir.h"

namespace {

using namespace bridgetest;

using namespace std::chrono_literals;
using zqtest::q1::Insn;

Insn Jmp(uint32_t paragraph) { return Insn().cop(30).top(0).sfx(2).v(paragraph).cmp(1); }
Insn End() { return Insn().cop(3).top(3).sfx(2).v(0).cmp(1); }

class ModelQ1Bridge : public ::testing::Test {
 protected:
  void TearDown() override {
    // A run that a failed test left behind ends before what it uses goes;
    // one that never ends keeps all of it.
    if (!worker.End([this] { bridge.Stop(); })) {
      static_cast<void>(ownCapture.release());
      static_cast<void>(ownBridge.release());
      return;
    }
    bridge.Exit();
    bridge.ReleaseModel();
  }

  bool Load(const zqtest::q1::Program& program) {
    zqtest::ElfImage image = zqtest::q1Image(
        {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)},
        std::vector<uint8_t>(0x100, 0));
    path = dir.file("q1.elf");
    std::string error;
    if (!zqtest::writeElf(image, path, &error)) return false;
    if (bridge.Inicialize(path.c_str(), nullptr, "0", true)) return false;
    bridge.Model->DebuggerMode = true;
    return true;
  }
  void RunBounded(std::function<void()> job) {
    worker.Start(std::move(job));
    ASSERT_TRUE(worker.Finished(Worker::EndLimit)) << "the operation did not end";
  }

  // On the heap, so that TearDown can keep them from a run that never ends.
  std::unique_ptr<CoutCapture> ownCapture = std::make_unique<CoutCapture>();
  std::unique_ptr<TBridge> ownBridge = std::make_unique<TBridge>();
  CoutCapture& capture = *ownCapture;  // the first: the model's threads end before the capture goes
  zqtest::TempDir dir{"bridge-q1"};
  std::string path;
  TBridge& bridge = *ownBridge;
  Worker worker;
};

TEST_F(ModelQ1Bridge, StepsRunsToABreakpointAndToTheEnd) {
  zqtest::q1::Program program;
  program.paragraph(0, {{Jmp(1)}});
  program.paragraph(1, {{Jmp(2)}});
  program.paragraph(2, {{Jmp(3)}});
  program.paragraph(3, {{End()}});
  ASSERT_TRUE(Load(program));
  EXPECT_EQ(bridge.Generation, 1);

  RunBounded([&] { bridge.Step(); });
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0u);
  EXPECT_EQ(next, 1u);

  // Program breakpoints take byte addresses: paragraph 3 is byte 24.
  EXPECT_TRUE(bridge.SetPMItteruption(3 * 8, true));
  RunBounded([&] { bridge.Continue(); });
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 2u);
  EXPECT_EQ(next, 3u);
  bridge.SetPMItteruption(3 * 8, false);

  RunBounded([&] { bridge.Continue(); });
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 3u);
  EXPECT_FALSE(bridge.Model->NextPosValidance(false));
  EXPECT_EQ(capture.Text(),
            "Stopped at 0x0 before 0x1\n"
            "Stopped by break point at 0x2 before 0x3\n"
            "Stopped at 0x3. The address of the next paragraph hasn`t been set.\n");
}

TEST_F(ModelQ1Bridge, DataWordsAndRegistersThroughTheDebugPort) {
  zqtest::q1::Program program;
  program.paragraph(0, {{End()}});
  ASSERT_TRUE(Load(program));
  bridge.SetMem(0x1122334455667788u, 5);
  EXPECT_EQ(bridge.PrintMem(5), 0x1122334455667788u);
  EXPECT_EQ(bridge.PrintMem(5 + 0x4000), 0x1122334455667788u);  // the index wraps at 16384 words
  bridge.SetMem32(0xCAFEF00D, 5 * 8 + 4);
  EXPECT_EQ(bridge.PrintMem(5), 0xCAFEF00D55667788u);
  bridge.SetReg(0xABCDEF0123456789u, 3);
  EXPECT_EQ(bridge.PrintReg(3), 0xABCDEF0123456789u);
  bridge.SetReg(77, 49);
  EXPECT_EQ(bridge.PrintReg(49), 77u);
}

TEST_F(ModelQ1Bridge, StopEndsAnEndlessLoop) {
  zqtest::q1::Program program;
  program.paragraph(0, {{Jmp(1)}});
  program.paragraph(1, {{Jmp(1)}});
  ASSERT_TRUE(Load(program));
  worker.Start([&] { bridge.Continue(); });
  // Let it loop for a moment, then stop it from this thread.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  uint64_t next = 0;
  while (bridge.GetCurrentProcessorState(&next) != 1u && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  bridge.Stop();
  ASSERT_TRUE(worker.Finished(Worker::EndLimit));
  EXPECT_TRUE(bridge.StopRequested);
  EXPECT_EQ(bridge.GetStatReg() & 0xC, 0xC);
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 1u);
  // Kill reloads the image: the program starts again from paragraph 0. The
  // stop request is cleared before the next run request, as the interpreter
  // does; otherwise the wait would end at once.
  bridge.Kill();
  bridge.StopRequested = false;
  RunBounded([&] { bridge.Step(); });
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0u);
}

}  // namespace
