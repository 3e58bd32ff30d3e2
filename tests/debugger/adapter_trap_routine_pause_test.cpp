// A pause with the target behind the JTAG adapter never stops the program
// inside the debugger's own trap routine: the hardware cannot be run one
// paragraph at a time, so the pause can land there, on the program's way
// into its trap or on its way out once the debugger has let it go. The
// adapter's target (TModelTarget) runs, on a second-generation model of its
// own, the program the stand-in tool chain builds at test time, trap routine
// included, and has the pause take effect at a chosen paragraph of the
// routine. Every stop is checked with the program's data against the same
// requests on the model, and so are the requests after the pause.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/AdapterTwoCalls.h"
#include "support/ModelTarget.h"
#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

using namespace adaptertwocalls;

// Where in the trap routine the pause takes effect.
enum class Where { Entries, Spin, Leaving };

class AdapterTrapRoutinePause : public TwoCallsSession {
 protected:
  // The trap routine's paragraphs where the pause takes effect: its entries,
  // or the paragraph with the given label, which only the routine's own
  // code names (it is found after the end routine).
  std::set<uint32_t> Paragraphs(Where where) {
    std::set<uint32_t> found;
    if (where == Where::Entries) {
      for (int n = 0; n < 10; ++n)
        found.insert(
            static_cast<uint32_t>(Label(("Software_Breakpoint_Enter_" + std::to_string(n)).c_str())));
      return found;
    }
    const std::string name =
        where == Where::Spin ? "Software_Breakpoint_Wait:" : "Software_Breakpoint_Leave:";
    const uint64_t end = Label("Software_Breakpoint_End");
    for (uint64_t a = end; a < end + 0x400 && found.empty(); a += 4) {
      std::string text;
      Interface->UndentifyParagraph(a, &text);
      if (text.compare(0, name.size(), name) == 0) found.insert(static_cast<uint32_t>(a));
    }
    EXPECT_EQ(found.size(), 1u) << name;
    return found;
  }

  // The request, paused by the user once the target's run has come to a
  // paragraph of the trap routine (where the pause takes effect) and the
  // debugger waits for the program to trap (it has read the trap word
  // twice since).
  // A target that stays there whatever it is given (stays) is never let
  // go.
  // An until (the console's line, limit its label) has no report of the
  // recorder's: its stop is the marker, which the shell reads once the line
  // has ended (Marker).
  // The pause can be given at a later meeting of the routine's paragraphs
  // than the first (meeting).
  Outcome Paused(int kind, Where where, bool stays = false, const char* limit = nullptr, int meeting = 1) {
    out.Take();
    target->PauseAt(
        Paragraphs(where), [stays] { return !stays && Interface->Bridge.StopRequested.load(); }, meeting);
    const size_t before = recorder.Stops().size();
    if (limit != nullptr)
      PlPutCMD(UntilLine(limit));
    else if (kind == Continue)
      PlContinue(file, nullptr, nullptr, &recorder);
    else
      PlStep(file, nullptr, nullptr, &recorder, kind - 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto waiting = [&] { return target->paused.load() && target->trapWordReads.load() >= 2; };
    while (!waiting() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(waiting()) << "the run never came to the trap routine";
    PlPause();
    Outcome o;
    if (limit == nullptr) {
      EXPECT_TRUE(recorder.WaitFor(before + 1)) << "no stop report";
    }
    EXPECT_TRUE(WaitWorkerFree());
    const std::vector<Stop> stops = recorder.Stops();
    o.stop = limit != nullptr ? Marker() : stops.size() > before ? stops.back() : Stop{"(none)", 0, false};
    o.text = out.Take();
    o.data = Data();
    // The stop read the program where the pause took effect.
    EXPECT_NE(target->held.load(), !stays);
    return o;
  }

  static std::string UntilLine(const char* label) {
    char line[64];
    std::snprintf(line, sizeof line, "until 0x%llx", static_cast<unsigned long long>(Label(label)));
    return line;
  }

  // Where the shell marks the stop after a console line: the position read
  // as it reads it.
  static Stop Marker() {
    char where[PlFileBufferSize] = {};
    unsigned long line = 0;
    bool flag = false;
    PlStop(where, &line, &flag);
    return {where, line, flag};
  }

  // Steps in from the session's start, a breakpoint at a label's paragraph
  // (none for ""), and requests: their outcomes.
  std::vector<Outcome> Setup(bool adapter, int stepsIn, const char* set, const std::vector<int>& requests) {
    Begin(adapter);
    std::vector<Outcome> outcomes;
    if (HasFatalFailure()) return outcomes;
    for (int i = 0; i < stepsIn; ++i) Request(StepIn);
    if (*set != '\0') {
      EXPECT_TRUE(BreakAt(set)) << set;
    }
    for (int kind : requests) outcomes.push_back(Do(kind));
    return outcomes;
  }
};

// The pause takes effect as a patched paragraph (a breakpoint of the user's,
// or a step's own one-shot breakpoint) has sent the program into the trap
// routine's entry, before the entry has trapped: the program runs on into
// its trap and stops as the request would have stopped there, with the same
// report and data as the request on the model. The pause takes effect as the
// routine lets the program go (in its spin, before it has seen the trap word
// cleared, or in the paragraph that leaves for the exit address): the
// program is held back in its trap, where it stood before the request, with
// nothing of it run, and the stop says so as a pause does ("Stopped at"). The
// requests after the pause act on the program as on the model.
TEST_F(AdapterTrapRoutinePause, APauseInsideTheTrapRoutineStopsInTheProgramAndTheRequestsAfterItActOnIt) {
  const struct {
    const char* what;
    int stepsIn;
    const char* set;          // a breakpoint's label ("" for none)
    std::vector<int> before;  // requests before the paused one
    int paused;
    Where where;
    // The request on the model that the paused one stops as (0: the paused
    // one runs nothing; it stops where the last request before it did).
    int as;
    std::vector<int> after;
  } cases[] = {
      {"a continue to a breakpoint, paused in the entry",
       1,
       "g",
       {},
       Continue,
       Where::Entries,
       Continue,
       {StepIn, StepOut, Continue}},
      {"a step in, paused in the entry",
       1,
       "",
       {},
       StepIn,
       Where::Entries,
       StepIn,
       {StepIn, StepOut, Continue}},
      {"a step over of a call, paused in the entry",
       1,
       "",
       {},
       StepOver,
       Where::Entries,
       StepIn,
       {StepIn, StepOut, Continue}},
      {"a continue from a breakpoint, paused in the spin",
       1,
       "g",
       {Continue},
       Continue,
       Where::Spin,
       0,
       {StepIn, StepOut, Continue}},
      {"a continue from a breakpoint, paused as the routine leaves",
       1,
       "g",
       {Continue},
       Continue,
       Where::Leaving,
       0,
       {StepIn, StepOut, Continue}},
      {"a step out from a breakpoint, paused as the routine leaves",
       1,
       "g",
       {Continue},
       StepOut,
       Where::Leaving,
       0,
       {StepOver, Continue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> requests = c.before;
    if (c.as != 0) requests.push_back(c.as);
    requests.insert(requests.end(), c.after.begin(), c.after.end());
    const std::vector<Outcome> reference = Setup(false, c.stepsIn, c.set, requests);
    ASSERT_EQ(reference.size(), requests.size());
    ASSERT_FALSE(c.before.empty() && c.as == 0);
    const std::vector<Outcome> got = Setup(true, c.stepsIn, c.set, c.before);
    ASSERT_EQ(got.size(), c.before.size());
    for (size_t i = 0; i < got.size(); ++i) ExpectSame(got[i], reference[i]);
    const Outcome paused = Paused(c.paused, c.where);
    EXPECT_EQ(paused.text.find("Software_Breakpoint"), std::string::npos) << paused;
    size_t next = c.before.size();
    if (c.as != 0) {
      ExpectSame(paused, reference[next++]);
    } else {
      // Held back in its trap: where the request before left it, by no
      // breakpoint.
      Outcome expected = reference[next - 1];
      const std::string cause = "Stopped by break point at ";
      ASSERT_EQ(expected.text.find(cause), 0u) << expected;
      expected.text.replace(0, cause.size(), "Stopped at ");
      ExpectSame(paused, expected);
    }
    int n = 0;
    for (; next < reference.size(); ++next) {
      SCOPED_TRACE("request " + std::to_string(++n) + " after the pause");
      const Outcome a = Do(requests[next]);
      EXPECT_EQ(a.text.find("Software_Breakpoint"), std::string::npos) << a;
      ExpectSame(a, reference[next]);
    }
  }
}

// The pause takes effect as one of an until's own traps on its way (not
// the one where the until ends) has sent the program into the trap
// routine's entry: the program runs on into its trap and the until stops
// there, as a pause stops it, before the paragraph the program goes on at;
// the report and the marker name that paragraph, never the routine. The
// pause lands in the trap of the until's first paragraph, or in a trap of
// its run free after that. The reference is the model, run to the same
// place by a continue to a one-time breakpoint at the paragraph the trap
// came after: the until's report names that paragraph and the one after
// it. The requests after the pause act on the program as on the model.
TEST_F(AdapterTrapRoutinePause, APauseInsideAnUntilsTrapStopsBeforeTheParagraphTheProgramGoesOnAt) {
  const struct {
    const char* what;
    int stepsIn;
    const char* set;    // a breakpoint's label ("" for none), set after the steps in
    const char* limit;  // the until's
    int meeting;        // the until's trap the pause lands in (1: the first)
    const char* ran;    // the label of the paragraph that trap came after
    std::vector<int> after;
  } cases[] = {
      {"an until over the calls", 1, "", "g", 1, "call1", {StepIn, StepOut, Continue}},
      {"an until over the calls, a later trap", 1, "", "g", 2, "f", {StepIn, StepOut, Continue}},
      {"an until over the calls, a breakpoint on the way",
       1,
       "g",
       "g",
       1,
       "call1",
       {StepOver, Continue, Continue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The model: to the place where the pause lands, then the requests
    // after it.
    ASSERT_TRUE(Setup(false, c.stepsIn, "", {}).empty());
    ASSERT_FALSE(HasFatalFailure());
    {
      const Stop at = At(c.ran);
      std::string name = at.file.substr(at.file.rfind('/') + 1);
      ASSERT_TRUE(PlTempBreak(&name[0], static_cast<long>(at.line)));
    }
    Outcome expected = Do(Continue);
    ASSERT_EQ(expected.text.find(std::string("Stopped by break point at ") + c.ran + ":"), 0u) << expected;
    {
      uint64_t next = 0;
      const uint64_t ran = Interface->Bridge.GetCurrentProcessorState(&next);
      std::string ranText, nextText;
      Interface->UndentifyParagraph(ran, &ranText);
      Interface->UndentifyParagraph(next, &nextText);
      expected.text = "Stopped at " + ranText + " before " + nextText + "\n";
    }
    if (*c.set != '\0') {
      EXPECT_TRUE(BreakAt(c.set)) << c.set;
    }
    std::vector<Outcome> reference;
    for (int kind : c.after) reference.push_back(Do(kind));
    // Behind the adapter.
    ASSERT_TRUE(Setup(true, c.stepsIn, c.set, {}).empty());
    ASSERT_FALSE(HasFatalFailure());
    const Outcome paused = Paused(0, Where::Entries, false, c.limit, c.meeting);
    EXPECT_EQ(paused.text.find("Software_Breakpoint"), std::string::npos) << paused;
    ExpectSame(paused, expected);
    for (size_t i = 0; i < c.after.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i + 1) + " after the pause");
      const Outcome a = Do(c.after[i]);
      EXPECT_EQ(a.text.find("Software_Breakpoint"), std::string::npos) << a;
      ExpectSame(a, reference[i]);
    }
  }
}

// A target that does not get out of the trap routine (its program stays
// where the pause took effect, whatever it is given): the pause ends the
// request after a bounded wait, and the report says why it shows the
// routine.
TEST_F(AdapterTrapRoutinePause, ATargetThatStaysInTheTrapRoutineEndsThePauseWithAMessage) {
  ASSERT_EQ(Setup(true, 1, "g", {}).size(), 0u);
  const Outcome o = Paused(Continue, Where::Entries, true);
  EXPECT_EQ(o.text.find("The target did not get out of the debugger's trap routine"), 0u) << o;
}

}  // namespace
