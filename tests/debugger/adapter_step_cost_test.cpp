// A step over of a call and a step out of a routine through the JTAG adapter
// run the program free between the places where the step's invocations can
// change, as a continue runs it, instead of one silent step (one trap of the
// program) for each paragraph: the traps that the adapter's target takes
// for the step do not grow with the calls that the routine makes. The
// program is the loop of calls (main calls f, f calls g n times), built for
// the second generation by the stand-in tool chain; its target is a model
// of its own behind the simulated adapter (TModelTarget), which counts the
// traps its program announces.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/CallShapes.h"
#include "support/LoopOfCalls.h"
#include "support/ModelTarget.h"
#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

// Request kinds of SessionBase::Request.
constexpr int Continue = 1, StepIn = 2, StepOver = 3, StepOut = 4;

class AdapterStepCost : public SessionBase {
 protected:
  // The loop of calls with n calls of g, in a folder of its own (built once),
  // g's routines those of shape (support/LoopOfCalls.h), with extra after
  // them.
  void Build(int n, const std::string& shape = loopofcalls::RoutinesSource, const std::string& tag = "",
             const std::string& extra = "") {
    folder = dir.file("src" + tag + std::to_string(n));
    path = dir.file("prog" + tag + std::to_string(n) + ".imagebin");
    for (std::string* source : {&main, &routines}) {
      *source = source == &main ? loopofcalls::MainSource : shape;
      if (source == &routines) *source += extra;
      ReplaceAll(source, "%N", std::to_string(n));
      ReplaceAll(source, "%W", ".word");
      ReplaceAll(source, "%R", "rdl");
      ReplaceAll(source, "%S", "wrl");
    }
    if (mkdir(folder.c_str(), 0755) != 0) {
      ASSERT_EQ(errno, EEXIST);
      return;
    }
    Write();
  }

  // Writes the sources into the folder and builds the image at path.
  void Write() {
    std::ofstream(folder + "/main.s") << main;
    std::ofstream(folder + "/routines.s") << routines;
    std::string err;
    const std::string arch = "ZQc775K600704";
    ASSERT_TRUE(
        zqdemo::BuildDemo(folder, arch, true, true, ZQ_TOOLS_LIB_SOURCE, arch, dir.file(""), path, &err))
        << err;
  }

  // A program of one routine: main counts n down in a loop of one
  // paragraph and goes on at done.
  void BuildCountDown(int n) {
    folder = dir.file("down" + std::to_string(n));
    path = dir.file("down" + std::to_string(n) + ".imagebin");
    main = loopofcalls::CountDownMain;
    ReplaceAll(&main, "%N", std::to_string(n));
    routines = "        .text\n";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Write();
  }

  // A session on the program built last, through the adapter or on the
  // model route.
  void Open(bool adapter, TAttachedTarget* target) {
    ASSERT_TRUE(Init(path.c_str()));
    if (adapter) {
      ASSERT_TRUE(target->Attach(path));
    }
  }

  struct Outcome {
    Stop stop;
    std::string cnt, leaves;
    int traps = 0;       // announced by the program during the request
    uint64_t reads = 0;  // the adapter's round trips during the request
  };

  // A session through the adapter on the program built last: steps in, sets
  // the breakpoints at the labels given, then the request.
  // (On the model route instead where adapter is false: no traps, no reads.)
  Outcome MeasureBuilt(int stepsIn, int request, const std::vector<std::string>& breakpoints = {},
                       bool adapter = true) {
    Outcome o;
    if (HasFatalFailure()) return o;
    EXPECT_TRUE(Init(path.c_str()));
    TAttachedTarget target;
    if (adapter && !target.Attach(path)) return o;
    for (int i = 0; i < stepsIn; ++i) Request(StepIn);
    // (The labels are global.)
    for (const std::string& label : breakpoints)
      EXPECT_EQ(Console("b " + label).find("Set breakpoint"), 0u) << label;
    const int before = adapter ? target->traps : 0;
    if (adapter) target->ResetCounts();
    o.stop = Request(request);
    if (adapter) {
      o.traps = target->traps - before;
      o.reads = target->Counts().reads;
    }
    const char* cnt = Print("cnt", 1);
    o.cnt = cnt != nullptr ? cnt : "(none)";
    const char* leaves = Print("leaves", 1);
    o.leaves = leaves != nullptr ? leaves : "(none)";
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
    return o;
  }

  // A console line on the program built last, on the model route and
  // through the adapter: what it wrote on each (the model's first). The
  // program counts n down to 0 on the way.
  void ConsoleOnBothRoutes(const std::string& line, std::string texts[2]) {
    for (bool adapter : {false, true}) {
      SCOPED_TRACE(adapter ? "through the adapter" : "on the model");
      TAttachedTarget target;
      Open(adapter, &target);
      ASSERT_FALSE(HasFatalFailure());
      texts[adapter] = Console(line);
      const char* left = Print("n", 1);
      EXPECT_EQ(std::string(left != nullptr ? left : "(none)"), "0");
      EXPECT_TRUE(WaitWorkerFree());
      DeInit();
    }
  }

  struct UntilOutcome {
    std::string text, cnt;
    int traps = 0;
    uint64_t reads = 0;
  };

  // A session on the program built last, through the adapter or on the
  // model route: steps in (to stop at the label from, where given),
  // then until the label (a paragraph of routines.s).
  UntilOutcome MeasureUntil(int stepsIn, const std::string& label, bool adapter,
                            const std::string& from = "") {
    UntilOutcome o;
    TAttachedTarget target;
    Open(adapter, &target);
    if (HasFatalFailure()) return o;
    Stop stands;
    for (int i = 0; i < stepsIn; ++i) stands = Request(StepIn);
    if (!from.empty()) {
      EXPECT_EQ(stands, StopBeforeLabel(folder, main, routines, from));
    }
    Console("f routines.s");  // where the console finds the label
    const int before = adapter ? target->traps : 0;
    if (adapter) target->ResetCounts();
    o.text = Console("until " + label);
    if (adapter) {
      o.traps = target->traps - before;
      o.reads = target->Counts().reads;
    }
    const char* cnt = Print("cnt", 1);
    o.cnt = cnt != nullptr ? cnt : "(none)";
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
    return o;
  }

  // A session through the adapter on the loop of n calls: steps in, then the
  // request.
  Outcome Measure(int n, int stepsIn, int request) {
    Build(n);
    return MeasureBuilt(stepsIn, request);
  }

  // The count-down program of n 5, its main no longer global, with a
  // paragraph after done, and the trap handler's code in main.s, edited by
  // edit; no other global code label. Built without a handler of its own,
  // in a folder named after tag.
  void BuildWithHandlerInMain(const std::string& tag, const std::function<void(std::string*)>& edit) {
    std::ifstream in(ZQ_TOOLS_LIB_SOURCE);
    std::string handler((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = handler.find("        .global Software_Breakpoint_Enter"); at != std::string::npos;
         at = handler.find("        .global Software_Breakpoint_Enter", at))
      handler.erase(at, handler.find('\n', at) + 1 - at);
    ASSERT_NE(handler.find("Software_Breakpoint_End:"), std::string::npos);
    edit(&handler);
    folder = dir.file("nolist" + tag);
    path = dir.file("nolist" + tag + ".imagebin");
    main = loopofcalls::CountDownMain;
    ReplaceAll(&main, "%N", "5");
    ReplaceAll(&main, "        .global main\n", "");
    ReplaceAll(&main, "        nop !\n", "        jmp #last !\nlast:\n        nop !\n");
    main += handler;
    routines = "        .text\n";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::ofstream(folder + "/main.s") << main;
    std::ofstream(folder + "/routines.s") << routines;
    const std::string noHandler = dir.file("no_handler.s");
    std::ofstream(noHandler) << "        .text\n";
    std::string err;
    const std::string arch = "ZQc775K600704";
    ASSERT_TRUE(zqdemo::BuildDemo(folder, arch, true, true, noHandler, arch, dir.file(""), path, &err))
        << err;
  }

  std::string folder, main, routines;
};

TEST_F(AdapterStepCost, AStepOverOrOutOfALoopOfCallsTakesAFewTrapsWhateverTheCalls) {
  const struct {
    const char* what;
    int stepsIn;  // to main's call of f, or into f
    int request;
  } cases[] = {{"a step over of main's call of f", 1, StepOver}, {"a step out of f", 2, StepOut}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n : {40, 400}) {
      SCOPED_TRACE("n " + std::to_string(n));
      const Outcome o = Measure(n, c.stepsIn, c.request);
      EXPECT_EQ(o.stop, StopBeforeLabel(folder, main, routines, "after"));
      EXPECT_EQ(o.cnt, std::to_string(n));
      // The step's own traps: the call of g, seen once to come back where
      // it was made, g's return and f's return. A silent step a paragraph
      // would take four for each call.
      EXPECT_LE(o.traps, 4);
    }
  }
}

// The same where g calls further routines: a call of g whose calls, and
// theirs, can only return runs free once it has come back where it was
// made, as a call of a leaf does.
TEST_F(AdapterStepCost, CallsOfRoutinesThatCallOthersRunFreeOnceTheyHaveComeBack) {
  const struct {
    const char* what;
    std::string (*routines)();
    int leavesPerCall;
  } shapes[] = {{"g calls a leaf", loopofcalls::CallingRoutines, 1},
                {"g calls h, which calls a leaf", loopofcalls::DeepRoutines, 1},
                {"g calls a leaf three times in a loop", loopofcalls::LoopingRoutines, 3}};
  int tag = 0;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    for (const auto& c : {std::make_pair(1, StepOver), std::make_pair(2, StepOut)}) {
      SCOPED_TRACE(c.second == StepOver ? "a step over of main's call of f" : "a step out of f");
      int traps[2] = {};
      const int ns[2] = {40, 400};
      for (int i = 0; i < 2; ++i) {
        Build(ns[i], shape.routines(), "shape" + std::to_string(tag));
        const Outcome o = MeasureBuilt(c.first, c.second);
        EXPECT_EQ(o.stop, StopBeforeLabel(folder, main, routines, "after"));
        EXPECT_EQ(o.cnt, std::to_string(ns[i]));
        EXPECT_EQ(o.leaves, std::to_string(ns[i] * shape.leavesPerCall));
        traps[i] = o.traps;
      }
      ++tag;
      // The first call of g is followed to its return (what it calls runs
      // free); the calls after it take no trap. So, as for a leaf: the call
      // of g, g's return and f's return.
      EXPECT_EQ(traps[1], traps[0]);
      EXPECT_LE(traps[1], 4);
    }
  }
}

// g calls the leaf lf, but on its third call it calls f again through a
// computed address, and f's nested invocation, which makes the rest of the
// calls of g, returns into g (g_back). Seen to come back once, g's call is
// no call to let run free: the nested entry of f would go unseen, and its
// return would be taken for the return of the invocation the step follows.
std::string ComputedCallRoutines() {
  return loopofcalls::WithLoopingF(R"(        .global ret_l, leaves, saved
ret_l:  %W 0
leaves: %W 0
saved:  %W 0
)",
                                   R"(g:
        %R #cnt
        addl @1, #1
        %S @1, #cnt
        subl @2, #3
        jne @1, #g_leaf
        je @2, #g_again !
g_leaf:
        getl #g_end
        %S @1, #ret_l
        jmp #lf !
g_again:
        %R #ret
        %S @1, #saved
        getl #g_back
        %S @1, #ret
        getl #f
        jmp @1 !
g_back:
        %R #saved
        %S @1, #ret
        jmp #g_end !
g_end:
        %R #ret_g
        jmp @1 !
)");
}

TEST_F(AdapterStepCost, ACallThatCanGoOnAtAComputedAddressIsFollowedEveryCall) {
  Build(6, ComputedCallRoutines(), "computed");
  ASSERT_FALSE(HasFatalFailure());
  for (const auto& c : {std::make_pair(1, StepOver), std::make_pair(2, StepOut)}) {
    SCOPED_TRACE(c.second == StepOver ? "a step over of main's call of f" : "a step out of f");
    const Outcome model = MeasureBuilt(c.first, c.second, {}, false);
    EXPECT_EQ(model.stop, StopBeforeLabel(folder, main, routines, "after"));
    EXPECT_EQ(model.cnt, "6");
    EXPECT_EQ(model.leaves, "5");
    const Outcome adapter = MeasureBuilt(c.first, c.second);
    EXPECT_EQ(adapter.stop, model.stop);
    EXPECT_EQ(adapter.cnt, model.cnt);
    EXPECT_EQ(adapter.leaves, model.leaves);
  }
}

// The user's breakpoints off a step's path stay patched in from trap to
// trap, the trap of the step's first paragraph included: they cost the step
// the round trips of patching them in once, as they cost a continue over
// the same code, whatever the traps it takes. Main's first paragraph, which
// has run before the step, is one of them: the patch there reads the
// target's code, not the image's.
TEST_F(AdapterStepCost, BreakpointsOffTheWayCostAStepNoRoundTripPerTrap) {
  const std::vector<std::string> off = {"main", "spare", "spare_1", "spare_2", "spare_3"};
  uint64_t extra[2] = {};
  int traps[2] = {};
  const int depths[2] = {2, 7};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("depth " + std::to_string(depths[i]));
    main = callshapes::Dialect(callshapes::RecursionMain, 2);
    ReplaceAll(&main, "depth:   .word 3", "depth:   .word " + std::to_string(depths[i]));
    routines = callshapes::Dialect(callshapes::RecursionRoutines, 2) + loopofcalls::SpareRoutine;
    folder = dir.file("recbp" + std::to_string(i));
    path = dir.file("recbp" + std::to_string(i) + ".imagebin");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Write();
    uint64_t reads[2] = {};
    for (int with = 0; with < 2; ++with) {
      SCOPED_TRACE(with != 0 ? "with the breakpoints" : "without breakpoints");
      // Before start, main's call of rec.
      const Outcome o = MeasureBuilt(1, StepOver, with != 0 ? off : std::vector<std::string>());
      EXPECT_EQ(o.stop, StopBeforeLabel(folder, main, routines, "done"));
      reads[with] = o.reads;
      if (with != 0) traps[i] = o.traps;
    }
    extra[i] = reads[1] - reads[0];
    if (i == 0) {
      // A continue from the same point to done.
      std::vector<std::string> withDone = off;
      withDone.push_back("done");
      const uint64_t continued =
          MeasureBuilt(1, Continue, withDone).reads - MeasureBuilt(1, Continue, {"done"}).reads;
      EXPECT_LE(extra[0], continued);
    }
  }
  ASSERT_GT(traps[1], traps[0] + 8);
  EXPECT_EQ(extra[1], extra[0]);
}

// A breakpoint's paragraph is read from the target once, for the search of
// its jump sites and the words that the patch saves both: a continue reads
// no word of it twice. The stop and the data are the model route's.
TEST_F(AdapterStepCost, AContinueReadsEachWordOfABreakpointsParagraphOnce) {
  Build(10, loopofcalls::RoutinesSource + loopofcalls::SpareRoutine, "spare");
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> labels = {"spare", "spare_2", "after"};
  const Outcome model = MeasureBuilt(1, Continue, labels, false);
  ASSERT_TRUE(Init(path.c_str()));
  TAttachedTarget target;
  ASSERT_TRUE(target.Attach(path));
  Request(StepIn);
  std::vector<uint32_t> paragraphs;
  for (const std::string& label : labels) {
    const std::string answer = Console("b " + label);
    const size_t at = answer.find("(0x");
    ASSERT_TRUE(answer.find("Set breakpoint") == 0 && at != std::string::npos) << answer;
    paragraphs.push_back(static_cast<uint32_t>(std::stoul(answer.substr(at + 3), nullptr, 16)));
  }
  target->TakeWordReads();
  EXPECT_EQ(Request(Continue), model.stop);
  const std::map<uint32_t, int> reads = target->TakeWordReads();
  for (uint32_t paragraph : paragraphs) {
    SCOPED_TRACE("paragraph " + std::to_string(paragraph));
    // The site's six words: the jump and its data word, the two spare
    // instructions with theirs. (The adapter scans a word twice to read it
    // once: the first scan settles the port.)
    for (uint32_t word = paragraph; word < paragraph + 24; word += 4) {
      const auto read = reads.find(word);
      EXPECT_LE(read != reads.end() ? read->second : 0, 2) << "word " << word;
    }
    EXPECT_NE(reads.find(paragraph), reads.end());
  }
  const char* cnt = Print("cnt", 1);
  EXPECT_EQ(std::string(cnt != nullptr ? cnt : "(none)"), model.cnt);
  EXPECT_TRUE(WaitWorkerFree());
  DeInit();
}

// A step over of a call of a routine that recurses takes a trap where the
// routine is entered again and where it returns: the traps grow with the
// depth of the recursion, by two a level.
TEST_F(AdapterStepCost, AStepOverOfARecursionTakesTwoTrapsALevel) {
  int traps[2] = {};
  const int depths[2] = {2, 7};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("depth " + std::to_string(depths[i]));
    std::string text = callshapes::RecursionMain;
    ReplaceAll(&text, "depth:   .W 3", "depth:   .W " + std::to_string(depths[i]));
    const callshapes::Shape shape{"recursion", text.c_str(), callshapes::RecursionRoutines};
    folder = dir.file("rec" + std::to_string(i));
    path = dir.file("rec" + std::to_string(i) + ".imagebin");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string err;
    ASSERT_TRUE(callshapes::BuildShape(shape, 2, folder, ZQ_TOOLS_LIB_SOURCE, path, &err)) << err;
    ASSERT_TRUE(Init(path.c_str()));
    TAttachedTarget target;
    ASSERT_TRUE(target.Attach(path));
    Request(StepIn);  // before start, main's call of rec
    const int before = target->traps;
    EXPECT_EQ(Request(StepOver), StopBeforeLabel(folder, text, callshapes::RecursionRoutines, "done"));
    traps[i] = target->traps - before;
    const char* unwound = Print("unwound", 1);
    EXPECT_EQ(std::string(unwound != nullptr ? unwound : "(none)"), std::to_string(depths[i]));
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
  }
  EXPECT_EQ(traps[1] - traps[0], 2 * (depths[1] - depths[0]));
}

// An until whose limit the program reaches by its own jumps runs free to the
// paragraph that jumps above the limit: the traps do not grow with the
// passes of a loop below it.
TEST_F(AdapterStepCost, AnUntilPastALoopTakesAFewTrapsWhateverThePasses) {
  for (int n : {40, 400}) {
    SCOPED_TRACE("n " + std::to_string(n));
    BuildCountDown(n);
    ASSERT_TRUE(Init(path.c_str()));
    TAttachedTarget target;
    ASSERT_TRUE(target.Attach(path));
    const int before = target->traps;
    const std::string text = Console("until done");
    const int traps = target->traps - before;
    const char* left = Print("n", 1);
    EXPECT_EQ(text.find("Stopped at done:"), 0u) << text;
    EXPECT_EQ(std::string(left != nullptr ? left : "(none)"), "0");
    // The start trap, the paragraph that until runs first, and done's jump
    // to the program's end: one silent step a pass would take n.
    EXPECT_LE(traps, 4);
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
  }
}

// Until up to a loop's last paragraph runs the loop's passes free, each a
// call of a routine below it, and traps only as the loop's exit jumps above
// the limit: the paragraph that tests the exit is patched at that jump
// alone. The stop and the data are the model route's.
TEST_F(AdapterStepCost, AnUntilOverALoopOfCallsTrapsOnlyAsTheLoopLeaves) {
  int traps[2] = {};
  const int ns[2] = {40, 400};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("n " + std::to_string(ns[i]));
    Build(ns[i], loopofcalls::RoutinesWithGFirst(), "gfirst");
    std::string texts[2];
    for (bool adapter : {false, true}) {
      SCOPED_TRACE(adapter ? "through the adapter" : "on the model");
      TAttachedTarget target;
      Open(adapter, &target);
      ASSERT_FALSE(HasFatalFailure());
      Request(StepIn);
      Request(StepIn);          // f's first paragraph
      Console("f routines.s");  // where the console finds f_call
      const int before = adapter ? target->traps : 0;
      texts[adapter] = Console("until f_call");
      if (adapter) traps[i] = target->traps - before;
      const char* cnt = Print("cnt", 1);
      EXPECT_EQ(std::string(cnt != nullptr ? cnt : "(none)"), std::to_string(ns[i]));
      EXPECT_TRUE(WaitWorkerFree());
      DeInit();
    }
    EXPECT_EQ(texts[0].find("Stopped at loop:"), 0u) << texts[0];
    EXPECT_NE(texts[0].find("before f_end:"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], texts[0]);
  }
  EXPECT_EQ(traps[1], traps[0]);
  EXPECT_LE(traps[1], 4);
}

// An until begun before a routine's first paragraph follows the invocation
// it enters from there, as an until begun inside the routine follows it: the
// traps, patches and round trips are the same.
TEST_F(AdapterStepCost, AnUntilBegunAtACallCostsWhatItCostsBegunInTheRoutine) {
  Build(40, loopofcalls::RoutinesWithGFirst(), "gfirst");
  ASSERT_FALSE(HasFatalFailure());
  UntilOutcome through[2];
  for (int i = 0; i < 2; ++i) {
    const int stepsIn = 2 + i;  // before f's first paragraph, or after it
    SCOPED_TRACE("steps in " + std::to_string(stepsIn));
    const UntilOutcome model = MeasureUntil(stepsIn, "f_call", false);
    EXPECT_EQ(model.text.find("Stopped at loop:"), 0u) << model.text;
    EXPECT_EQ(model.cnt, "40");
    through[i] = MeasureUntil(stepsIn, "f_call", true);
    EXPECT_EQ(through[i].text, model.text);
    EXPECT_EQ(through[i].cnt, model.cnt);
  }
  EXPECT_EQ(through[0].traps, through[1].traps);
  EXPECT_LE(through[0].reads, through[1].reads);
}

// An until begun inside a routine that the program calls again after the
// invocation the until began in has returned: lf, called from f's outer
// loop and from g in f's inner loop. Each time the invocation followed
// returns, the until follows on from the one the program goes on in, as an
// until begun there would, so that the later calls of lf and g run free
// once seen to come back: the cost does not grow with the inner loop's
// passes. The stop and the data are the model route's.
TEST_F(AdapterStepCost, AnUntilBegunInARoutineCalledAgainCostsTheSameWhateverThePasses) {
  const struct {
    const char* what;
    int stepsIn;
    const char* from;  // the paragraph the steps in ran last
  } cases[] = {{"begun in f", 3, "o_loop"},
               {"begun in lf, called from f's outer loop", 5, "lf"},
               {"begun as lf returns to f", 6, "lf_end"},
               {"begun in lf, called from g", 11, "lf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UntilOutcome through[2];
    const int ns[2] = {10, 100};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("n " + std::to_string(ns[i]));
      Build(ns[i], loopofcalls::CalledAgainRoutines(), "again");
      ASSERT_FALSE(HasFatalFailure());
      const UntilOutcome model = MeasureUntil(c.stepsIn, "i_call", false, c.from);
      EXPECT_EQ(model.text.find("Stopped at o_loop:"), 0u) << model.text;
      EXPECT_NE(model.text.find("before f_end:"), std::string::npos) << model.text;
      EXPECT_EQ(model.cnt, std::to_string(3 * ns[i]));
      through[i] = MeasureUntil(c.stepsIn, "i_call", true, c.from);
      EXPECT_EQ(through[i].text, model.text);
      EXPECT_EQ(through[i].cnt, model.cnt);
    }
    EXPECT_EQ(through[1].traps, through[0].traps);
    EXPECT_EQ(through[1].reads, through[0].reads);
  }
}

// f calls lf, then jumps into the middle of r (from a paragraph that could
// jump above the limit instead), and r's return goes on above the until's
// limit (f_limit, a paragraph of f that never runs): the until stops there,
// begun in f or inside lf, through the adapter as on the model.
TEST_F(AdapterStepCost, AnUntilThroughAJumpIntoARoutinesMiddleStopsAtItsReturn) {
  Build(1, R"(
        .data
        .global ret_l, ret_r
ret_l:  %W 0
ret_r:  %W 0
        .text
        .global lf
lf:
        %R #cnt
        addl @1, #1
        %S @1, #cnt
        jmp #lf_end !
lf_end:
        %R #ret_l
        jmp @1 !
        .global r
r:
        jmp #r_mid !
r_mid:
        %R #cnt
        addl @1, #10
        %S @1, #cnt
        jmp #r_end !
r_end:
        %R #ret_r
        jmp @1 !
        .global f
f:
        getl #f_mid
        %S @1, #ret_l
        jmp #lf !
f_mid:
        getl #f_after
        %S @1, #ret_r
        %R #cnt
        jne @1, #r_mid
        je @2, #f_after !
f_limit:
        jmp #f_after !
f_after:
        %R #cnt
        addl @1, #100
        %S @1, #cnt
        jmp #f_end !
f_end:
        %R #ret
        jmp @1 !
)",
        "middle");
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* what;
    int stepsIn;
    const char* from;
  } cases[] = {{"begun in f", 2, "f"}, {"begun in lf", 3, "lf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UntilOutcome model = MeasureUntil(c.stepsIn, "f_limit", false, c.from);
    EXPECT_EQ(model.text.find("Stopped at r_end:"), 0u) << model.text;
    EXPECT_EQ(model.cnt, "11");
    const UntilOutcome through = MeasureUntil(c.stepsIn, "f_limit", true, c.from);
    EXPECT_EQ(through.text, model.text);
    EXPECT_EQ(through.cnt, model.cnt);
  }
}

// g, then f, whose loop's exit paragraph is given: it goes on to f_call,
// which calls g, or, with n at 0, above the until's limit f_call to f_end.
std::string LoopExitRoutines(const std::string& exitParagraph) {
  std::string text = loopofcalls::RoutinesWithGFirst();
  const std::string loop = "loop:\n        %R #n\n        jne @1, #f_call\n        je @2, #f_end !\n";
  EXPECT_NE(text.find(loop), std::string::npos);
  ReplaceAll(&text, loop, "loop:\n" + exitParagraph);
  return text;
}

// An until over a loop whose exit paragraph goes on below the limit by other
// jumps too runs the passes free and traps as the exit jumps above it: the
// paragraph is patched at its jumps above the limit alone. So it is where
// the trap routine could not take all of its jumps (eleven here), and where
// the paragraph also calls a routine: patched at every jump while that call
// is followed back the first time, it is patched again at its exit alone
// afterwards. The stop and the data are the model route's.
TEST_F(AdapterStepCost, AnUntilOverALoopTrapsAtItsExitParagraphsJumpsAboveTheLimitAlone) {
  std::string eleven = "        getl #1\n        %R #n\n";
  for (int i = 0; i < 9; ++i) eleven += "        je @" + std::to_string(i + 2) + ", #f_call\n";
  eleven += "        jne @10, #f_call\n        je @11, #f_end !\n";
  const struct {
    const char* what;
    std::string exit;
  } shapes[] = {{"eleven jumps, one of them above the limit", eleven},
                {"the exit paragraph calls g", R"(        %R #n
        subl @1, #1
        %S @1, #n
        jne @3, #g
        je @4, #f_end !
)"}};
  int tag = 0;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    int traps[2] = {};
    const int ns[2] = {10, 40};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("n " + std::to_string(ns[i]));
      Build(ns[i], LoopExitRoutines(shape.exit), "exit" + std::to_string(tag));
      ASSERT_FALSE(HasFatalFailure());
      const UntilOutcome model = MeasureUntil(2, "f_call", false);
      EXPECT_EQ(model.text.find("Stopped at loop:"), 0u) << model.text;
      EXPECT_NE(model.text.find("before f_end:"), std::string::npos) << model.text;
      EXPECT_EQ(model.cnt, std::to_string(ns[i]));
      const UntilOutcome through = MeasureUntil(2, "f_call", true);
      EXPECT_EQ(through.text, model.text);
      EXPECT_EQ(through.cnt, model.cnt);
      traps[i] = through.traps;
    }
    ++tag;
    EXPECT_EQ(traps[1], traps[0]);
    EXPECT_LE(traps[1], 4);
  }
}

// Images whose routines do not hold main: the trap handler's code is part of
// main.s and no code label is global, so that the debugging information has
// no subprogram, or only the handler's end routine is, so that it lists that
// routine alone; the handler's labels are found in main's unit either way.
// The program's code is not known to the debugger: until through the
// adapter goes one silent step at a time, and stops where the model's until
// stops, instead of running free to the program's end.
TEST_F(AdapterStepCost, AnUntilInAnImageThatListsNoRoutineStopsWhereTheModelsStops) {
  for (const char* global : {"", "        .global Software_Breakpoint_End\n"}) {
    const bool listed = *global != '\0';
    SCOPED_TRACE(listed ? "the end routine listed" : "no routine listed");
    BuildWithHandlerInMain(listed ? "end" : "", [&](std::string* handler) {
      ReplaceAll(handler, "Software_Breakpoint_Enter_0:\n",
                 std::string(global) + "Software_Breakpoint_Enter_0:\n");
    });
    ASSERT_FALSE(HasFatalFailure());
    std::string texts[2];
    ConsoleOnBothRoutes("until done", texts);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(texts[0].find("Stopped at done:"), 0u) << texts[0];
    EXPECT_NE(texts[0].find("before last:"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], texts[0]);
  }
}

// A trap handler without entries (its end routine alone listed): no
// breakpoint can be placed anywhere. Through the adapter, until and where
// say so where the program stands and end there, instead of waiting for a
// trap that nothing placed; the console then takes lines as before.
TEST_F(AdapterStepCost, UntilAndWhereWithoutHandlerEntriesEndWhereTheProgramStands) {
  BuildWithHandlerInMain("", [](std::string* handler) {
    const size_t from = handler->find("Software_Breakpoint_Enter_0:\n");
    const size_t to = handler->find("Software_Breakpoint_End:\n");
    ASSERT_LT(from, to);
    handler->replace(from, to - from, "        .global Software_Breakpoint_End\n");
  });
  ASSERT_FALSE(HasFatalFailure());
  TAttachedTarget target;
  Open(true, &target);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* line : {"until done", "where done"}) {
    SCOPED_TRACE(line);
    const std::string text = Console(line);
    EXPECT_EQ(text.find("The program was stopped before main:0x0: no breakpoint can be placed there\n"), 0u)
        << text;
    if (HasFailure()) break;  // (a worker still busy takes no more lines)
    EXPECT_EQ(Console("info nothing"), "Command is incorrect\n");
  }
  const char* left = Print("n", 1);
  EXPECT_EQ(std::string(left != nullptr ? left : "(none)"), "5");
  // The session ends before the target goes.
  EXPECT_TRUE(WaitWorkerFree());
  DeInit();
}

// Where lists the paragraphs one silent step at a time, on the model and
// through the adapter alike. The count-down paragraph jumps to itself: each
// pass is a step that ran, though the position stays, and the list goes on
// to done, as on the model, the count done.
TEST_F(AdapterStepCost, WhereThroughAParagraphThatJumpsToItselfRunsEveryPass) {
  BuildCountDown(5);
  ASSERT_FALSE(HasFatalFailure());
  std::string texts[2];
  ConsoleOnBothRoutes("where done", texts);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(texts[0].find("done"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], texts[0]);
}

}  // namespace
