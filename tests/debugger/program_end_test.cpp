// The program's end reached by the console's until and where, on the real
// models of both generations through the C interface: the command stops at
// the paragraph that ran last without naming the trap handler's code, the
// position the shell reads afterwards is the end (no next paragraph, the
// last paragraph's source line), and the steps and continues that follow
// report the end there again, as after a run to the end. The second
// generation's program ends in its trap handler's end routine.
#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

class ProgramEnd : public SessionBase, public ::testing::WithParamInterface<int> {
 protected:
  int Gen() const { return GetParam(); }
  bool StartLabelled() {
    path = dir.file("labelled.elf");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(LabelledEndImage(Gen()), path, &error)) << error;
    if (!Init(path.c_str())) return false;
    // The session's start may name its UART's port; the checks below are
    // about what comes after it.
    out.Take();
    return true;
  }
  // The position as the shell reads it after a console line.
  Stop ShellPosition() {
    char where[PlFileBufferSize] = {};
    unsigned long line = 0;
    bool flag = false;
    PlStop(where, &line, &flag);
    return {where, line, flag};
  }
};

enum class Before {
  AtLineTwelve,  // a breakpoint at main.c:12 and a continue to it
  AtTheEnd,      // a continue to the program's end
};

struct Case {
  const char* what;
  Before before;
  const char* line;       // the console line; null: until the PastLastParagraph address
  const char* output[2];  // what it writes, per generation
};

// Until an address of the program's code past its last paragraph (the
// first generation's helper, the second's trap handler).
const char* const PastLastParagraph[2] = {"until *0x9", "until *0x780"};

const Case Cases[] = {
    {"until a label that the program ends at",
     Before::AtLineTwelve,
     "until last",
     {"Stopped at last:0x4\n", "Stopped at last:0x80\n"}},
    {"until an address past the program's last paragraph",
     Before::AtLineTwelve,
     nullptr,
     {"Stopped at last:0x4\n", "Stopped at last:0x80\n"}},
    {"until after the program's end",
     Before::AtTheEnd,
     "until last",
     {"Stopped at last:0x4\n", "Stopped at last:0x80\n"}},
    // The first generation stops before the breakpoint's paragraph, the
    // second as that paragraph jumps away: the first traces one more.
    {"where a label that the program ends at",
     Before::AtLineTwelve,
     "where last",
     {"->0x3->last:0x4", "->last:0x80"}},
    {"where a label that the program never reaches",
     Before::AtLineTwelve,
     "where main",
     {"->0x3->last:0x4\nEnd", "->last:0x80\nEnd"}},
    {"where after the program's end", Before::AtTheEnd, "where last", {"->last:0x4", "->last:0x80"}},
};

TEST_P(ProgramEnd, UntilAndWhereStopAtTheEndAsARunToTheEndDoes) {
  const std::string endReport = std::string("Stopped at ") + (Gen() == 1 ? "last:0x4" : "last:0x80") +
                                " /work/proj/main.c:14. The address of the next paragraph hasn`t been set.\n";
  const Stop end{MainPath, 14, false};
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(StartLabelled());
    if (c.before == Before::AtLineTwelve) {
      char name[32] = "main.c";
      ASSERT_TRUE(PlBreak(name, 12));
    }
    Request(1);
    out.Take();
    EXPECT_EQ(Console(c.line != nullptr ? c.line : PastLastParagraph[Gen() - 1]), c.output[Gen() - 1]);
    EXPECT_EQ(ShellPosition(), end);
    // A step and a continue have nothing left to run: they report the end
    // in the user's source again.
    EXPECT_EQ(Request(2), end);
    EXPECT_EQ(out.Take(), endReport);
    EXPECT_EQ(Request(1), end);
    EXPECT_EQ(out.Take(), endReport);
    ASSERT_TRUE(WaitWorkerFree());
    DeInit();
  }
}

// A run to the end reports the end at the paragraph that ran last; the
// requests after it, run control of the console and of the shell alike,
// leave the program at its end and report it there.
TEST_P(ProgramEnd, RequestsAfterARunToTheEndReportTheEnd) {
  const std::string last = Gen() == 1 ? "last:0x4" : "last:0x80";
  const std::string endReport =
      "Stopped at " + last + " /work/proj/main.c:14. The address of the next paragraph hasn`t been set.\n";
  const Stop end{MainPath, 14, false};
  ASSERT_TRUE(StartLabelled());
  EXPECT_EQ(Request(0), end);
  EXPECT_EQ(out.Take(), endReport);
  struct After {
    const char* what;
    int request;  // see SessionBase::Request, or -1 for the console line
    const char* line;
    std::string output;
  };
  const After steps[] = {
      {"a step", 2, nullptr, endReport},
      {"a step over", 3, nullptr, endReport},
      {"a step out", 4, nullptr, endReport},
      {"a continue", 1, nullptr, endReport},
      {"a run", 0, nullptr, endReport},
      {"the console's step", -1, "step", endReport},
      {"the console's continue", -1, "c", endReport},
      {"the console's until", -1, "until main", "Stopped at " + last + "\n"},
      {"the console's where", -1, "where main", "->" + last + "\nEnd"},
  };
  for (const After& a : steps) {
    SCOPED_TRACE(a.what);
    if (a.request >= 0) {
      EXPECT_EQ(Request(a.request), end);
      EXPECT_EQ(out.Take(), a.output);
    } else {
      EXPECT_EQ(Console(a.line), a.output);
      EXPECT_EQ(ShellPosition(), end);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, ProgramEnd, ::testing::Values(1, 2));

}  // namespace
