// Shapes of programs that the debugger's own traps must not change through
// the JTAG adapter: code outside any routine entered by a named jump, a
// paragraph with more jumps than the trap routine takes, and a program that
// writes its own code. Each program is built at test time by the stand-in
// tool chain for the second generation and driven by the same requests on
// the model and behind the simulated adapter (TModelTarget), every stop
// compared. A read of the position from another thread while the worker
// lets the program go loses no stop.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "debugger/adapter/AdapterCalls.h"
#include "support/AdapterTwoCalls.h"
#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;
using namespace adaptertwocalls;

// A push of a label on the stack in data memory, and a pop that jumps to it.
std::string Save(const char* label) {
  return std::string("        rdl #sp\n        getl #") + label +
         "\n        wrl @1, @2+#stack\n        addl @3, #4\n        wrl @1, #sp\n";
}
const char* const Back = R"(        rdl #sp
        subl @1, #4
        wrl @1, #sp
        rdl @2+#stack
        jmp @1 !
)";

class AdapterStepShapes : public ProgramSession {
 protected:
  // The requests from the session's start on the model and behind the
  // adapter: each stop, report and data the same on both.
  void ExpectSameOnBothRoutes(const std::vector<int>& requests, const char* breakAt = nullptr) {
    std::vector<Outcome> got[2];
    for (int adapter = 0; adapter < 2; ++adapter) {
      Begin(adapter != 0);
      if (HasFatalFailure()) return;
      if (breakAt != nullptr) {
        EXPECT_TRUE(BreakAt(breakAt));
      }
      for (int kind : requests) got[adapter].push_back(kind == UntilSw ? Until("sw") : Do(kind));
    }
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i + 1));
      ExpectSame(got[1][i], got[0][i]);
    }
    model = got[0];
  }

  // The console's until, up to the paragraph at a label of routines.s: its
  // report and the data afterwards.
  Outcome Until(const char* label) {
    Console("f routines.s");
    Outcome o;
    o.text = Console(std::string("until ") + label);
    o.data = Data();
    return o;
  }
  // A request kind of ExpectSameOnBothRoutes: the console's until up to
  // sw's paragraph.
  static constexpr int UntilSw = -1;

  // main counts n down from 2000 in a paragraph that jumps to itself, then
  // runs last and fin.
  void BuildLoop() {
    dataNames = {"n", "tail"};
    Build(R"(
        .data
        .global n, tail
n:      .word 2000
tail:   .word 0
        .text
        .global main
main:
        rdl #tail
        wrl @1, #tail
        jmp #loop !
loop:
        rdl #n
        subl @1, #1
        wrl @1, #n
        jne @2, #loop
        je @3, #last !
last:
        rdl #n
        jmp #fin !
fin:
        getl #1
        wrl @1, #tail
        nop !
)",
          "        .text\n");
  }

  std::vector<Outcome> model;  // the model route's outcomes of the last comparison
};

// f jumps by name into the code at x_go, which calls f again and jumps
// back; the inner f returns there, the outer f to main. The step out of the
// outer f ends back in main, with x 1 and y 10, on both routes: where that code has no global label (no
// routine's), where it is a routine of its own, which f calls, and where it
// lies in the middle of another routine.
TEST_F(AdapterStepShapes, ANamedJumpToCodeThatCallsTheRoutineAgainIsFollowedThroughItsCalls) {
  dataNames = {"x", "y", "tail"};
  const struct {
    const char* what;
    const char *before, *after;  // the lines before x_go and after x_back
  } shapes[] = {{"code outside any routine", "", ""},
                {"a routine", "        .global x_go\n", ""},
                {"the middle of a routine", "        .global xr\nxr:\n        jmp #x_go !\n",
                 "x_end:\n        jmp #x_go !\n"}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const std::string label = shape.before;
    Build(R"(
        .data
        .global x, y, n, sp, stack, tail
x:      .word 0
y:      .word 0
n:      .word 1
sp:     .word 0
tail:   .word 0
stack:  .word 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
        rdl #tail
        wrl @1, #tail
        jmp #m_call !
m_call:
)" + Save("m_back") +
              R"(        jmp #f !
m_back:
        getl #1
        wrl @1, #tail
        nop !
)",
          R"(
        .text
)" + label +
              R"(x_go:
        rdl #x
        addl @1, #1
        wrl @1, #x
        jmp #x_call !
x_call:
)" + Save("x_back") +
              R"(        jmp #f !
x_back:
)" + Back + shape.after +
              R"(        .global f
f:
        rdl #n
        jne @1, #f_out
        je @2, #f_ret !
f_out:
        rdl #n
        subl @1, #1
        wrl @1, #n
)" + Save("f_back") +
              R"(        jmp #x_go !
f_back:
        rdl #y
        addl @1, #10
        wrl @1, #y
        jmp #f_ret !
f_ret:
)" + Back);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<int> requests = {StepIn, StepIn, StepOut, Continue};
    ExpectSameOnBothRoutes(requests);
    ASSERT_EQ(model.size(), requests.size());
    EXPECT_EQ(model[2].stop, At("m_back")) << model[2];
    EXPECT_EQ(model[2].data, "1 10 0") << model[2];
  }
}

// main calls f for k from the start given up to the last jump's; f's
// paragraph sw goes on by one jump for each k: first, where computed is
// set, by a jump that computes its target, the end routine (the program
// ends there); then to the cases, c0 for the next k and so on, to c0 again
// where again is set, to the end routine by name where toEnd is set, and to
// g for the last k. With ten cases that is eleven jumps, one more than the
// trap routine's entries.
std::vector<std::string> SwitchTargets(int cases, bool again, bool toEnd, bool computed = false) {
  std::vector<std::string> targets;
  if (computed) targets.push_back("@");
  for (int i = 0; i < cases; ++i) targets.push_back("c" + std::to_string(i));
  if (again) targets.push_back("c0");
  if (toEnd) targets.push_back("Software_Breakpoint_End");
  targets.push_back("g");
  return targets;
}

std::string SwitchRoutines(int cases = 10, bool again = false, bool toEnd = false, bool computed = false) {
  const std::vector<std::string> targets = SwitchTargets(cases, again, toEnd, computed);
  const std::string last = std::to_string(targets.size());
  std::string text = R"(
        .text
        .global f
f:
        getl #f_ret
        wrl @1, #ret_g
        jmp #sw !
sw:
)";
  if (computed) text += "        getl #Software_Breakpoint_End\n";
  text += "        rdl #k\n";
  for (size_t i = 1; i < targets.size(); ++i)
    text += "        subl @" + std::to_string(i) + ", #" + std::to_string(i) + "\n";
  for (size_t i = 0; i < targets.size(); ++i)
    text += "        je @" + last + ", " +
            (targets[i] == "@" ? "@" + std::to_string(targets.size() + 1) : "#" + targets[i]) +
            (i + 1 == targets.size() ? " !\n" : "\n");
  for (int i = 0; i < cases; ++i)
    text += "c" + std::to_string(i) + ":\n        rdl #hits\n        addl @1, #1\n        wrl @1, #hits\n" +
            "        jmp #f_ret !\n";
  text += R"(f_ret:
        rdl #ret_f
        jmp @1 !
        .global g
g:
        rdl #gcalls
        addl @1, #1
        wrl @1, #gcalls
        rdl #ret_g
        jmp @1 !
)";
  return text;
}

std::string SwitchMain(int from, size_t jumps = 11) {
  return R"(
        .data
        .global k, hits, gcalls, ret_f, ret_g, tail
k:      .word )" +
         std::to_string(from) + R"(
hits:   .word 0
gcalls: .word 0
ret_f:  .word 0
ret_g:  .word 0
tail:   .word 0
        .text
        .global main
main:
        rdl #tail
        wrl @1, #tail
        jmp #m_call !
m_call:
        getl #m_back
        wrl @1, #ret_f
        jmp #f !
m_back:
        rdl #k
        addl @1, #1
        wrl @1, #k
        subl @2, #)" +
         std::to_string(jumps) + R"(
        jne @1, #m_call
        je @2, #m_done !
m_done:
        getl #1
        wrl @1, #tail
        nop !
)";
}

// A breakpoint at the paragraph is refused on both routes, with one line
// that says why, and nothing changes: the program runs through as without
// it (ten cases and one call of g).
TEST_F(AdapterStepShapes, ABreakpointAtAParagraphWithMoreJumpsThanTheTrapRoutineTakesIsRefused) {
  dataNames = {"hits", "gcalls", "tail"};
  Build(SwitchMain(0), SwitchRoutines());
  ASSERT_FALSE(HasFatalFailure());
  for (bool adapter : {false, true}) {
    SCOPED_TRACE(adapter ? "behind the adapter" : "on the model");
    Begin(adapter);
    ASSERT_FALSE(HasFatalFailure());
    Console("f routines.s");
    const std::string answer = Console("b sw");
    EXPECT_EQ(answer.find("Can`t set breakpoint at sw("), 0u) << answer;
    EXPECT_NE(answer.find("11 jumps"), std::string::npos) << answer;
    EXPECT_EQ(answer.find('\n'), answer.size() - 1) << answer;
    const Outcome run = Do(Continue);
    EXPECT_FALSE(run.stop.valid) << run;
    EXPECT_EQ(run.data, "10 1 1") << run;
  }
}

// main's last two calls of f pass sw, by a case and by the call of g, its
// last jump: through the adapter the trap routine's ten entries are shared
// by the jumps that go to one place, and one place more goes to its end
// routine, whose trap the debugger tells from the program's end by the
// paragraph it came from. Step in, step over, step out and until stop where
// the model stops, with the same report and data, for eleven jumps to
// eleven places; a step over for twelve jumps to eleven places (c0 twice).
TEST_F(AdapterStepShapes, StepsThroughAParagraphWithMoreJumpsThanTheTrapRoutineTakesStopWhereTheModelStops) {
  dataNames = {"hits", "gcalls", "tail"};
  const struct {
    const char* what;
    bool again;
    int from;      // the k of the first call
    size_t kinds;  // the first cases below that it runs
  } shapes[] = {{"eleven jumps", false, 9, 4}, {"twelve jumps to eleven places", true, 10, 1}};
  const struct {
    const char* what;
    std::vector<int> requests;
    const char* stop;  // where the request before the last continue stops (until: before g)
    const char* data;
  } cases[] = {
      {"steps over", {StepIn, StepOver, StepOver, StepOver, Continue}, "m_back", "1 1 0"},
      {"steps in", std::vector<int>(12, StepIn), "m_back", "1 1 0"},
      {"steps out", {StepIn, StepIn, StepOut, StepIn, StepIn, StepIn, StepOut, Continue}, "m_back", "1 1 0"},
      {"until sw", {StepIn, UntilSw, StepOut, StepIn, UntilSw, Continue}, nullptr, "1 0 0"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const std::vector<std::string> targets = SwitchTargets(10, shape.again, false);
    Build(SwitchMain(shape.from, targets.size()), SwitchRoutines(10, shape.again));
    ASSERT_FALSE(HasFatalFailure());
    for (size_t i = 0; i < shape.kinds; ++i) {
      const auto& c = cases[i];
      SCOPED_TRACE(c.what);
      std::vector<int> requests = c.requests;
      if (c.requests.back() != Continue) requests.push_back(Continue);
      ExpectSameOnBothRoutes(requests);
      if (HasFatalFailure()) return;
      ASSERT_EQ(model.size(), requests.size());
      // The second call goes to g (or stands before it); the program then
      // ends.
      const Outcome& step = model[model.size() - 2];
      if (c.stop != nullptr) {
        EXPECT_EQ(step.stop, At(c.stop)) << step;
      } else {
        EXPECT_NE(step.text.find("Stopped at sw"), std::string::npos) << step;
        EXPECT_NE(step.text.find("before g"), std::string::npos) << step;
      }
      EXPECT_EQ(step.data, c.data) << step;
      EXPECT_FALSE(model.back().stop.valid) << model.back();
      EXPECT_EQ(model.back().data, "1 1 1") << model.back();
    }
  }
}

// A pause through the adapter that lands in the end routine, where sw's
// jump to g has gone in its place (the last call of f), before the routine
// has trapped: the program runs on into the trap, and the step in stops as
// on the model, before g, not at the program's end.
TEST_F(AdapterStepShapes, APauseInTheEndRoutineAfterAJumpSentThereStopsWhereTheModelStops) {
  dataNames = {"hits", "gcalls", "tail"};
  Build(SwitchMain(10), SwitchRoutines());
  ASSERT_FALSE(HasFatalFailure());
  Outcome reference;
  for (bool adapter : {false, true}) {
    Begin(adapter);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 3; ++i) Request(StepIn);
    if (!adapter) {
      reference = Do(StepIn);
      continue;
    }
    target->PauseAt({static_cast<uint32_t>(Label("Software_Breakpoint_End"))},
                    [] { return Interface->Bridge.StopRequested.load(); });
    out.Take();
    const size_t before = recorder.Stops().size();
    PlStep(file, nullptr, nullptr, &recorder, StepIn - 2);
    // Paused there, with the debugger waiting for the trap.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto waiting = [&] { return target->paused.load() && target->trapWordReads.load() >= 2; };
    while (!waiting() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(waiting()) << "the run never came to the end routine";
    PlPause();
    ASSERT_TRUE(recorder.WaitFor(before + 1)) << "no stop report";
    EXPECT_TRUE(WaitWorkerFree());
    Outcome paused;
    paused.stop = recorder.Stops().back();
    paused.text = out.Take();
    paused.data = Data();
    ExpectSame(paused, reference);
  }
  EXPECT_EQ(reference.stop, At("g")) << reference;
}

// An until sw through the adapter, paused as its trap at sw (where it
// ends) has sent the program into the trap routine, before the routine has
// trapped: at an entry that sw's jumps to the cases share (the first call
// of f, to c9), or in the end routine, where sw's jump to g goes (the last
// call). The program runs on into its trap, and the until stops as on the
// model, with the same report, marker and data, never in the routine; the
// requests after it too.
TEST_F(AdapterStepShapes,
       APauseInAnUntilsTrapAtAParagraphWithMoreJumpsThanTheTrapRoutineTakesStopsAsOnTheModel) {
  dataNames = {"hits", "gcalls", "tail"};
  Build(SwitchMain(9), SwitchRoutines());
  ASSERT_FALSE(HasFatalFailure());
  auto marker = [] {
    char where[PlFileBufferSize] = {};
    unsigned long line = 0;
    bool flag = false;
    PlStop(where, &line, &flag);
    return Stop{where, line, flag};
  };
  const struct {
    const char* what;
    std::vector<int> before;  // requests before the paused until
    bool end;                 // paused in the end routine (else at an entry)
    std::vector<int> after;
  } cases[] = {
      {"at a shared entry", {StepIn}, false, {StepOut, StepIn, UntilSw, Continue}},
      {"in the end routine", {StepIn, UntilSw, StepOut, StepIn}, true, {StepOut, Continue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Outcome> got[2];
    for (int adapter = 0; adapter < 2; ++adapter) {
      Begin(adapter != 0);
      ASSERT_FALSE(HasFatalFailure());
      for (int kind : c.before) got[adapter].push_back(kind == UntilSw ? Until("sw") : Do(kind));
      Console("f routines.s");
      if (adapter != 0) {
        std::set<uint32_t> at;
        for (int n = 0; n < 10 && !c.end; ++n)
          at.insert(static_cast<uint32_t>(Label(("Software_Breakpoint_Enter_" + std::to_string(n)).c_str())));
        if (c.end) at.insert(static_cast<uint32_t>(Label("Software_Breakpoint_End")));
        // The until's first paragraph, m_call, takes a trap of its own (at
        // an entry) before the program comes to sw.
        target->PauseAt(
            at, [] { return Interface->Bridge.StopRequested.load(); }, c.end ? 1 : 2);
      }
      out.Take();
      PlPutCMD("until sw");
      if (adapter != 0) {
        // Paused there, with the debugger waiting for the trap.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto waiting = [&] { return target->paused.load() && target->trapWordReads.load() >= 2; };
        while (!waiting() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(waiting()) << "the run never came to the trap routine";
        PlPause();
      }
      EXPECT_TRUE(WaitWorkerFree());
      Outcome o;
      o.text = out.Take();
      o.stop = marker();
      o.data = Data();
      got[adapter].push_back(o);
      for (int kind : c.after) got[adapter].push_back(kind == UntilSw ? Until("sw") : Do(kind));
    }
    ASSERT_EQ(got[1].size(), got[0].size());
    for (size_t i = 0; i < got[0].size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i + 1));
      EXPECT_EQ(got[1][i].text.find("Software_Breakpoint"), std::string::npos) << got[1][i];
      ExpectSame(got[1][i], got[0][i]);
    }
    const Outcome& until = got[0][c.before.size()];
    EXPECT_EQ(until.text.find("Stopped at sw:"), 0u) << until;
    EXPECT_NE(until.text.find(c.end ? "before g:" : "before c9:"), std::string::npos) << until;
  }
}

// A jump of sw to the end routine is the program's end: it is no place
// for another target of the paragraph's to share. With ten other places it
// takes none of the entries (the program ends from sw as on the model).
// Twelve jumps to twelve places, or to eleven and the end routine, and
// eleven places of which a jump computes one (it may go to the end routine)
// are more than the entries and the end routine take. A step in from a trap
// through the paragraph runs it one pass on the model, to g. A step over
// of main's call of f, whose paragraph sw calls g, stops after the call on
// the model; through the adapter, which cannot take a trap at the
// paragraph's every jump, the program stays before sw and the step says
// why, instead of running on without a trap. Either way the continue after
// it ends the program as without the steps.
TEST_F(AdapterStepShapes, AStepThroughAParagraphWithJumpsToMorePlacesThanTheTrapRoutineTakesStopsOrSaysWhy) {
  dataNames = {"hits", "gcalls", "tail"};
  Build(SwitchMain(9, 11), SwitchRoutines(9, false, true));
  ASSERT_FALSE(HasFatalFailure());
  ExpectSameOnBothRoutes({StepIn, StepOver, Continue});
  ASSERT_EQ(model.size(), 3u);
  EXPECT_FALSE(model[1].stop.valid) << model[1];
  EXPECT_EQ(model[1].data, "0 0 0") << model[1];
  const struct {
    const char* what;
    int cases;
    bool toEnd, computed;
    const char* places;
  } shapes[] = {{"twelve places", 11, false, false, "12 jumps to 12 places"},
                {"eleven places and the end routine", 10, true, false, "12 jumps to 12 places"},
                {"eleven places, one of them computed", 9, false, true, "11 jumps to 11 places"}};
  const struct {
    const char* what;
    bool adapter;
    std::vector<int> requests;  // then a continue
    const char* stop;           // where the last of them stops
    const char* data;
  } cases[] = {{"steps in on the model", false, {StepIn, StepIn, StepIn, StepIn}, "g", "0 0 0"},
               {"a step over on the model", false, {StepIn, StepOver}, "m_back", "0 1 0"},
               {"a step over behind the adapter", true, {StepIn, StepOver}, "sw", "0 0 0"}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const size_t jumps = SwitchTargets(shape.cases, false, shape.toEnd, shape.computed).size();
    Build(SwitchMain(static_cast<int>(jumps) - 1, jumps),
          SwitchRoutines(shape.cases, false, shape.toEnd, shape.computed));
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& c : cases) {
      // The model steps the paragraph one pass whatever its shape.
      if (!c.adapter && &shape != &shapes[0]) continue;
      SCOPED_TRACE(c.what);
      const Outcome last = BeginAndDo(c.adapter, c.requests);
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(last.stop, At(c.stop)) << last;
      EXPECT_EQ(last.data, c.data) << last;
      if (c.adapter) {
        EXPECT_NE(last.text.find("before sw"), std::string::npos) << last;
        EXPECT_NE(last.text.find(shape.places), std::string::npos) << last;
      }
      const Outcome end = Do(Continue);
      EXPECT_FALSE(end.stop.valid) << end;
      EXPECT_EQ(end.data, "0 1 1") << end;
    }
  }
}

// sw's eleven jumps go to eleven places, which the trap routine's ten
// entry pairs and its end routine take, but the routine here lacks its last
// entry (Software_Breakpoint_Enter_9): the step's breakpoint at sw cannot
// be placed, and the jumps already patched for the first nine places are
// taken out again. The step then goes as for any paragraph where no
// breakpoint can be placed, instead of running on past a jump left without
// a trap (to c9, the first call's): a step in on the model runs the
// paragraph one pass, to c9; behind the adapter a step in or over leaves
// the program before sw and says why. The continue after it ends the
// program as a free run does.
TEST_F(AdapterStepShapes, AStepWhoseSharedEntriesCannotAllBePlacedLeavesNoSitePatched) {
  dataNames = {"hits", "gcalls", "tail"};
  std::ifstream in(ZQ_TOOLS_LIB_SOURCE);
  std::string handler((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string cut : {"Software_Breakpoint_Enter_9, ", "Software_Breakpoint_Enter_9:\n"}) {
    const size_t at = handler.find(cut);
    ASSERT_NE(at, std::string::npos) << cut;
    handler.erase(at, cut.size());
  }
  ASSERT_EQ(handler.find("Software_Breakpoint_Enter_9"), std::string::npos);
  const std::string handlerPath = dir.file("without_entry_9.s");
  std::ofstream(handlerPath) << handler;
  Build(SwitchMain(9), SwitchRoutines(), handlerPath);
  ASSERT_FALSE(HasFatalFailure());
  Begin(false);
  ASSERT_FALSE(HasFatalFailure());
  const Outcome free = Do(Continue);
  ASSERT_FALSE(free.stop.valid) << free;
  EXPECT_EQ(free.data, "1 1 1") << free;
  const struct {
    const char* what;
    bool adapter;
    std::vector<int> requests;  // from the start, the last of them from before sw
    const char* stop;           // where the last of them stops
    const char* data;
    const char* report;  // what its report begins with
  } cases[] = {
      {"a step in on the model", false, {StepIn, StepIn, StepIn, StepIn}, "c9", "0 0 0", "Stopped at sw:"},
      {"a step in behind the adapter", true, {StepIn, StepIn, StepIn, StepIn}, "sw", "0 0 0",
       "The step was not made: no breakpoint can be placed at the next paragraph.\n"},
      {"a step over behind the adapter", true, {StepIn, StepOver}, "sw", "0 0 0",
       "The program was stopped before sw:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome last = BeginAndDo(c.adapter, c.requests);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(last.stop, At(c.stop)) << last;
    EXPECT_EQ(last.data, c.data) << last;
    EXPECT_EQ(last.text.find(c.report), 0u) << last;
    const Outcome end = Do(Continue);
    EXPECT_FALSE(end.stop.valid) << end;
    EXPECT_EQ(end.data, free.data) << end;
  }
}

// w calls f, then ends by a tail jump to f; f jumps on (from f_tail, not
// its last paragraph) to the leaf lf, which returns for f: into w the
// first time, into main the second. The call of lf has not come back to f:
// it is no call to let run free at its next pass, whose return ends the
// step. f's first paragraph leaves by a computed jump, so that the calls of
// f are followed. A step over of main's call of w, and a step out of w,
// stop where the model stops, before after, main's paragraph that jumps to
// fin.
TEST_F(AdapterStepShapes, ALeafThatReturnsForItsCallerIsFollowedAtItsNextCall) {
  dataNames = {"cnt", "tail"};
  Build(R"(
        .data
        .global cnt, leaves, ret_w, ret_f, ret_l, tail
cnt:    .word 0
leaves: .word 0
ret_w:  .word 0
ret_f:  .word 0
ret_l:  .word 0
tail:   .word 0
        .text
        .global main
main:
        rdl #tail
        wrl @1, #tail
        jmp #call !
call:
        getl #after
        wrl @1, #ret_w
        jmp #w !
after:
        getl #1
        wrl @1, #tail
        jmp #fin !
fin:
        nop !
)",
        R"(
        .text
        .global w
w:
        getl #w_back
        wrl @1, #ret_f
        jmp #f !
w_back:
        rdl #ret_w
        wrl @1, #ret_f
        jmp #f !
        .global f
f:
        rdl #cnt
        addl @1, #1
        wrl @1, #cnt
        getl #f_tail
        jmp @1 !
f_tail:
        rdl #ret_f
        wrl @1, #ret_l
        jmp #lf !
f_ret:
        rdl #ret_f
        jmp @1 !
        .global lf
lf:
        rdl #leaves
        addl @1, #1
        wrl @1, #leaves
        rdl #ret_l
        jmp @1 !
)");
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* what;
    std::vector<int> requests;
  } cases[] = {{"a step over of main's call of w", {StepIn, StepOver, Continue}},
               {"a step out of w", {StepIn, StepIn, StepOut, Continue}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameOnBothRoutes(c.requests);
    if (HasFatalFailure()) return;
    ASSERT_GE(model.size(), 2u);
    const Outcome& step = model[model.size() - 2];
    EXPECT_EQ(step.stop, At("after")) << step;
    EXPECT_EQ(step.data, "2 0") << step;
  }
}

// f writes g's address into the jump of main's call paragraph m_call, so
// that main's later passes call g. A trap's patch of that paragraph, taken
// out, leaves what the program wrote: a step over of the call, or a
// breakpoint at the paragraph, ends the program as a free run does (f
// once, g twice), on both routes.
TEST_F(AdapterStepShapes, APatchTakenOutLeavesTheProgramsOwnWriteToItsCode) {
  dataNames = {"cnt_f", "cnt_g", "passes"};
  Build(R"(
        .data
        .global cnt_f, cnt_g, hook, ret_f, passes
cnt_f:  .word 0
cnt_g:  .word 0
hook:   .word 0
ret_f:  .word 0
passes: .word 3
        .text
        .global main
main:
        getl #m_call+4
        wrl @1, #hook
        jmp #m_loop !
m_loop:
        getl #m_back
        wrl @1, #ret_f
        jmp #m_call !
m_call:
        jmp #f !
m_back:
        rdl #passes
        subl @1, #1
        wrl @1, #passes
        jne @2, #m_loop
        je @3, #m_done !
m_done:
        nop !
)",
        R"(
        .text
        .global f
f:
        rdl #cnt_f
        addl @1, #1
        wrl @1, #cnt_f
        rdl #hook
        getl #g
        wrl @1, @2
        jmp #f_ret !
f_ret:
        rdl #ret_f
        jmp @1 !
        .global g
g:
        rdl #cnt_g
        addl @1, #1
        wrl @1, #cnt_g
        rdl #ret_f
        jmp @1 !
)");
  ASSERT_FALSE(HasFatalFailure());
  ExpectSameOnBothRoutes({Continue});
  ASSERT_EQ(model.size(), 1u);
  EXPECT_EQ(model[0].data, "1 2 0") << model[0];
  const struct {
    const char* what;
    std::vector<int> requests;
    const char* breakAt;
  } cases[] = {{"a step over of the call of f", {StepIn, StepIn, StepOver, Continue}, nullptr},
               {"a breakpoint at m_call", {Continue, Continue, Continue, Continue}, "m_call"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameOnBothRoutes(c.requests, c.breakAt);
    ASSERT_EQ(model.size(), c.requests.size());
    EXPECT_EQ(model.back().data, "1 2 0") << model.back();
  }
}

// A read of the position from another thread finds the program trapped and
// then, before it holds the program there, the worker lets it go on a
// continue. The target runs a long loop, a few passes each time it is set
// going, so the continue waits for its next trap while it runs; the read
// must not leave the program paused: the continue stops at its breakpoint.
TEST_F(AdapterStepShapes, APositionReadAsTheWorkerLetsTheProgramGoLosesNoStop) {
  BuildLoop();
  ASSERT_FALSE(HasFatalFailure());
  Begin(true);
  ASSERT_FALSE(HasFatalFailure());
  target->passLimit = 50;
  EXPECT_EQ(Do(StepIn).stop, At("loop"));
  ASSERT_TRUE(BreakAt("last"));
  TBridge& bridge = Interface->Bridge;
  ASSERT_TRUE(bridge.Trapped.load());
  const std::thread::id reader = std::this_thread::get_id();
  std::atomic<bool> letGo{false};
  const size_t before = recorder.Stops().size();
  bridge.PositionLooked = [&] {
    if (std::this_thread::get_id() != reader || letGo.exchange(true)) return;
    const uint64_t stood = target->passes.load();
    PlContinue(file, nullptr, nullptr, &recorder);
    // The worker has let the program go, and waits for its next trap, once
    // its looks at the trap word (each pauses the target for the read and
    // sets it going again) have set the target going a third time: by the
    // continue, the look that follows it and the wait's first look. The
    // read's pause comes as that run ends, before the wait looks again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((bridge.Trapped.load() || target->passes.load() <= stood + 2 * target->passLimit) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  uint64_t next = 0;
  bridge.GetCurrentProcessorState(&next);
  EXPECT_TRUE(letGo.load());
  ASSERT_TRUE(recorder.WaitFor(before + 1)) << "the continue did not stop";
  EXPECT_TRUE(WaitWorkerFree());
  bridge.PositionLooked = nullptr;
  EXPECT_EQ(recorder.Stops().back(), At("fin"));
  EXPECT_EQ(Data(), "0 0");
}

// The position of a program held in its trap is read once and kept while
// nothing moves it; the debugger's own 64-bit write of the trap word it was
// read from (as the console's) is no motion of the target, and the next
// read tells the exit address it wrote.
TEST_F(AdapterStepShapes, AHeldPositionIsReadAgainAfterTheDebuggersOwnWordWrite) {
  BuildLoop();
  ASSERT_FALSE(HasFatalFailure());
  Begin(true);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Do(StepIn).stop, At("loop"));
  TBridge& bridge = Interface->Bridge;
  ASSERT_TRUE(bridge.Trapped.load());
  uint64_t next = 0;
  bridge.GetCurrentProcessorState(&next);
  EXPECT_EQ(next, Label("loop"));
  const uint64_t exit = Label("Software_Breakpoint_Exit_Address");
  const uint64_t word = bridge.PrintMem(static_cast<uint32_t>(exit / 8));
  const uint64_t fin = Label("fin");
  bridge.SetMem(exit % 8 != 0 ? (word & 0xFFFFFFFFu) | fin << 32 : (word & ~uint64_t{0xFFFFFFFFu}) | fin,
                static_cast<uint32_t>(exit / 8));
  bridge.GetCurrentProcessorState(&next);
  EXPECT_EQ(next, fin);
}

}  // namespace
