// Stops of a second-generation program that keeps the software-breakpoint
// label contract, on the model, through the flat C interface: the model
// watches the trap word and halts at the end of the very pass in which the
// program wrote the trap value, so a step, a continue to a breakpoint and an
// until stop there instead of spinning on in the handler until the debugger
// looks (counted in paragraphs run); and a reported position leaves the
// bridge ready to run the next step of either generation.
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "model/ParrentModel.h"
#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

class TrapEvent : public SessionBase {
 protected:
  TBridge& Bridge() { return Interface->Bridge; }
  uint64_t Paragraphs() { return Bridge().Model->ParagraphsRun.load(); }
  // Paragraphs run by one run request, and its report.
  Stop Counted(int kind, uint64_t* paragraphs) {
    const uint64_t before = Paragraphs();
    const Stop stop = Request(kind);
    *paragraphs = Paragraphs() - before;
    return stop;
  }
};

// From a program held in its trap, a step runs the handler's wait and leave
// paragraphs, the stepped paragraph (its patched jump leads into the
// handler) and the handler's entry, which writes the trap word: four
// paragraphs, and not one more.
TEST_F(TrapEvent, StepAndContinueStopAtTheTrapWordsWrite) {
  ASSERT_TRUE(Start(2));
  EXPECT_EQ(Request(2), (Stop{MainPath, 11, true}));  // P0, with which debugging began
  EXPECT_EQ(Request(2), (Stop{HelperPath, 20, true}));
  uint64_t run = 0;
  EXPECT_EQ(Counted(2, &run), (Stop{HelperPath, 21, true}));
  EXPECT_EQ(run, 4u);
  EXPECT_TRUE(Bridge().Trapped);
  // To the breakpoint at line 13: wait, leave, H1, P2, P3 (trapped) and the
  // handler's entry.
  char name[] = "main.c";
  ASSERT_TRUE(PlBreak(name, 13));
  EXPECT_EQ(Counted(1, &run), (Stop{MainPath, 14, true}));
  EXPECT_EQ(run, 6u);
  // On to the program's end handler, which traps as well: wait, leave, P4
  // and the end handler.
  EXPECT_EQ(Counted(1, &run), (Stop{"", 0, false}));
  EXPECT_EQ(run, 4u);
}

// Until from the program's first line over the counted loop halts right
// past its limit; the program goes on from there.
TEST_F(TrapEvent, UntilStopsAfterTheLoopAndTheProgramGoesOn) {
  path = dir.file("loop.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Q2CountedLoopImage(5), path, &error)) << error;
  ASSERT_TRUE(Init(path.c_str()));
  // Debugging begins with a search for a source line, through the loop: the
  // first step stops where it found one. The program is then started
  // afresh, with its loop count.
  EXPECT_EQ(Request(2), (Stop{MainPath, 12, true}));
  Console("kill");
  const uint64_t before = Paragraphs();
  const std::string text = Console("until *0x200");
  EXPECT_EQ(text, "Stopped at 0x200 before 0x300\n");
  uint64_t next = 0;
  EXPECT_EQ(Bridge().GetCurrentProcessorState(&next), CountedLoop);
  EXPECT_EQ(next, AfterLoop);
  // The first step traps in P0 (P0 and the handler's entry); then the
  // handler's wait and leave paragraphs and the loop's five passes.
  EXPECT_EQ(Paragraphs() - before, 9u);
  EXPECT_EQ(Request(2), (Stop{MainPath, 12, true}));
}

// An until whose limit lies past the program's end (in the trap handler's
// code) stops in the end handler's trap.
TEST_F(TrapEvent, UntilPastTheEndStopsInTheEndHandler) {
  ASSERT_TRUE(Start(2));
  Request(2);
  const std::string text = Console("until *0x780");
  EXPECT_EQ(text, "Stopped at Software_Breakpoint_End:0x680\n");
  EXPECT_TRUE(Bridge().Trapped);
  EXPECT_TRUE(Bridge().StopRequested);
}

// A run that the user pauses, then runs again, goes on from where the pause
// halted the program, wherever the pause caught the worker: also while
// debugging begins, after the debugger's own breakpoint at the program's
// start has led the program into its trap handler. No breakpoint is set, and
// the program never ends, so only the second pause ends the second run.
TEST_F(TrapEvent, ARunAfterAPauseRunsOnWhereverThePauseCaughtTheWorker) {
  path = dir.file("loop.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(2, true), path, &error)) << error;
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delay(0, 3000);
  auto pause = [&] {
    const size_t stops = recorder.Stops().size();
    char where[PlFileBufferSize] = {};
    unsigned long line = 0;
    bool flag = false;
    PlStop(where, &line, &flag);
    return recorder.WaitFor(stops + 1) && WaitWorkerFree();
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int round = 0; round < 10 || std::chrono::steady_clock::now() < end; ++round) {
    SCOPED_TRACE(round);
    // Every other round begins debugging afresh.
    if (round % 2 == 0) {
      DeInit();
      ASSERT_TRUE(Init(path.c_str()));
    }
    out.Take();
    PlRun(file, nullptr, nullptr, &recorder);
    // The pause lands at a varying moment of the run (often while debugging
    // begins); the moment is the point of the test, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ASSERT_TRUE(pause()) << "the pause did not end the run";
    const std::string paused = out.Take();
    // The second run: it reports nothing until it is paused.
    const size_t stops = recorder.Stops().size();
    const uint64_t before = Paragraphs();
    PlRun(file, nullptr, nullptr, &recorder);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Paragraphs() - before < 500 && recorder.Stops().size() == stops &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool stoppedAtOnce = recorder.Stops().size() != stops;
    if (stoppedAtOnce)
      ASSERT_TRUE(WaitWorkerFree());
    else
      ASSERT_TRUE(pause()) << "the pause did not end the second run";
    EXPECT_FALSE(stoppedAtOnce) << "after the pause that wrote:\n"
                                << paused << "the run wrote:\n"
                                << out.Take();
  }
}

class ReportedPosition : public TrapEvent, public ::testing::WithParamInterface<int> {};

// The report of a position halts the model without leaving a stop request
// behind: a silent step made afterwards runs the next paragraph.
TEST_P(ReportedPosition, LeavesTheBridgeReadyForASilentStep) {
  ASSERT_TRUE(Start(GetParam()));
  Request(2);
  EXPECT_FALSE(Bridge().StopRequested);
  uint64_t next = 0;
  Bridge().GetCurrentProcessorState(&next);
  const uint64_t before = Paragraphs();
  Bridge().SilentStep();
  uint64_t after = 0;
  Bridge().GetCurrentProcessorState(&after);
  EXPECT_NE(after, next);
  EXPECT_EQ(Paragraphs() - before, GetParam() == 1 ? 1u : 4u);
}

INSTANTIATE_TEST_SUITE_P(Generations, ReportedPosition, ::testing::Values(1, 2));

}  // namespace
