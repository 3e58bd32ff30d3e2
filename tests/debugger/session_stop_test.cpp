// Stops and pauses against requests in flight, on the real models of both
// generations through the flat C interface: a pause given once, at any
// point after a request was handed to the worker, ends that request, and a
// stop ends a run promptly and reports where the program stands.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/ParrentModel.h"
#include "modelQ2/ModelQ2.h"
#include "support/SessionFixture.h"
#include "testing/Promptness.h"

namespace {

using namespace sessiontest;
using Clock = std::chrono::steady_clock;

// The emulated 32-bit run (several times slower) takes fewer rounds.
constexpr bool kNarrow = sizeof(void*) == 4;

// How long APauseGivenOnceEndsTheRequestItFollows waits for the worker to
// be free after a pause: a pause that the request missed leaves it running
// for ever, and the halt command's deadline is far beyond what a loaded
// machine adds to a pause that ends it.
constexpr std::chrono::milliseconds kStopWaited{TBridge::StopDeadlineMs};

// Waits at most limit for the worker to be free.
bool WorkerFreeWithin(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!Thfree.load()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Paragraphs the session's model has run.
uint64_t ParagraphsRun() {
  TInterface* interpreter = Interface;
  if (interpreter == nullptr || interpreter->Bridge.Model == nullptr) return 0;
  return interpreter->Bridge.Model->ParagraphsRun.load();
}

// Waits (bounded) until the model has run `count` paragraphs more than
// `from`, or the worker is free again.
void WaitForParagraphs(uint64_t from, uint64_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (ParagraphsRun() < from + count && !Thfree.load() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

class SessionStop : public SessionBase, public ::testing::WithParamInterface<int> {
 protected:
  int Gen() const { return GetParam(); }
  // A session on the program whose end jumps back to its start.
  bool StartLoop() {
    path = dir.file("loop.elf");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(Image(Gen(), true), path, &error)) << error;
    return Init(path.c_str());
  }
};

// A request of the table: a run request of a kind (0 run, 1 continue, 2..4
// the step modes) or a console line, per generation.
struct TRequest {
  const char* name;
  int kind;
  const char* line[2];
};

// The until's limit lies at or above every paragraph of the endless
// program; the where's place is in the program's code, but no paragraph
// starts there.
const TRequest kRequests[] = {
    {"run", 0, {nullptr, nullptr}},
    {"continue", 1, {nullptr, nullptr}},
    {"step into", 2, {nullptr, nullptr}},
    {"step over", 3, {nullptr, nullptr}},
    {"step out", 4, {nullptr, nullptr}},
    {"until", -1, {"until *0x9", "until *0x780"}},
    {"where", -1, {"where *0x6", "where *0x780"}},
};

// The pause is given once, as the IDE's Stop and Pause give it: at once
// after the request was handed over, or once the target has run a few or
// many paragraphs. The program never ends, so only the pause ends the runs,
// until and where; whatever point of its start the request has reached,
// the pause must end it.
TEST_P(SessionStop, APauseGivenOnceEndsTheRequestItFollows) {
  ASSERT_TRUE(StartLoop());
  const int rounds = kNarrow ? 6 : 12;
  const uint64_t delays[] = {0, 1, 40};
  int lost = 0;
  for (int round = 0; round < rounds; ++round) {
    for (uint64_t delay : delays) {
      for (const TRequest& r : kRequests) {
        const uint64_t ran = ParagraphsRun();
        if (r.line[Gen() - 1] != nullptr)
          PlPutCMD(r.line[Gen() - 1]);
        else if (r.kind == 0)
          PlRun(file, nullptr, nullptr, &recorder);
        else if (r.kind == 1)
          PlContinue(file, nullptr, nullptr, &recorder);
        else
          PlStep(file, nullptr, nullptr, &recorder, r.kind - 2);
        if (delay > 0) WaitForParagraphs(ran, delay);
        PlPause();
        if (!WorkerFreeWithin(kStopWaited)) {
          ++lost;
          ADD_FAILURE() << r.name << " ran on after a pause given after " << delay << " paragraphs, round "
                        << round;
          // Ends it for the rounds that follow.
          PlPause();
          ASSERT_TRUE(WaitWorkerFree());
        }
        out.Take();
      }
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(Inicialized.load());
}

// A halt can cross the model's own halt (a step's end, a breakpoint, a run
// limit): the pause checks that the target runs, the model halts, and the
// halt arrives. It must leave the halted program where it stands. The debug
// port's halt command would send it on for one more paragraph, after the
// stop has been reported, so the halt is given to a halted model here
// directly: it stays halted and runs nothing. On a running program the
// same halt ends the run.
TEST_P(SessionStop, AHaltThatArrivesAfterTheModelHaltedLeavesTheProgramWhereItStands) {
  ASSERT_TRUE(StartLoop());
  TBridge& bridge = Interface->Bridge;
  auto halted = [&] { return (bridge.GetStatReg() & StatusStopped) == StatusStopped; };
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(Request(2).valid);
    ASSERT_TRUE(halted());
    const uint64_t ran = ParagraphsRun();
    uint64_t next = 0;
    const uint64_t at = bridge.GetCurrentProcessorState(&next);
    bridge.HaltRunningTarget();
    EXPECT_TRUE(halted()) << "the halt set the halted model going";
    uint64_t nextAfter = 0;
    EXPECT_EQ(bridge.GetCurrentProcessorState(&nextAfter), at);
    EXPECT_EQ(nextAfter, next);
    EXPECT_EQ(ParagraphsRun(), ran);
  }
  const size_t reports = recorder.Stops().size();
  PlContinue(file, nullptr, nullptr, &recorder);
  const uint64_t ran = ParagraphsRun();
  WaitForParagraphs(ran, 3);
  ASSERT_FALSE(Thfree.load()) << "the endless run ended by itself";
  bridge.HaltRunningTarget();
  ASSERT_TRUE(recorder.WaitFor(reports + 1)) << "the halt did not end the run";
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_TRUE(recorder.Stops().back().valid);
}

// The ways the IDE and its console stop a run in flight.
enum StopKind { Pause, StopWithPosition, ConsoleStop, ConsoleKill, ConsoleQuit, StopKinds };
const char* const kStopNames[] = {"PlPause", "PlStop", "st", "k", "q"};

// Stops the run in flight the given way, once.
void GiveStop(StopKind kind) {
  switch (kind) {
    case Pause: PlPause(); break;
    case StopWithPosition: {
      char where[PlFileBufferSize] = {};
      unsigned long line = 0;
      bool flag = false;
      PlStop(where, &line, &flag);
      break;
    }
    case ConsoleStop: PlPutCMD("st"); break;
    case ConsoleKill: PlPutCMD("k"); break;
    case ConsoleQuit: PlPutCMD("q"); break;
    default: break;
  }
}

// Several hundred stops of a run of the endless program, each given once at
// a varied point of the run: in a new session (where the run begins
// debugging first), once the worker has the run in hand, or after some
// paragraphs. A stop never waits for the halt command's deadline (the
// model answers at once; one that waited out the deadline would say so)
// nor for a lock, and the run reports the program where it stands: a next
// paragraph is always set, as the program never ends.
// A stop that waits for nothing ends the run within milliseconds; one that
// waits takes the wait's length every time. A loaded machine makes a
// stop slow now and then, so a stop slower than kStopAtMost is given
// again, at the same point of a new run, and fails only when it is slow on
// every try.
TEST_P(SessionStop, StopsOfARunInFlightArePromptAndNeverReportAnEnd) {
  constexpr std::chrono::milliseconds kStopAtMost{1000};
  const int rounds = kNarrow ? 25 : 160;
  for (int round = 0; round < rounds; ++round) {
    const StopKind kind = static_cast<StopKind>(round % StopKinds);
    const int point = (round / StopKinds) % 4;
    SCOPED_TRACE(std::string(kStopNames[kind]) + ", point " + std::to_string(point) + ", round " +
                 std::to_string(round));
    std::string broken;  // why a try could not be made
    const std::string slow = zqtest::SlowOnEveryTry(4, kStopAtMost, [&]() -> Clock::duration {
      // A new session every other round, and always after a quit.
      if (!Inicialized.load() || round % 2 == 0) {
        DeInit();
        if (!StartLoop()) {
          broken = "no session";
          return Clock::duration::zero();
        }
      }
      const size_t reports = recorder.Stops().size();
      const uint64_t ran = ParagraphsRun();
      PlRun(file, nullptr, nullptr, &recorder);
      if (point == 1) {
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!(Interface != nullptr && Interface->Bridge.Busy.load()) && Clock::now() < until)
          std::this_thread::yield();
      } else if (point >= 2) {
        WaitForParagraphs(ran, point == 2 ? 2 : 60);
      }
      const auto begin = Clock::now();
      GiveStop(kind);
      if (!recorder.WaitFor(reports + 1) || !WaitWorkerFree()) {
        broken = "the run did not stop";
        return Clock::duration::zero();
      }
      const auto took = Clock::now() - begin;
      const Stop report = recorder.Stops().back();
      EXPECT_TRUE(report.valid) << "an endless program reported as ended: " << report;
      const std::string written = out.Take();
      EXPECT_EQ(written.find("hasn`t been set"), std::string::npos) << written;
      EXPECT_EQ(written.find("does not answer"), std::string::npos) << written;
      return took;
    });
    // One stop that waits shows the fault; the rounds after it would only
    // wait again.
    ASSERT_EQ(broken, "");
    ASSERT_EQ(slow, "") << "the stop was slow on every try: it waited";
  }
}

// A second-generation model whose run thread, once the worker starts it,
// has run nothing yet, as a thread the system has not yet scheduled: it
// reads as started and runs once a halt command comes or the test lets it
// go (bounded).
class HeldStartModel : public TModelQ2 {
 public:
  static TParrentModel* Make(int generation) {
    if (generation == 2) return new HeldStartModel;
    return TBridge::CreateTargetModel(generation);
  }
  bool fStartThread() override {
    if (ThreadStarted || held_) return TModelQ2::fStartThread();
    held_ = true;
    ThreadStarted = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      starting_ = true;
    }
    started_.notify_all();
    const auto until = Clock::now() + std::chrono::seconds(20);
    RunSignal.WaitWhile(
        [&] { return !letGo_.load() && (CmdReg.load() & CmdHalt) == 0 && Clock::now() < until; });
    ThreadStarted = false;
    return TModelQ2::fStartThread();
  }
  // Waits (bounded) until the worker starts the run thread.
  bool WaitStarting() {
    std::unique_lock<std::mutex> lock(mutex_);
    return started_.wait_for(lock, std::chrono::seconds(20), [this] { return starting_; });
  }
  void LetGo() {
    letGo_ = true;
    RunSignal.Notify();
  }

 private:
  bool held_ = false;  // worker only
  std::mutex mutex_;
  std::condition_variable started_;
  bool starting_ = false;
  std::atomic<bool> letGo_{false};
};

class SessionStopAtStart : public SessionBase, public ::testing::WithParamInterface<StopKind> {};

// The first run of a new session begins debugging: its own run to the
// program's start trap, which a pause does not end; a pause given meanwhile
// ends the run once the program is there. Here the pause looks whether the
// target runs before the worker sets it going (the worker waits for the
// session lock, which the test lets go only then) and would halt it once
// the worker has started the run thread. A halt without the stop request
// would end that run to the start trap as if the program had stopped by
// itself, outside the trap, and the run would go on without end. Every way
// of stopping that pauses once, or again and again, must end the run.
TEST_P(SessionStopAtStart, AStopThatLooksBeforeTheRunThreadStartsEndsTheRunThatBeginsDebugging) {
  const StopKind kind = GetParam();
  const ModelFactory factory(&HeldStartModel::Make);
  path = dir.file("loop.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(2, true), path, &error)) << error;
  ASSERT_TRUE(Init(path.c_str()));
  TInterface* session = Interface;
  HeldStartModel* model = dynamic_cast<HeldStartModel*>(session->Bridge.Model);
  ASSERT_NE(model, nullptr);
  // The hook outlives the test body when the session does.
  struct Held {
    std::recursive_mutex* lock = nullptr;
    HeldStartModel* model = nullptr;
    std::atomic<bool> done{false};
  };
  auto held = std::make_shared<Held>();
  held->lock = &session->SessionLock();
  held->model = model;
  session->SessionLock().lock();
  session->Bridge.PauseLooked = [held] {
    if (held->done.exchange(true)) return;
    held->lock->unlock();
    held->model->WaitStarting();
  };
  const size_t reports = recorder.Stops().size();
  PlRun(file, nullptr, nullptr, &recorder);
  GiveStop(kind);
  if (!held->done.exchange(true)) {
    ADD_FAILURE() << "no pause was given";
    session->SessionLock().unlock();
  }
  // A quit has ended the session, and its model is gone; the quit's pauses
  // halted it, which let it go.
  if (kind != ConsoleQuit) model->LetGo();
  const bool stopped = recorder.WaitFor(reports + 1);
  if (!stopped) PlPause();
  ASSERT_TRUE(stopped) << "the run went on after " << kStopNames[kind] << "\n" << out.Take();
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_TRUE(recorder.Stops().back().valid) << recorder.Stops().back();
}

INSTANTIATE_TEST_SUITE_P(EveryStop, SessionStopAtStart,
                         ::testing::Values(Pause, StopWithPosition, ConsoleStop, ConsoleKill, ConsoleQuit),
                         [](const ::testing::TestParamInfo<StopKind>& info) {
                           return std::string(kStopNames[info.param]);
                         });

// A program that restarts itself over and over (the reset bit of its status
// word) is restarting at almost any moment the pause arrives. The pause,
// given once, ends the run long before the halt's deadline, and the stop
// line on the console and the stop report read the same halted program:
// the report's line is the one the console names the next paragraph at.
// A loaded machine makes some rounds slow, so the budget is checked against
// the fastest round; a round that waits for the deadline is a lost halt.
TEST_P(SessionStop, APauseOfAProgramThatResetsItselfEndsTheRunWhereTheReportSays) {
  path = dir.file("reset.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(ResetLoopImage(Gen()), path, &error)) << error;
  ASSERT_TRUE(Init(path.c_str()));
  // Debugging begins with a step: the rounds pause the restarting program,
  // not the run that begins debugging in its start trap's handler.
  ASSERT_TRUE(Request(2).valid);
  out.Take();
  Clock::duration fastest = std::chrono::hours(1);
  std::string rounds;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const size_t reports = recorder.Stops().size();
    const uint64_t ran = ParagraphsRun();
    if (round % 2 == 0)
      PlRun(file, nullptr, nullptr, &recorder);
    else
      PlContinue(file, nullptr, nullptr, &recorder);
    WaitForParagraphs(ran, 6);
    ASSERT_FALSE(Thfree.load()) << "the endless run ended by itself";
    const auto begin = Clock::now();
    PlPause();
    ASSERT_TRUE(recorder.WaitFor(reports + 1)) << "the run went on after the pause";
    const auto took = Clock::now() - begin;
    ASSERT_TRUE(WaitWorkerFree());
    fastest = std::min(fastest, took);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    rounds += " " + std::to_string(ms);
    EXPECT_LT(ms, TBridge::StopDeadlineMs) << "the pause waited for the halt's deadline";

    const Stop report = recorder.Stops().back();
    EXPECT_TRUE(report.valid) << "an endless program reported as ended: " << report;
    ASSERT_FALSE(report.file.empty()) << report;
    const std::string written = out.Take();
    const size_t at = written.find("Stopped at ");
    ASSERT_NE(at, std::string::npos) << written;
    ASSERT_EQ(written.find("Stopped", at + 1), std::string::npos) << written;
    const std::string line = written.substr(at, written.find('\n', at) - at);
    // The console shows the source path with every separator once.
    std::string shown = report.file;
    for (size_t slash = shown.find("//"); slash != std::string::npos; slash = shown.find("//"))
      shown.erase(slash, 1);
    const std::string nextAt = " before ";
    const size_t before = line.find(nextAt);
    ASSERT_NE(before, std::string::npos) << line << " against the report " << report;
    const std::string nextPart = line.substr(before);
    const std::string reported = " " + shown + ":" + std::to_string(report.line);
    EXPECT_TRUE(nextPart.size() >= reported.size() &&
                nextPart.compare(nextPart.size() - reported.size(), reported.size(), reported) == 0)
        << line << " against the report " << report;
  }
  EXPECT_LT(fastest, std::chrono::milliseconds(TBridge::StopDeadlineMs / 3)) << "ms in each round:" << rounds;
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SessionStop, ::testing::Values(1, 2));

}  // namespace
