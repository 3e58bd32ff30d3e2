// Target bridge with a model double: loading by the image's generation, load
// failures, run, step, stop and the waits (every one bounded), the stop
// report, positions, memory and register access.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debugger/ModelBridge.h"
#include "debugger/PreJtag.h"
#include "support/FakeModel.h"
#include "support/Worker.h"
#include "testing/ElfWriter.h"
#include "testing/Promptness.h"
#include "testing/TempDir.h"

namespace {

using namespace bridgetest;

using namespace std::chrono_literals;

// The factory the bridge uses in these tests.
int g_factoryGeneration = 0;
std::vector<std::string>* g_log = nullptr;
std::function<void(FakeModel&)> g_configure;
FakeModel* g_lastModel = nullptr;

TParrentModel* MakeFake(int generation) {
  g_factoryGeneration = generation;
  auto* model = new FakeModel(generation);
  model->Log = g_log;
  if (g_configure) g_configure(*model);
  g_lastModel = model;
  return model;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Polls a condition every millisecond until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    g_factoryGeneration = 0;
    g_log = &log;
    g_configure = nullptr;
    g_lastModel = nullptr;
    TBridge::CreateModel = &MakeFake;
  }
  void TearDown() override {
    // A run that a failed test left behind ends before what it uses goes;
    // one that never ends keeps all of it.
    const bool ended = worker.End([this] { bridge.Stop(); });
    if (ended) bridge.ReleaseModel();
    TBridge::CreateModel = &TBridge::CreateTargetModel;
    g_log = nullptr;
    g_configure = nullptr;
    if (!ended) {
      static_cast<void>(ownLog.release());
      static_cast<void>(ownInterpreter.release());
      static_cast<void>(ownBridge.release());
      static_cast<void>(ownCapture.release());
    }
  }

  std::string Image(uint16_t machine, int headers = 5) {
    zqtest::ElfImage image;
    if (machine == zqtest::kMachineQ1) {
      image = zqtest::q1Image({std::vector<uint8_t>(8, 0), {}, {}, {}}, std::vector<uint8_t>(8, 0));
      image.segments.resize(headers);
    } else {
      image = zqtest::q2Image(zqtest::ByteOrder::Big, machine);
      image.segments.push_back(zqtest::loadSegment(0, std::vector<uint8_t>(16, 0)));
    }
    const std::string path = dir.file("image" + std::to_string(++images) + ".elf");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(image, path, &error)) << error;
    return path;
  }

  // Loads a model double of the generation; the interpreter is attached.
  FakeModel& Load(int generation, const std::function<void(FakeModel&)>& configure = nullptr) {
    g_configure = configure;
    path = Image(generation == 1 ? zqtest::kMachineQ1 : zqtest::kMachineQ2);
    interpreter.Bridge = &bridge;
    EXPECT_FALSE(bridge.Inicialize(path.c_str(), &interpreter, "0", true));
    return *g_lastModel;
  }

  // Runs a bridge operation on a worker thread.
  void Start(std::function<void()> job) { worker.Start(std::move(job)); }
  bool Finished(std::chrono::milliseconds limit = 5000ms) { return worker.Finished(limit); }
  // Runs an operation that must end by itself within the limit.
  void RunBounded(std::function<void()> job, std::chrono::milliseconds limit = 5000ms) {
    Start(std::move(job));
    ASSERT_TRUE(Finished(limit)) << "the operation did not end";
  }

  zqtest::TempDir dir{"bridge"};
  int images = 0;
  std::string path;
  // On the heap, so that TearDown can keep them from a run that never ends.
  std::unique_ptr<std::vector<std::string>> ownLog = std::make_unique<std::vector<std::string>>();
  std::unique_ptr<FakeInterpreter> ownInterpreter = std::make_unique<FakeInterpreter>();
  std::unique_ptr<TBridge> ownBridge = std::make_unique<TBridge>();
  std::unique_ptr<CoutCapture> ownCapture = std::make_unique<CoutCapture>();
  std::vector<std::string>& log = *ownLog;
  FakeInterpreter& interpreter = *ownInterpreter;
  TBridge& bridge = *ownBridge;
  CoutCapture& capture = *ownCapture;
  Worker worker;
};

TEST_F(BridgeTest, TheImageGenerationChoosesTheModel) {
  struct Case {
    uint16_t machine;
    int generation;
  };
  for (const Case& c : {Case{0x8100, 1}, Case{0x8101, 2}, Case{0x8102, 2}}) {
    log.clear();
    const std::string image = Image(c.machine);
    TBridge b;
    ASSERT_FALSE(b.Inicialize(image.c_str(), nullptr, "0", true)) << std::hex << c.machine;
    EXPECT_EQ(g_factoryGeneration, c.generation);
    EXPECT_EQ(b.Generation, c.generation);
    ASSERT_NE(b.Model, nullptr);
    EXPECT_EQ(b.ElfHandle, b.Model->ElfHandle);
    EXPECT_NE(b.Model->ElfHeader, nullptr);
    EXPECT_GE(b.Model->ElfDescriptor, 0);
    EXPECT_EQ(g_lastModel->PathSeen, image);
    EXPECT_EQ(log, (std::vector<std::string>{"Periphery:0", "Load", "Init"}));
    b.ReleaseModel();
    EXPECT_EQ(b.Model, nullptr);
    EXPECT_EQ(log.back(), "Delete");
  }
  EXPECT_EQ(capture.Text(), "");
}

// Without a periphery argument the UART port comes from ZQ_UART_PORT when it
// holds a port number, else the model keeps its default (a null argument);
// an argument given wins over the variable. The double binds nothing.
TEST_F(BridgeTest, TheUartPortComesFromTheEnvironmentWhenNoneIsGiven) {
  struct Case {
    const char* variable;  // null: unset
    const char* argument;
    const char* seen;  // the model's periphery argument, "null" for none
  };
  const Case cases[] = {
      {nullptr, nullptr, "null"},  {"0", nullptr, "0"},
      {"16401", nullptr, "16401"}, {"65535", nullptr, "65535"},
      {"00080", nullptr, "00080"}, {"", nullptr, "null"},
      {"65536", nullptr, "null"},  {"99999999999", nullptr, "null"},
      {"-1", nullptr, "null"},     {"+5", nullptr, "null"},
      {" 5", nullptr, "null"},     {"5 ", nullptr, "null"},
      {"12ab", nullptr, "null"},   {"abc", nullptr, "null"},
      {"0", "2000", "2000"},
  };
  const std::string image = Image(zqtest::kMachineQ1);
  for (const Case& c : cases) {
    const std::string label = std::string("ZQ_UART_PORT=") + (c.variable ? c.variable : "(unset)") +
                              " argument=" + (c.argument ? c.argument : "(null)");
    if (c.variable != nullptr)
      ASSERT_EQ(::setenv("ZQ_UART_PORT", c.variable, 1), 0);
    else
      ASSERT_EQ(::unsetenv("ZQ_UART_PORT"), 0);
    log.clear();
    TBridge b;
    ASSERT_FALSE(b.Inicialize(image.c_str(), nullptr, c.argument, true)) << label;
    ASSERT_FALSE(log.empty()) << label;
    EXPECT_EQ(log.front(), std::string("Periphery:") + c.seen) << label;
    b.ReleaseModel();
  }
  // The tests' own setting, which the test main makes.
  ::setenv("ZQ_UART_PORT", "0", 1);
  EXPECT_EQ(capture.Text(), "");
}

// The port a session's UART bridge is asked for, chosen without opening
// anything: the IDE's sessions give no argument, so a user who sets no
// variable (or one that is not a port) keeps the default port 16400; "0"
// lets the system pick; an argument wins over the variable.
TEST(UartPortChoice, TheArgumentThenTheVariableThenTheDefaultPort) {
  struct Case {
    const char* argument;
    const char* variable;  // ZQ_UART_PORT's text, null: unset
    uint16_t port;
  };
  const Case cases[] = {
      {nullptr, nullptr, 16400}, {nullptr, "", 16400},      {nullptr, "0", 0},
      {nullptr, "16401", 16401}, {nullptr, "65535", 65535}, {nullptr, "00080", 80},
      {nullptr, "65536", 16400}, {nullptr, "-1", 16400},    {nullptr, " 5", 16400},
      {nullptr, "12ab", 16400},  {"2000", nullptr, 2000},   {"2000", "0", 2000},
      {"0", "16401", 0},         {"abc", "16401", 16400},
  };
  for (const Case& c : cases) {
    const std::string label = std::string("argument=") + (c.argument ? c.argument : "(null)") +
                              " ZQ_UART_PORT=" + (c.variable ? c.variable : "(unset)");
    EXPECT_EQ(TBridge::UartPortFor(c.argument, c.variable), c.port) << label;
  }
}

TEST_F(BridgeTest, LoadFailuresAnswerTrueLeaveNoModelAndCloseTheImage) {
  const std::string text = dir.file("notes.txt");
  std::ofstream(text) << "no image here\n";
  const std::string unknown = Image(0x1234);
  const std::string fourHeaders = Image(zqtest::kMachineQ1, 4);
  const int before = OpenDescriptors();
  for (const std::string& p : {dir.file("missing.elf"), text, unknown, fourHeaders}) {
    log.clear();
    TBridge b;
    EXPECT_TRUE(b.Inicialize(p.c_str(), nullptr, "0", true)) << p;
    EXPECT_EQ(b.Model, nullptr) << p;
    EXPECT_EQ(b.ElfHandle, nullptr) << p;
  }
  // The image with four headers made a model, which was released at once.
  EXPECT_EQ(log, (std::vector<std::string>{"Periphery:0", "KillTCP", "Delete"}));
  TBridge none;
  EXPECT_TRUE(none.Inicialize(nullptr, nullptr, nullptr, true));
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(capture.Text(), "");
  // Unless told to be quiet, a failure is named.
  TBridge loud;
  EXPECT_TRUE(loud.Inicialize(unknown.c_str(), nullptr, "0", false));
  EXPECT_NE(capture.Text().find(unknown), std::string::npos);
}

TEST_F(BridgeTest, ContinueRunsToTheEndOfTheProgramAndReportsIt) {
  FakeModel& model = Load(1, [](FakeModel& m) { m.LastParagraph = 3; });
  RunBounded([&] { bridge.Continue(); });
  EXPECT_EQ(model.Current.load(), 3);
  EXPECT_TRUE(bridge.DebuggingBegun);
  EXPECT_EQ(interpreter.LoadCalls, 1);  // the first run request loads the breakpoints
  EXPECT_FALSE(bridge.Busy);
  EXPECT_EQ(capture.Text(), "Stopped at 0x3. The address of the next paragraph hasn`t been set.\n");
  EXPECT_EQ(model.StatusText, TParrentModel::NoNextParagraphText);
}

TEST_F(BridgeTest, StepRunsExactlyOneParagraph) {
  FakeModel& model = Load(1);
  RunBounded([&] { bridge.Step(); });
  EXPECT_EQ(model.Current.load(), 1);
  RunBounded([&] { bridge.Step(); });
  EXPECT_EQ(model.Current.load(), 2);
  EXPECT_EQ(capture.Text(), "Stopped at 0x1 before 0x2\nStopped at 0x2 before 0x3\n");
  EXPECT_EQ(interpreter.LoadCalls, 0);
}

TEST_F(BridgeTest, StopFromAnotherThreadEndsAnEndlessRun) {
  FakeModel& model = Load(1);
  Start([&] { bridge.Continue(); });
  ASSERT_TRUE(WaitFor([&] { return model.Current.load() > 3; }));
  bridge.Stop();
  ASSERT_TRUE(Finished());
  EXPECT_TRUE(bridge.StopRequested);
  EXPECT_EQ(bridge.GetStatReg() & 0xC, 0xC);
  EXPECT_NE(capture.Text().find("Stopped at 0x"), std::string::npos);
}

TEST_F(BridgeTest, StopWithoutARunThreadChangesNothing) {
  Load(1);
  bridge.Stop();
  EXPECT_FALSE(bridge.StopRequested);
}

TEST_F(BridgeTest, StopGivesUpOnAModelThatNeverHalts) {
  FakeModel& model = Load(1, [](FakeModel& m) { m.IgnoreHalt = true; });
  Start([&] { bridge.Continue(); });
  // The run thread may walk paragraphs before the worker that started it
  // records it started; until then a stop leaves the halt to the worker,
  // which gives up quietly. Here the stop itself must give the halt.
  ASSERT_TRUE(WaitFor([&] { return model.Current.load() > 2 && model.ThreadStarted.load(); }));
  const auto begin = std::chrono::steady_clock::now();
  bridge.Stop();
  // The stop gives up after its own deadline; the bounds here only tell
  // giving up from waiting for ever, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
  ASSERT_TRUE(Finished(30000ms));
  EXPECT_NE(capture.Text().find("The target does not answer the halt command.\n"), std::string::npos);
}

// The user's pause comes from the GTK thread: it asks once and never
// waits for the target, not even for a model that no longer answers the
// halt command. The run's wait ends on it; the worker halts the target.
// A pause that waited for the model that never halts would wait out the
// halt command's deadline and say so. Any other wait (for the model that
// halts, for a lock, a sleep) shows in the pause's time: one that waits for
// nothing returns in microseconds, so a pause that takes longer than
// kPauseAtMost is tried again in a new run, and only a pause that is slow
// on every try waited.
TEST_F(BridgeTest, APauseNeverWaitsForTheTarget) {
  constexpr std::chrono::milliseconds kPauseAtMost{1000};
  using Clock = std::chrono::steady_clock;
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a model that halts" : "a model that never halts");
    std::string broken;  // why a try could not be made
    const std::string slow = zqtest::SlowOnEveryTry(4, kPauseAtMost, [&]() -> Clock::duration {
      bridge.ReleaseModel();
      FakeModel& model = Load(1, [&](FakeModel& m) { m.IgnoreHalt = !answers; });
      Start([&] { bridge.Continue(); });
      if (!WaitFor([&] { return model.Current.load() > 2; })) {
        broken = "the run did not start";
        return Clock::duration::zero();
      }
      const size_t before = capture.Text().size();
      const auto begin = Clock::now();
      bridge.Pause();
      const auto took = Clock::now() - begin;
      EXPECT_EQ(capture.Text().find("does not answer", before), std::string::npos)
          << "the pause waited out the halt command's deadline";
      if (!Finished(30000ms)) {
        broken = "the paused run did not end";
        return Clock::duration::zero();
      }
      EXPECT_FALSE(bridge.Busy);
      if (answers) {
        EXPECT_EQ(bridge.GetStatReg() & 0xC, 0xC);
      }
      bridge.PauseLatched = false;
      return took;
    });
    ASSERT_EQ(broken, "");
    EXPECT_EQ(slow, "") << "the pause waited on every try";
  }
}

TEST_F(BridgeTest, WaitsEndWhenTheRunThreadCannotStart) {
  Load(1, [](FakeModel& m) { m.StartFails = true; });
  RunBounded([&] { bridge.Continue(); });
  RunBounded([&] { bridge.Step(); });
}

// Without trap labels the second generation's run ends when the model halts
// (here at the program's end), as well as on a stop request.
TEST_F(BridgeTest, SecondGenerationRunWithoutTrapLabelsEndsWhenTheModelHalts) {
  FakeModel& model = Load(2, [](FakeModel& m) { m.LastParagraph = 2; });
  RunBounded([&] { bridge.Continue(); });
  EXPECT_EQ(model.StatusReg.load() & 0xC, 0xC);
  EXPECT_FALSE(bridge.Busy);
  EXPECT_FALSE(bridge.StopRequested);
  EXPECT_EQ(capture.Text(), "Stopped at 0x2. The address of the next paragraph hasn`t been set.\n");
}

TEST_F(BridgeTest, SecondGenerationEndlessRunEndsOnAStopRequest) {
  Load(2);
  Start([&] { bridge.Continue(); });
  // Busy is raised before the target is set going: once the model runs,
  // the bridge reads busy.
  ASSERT_TRUE(WaitFor([&] { return g_lastModel->ParagraphsRun.load() > 0; }));
  EXPECT_TRUE(bridge.Busy);
  bridge.Stop();
  ASSERT_TRUE(Finished());
  EXPECT_FALSE(bridge.Busy);
}

// Whatever sets the target going (the run thread's start with the enable
// bit, or a command that releases a pausing run thread) finds the bridge
// busy already, so that nothing that decides by Busy (the console's busy
// path, a pause) takes a running target for a stopped one. That includes
// the passes that let a second-generation program out of its trap before
// a free run: an until that begins debugging (the program is held in its
// start trap), and the step over's run to the caller once its step has
// trapped in the called routine.
TEST_F(BridgeTest, TheTargetIsNeverSetGoingWhileTheBridgeReadsIdle) {
  // The trap: none; the start trap, in the first paragraph, whose site the
  // run that begins debugging patches; a trap in the first paragraph, which
  // the step runs (no site to patch: the model steps it).
  enum class Trap { None, AtStart, InStep };
  struct Case {
    const char* name;
    int generation;
    std::function<void(TBridge&)> run;
    Trap trap;
  };
  const Case cases[] = {
      {"continue", 1, [](TBridge& b) { b.Continue(); }, Trap::None},
      {"continue", 2, [](TBridge& b) { b.Continue(); }, Trap::None},
      {"step", 1, [](TBridge& b) { b.Step(); }, Trap::None},
      {"step", 2, [](TBridge& b) { b.Step(); }, Trap::None},
      {"until", 1, [](TBridge& b) { b.Until(6); }, Trap::None},
      {"until", 2, [](TBridge& b) { b.Until(6); }, Trap::None},
      {"where", 1, [](TBridge& b) { b.Where(5); }, Trap::None},
      {"where", 2, [](TBridge& b) { b.Where(5); }, Trap::None},
      {"until from the start trap", 2, [](TBridge& b) { b.Until(6); }, Trap::AtStart},
      {"step over from a trap in the called routine", 2, [](TBridge& b) { b.tStepOver(); }, Trap::InStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " generation " + std::to_string(c.generation));
    bridge.ReleaseModel();
    bridge.DebuggingBegun = false;
    bridge.Trapped = false;
    interpreter.Labels.clear();
    interpreter.Subprograms.clear();
    if (c.trap != Trap::None) {
      interpreter.LabelTrapHandler();
      // The step over starts in paragraph 1's subprogram; the trap leaves
      // it for paragraph 2, in no subprogram.
      interpreter.Subprograms = {{"main", 1, 1}};
    }
    FakeModel& model = Load(c.generation, [&](FakeModel& m) {
      m.LastParagraph = 8;
      m.MustBeRaisedOnStart = &bridge.Busy;
      if (c.trap == Trap::None) return;
      m.TrapAt = 1;
      // A jump, its two spare instructions and the paragraph's end: a site.
      const uint32_t site[] = {0x78000000, 0x0E080000, 0, 0x0E080000, 0, 0x0C480000};
      if (c.trap == Trap::AtStart)
        for (uint32_t i = 0; i < 6; ++i) m.Poke32(4 * i, site[i]);
    });
    // Twice: the first sets the run thread going, the second releases it.
    RunBounded([&] { c.run(bridge); });
    RunBounded([&] { c.run(bridge); });
    EXPECT_GT(model.ParagraphsRun.load(), 0u);
    EXPECT_EQ(model.StartsWhileLowered.load(), 0);
    EXPECT_FALSE(bridge.Busy);
    if (c.trap != Trap::None) {
      EXPECT_GT(model.TrapsLeft.load(), 0) << "the program never left its trap";
    }
  }
  interpreter.Labels.clear();
  interpreter.Subprograms.clear();
}

TEST_F(BridgeTest, PositionsWidenCurrentUnsignedAndNextSigned) {
  FakeModel& model = Load(2);
  interpreter.Cell = 3;
  model.Current = static_cast<int32_t>(0xFFFFFFF0u);
  model.Next = -2;
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0xFFFFFFF0u);
  EXPECT_EQ(next, 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(model.LastSelectedCell, 3);
  bridge.SetExecuteAdress(0x40);
  EXPECT_EQ(model.Next.load(), 0x40);
}

TEST_F(BridgeTest, StopReportNamesTheKindOfStop) {
  FakeModel& model = Load(1);
  interpreter.Labels["main"] = 1;
  interpreter.Rows[1] = {"/src/a.c", 12, false};
  interpreter.Rows[2] = {"/src/a.c", 13, false};
  model.Current = 1;
  model.Next = 2;
  struct Case {
    std::vector<int> statuses;
    std::string text;
  };
  const std::string where = "main:0x1 /src/a.c:12 before 0x2 /src/a.c:13\n";
  for (const Case& c :
       {Case{{0xC}, "Stopped at " + where}, Case{{0xD, 0xD}, "Stopped by watch point at " + where},
        Case{{0xE, 0xE, 0xE}, "Stopped by break point at " + where},
        Case{{0xF, 0xF, 0xF, 0xF}, "Stopped by break and watch points at " + where}}) {
    CoutCapture local;
    model.StatusOverride = c.statuses;
    bridge.PrintStandardMesageModelStoped();
    EXPECT_EQ(local.Text(), c.text);
  }
  CoutCapture local;
  model.NextSet = false;
  model.StatusOverride = {0xC};
  bridge.PrintStandardMesageModelStoped();
  EXPECT_EQ(local.Text(),
            "Stopped at main:0x1 /src/a.c:12. The address of the next paragraph hasn`t been set.\n");
}

TEST_F(BridgeTest, AStopLandsWhereTheNextParagraphBeginsASourceLine) {
  FakeModel& model = Load(1);
  interpreter.Units.push_back({"/src/a.c", 5, 100});
  interpreter.Rows[7] = {"/src/a.c", 3, false};
  RunBounded([&] { bridge.Step(); });
  EXPECT_EQ(model.Current.load(), 6);
  EXPECT_EQ(model.Next.load(), 7);
  EXPECT_EQ(capture.Text(), "Stopped at 0x6 before 0x7 /src/a.c:3\n");
}

TEST_F(BridgeTest, TheSearchForALineEndsWhenTheProgramEnds) {
  // No unit holds these paragraphs: silent steps go on only while they move.
  FakeModel& model = Load(1, [](FakeModel& m) { m.LastParagraph = 4; });
  interpreter.Units.push_back({"/src/a.c", 100, 200});
  RunBounded([&] { bridge.Step(); });
  EXPECT_EQ(model.Current.load(), 4);
  EXPECT_EQ(capture.Text(), "Stopped at 0x4. The address of the next paragraph hasn`t been set.\n");
}

TEST_F(BridgeTest, UntilStepsUpToTheLimitAndRestoresTheTrace) {
  FakeModel& model = Load(1);
  RunBounded([&] { bridge.Until(5); });
  EXPECT_EQ(model.Current.load(), 5);
  EXPECT_EQ(capture.Text(), "Stopped at 0x5 before 0x6\n");
  EXPECT_TRUE(model.Trace);
}

TEST_F(BridgeTest, WhereTracesTheParagraphsUpToTheTarget) {
  Load(1);
  RunBounded([&] { bridge.Where(4); });
  EXPECT_EQ(capture.Text(), "->0x2->0x3->0x4");
  CoutCapture local;
  RunBounded([&] { bridge.Where(0x10); });
  EXPECT_EQ(local.Text(), "->0x6->0x7->0x8->0x9->0xA\n->0xB->0xC->0xD->0xE->0xF\n->0x10");
}

TEST_F(BridgeTest, MemoryWordsAndHalves) {
  FakeModel& model = Load(2);
  model.Poke32(8, 0x11111111);
  model.Poke32(12, 0x22222222);
  EXPECT_EQ(bridge.PrintMem32(8), 0x11111111u);
  EXPECT_EQ(bridge.PrintMem32(12), 0x22222222u);
  bridge.SetMem32(0xAAAAAAAA, 12);
  EXPECT_EQ(model.Peek32(8), 0x11111111u);
  EXPECT_EQ(model.Peek32(12), 0xAAAAAAAAu);
  bridge.SetMem32(0x55555555, 8);
  EXPECT_EQ(model.Peek32(8), 0x55555555u);
  EXPECT_EQ(model.Peek32(12), 0xAAAAAAAAu);
}

TEST_F(BridgeTest, FirstGenerationDataWordIndexIsMasked) {
  FakeModel& model = Load(1);
  model.PortWord = 77;
  EXPECT_EQ(bridge.PrintMem(0x4001), 77u);
  ASSERT_EQ(model.Scans.size(), 2u);
  std::string bits;
  for (int i = 3; i < 17; ++i) bits += model.Scans[1].tdi[i] ? '1' : '0';
  EXPECT_EQ(bits, "00000000000001");
}

// The bridge keeps its front end between accesses; every access still sends
// exactly the scans of a new front end, whatever the access before it left
// in the scan arrays.
TEST_F(BridgeTest, EachAccessScansAsANewFrontEnd) {
  FakeModel& model = Load(1);
  bridge.SetMem(~uint64_t{0}, 0x3FFF);
  model.Scans.clear();
  bridge.GetStatReg();
  const std::vector<RecordedScan> kept = model.Scans;
  model.Scans.clear();
  TInputJTag fresh(&model, 1, nullptr);
  fresh.DBG_STAT_REG_RD();
  ASSERT_EQ(kept.size(), 2u);
  ASSERT_EQ(model.Scans.size(), 2u);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].tms, model.Scans[i].tms) << "scan " << i;
    EXPECT_EQ(kept[i].tdi, model.Scans[i].tdi) << "scan " << i;
  }
}

TEST_F(BridgeTest, RegisterNumbersOutsideTheGenerationAreRefused) {
  FakeModel& model = Load(1);
  model.PortRegister = 9;
  EXPECT_EQ(bridge.PrintReg(48), 9u);
  EXPECT_EQ(bridge.PrintReg(40), 0u);
  EXPECT_EQ(capture.Text(), "#40 doesn`t exist\n");

  TBridge second;
  const std::string image = Image(zqtest::kMachineQ2b);
  ASSERT_FALSE(second.Inicialize(image.c_str(), &interpreter, "0", true));
  interpreter.Cell = 2;
  g_lastModel->Registers[63] = 0x1234;
  EXPECT_EQ(second.PrintReg(63), 0x1234u);
  EXPECT_EQ(g_lastModel->SelectedCell, 2);
  second.SetReg(5, 40);
  EXPECT_EQ(g_lastModel->Registers[40], 5u);
  CoutCapture local;
  EXPECT_EQ(second.PrintReg(64), 0u);
  EXPECT_EQ(local.Text(), "#64 doesn`t exist\n");
  second.ReleaseModel();
}

TEST_F(BridgeTest, KillResetsAndExitReleasesTheModelThreads) {
  FakeModel& model = Load(1);
  RunBounded([&] { bridge.Step(); });
  log.clear();
  bridge.Kill();
  EXPECT_EQ(log, (std::vector<std::string>{"Reset"}));
  EXPECT_FALSE(bridge.Busy);
  EXPECT_FALSE(model.ThreadStarted);
  bridge.Exit();
  EXPECT_EQ(log, (std::vector<std::string>{"Reset", "Reset", "KillTCP"}));
  bridge.ReleaseModel();
  EXPECT_EQ(log.back(), "Delete");
}

TEST_F(BridgeTest, FirstGenerationNeverAttachesTheAdapter) {
  Load(1);
  uint32_t w0 = 1;
  uint32_t w4 = 2;
  EXPECT_FALSE(bridge.ConnectByJtagPart1(&w0, &w4));
  EXPECT_EQ(bridge.Adapter, nullptr);
  bridge.ConnectByJtagPart2(w0, w4);
  EXPECT_EQ(capture.Text(), "");
}

}  // namespace
