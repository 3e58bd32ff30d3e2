// Watch points met in the program's first and last paragraphs, in both
// generations. In the first, the session's first run request (a continue, a
// run, a step in, a step over, a step out) stops there, as the same request
// does once the program has been killed and starts afresh; with a
// breakpoint of the user's at the first paragraph the report names both. In
// the last, the program ends there, as it does without the watch point. The
// program is assembled and
// linked at test time by the stand-in tool chain and driven through the
// flat C interface; every stop is checked with the program's data.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

// Request kinds of SessionBase::Request.
constexpr int RunFree = 0, Continue = 1, StepIn = 2, StepOver = 3, StepOut = 4;

// main's first paragraph adds 1 to w; main then calls f, which adds 10 to
// w, copies w into fin and reads fin in its last paragraph. %W is the data
// word directive, %R and %S read
// and store a data word.
const char* const MainSource = R"(
        .data
        .global w, fin, ret
w:      %W 0
fin:    %W 0
ret:    %W 0
        .text
        .global main
main:
        %R #w
        addl @1, #1
        %S @1, #w
        jmp #m_call !
m_call:
        getl #m_back
        %S @1, #ret
        jmp #f !
m_back:
        %R #w
        %S @1, #fin
        jmp #m_end !
m_end:
        %R #fin
        nop !
)";

const char* const RoutinesSource = R"(
        .text
        .global f
f:
        %R #w
        addl @1, #10
        %S @1, #w
        jmp #f_end !
f_end:
        %R #ret
        jmp @1 !
)";

class FirstParagraphWatch : public SessionBase, public ::testing::WithParamInterface<Generation> {
 protected:
  bool Q1() const { return GetParam().generation == 1; }

  void SetUp() override {
    SessionBase::SetUp();
    folder = dir.file("src");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (int f = 0; f < 2; ++f) {
      sources[f] = f == 0 ? MainSource : RoutinesSource;
      ReplaceAll(&sources[f], "%W", Q1() ? ".quad" : ".word");
      ReplaceAll(&sources[f], "%R", Q1() ? "rdq" : "rdl");
      ReplaceAll(&sources[f], "%S", Q1() ? "wrq" : "wrl");
    }
    std::ofstream(folder + "/main.s") << sources[0];
    std::ofstream(folder + "/routines.s") << sources[1];
    std::string err;
    path = dir.file("prog.imagebin");
    ASSERT_TRUE(zqdemo::BuildDemo(folder, GetParam().arch, !Q1(), true, ZQ_TOOLS_LIB_SOURCE, GetParam().arch,
                                  dir.file(""), path, &err))
        << err;
  }

  // A fresh session on the program, with the console lines given.
  void Begin(const std::vector<std::string>& lines) {
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
    ASSERT_TRUE(Init(path.c_str()));
    for (const std::string& line : lines) Console(line);
    out.Take();
  }

  // The stop before the paragraph at label, as the report names it.
  Stop At(const std::string& label) const { return StopBeforeLabel(folder, sources[0], sources[1], label); }

  struct Outcome {
    Stop stop;
    std::string data, text;
  };
  // A request, its stop, its report and w and fin afterwards.
  Outcome Do(int kind) {
    out.Take();
    Outcome o;
    o.stop = Request(kind);
    o.text = out.Take();
    for (const char* name : {"w", "fin"}) {
      const char* value = Print(name, 1);
      o.data += std::string(o.data.empty() ? "" : " ") + (value != nullptr ? value : "(none)");
    }
    return o;
  }

  std::string folder;
  std::string sources[2];
};

const char* const kRequestNames[] = {"run", "continue", "step in", "step over", "step out"};

// The session's first request of every kind meets the watch point in the
// program's first paragraph: it stops after that paragraph with w written
// once, and its report is the one the same request gives after a kill. A
// continue after it goes on to f's write of w.
TEST_P(FirstParagraphWatch, TheSessionsFirstRequestStopsAtAWatchPointInTheFirstParagraph) {
  for (const bool withBreakpoint : {false, true}) {
    std::vector<std::string> lines = {"watch w"};
    if (withBreakpoint) lines.push_back("b main");
    for (int kind : {RunFree, Continue, StepIn, StepOver, StepOut}) {
      SCOPED_TRACE(std::string(kRequestNames[kind]) + (withBreakpoint ? ", b main" : ""));
      // The same request after the program has run a paragraph and been
      // killed, which starts it afresh at main. (A later run ignores the
      // breakpoints and watch points, and a step in does not load them.)
      const bool again = kind == Continue || kind == StepOver || kind == StepOut;
      Outcome killed;
      if (again) {
        ASSERT_NO_FATAL_FAILURE(Begin(lines));
        Request(StepIn);
        EXPECT_EQ(Console("k"), "Model killed\n");
        killed = Do(kind);
      }
      ASSERT_NO_FATAL_FAILURE(Begin(lines));
      const Outcome first = Do(kind);
      if (again) {
        EXPECT_EQ(first.text, killed.text);
        EXPECT_EQ(first.stop, killed.stop) << first.text;
        EXPECT_EQ(first.data, killed.data) << first.text;
      }
      // A first-generation breakpoint stops a run or continue before its
      // paragraph, with nothing run; a step starts past it.
      const bool before = Q1() && withBreakpoint && (kind == RunFree || kind == Continue);
      EXPECT_EQ(first.stop, At(before ? "main" : "m_call")) << first.text;
      EXPECT_EQ(first.data, before ? "0 0" : "1 0") << first.text;
      if (!Q1()) {
        const char* cause =
            withBreakpoint ? "Stopped by break and watch points at main:" : "Stopped by watch point at main:";
        EXPECT_EQ(first.text.find(cause), 0u) << first.text;
      }
      // The program goes on from there: the next stop is f's write, or,
      // from the first generation's breakpoint, main's own.
      const Outcome next = Do(Continue);
      EXPECT_EQ(next.stop, At(before ? "m_call" : "f_end")) << next.text;
      EXPECT_EQ(next.data, before ? "1 0" : "11 0") << next.text;
      EXPECT_EQ(next.text.find("Software_Breakpoint"), std::string::npos) << next.text;
    }
  }
}

// A continue that a watch point stops after the program's last paragraph
// ends the program there: the report names the watch point and tells the
// end, never the debugger's end routine; a continue or a step after it
// reports the end again where it stands.
TEST_P(FirstParagraphWatch, AWatchPointInTheLastParagraphEndsTheProgramThere) {
  for (int after : {Continue, StepIn}) {
    SCOPED_TRACE(kRequestNames[after]);
    ASSERT_NO_FATAL_FAILURE(Begin({"watch fin"}));
    Outcome o;
    for (int stops = 0; stops < 8; ++stops) {
      o = Do(Continue);
      if (!o.stop.valid) break;
      EXPECT_EQ(o.text.find("Stopped by watch point at "), 0u) << o.text;
    }
    EXPECT_FALSE(o.stop.valid) << o.text;
    EXPECT_EQ(o.data, "11 11") << o.text;
    EXPECT_EQ(o.text.find("Stopped by watch point at m_end:"), 0u) << o.text;
    EXPECT_NE(o.text.find("The address of the next paragraph hasn`t been set."), std::string::npos) << o.text;
    EXPECT_EQ(o.text.find("Software_Breakpoint"), std::string::npos) << o.text;
    const Outcome again = Do(after);
    EXPECT_FALSE(again.stop.valid) << again.text;
    EXPECT_EQ(again.text.find("Stopped at m_end:"), 0u) << again.text;
    EXPECT_EQ(again.data, "11 11") << again.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, FirstParagraphWatch, ::testing::ValuesIn(Generations),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
