// Run control and debugger access on the real models of both generations:
// debugger reads never change the target, waits end on every kind of stop,
// progress is counted in paragraphs run, a second-generation step never runs
// free, peripheral words and half words go where they belong, and a reset
// leaves no trace of the run before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "debugger/ModelBridge.h"
#include "model/HaltJudge.h"
#include "model/ParrentModel.h"
#include "modelQ2/ModelQ2.h"
#include "support/FakeModel.h"
#include "support/Worker.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"

namespace {

using namespace bridgetest;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

namespace q1 {
using zqtest::q1::Insn;
Insn Jmp(uint32_t paragraph) { return Insn().cop(30).top(0).sfx(2).v(paragraph).cmp(1); }
Insn End() { return Insn().cop(3).top(3).sfx(2).v(0).cmp(1); }
}  // namespace q1

namespace q2 {
using zqtest::q2::Insn;
Insn Jmp(uint32_t address) { return Insn().cop(30).v(address).cmp(1); }
Insn End() { return Insn().cop(3).top(2).cmp(1); }
}  // namespace q2

class RunControl : public ::testing::Test {
 protected:
  void TearDown() override {
    // A job still running (a failed test's) ends before what it uses goes;
    // one that never ends keeps all of it.
    if (!worker.End([this] { bridge.Stop(); })) {
      static_cast<void>(ownCapture.release());
      static_cast<void>(ownInterpreter.release());
      static_cast<void>(ownBridge.release());
      return;
    }
    bridge.Exit();
    bridge.ReleaseModel();
  }

  bool Write(zqtest::ElfImage image) {
    path = dir.file("image.elf");
    std::string error;
    if (!zqtest::writeElf(image, path, &error)) return false;
    interpreter.Bridge = &bridge;
    if (bridge.Inicialize(path.c_str(), &interpreter, "0", true)) return false;
    bridge.Model->DebuggerMode = true;
    return true;
  }
  bool Load(const zqtest::q1::Program& program) {
    return Write(zqtest::q1Image(
        {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)},
        std::vector<uint8_t>(0x100, 0)));
  }
  bool Load(const zqtest::q2::Program& program) {
    zqtest::ElfImage image = zqtest::q2Image();
    for (const zqtest::q2::Segment& s : program.segments())
      image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
    return Write(image);
  }

  void Start(std::function<void()> job) { worker.Start(std::move(job)); }
  bool Finished(std::chrono::milliseconds limit = Worker::EndLimit) { return worker.Finished(limit); }
  void RunBounded(std::function<void()> job) {
    Start(std::move(job));
    ASSERT_TRUE(Finished()) << "the operation did not end";
  }
  uint64_t Paragraphs() { return bridge.Model->ParagraphsRun.load(); }
  // Waits until the model has run some more paragraphs: it is not frozen.
  bool KeepsRunning() {
    const uint64_t from = Paragraphs();
    return WaitFor([&] { return Paragraphs() > from + 20; });
  }

  // On the heap, so that TearDown can keep them from a job that never ends.
  std::unique_ptr<CoutCapture> ownCapture = std::make_unique<CoutCapture>();
  std::unique_ptr<FakeInterpreter> ownInterpreter = std::make_unique<FakeInterpreter>();
  std::unique_ptr<TBridge> ownBridge = std::make_unique<TBridge>();
  CoutCapture& capture = *ownCapture;  // the first: the model's threads end before the capture goes
  zqtest::TempDir dir{"run-control"};
  std::string path;
  FakeInterpreter& interpreter = *ownInterpreter;
  TBridge& bridge = *ownBridge;
  Worker worker;
};

// ------------------------------------------------------------ first generation

TEST_F(RunControl, FirstGenerationDebuggerReadsOfAWatchedWordChangeNothing) {
  zqtest::q1::Program program;
  program.paragraph(0, {{q1::Jmp(1)}});
  program.paragraph(1, {{q1::Jmp(1)}});
  ASSERT_TRUE(Load(program));
  RunBounded([&] { bridge.Step(); });
  ASSERT_EQ(bridge.GetStatReg(), 0xC);
  bridge.SetDMItteruption(5, true);
  bridge.SetMem(0x1234, 5);
  EXPECT_EQ(bridge.PrintMem(5), 0x1234u);
  EXPECT_EQ(bridge.GetStatReg(), 0xC);

  // A read while the loop runs (it never touches word 5) is no watch point.
  Start([&] { bridge.Continue(); });
  ASSERT_TRUE(KeepsRunning());
  EXPECT_EQ(bridge.PrintMem(5), 0x1234u);
  ASSERT_TRUE(KeepsRunning());
  bridge.Stop();
  ASSERT_TRUE(Finished());
  const std::string text = capture.Text();
  EXPECT_EQ(text.find("watch point"), std::string::npos) << text;
  EXPECT_NE(text.find("Stopped at 0x1 before 0x1"), std::string::npos) << text;
}

// The halt ranges of a step: the run thread halts where the set given last
// holds a paragraph it ran or the one it goes on at, a set replaced between
// two runs included (the run thread takes the new one).
TEST_F(RunControl, FirstGenerationHaltRangesReplacedBetweenRunsTakeEffect) {
  zqtest::q1::Program program;
  program.paragraph(0, {{q1::Jmp(1)}});
  program.paragraph(1, {{q1::Jmp(2)}});
  program.paragraph(2, {{q1::Jmp(3)}});
  program.paragraph(3, {{q1::Jmp(0)}});
  ASSERT_TRUE(Load(program));
  const struct { uint64_t range, current, next; } runs[] = {{0, 0, 1}, {3, 2, 3}, {1, 0, 1}};
  for (const auto& run : runs) {
    SCOPED_TRACE("halt range " + std::to_string(run.range));
    bridge.Model->SetReturnRanges({{run.range, run.range}});
    bridge.Model->ReturnRangesSet = true;
    RunBounded([&] { bridge.Continue(); });
    uint64_t next = 0;
    EXPECT_EQ(bridge.GetCurrentProcessorState(&next), run.current);
    EXPECT_EQ(next, run.next);
  }
  bridge.Model->ReturnRangesSet = false;
}

// Replacing the judge of the halt ranges waits for an answer in progress:
// once SetHaltJudge has returned, the judge replaced has answered and is
// asked nothing more.
TEST_F(RunControl, FirstGenerationAJudgeReplacedHasAnsweredOnceTheReplacementReturns) {
  class SlowJudge final : public THaltJudge {
   public:
    bool Halts(int32_t, int32_t) noexcept override {
      asked = true;
      // The answer takes until the replacement has begun, and a while after.
      while (!replacing) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) std::this_thread::yield();
      answered = true;
      return true;
    }
    std::atomic<bool> asked{false}, replacing{false}, answered{false};
  } judge;
  zqtest::q1::Program program;
  program.paragraph(0, {{q1::Jmp(1)}});
  program.paragraph(1, {{q1::Jmp(0)}});
  ASSERT_TRUE(Load(program));
  bridge.Model->SetReturnRanges({{1, 1}});
  bridge.Model->SetHaltJudge(&judge);
  // However the test ends, the model lets go of the judge before it goes.
  struct LetGo {
    SlowJudge& judge;
    TParrentModel& model;
    ~LetGo() {
      judge.replacing = true;
      model.SetHaltJudge(nullptr);
    }
  } letGo{judge, *bridge.Model};
  bridge.Model->ReturnRangesSet = true;
  Start([&] { bridge.Continue(); });
  ASSERT_TRUE(WaitFor([&] { return judge.asked.load(); }));
  judge.replacing = true;
  bridge.Model->SetHaltJudge(nullptr);
  EXPECT_TRUE(judge.answered);
  ASSERT_TRUE(Finished());
  bridge.Model->ReturnRangesSet = false;
}

TEST_F(RunControl, FirstGenerationKillStartsThePositionAfresh) {
  zqtest::q1::Program program;
  program.paragraph(0, {{q1::Jmp(1)}});
  program.paragraph(1, {{q1::Jmp(2)}});
  program.paragraph(2, {{q1::End()}});
  ASSERT_TRUE(Load(program));
  RunBounded([&] { bridge.Step(); });
  RunBounded([&] { bridge.Step(); });
  uint64_t next = 0;
  ASSERT_EQ(bridge.GetCurrentProcessorState(&next), 1u);
  bridge.Kill();
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0u);
  EXPECT_EQ(next, 0u);
}

// A counted loop of one paragraph that jumps to itself: until runs it to its
// end instead of stopping at its first turn.
TEST_F(RunControl, UntilRunsACountedOneParagraphLoopToItsEnd) {
  using zqtest::q1::Insn;
  zqtest::q1::Program program;
  const Insn empty = Insn();
  program.paragraph(0, {{Insn().cop(3).top(3).sfx(2).v(50)}, {empty}, {empty}, {q1::Jmp(1)}});
  const Insn dec = Insn().cop(6).top(2).sfx(2).f1(4).v(1);  // count - 1
  const Insn filler = Insn().cop(5).top(2).sfx(0).f1(2).f2(3);
  const Insn loop = Insn().cop(30).top(2).sfx(2).f1(2).v(1);  // again while not zero
  program.paragraph(1, {{dec}, {filler}, {loop}, {Insn(filler).cmp(1)}});
  ASSERT_TRUE(Load(program));
  RunBounded([&] { bridge.Until(1); });
  EXPECT_EQ(Paragraphs(), 51u);
  EXPECT_EQ(capture.Text(), "Stopped at 0x1\n");
}

// A paragraph that jumps to itself runs: until and where go on stepping it
// (they end on the stop request here, as the loop never leaves).
TEST_F(RunControl, UntilAndWhereCountAParagraphThatJumpsToItselfAsProgress) {
  zqtest::q1::Program program;
  program.paragraph(0, {{q1::Jmp(1)}});
  program.paragraph(1, {{q1::Jmp(1)}});
  ASSERT_TRUE(Load(program));
  for (int command = 0; command < 2; ++command) {
    SCOPED_TRACE(command == 0 ? "until" : "where");
    Start([&, command] {
      if (command == 0)
        bridge.Until(5);
      else
        bridge.Where(5);
    });
    ASSERT_TRUE(KeepsRunning());
    EXPECT_FALSE(Finished(0ms)) << "stopped early inside the loop";
    bridge.Stop();
    ASSERT_TRUE(Finished());
    bridge.StopRequested = false;
  }
}

// The stop search of a wait steps on while paragraphs run, even when one
// jumps to itself; it ends when the program ends.
TEST_F(RunControl, StopSearchStepsThroughAParagraphThatJumpsToItself) {
  zqtest::q1::Program program;
  program.paragraph(0, {{q1::Jmp(1)}});
  program.paragraph(1, {{q1::Jmp(1)}});
  ASSERT_TRUE(Load(program));
  interpreter.Units.push_back({"/src/a.c", 100, 200});
  Start([&] { bridge.Step(); });
  ASSERT_TRUE(KeepsRunning());
  EXPECT_FALSE(Finished(0ms)) << "the search stopped inside the loop";
  bridge.Stop();
  ASSERT_TRUE(Finished());
}

// ----------------------------------------------------------- second generation

TEST_F(RunControl, SecondGenerationWaitEndsWhenTheModelHalts) {
  zqtest::q2::Program program;
  program.at(0x0, {q2::Jmp(0x10)});
  program.at(0x10, {q2::End()});
  ASSERT_TRUE(Load(program));
  RunBounded([&] { bridge.Continue(); });
  EXPECT_FALSE(bridge.StopRequested);
  EXPECT_EQ(bridge.GetStatReg() & 0xC, 0xC);
  EXPECT_NE(capture.Text().find("Stopped at 0x10. The address of the next paragraph hasn`t been set."),
            std::string::npos)
      << capture.Text();
}

TEST_F(RunControl, SecondGenerationDebuggerReadOfAWatchedWordNeitherHaltsNorFreezes) {
  zqtest::q2::Program program;
  program.at(0x0, {q2::Jmp(0x0)});
  ASSERT_TRUE(Load(program));
  bridge.SetMem(0x55, 0x10);
  bridge.SetDMItteruption(0x10, true);
  Start([&] { bridge.Continue(); });
  ASSERT_TRUE(KeepsRunning());
  EXPECT_EQ(bridge.PrintMem(0x10), 0x55u);
  EXPECT_TRUE(KeepsRunning());
  EXPECT_NE(bridge.GetStatReg() & 0xC, 0xC);
  EXPECT_FALSE(Finished(0ms));
  bridge.Stop();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(capture.Text().find("watch point"), std::string::npos) << capture.Text();
}

TEST_F(RunControl, SecondGenerationStepWithoutAPatchableSiteStepsOneParagraph) {
  zqtest::q2::Program program;
  program.at(0x0, {q2::Jmp(0x10)});
  program.at(0x10, {q2::Jmp(0x20)});
  program.at(0x20, {q2::Jmp(0x20)});
  ASSERT_TRUE(Load(program));
  RunBounded([&] { bridge.Step(); });
  RunBounded([&] { bridge.Step(); });
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0x10u);
  EXPECT_EQ(next, 0x20u);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("Paragraph has illegal structure"), std::string::npos) << text;
  EXPECT_NE(text.find("Stopped at 0x10 before 0x20\n"), std::string::npos) << text;
}

// Without the routine's range only its return is known (the first epilogue
// at or after the line the step starts at): the step out ends as that
// paragraph has run, in the second generation after it.
TEST_F(RunControl, SecondGenerationStepOutOfCodeWithoutARangeEndsAfterItsReturn) {
  class EpilogueInterpreter : public FakeInterpreter {
   public:
    bool DefineEpilogePositionInFileByPosInFile(std::string, uint64_t, uint64_t* address) override {
      *address = 0x30;
      return true;
    }
  };
  EpilogueInterpreter epilogue;
  epilogue.Rows[0x10] = {"/src/a.c", 10, false};
  epilogue.Rows[0x30] = {"/src/a.c", 12, true};
  epilogue.Rows[0x40] = {"/src/a.c", 13, false};
  zqtest::q2::Program program;
  program.at(0x0, {q2::Jmp(0x10)});
  program.at(0x10, {q2::Jmp(0x20)});
  program.at(0x20, {q2::Jmp(0x30)});
  program.at(0x30, {q2::Jmp(0x40)});
  program.at(0x40, {q2::Jmp(0x50)});
  program.at(0x50, {q2::End()});
  ASSERT_TRUE(Load(program));
  bridge.Interpreter = &epilogue;
  RunBounded([&] { bridge.Step(); });
  uint64_t next = 0;
  ASSERT_EQ(bridge.GetCurrentProcessorState(&next), 0x0u);
  ASSERT_EQ(next, 0x10u);
  RunBounded([&] { bridge.tStepOut(); });
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0x30u);
  EXPECT_EQ(next, 0x40u);
  bridge.Interpreter = &interpreter;
}

TEST_F(RunControl, SecondGenerationPeripheralWordsAreNotDataWords) {
  zqtest::q2::Program program;
  program.at(0x0, {q2::End()});
  ASSERT_TRUE(Load(program));
  bridge.SetMem(0x1122334455667788u, 0x10);  // the data word at byte 0x80
  bridge.SetMem(0xABCDu, 0xC0000010u);
  EXPECT_EQ(bridge.PrintMem(0x10), 0x1122334455667788u);
  EXPECT_NE(bridge.PrintMem(0xC0000010u), 0x1122334455667788u);
}

// The bridge's half-word write leaves the other half to the program: a
// program write to it at the same time is never undone.
TEST_F(RunControl, SecondGenerationHalfWordWriteKeepsAConcurrentWriteToTheOtherHalf) {
  zqtest::q2::Program program;
  program.at(0x0, {q2::End()});
  ASSERT_TRUE(Load(program));
  auto* model = static_cast<TModelQ2*>(bridge.Model);
  std::atomic<bool> done{false};
  std::atomic<int> lost{0};
  std::thread programSide([&] {
    // As the program's own stores do: the upper half of the word at 0x100.
    for (uint32_t i = 1; i <= 20000 && lost == 0; ++i) {
      model->AllData.DataMemory.Write_l(i, 0x104);
      uint32_t back = 0;
      model->AllData.DataMemory.ReadMem_l(&back, 0x104);
      if (back != i) ++lost;
    }
    done = true;
  });
  for (uint32_t i = 0; !done; ++i) bridge.SetMem32(i, 0x100);
  programSide.join();
  EXPECT_EQ(lost.load(), 0);
}

TEST_F(RunControl, StepOutLeavesTheUsersListsAsTheyWere) {
  class EpilogueInterpreter : public FakeInterpreter {
   public:
    bool DefineEpilogePositionInFileByPosInFile(std::string, uint64_t, uint64_t* address) override {
      *address = 3;
      return true;
    }
  };
  EpilogueInterpreter epilogue;
  epilogue.Rows[1] = {"/src/a.c", 10, false};
  epilogue.Rows[3] = {"/src/a.c", 12, true};
  zqtest::q1::Program program;
  program.paragraph(0, {{q1::Jmp(1)}});
  program.paragraph(1, {{q1::Jmp(2)}});
  program.paragraph(2, {{q1::Jmp(3)}});
  program.paragraph(3, {{q1::End()}});
  ASSERT_TRUE(Load(program));
  bridge.Interpreter = &epilogue;
  RunBounded([&] { bridge.Step(); });
  RunBounded([&] { bridge.tStepOut(); });
  EXPECT_EQ(epilogue.ClearCalls, 0);
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 2u);
  EXPECT_EQ(next, 3u);
  bridge.Interpreter = &interpreter;
}

}  // namespace
