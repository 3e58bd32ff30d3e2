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
#include <string>

#include "support/CallShapes.h"
#include "support/LoopOfCalls.h"
#include "support/ModelTarget.h"
#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

// Request kinds of SessionBase::Request.
constexpr int StepIn = 2, StepOver = 3, StepOut = 4;

class AdapterStepCost : public SessionBase {
 protected:
  // The loop of calls with n calls of g, in a folder of its own (built once).
  void Build(int n) {
    folder = dir.file("src" + std::to_string(n));
    path = dir.file("prog" + std::to_string(n) + ".imagebin");
    for (std::string* source : {&main, &routines}) {
      *source = source == &main ? loopofcalls::MainSource : loopofcalls::RoutinesSource;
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
    main = R"(
        .data
        .global n
n:      .word %N
        .text
        .global main
main:
        jmp #loop !
loop:
        rdl #n
        subl @1, #1
        wrl @1, #n
        jne @2, #loop
        je @3, #done !
done:
        rdl #n
        nop !
)";
    ReplaceAll(&main, "%N", std::to_string(n));
    routines = "        .text\n";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Write();
  }

  struct Outcome {
    Stop stop;
    std::string cnt;
    int traps = 0;  // announced by the program during the request
  };

  // A session through the adapter on the loop of n calls: steps in, then the
  // request.
  Outcome Measure(int n, int stepsIn, int request) {
    Outcome o;
    Build(n);
    if (HasFatalFailure()) return o;
    EXPECT_TRUE(Init(path.c_str()));
    TAttachedTarget target;
    if (!target.Attach(path)) return o;
    for (int i = 0; i < stepsIn; ++i) Request(StepIn);
    const int before = target->traps;
    o.stop = Request(request);
    o.traps = target->traps - before;
    const char* cnt = Print("cnt", 1);
    o.cnt = cnt != nullptr ? cnt : "(none)";
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
    return o;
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

}  // namespace
