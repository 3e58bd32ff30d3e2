// Step over and step out with the target behind the JTAG adapter meet the
// user's breakpoints as they do on the model: one met on the way ends the
// step where a continue would stop, with the same report, and stays set for
// the requests after it. The adapter's target (TModelTarget) runs, on a
// second-generation model of its own, the program the stand-in tool chain
// builds at test time, trap handler included; every stop is checked with the
// program's data against a continue on the model from the same point. The
// adapter serves the second generation only.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/AdapterTwoCalls.h"
#include "support/ModelTarget.h"
#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

using namespace adaptertwocalls;

class AdapterStepBreakpoints : public TwoCallsSession {
 protected:
  // Steps in from the session's start, then a breakpoint at the paragraph
  // of a label: the outcomes of the requests after that.
  std::vector<Outcome> Session(bool adapter, int stepsIn, const char* set, const std::vector<int>& after) {
    Begin(adapter);
    std::vector<Outcome> outcomes;
    if (HasFatalFailure()) return outcomes;
    for (int i = 0; i < stepsIn; ++i) Request(StepIn);
    if (*set != '\0') {
      EXPECT_TRUE(BreakAt(set)) << set;
    }
    for (int kind : after) outcomes.push_back(kind == UntilG ? Until("g") : Do(kind));
    return outcomes;
  }

  // The console's until, up to the paragraph at a label: its report and
  // the data afterwards.
  Outcome Until(const char* label) {
    char line[64];
    std::snprintf(line, sizeof line, "until 0x%llx", static_cast<unsigned long long>(Label(label)));
    Outcome o;
    o.text = Console(line);
    o.data = Data();
    return o;
  }

  // A request kind of Session: the console's until up to g's paragraph.
  static constexpr int UntilG = -1;
};

// Each step runs, from the same point, on the model and behind the adapter,
// with a continue after it; the reference is two continues from that point
// on the model. A breakpoint on the step's way ends it where the first
// continue stops, with the same report, and the continue after the step
// stops where the second one does, at the breakpoint's next meeting. A
// breakpoint off the way is met by the continue after the step.
TEST_F(AdapterStepBreakpoints, StepsMeetTheUsersBreakpointsWhereAContinueStops) {
  const struct {
    const char* what;
    int stepsIn;      // before the breakpoint is set
    const char* set;  // the label of the breakpoint's paragraph
    int request;
    bool onTheWay;
    // Where the step ends and the data (fcalls gcalls tail) there, and
    // where the continue after it stops.
    const char *stop, *data, *then, *thenData;
  } cases[] = {
      {"a step over of a call, a breakpoint in the routine called", 1, "f", StepOver, true, "g", "1 0 0", "g",
       "2 1 0"},
      {"a step over of a call, a breakpoint in a routine that it calls", 1, "g", StepOver, true, "f_back",
       "1 1 0", "f_back", "2 2 0"},
      {"a step over of a call, a breakpoint at the routine's return", 1, "f_back", StepOver, true, "call2",
       "1 1 0", "after", "2 2 0"},
      {"a step out, a breakpoint in a routine that the routine calls", 2, "g", StepOut, true, "f_back",
       "1 1 0", "f_back", "2 2 0"},
      {"a step over of a call, a breakpoint after the call", 1, "call2", StepOver, false, "call2", "1 1 0",
       "f", "1 1 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = std::string("Stopped by break point at ") + c.set + ":";
    const std::vector<Outcome> reference = Session(false, c.stepsIn, c.set, {Continue, Continue});
    ASSERT_EQ(reference.size(), 2u);
    // The reference's stops at the breakpoint, which the steps are held to.
    auto expectMeeting = [&](const Outcome& o, const char* label, const char* data) {
      EXPECT_EQ(o.stop, At(label)) << o;
      EXPECT_EQ(o.data, data) << o;
      EXPECT_EQ(o.text.find(report), 0u) << o;
    };
    if (c.onTheWay) {
      expectMeeting(reference[0], c.stop, c.data);
      expectMeeting(reference[1], c.then, c.thenData);
    } else {
      expectMeeting(reference[0], c.then, c.thenData);
    }
    for (bool adapter : {false, true}) {
      SCOPED_TRACE(adapter ? "behind the adapter" : "on the model");
      const std::vector<Outcome> got = Session(adapter, c.stepsIn, c.set, {c.request, Continue});
      ASSERT_EQ(got.size(), 2u);
      if (c.onTheWay) {
        ExpectSame(got[0], reference[0]);
      } else {
        EXPECT_EQ(got[0].stop, At(c.stop)) << got[0];
        EXPECT_EQ(got[0].data, c.data) << got[0];
      }
      ExpectSame(got[1], c.onTheWay ? reference[1] : reference[0]);
    }
  }
}

// The same request gives the same report on both routes: a step over or a
// step out that ran on to where it was to end stops as the model's free run
// stops it ("Stopped at"), whatever one-shot breakpoints of the debugger's
// own it took on the way through the adapter; a breakpoint of the user's
// that ends a request says so ("Stopped by break point at"), and so, as on
// the model, does a step that is one step, whose trap ends it. Each
// sequence runs from the same point on the model and behind the adapter.
TEST_F(AdapterStepBreakpoints, EveryRequestReportsItsStopAsOnTheModel) {
  const struct {
    const char* what;
    int stepsIn;
    const char* set;  // a breakpoint's label ("" for none)
    std::vector<int> requests;
    const char* first;  // how the first request's report begins
  } cases[] = {
      {"steps over the calls", 1, "", {StepOver, StepOver}, "Stopped at f_back:"},
      {"a step out of a routine that calls another", 2, "", {StepOut, StepIn}, "Stopped at f_back:"},
      // g is one paragraph, its own return: the step out is one step.
      {"a step out of the routine called", 3, "", {StepOut, StepOver}, "Stopped by break point at g:"},
      {"steps in", 1, "", {StepIn, StepIn, StepIn}, "Stopped by break point at call1:"},
      {"until, then a step over", 1, "", {UntilG, StepOver}, "Stopped at "},
      {"a continue to a breakpoint, then a step over and a step out",
       1,
       "g",
       {Continue, StepOver, StepOut},
       "Stopped by break point at g:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Outcome> reference = Session(false, c.stepsIn, c.set, c.requests);
    ASSERT_EQ(reference.size(), c.requests.size());
    EXPECT_EQ(reference[0].text.find(c.first), 0u) << reference[0];
    const std::vector<Outcome> got = Session(true, c.stepsIn, c.set, c.requests);
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i + 1));
      ExpectSame(got[i], reference[i]);
    }
  }
}

}  // namespace
