// A second-generation debugging session with the target behind the
// simulated JTAG adapter: the program's words are moved into the simulated
// target's memory, and the simulated target runs the session program's
// paragraph chain itself, trapping where the debugger patched a software
// breakpoint, as the program's trap handler would.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/SessionFixture.h"
#include "support/SimulatedAdapter.h"
#include "testing/Promptness.h"

namespace {

using namespace sessiontest;

uint32_t Swap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The simulated adapter with a target that runs the session program: each
// time the target is started (after its reset, or released from a trap) it
// follows the paragraphs' jumps from the program start or the handler's exit
// address until it meets a patched paragraph or the end handler, and there
// publishes the trap words as the handler does.
class TProgramTarget : public TSimulatedAdapter {
 public:
  int traps = 0;
  using Clock = std::chrono::steady_clock;

  // The longest time the debugger has gone without a word to the adapter
  // since BeginQuietCount (up to now): a wait of its own shows as one.
  void BeginQuietCount() {
    std::lock_guard<std::mutex> lock(quietLock_);
    lastWrite_ = Clock::now();
    longestQuiet_ = Clock::duration::zero();
  }
  Clock::duration LongestQuiet() {
    std::lock_guard<std::mutex> lock(quietLock_);
    return std::max(longestQuiet_, Clock::now() - lastWrite_);
  }

  // A 32-bit word as the program sees it (the adapter keeps it byte-swapped).
  uint32_t Word(uint32_t address) const {
    auto it = memory.find(address);
    return it == memory.end() ? 0 : Swap(it->second);
  }
  void SetWord(uint32_t address, uint32_t value) { memory[address] = Swap(value); }

  FT_STATUS Write(FT_HANDLE handle, void* buffer, unsigned long bytes, unsigned long* written) override {
    {
      std::lock_guard<std::mutex> lock(quietLock_);
      const Clock::time_point now = Clock::now();
      longestQuiet_ = std::max(longestQuiet_, now - lastWrite_);
      lastWrite_ = now;
    }
    const bool wasRunning = running;
    const int resets = resetPulses;
    const FT_STATUS status = TSimulatedAdapter::Write(handle, buffer, bytes, written);
    if (resetPulses != resets) {
      started_ = true;
      Execute(0);
    } else if (started_ && !wasRunning && running && Word(q2h::Mutex) == 0) {
      Execute(Word(q2h::Exit));
    }
    return status;
  }

 private:
  bool started_ = false;
  std::mutex quietLock_;
  Clock::time_point lastWrite_{};
  Clock::duration longestQuiet_{};

  void Trap(uint32_t current, uint32_t exit) {
    SetWord(q2h::Exit, exit);
    SetWord(q2h::Current, current);
    SetWord(q2h::Mutex, 0xDEADBEEFu);
    ++traps;
  }

  void Execute(uint32_t pc) {
    for (int guard = 0; guard < 64; ++guard) {
      if (pc == q2h::End) {
        Trap(q2h::End, q2h::End);
        return;
      }
      const uint32_t target = Word(pc + 4);  // the jump's data word
      if (Word(pc + 8) == 0x7A000000u) {     // patched: to the handler's entry
        SetWord(Word(pc + 20), target);
        Trap(pc, target);
        return;
      }
      pc = target;
    }
  }
};

class AdapterSession : public SessionBase {
 protected:
  TProgramTarget sim;
  TSimulatedPortScope scope{sim};

  // A session on the endless program, its target behind the adapter.
  void BeginEndlessProgram() {
    path = dir.file("loop.elf");
    std::string error;
    ASSERT_TRUE(zqtest::writeElf(Image(2, true), path, &error)) << error;
    ASSERT_TRUE(Init(path.c_str()));
    AttachAdapter();
  }

  // A continue of the endless program: true once its run waits for the
  // target, which never traps again.
  bool ContinueEndlessRun() {
    PlContinue(file, nullptr, nullptr, &recorder);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Interface->Bridge.Busy.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    return Interface->Bridge.Busy.load();
  }

  // Moves the program and its data from the model into the target behind
  // the adapter.
  void AttachAdapter() {
    std::map<uint32_t, uint64_t> words;
    auto take = [&](uint32_t from, uint32_t to) {
      for (uint32_t a = from; a < to; a += 8) words[a / 8] = Interface->Bridge.PrintMem(a / 8);
    };
    take(0, 0x800);
    take(0x2000, 0x2060);
    take(0x3000, 0x3028);
    uint32_t w0 = 0, w4 = 0;
    ASSERT_TRUE(ConnectByJtagPart1(&w0, &w4));
    ConnectByJtagPart2(w0, w4);
    ASSERT_NE(Interface->Bridge.Adapter, nullptr);
    for (const auto& w : words) Interface->Bridge.SetMem(w.second, w.first);
    ASSERT_EQ(sim.Word(0x4), 0x20u);
  }
};

TEST_F(AdapterSession, BreakContinueStepAndTheProgramsEnd) {
  ASSERT_TRUE(Start(2));
  AttachAdapter();
  char name[32] = "main.c";
  ASSERT_TRUE(PlBreak(name, 13));
  const Stop atBreak = Request(1);
  EXPECT_EQ(atBreak.file, MainPath);
  EXPECT_EQ(atBreak.line, 14u);
  // The start trap and the breakpoint's trap; every site unpatched again.
  EXPECT_EQ(sim.traps, 2);
  EXPECT_EQ(sim.Word(0x68), 0x0E080000u);
  EXPECT_EQ(sim.Word(q2h::Current), 0x60u);
  EXPECT_STREQ(Print("counter", 1), "42");

  // Step on: the last paragraph runs into the end handler. The end is
  // reported at that paragraph, with no next position.
  const Stop end = Request(2);
  EXPECT_EQ(end.file, MainPath);
  EXPECT_EQ(end.line, 14u);
  EXPECT_FALSE(end.valid);
  EXPECT_EQ(sim.Word(q2h::Exit), q2h::End);
}

TEST_F(AdapterSession, ConsoleJumpMovesTheTargetBehindTheAdapter) {
  ASSERT_TRUE(Start(2));
  AttachAdapter();
  EXPECT_EQ(Request(2).line, 11u);  // the first paragraph has run: the program is trapped
  EXPECT_EQ(Console("jump 13"), "Jump to  0x60\n");
  EXPECT_EQ(sim.Word(q2h::Exit), 0x60u);
  const Stop next = Request(2);
  EXPECT_EQ(next.file, MainPath);
  EXPECT_EQ(next.line, 14u);
}

// A jump before the session's first request: the hardware starts at the
// program's start, so its first paragraph runs into the start trap, and the
// trap sends it on to the paragraph jumped to, where the step goes on.
TEST_F(AdapterSession, AJumpBeforeTheFirstRequestTakesEffectFromTheStartTrap) {
  ASSERT_TRUE(Start(2));
  AttachAdapter();
  EXPECT_EQ(Console("jump 13"), "Jump to  0x60\n");
  EXPECT_EQ(Request(2), (Stop{MainPath, 14, true}));
  // The start trap and the step's trap.
  EXPECT_EQ(sim.traps, 2);
  EXPECT_EQ(sim.Word(q2h::Current), 0x60u);
}

// Behind the adapter a step over the call stops as the helper returns,
// before the caller's next paragraph, and reports a step's stop, as on the
// model: no breakpoint of the user's stopped it. The helper's paragraphs
// take the step's breakpoints, so nothing is said about breakpoints that
// cannot be placed.
TEST_F(AdapterSession, StepOverACallStopsWhenTheHelperHasReturned) {
  ASSERT_TRUE(Start(2));
  AttachAdapter();
  EXPECT_EQ(Request(2), (Stop{MainPath, 11, true}));
  out.Take();
  EXPECT_EQ(Request(3), (Stop{MainPath, 12, true}));
  EXPECT_EQ(out.Take(), "Stopped at 0x120 /work/proj/helper.c:21 before 0x40 /work/proj/main.c:12\n");
  EXPECT_EQ(sim.Word(q2h::Current), 0x120u);
  EXPECT_EQ(Request(3), (Stop{MainPath, 13, true}));
}

// The IDE's Stop and Pause (PlPause) and its position read once the
// worker is free (PlStop) return within the GTK thread's budget of 200 ms
// with the adapter too: nothing on the caller's thread sleeps or waits for
// the target. A run of the endless program in flight ends on the one pause
// and reports the program where it stands.
//
// A sleep or a wait for the target makes every round slow; a loaded
// machine makes some rounds slow. So the budget is checked against the
// fastest round.
TEST_F(AdapterSession, PauseAndStopReturnPromptlyAndEndARunInFlight) {
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(BeginEndlessProgram());
  std::chrono::nanoseconds fastest = std::chrono::hours(1);
  std::string rounds;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const size_t reports = recorder.Stops().size();
    ASSERT_TRUE(ContinueEndlessRun());
    auto begin = Clock::now();
    PlPause();
    const auto pause = Clock::now() - begin;
    ASSERT_TRUE(recorder.WaitFor(reports + 1)) << "the run went on after the pause";
    ASSERT_TRUE(WaitWorkerFree());
    EXPECT_TRUE(recorder.Stops().back().valid) << recorder.Stops().back();
    char where[PlFileBufferSize] = {};
    unsigned long line = 0;
    bool flag = false;
    begin = Clock::now();
    PlStop(where, &line, &flag);
    const auto stop = Clock::now() - begin;
    fastest = std::min<std::chrono::nanoseconds>(fastest, pause + stop);
    rounds += " " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()) +
              "+" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(stop).count());
  }
  // The simulated adapter answers in far less than the budget. The
  // emulated 32-bit run is too slow to time.
  if (sizeof(void*) == 8) {
    EXPECT_LT(fastest, std::chrono::milliseconds(200)) << "ms pause+stop in each round:" << rounds;
  }
}

// The pause of a run in flight ends it at once: the worker halts the target
// behind the adapter, makes sure it does not stand in the debugger's trap
// routine, and reports where it stands, waiting for nothing but the
// simulated target's answers. A pause that waited out the trap routine's
// deadline would say so. Any other wait of the worker's (a sleep, a lock)
// shows as a time without a word to the adapter between the pause and the
// report, which without one is a poll period at most. A loaded machine
// makes such a time long now and then, seldom on every try: a run whose
// pause went longer than kQuietAtMost without a word is paused again in a
// new run, and only one that did so on every try waited.
TEST_F(AdapterSession, APausedRunReportsItsStopWithoutWaiting) {
  constexpr std::chrono::milliseconds kQuietAtMost{1000};
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(BeginEndlessProgram());
  std::string broken;  // why a try could not be made
  const std::string slow = zqtest::SlowOnEveryTry(4, kQuietAtMost, [&]() -> Clock::duration {
    const size_t reports = recorder.Stops().size();
    out.Take();
    if (!ContinueEndlessRun()) {
      broken = "the run did not start";
      return Clock::duration::zero();
    }
    sim.BeginQuietCount();
    PlPause();
    if (!recorder.WaitFor(reports + 1)) {
      broken = "the run went on after the pause";
      return Clock::duration::zero();
    }
    const auto quiet = sim.LongestQuiet();
    if (!WaitWorkerFree()) {
      broken = "the worker did not end the paused run";
      return Clock::duration::zero();
    }
    EXPECT_TRUE(recorder.Stops().back().valid) << recorder.Stops().back();
    const std::string written = out.Take();
    EXPECT_EQ(written.find("did not get out of the debugger's trap routine"), std::string::npos) << written;
    return quiet;
  });
  ASSERT_EQ(broken, "");
  EXPECT_EQ(slow, "") << "the paused run went without a word to the adapter for this long on every try: "
                         "it waited";
}

}  // namespace
