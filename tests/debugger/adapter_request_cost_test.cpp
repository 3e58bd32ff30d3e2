// What a request costs with the target behind the JTAG adapter, counted in
// round trips to the adapter (the Read calls of the USB device, each of
// which waits for the adapter's answer): what a stop needs is read once,
// while the target stands still, and no read sets a stopped target going.
// The adapter's target (TModelTarget) runs, on a second-generation model of
// its own, the program the stand-in tool chain builds at test time.
#include <string>
#include <vector>

#include "support/AdapterTwoCalls.h"
#include "support/LoopOfCalls.h"
#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;
using namespace adaptertwocalls;

class AdapterRequestCost : public TwoCallsSession {
 protected:
  // A request's outcome and the round trips the request took.
  Outcome Counted(int kind, uint64_t* reads) {
    out.Take();
    target->ResetCounts();
    Outcome o;
    o.stop = Request(kind);
    *reads = target->Counts().reads;
    o.text = out.Take();
    o.data = Data();
    return o;
  }

  // Whether a debug instruction word written since the log was cleared
  // sets a cell going (the run sequence's words set bit 1).
  bool RunWritten() const {
    for (const auto& word : target->debugWords)
      if (word.second == "0,1" || word.second == "0,1,2") return true;
    return false;
  }
};

// A step in to f and a continue to a breakpoint in g each read the stopped target's
// position and status once, while it stands in its trap, and take the
// round trips of placing and taking out their breakpoints besides: far
// fewer than a pause, a read and a run again at every look at the target.
// The stops are those of the model.
TEST_F(AdapterRequestCost, AStepInAndAContinueReadTheStoppedTargetOnce) {
  // At most this many round trips each.
  constexpr uint64_t Bound = 64;
  std::vector<Outcome> reference;
  for (bool adapter : {false, true}) {
    SCOPED_TRACE(adapter ? "behind the adapter" : "on the model");
    Begin(adapter);
    ASSERT_FALSE(HasFatalFailure());
    Request(StepIn);
    uint64_t stepReads = 0, continueReads = 0;
    std::vector<Outcome> got;
    if (adapter) {
      got.push_back(Counted(StepIn, &stepReads));
      ASSERT_TRUE(BreakAt("g"));
      got.push_back(Counted(Continue, &continueReads));
      EXPECT_LE(stepReads, Bound);
      EXPECT_LE(continueReads, Bound);
      ASSERT_EQ(got.size(), reference.size());
      for (size_t i = 0; i < got.size(); ++i) ExpectSame(got[i], reference[i]);
    } else {
      reference.push_back(Do(StepIn));
      ASSERT_TRUE(BreakAt("g"));
      reference.push_back(Do(Continue));
      EXPECT_EQ(reference[0].stop, At("f"));
      EXPECT_EQ(reference[1].data, "1 1 0");
    }
  }
}

// The wait of a request reads the trap word with the target paused: where
// it finds the program trapped, the program stays paused in its trap, and
// no request sets it going there again before it is let go (its trap word
// cleared). The stops are those of the model.
TEST_F(AdapterRequestCost, AProgramFoundInItsTrapStaysPausedThere) {
  std::vector<Outcome> reference;
  for (bool adapter : {false, true}) {
    SCOPED_TRACE(adapter ? "behind the adapter" : "on the model");
    Begin(adapter);
    ASSERT_FALSE(HasFatalFailure());
    Request(StepIn);  // the session's first: the start trap
    std::vector<Outcome> got;
    for (int kind : {StepIn, StepIn, Continue}) {
      if (kind == Continue) {
        ASSERT_TRUE(BreakAt("g"));
      }
      if (adapter) target->runsInTrap = 0;
      got.push_back(Do(kind));
      if (adapter) {
        EXPECT_EQ(target->runsInTrap, 0) << got.back();
      }
    }
    if (!adapter) {
      reference = got;
      continue;
    }
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) ExpectSame(got[i], reference[i]);
  }
}

// A stop that lands as the wait of a continue is about to read the trap
// word holds the program still: the read does not set it going again, and
// the program runs no further. (It counts down from a number too large to
// reach its end.)
TEST_F(AdapterRequestCost, AStopThatLandsBeforeTheTrapWordsReadHoldsTheProgram) {
  std::string source = loopofcalls::CountDownMain;
  ReplaceAll(&source, "%N", "100000000");
  Build(source, "        .text\n");
  ASSERT_FALSE(HasFatalFailure());
  Begin(true);
  ASSERT_FALSE(HasFatalFailure());
  Request(StepIn);  // the session's first: the start trap
  target->passLimit = 1000;
  TBridge& bridge = Interface->Bridge;
  uint64_t passesAtStop = 0;
  bool stopped = false;
  bridge.TrapWordLooked = [&] {
    if (stopped) return;
    stopped = true;
    bridge.Stop();
    passesAtStop = target->passes;
  };
  const Outcome o = Do(Continue);
  bridge.TrapWordLooked = nullptr;
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(o.stop.valid) << o;
  EXPECT_EQ(target->passes.load(), passesAtStop) << "the program ran on after the stop";
}

// Once a request has stopped the target, reading where it stands (the
// IDE's position read, a print of the program's data, the console's) sets
// nothing going and reads nothing again: the program stays in its trap,
// held still, until the next request lets it go, which finds it there.
TEST_F(AdapterRequestCost, ReadingAStoppedTargetSetsNothingGoing) {
  Begin(true);
  ASSERT_FALSE(HasFatalFailure());
  Request(StepIn);
  const Outcome stop = Do(StepIn);
  EXPECT_EQ(stop.stop, At("f"));
  target->ClearLog();
  target->ResetCounts();
  char where[PlFileBufferSize] = {};
  unsigned long line = 0;
  bool valid = false;
  PlStop(where, &line, &valid);
  EXPECT_EQ(Stop({where, line, valid}), stop.stop);
  EXPECT_EQ(target->Counts().reads, 0u) << "the position was read again";
  EXPECT_EQ(Data(), "0 0 0");
  EXPECT_FALSE(Console("print fcalls").empty());
  EXPECT_FALSE(RunWritten());
  EXPECT_FALSE(target->running);
  // The next request goes on from there.
  EXPECT_EQ(Do(StepIn).data, "1 0 0");
}

}  // namespace
