// The console's stop reports of whole requests through the C interface, on
// the real models of both generations: one report for each stop the user
// asked for, source paths written with single separators, and a program's
// end reported alike in both generations, as a stop and not as a
// breakpoint, whether the user set breakpoints or not.
#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

class StopReport : public SessionBase, public ::testing::WithParamInterface<int> {
 protected:
  int Gen() const { return GetParam(); }
};

struct Case {
  const char* what;
  int breakLine;               // a breakpoint at this line of main.c, 0 for none
  std::vector<int> before[2];  // requests made first, per generation (see Request)
  int request;                 // the request whose report is checked (see Request)
  const char* console;         // or a console line in its place
  const char* report[2];       // what it writes, per generation
};

// The session program's trap handler records its own entry as the current
// paragraph, so second-generation traps name the entry.
const Case Cases[] = {
    {"a run to a breakpoint as the session's first request",
     13,
     {{}, {}},
     0,
     nullptr,
     {"Stopped by break point at 0x2 /work/proj/main.c:12 before 0x3 /work/proj/main.c:13\n",
      "Stopped by break point at Software_Breakpoint_Enter_0:0x400 before 0x80 /work/proj/main.c:14\n"}},
    // The first step stops at the debugger's start trap: no breakpoint.
    {"a step as the session's first request",
     0,
     {{}, {}},
     2,
     nullptr,
     {"Stopped at main:0x0 /work/proj/main.c:10 before 0x1 /work/proj/main.c:11\n",
      "Stopped at Software_Breakpoint_Enter_0:0x400 before 0x20 /work/proj/main.c:11\n"}},
    // The model of either generation halts itself as the helper returns,
    // before the caller's next paragraph.
    {"a step over a call, which stops on the way",
     0,
     {{2}, {2}},
     3,
     nullptr,
     {"Stopped at 0x9 /work/proj/helper.c:21 before 0x2 /work/proj/main.c:12\n",
      "Stopped at 0x120 /work/proj/helper.c:21 before 0x40 /work/proj/main.c:12\n"}},
    {"a run to the program's end",
     0,
     {{}, {}},
     1,
     nullptr,
     {"Stopped at 0x4 /work/proj/main.c:14. The address of the next paragraph hasn`t been set.\n",
      "Stopped at Software_Breakpoint_End:0x680. The address of the next paragraph hasn`t been set.\n"}},
    {"the console's continue to the program's end",
     0,
     {{2}, {2}},
     0,
     "c",
     {"Stopped at 0x4 /work/proj/main.c:14. The address of the next paragraph hasn`t been set.\n",
      "Stopped at Software_Breakpoint_End:0x680. The address of the next paragraph hasn`t been set.\n"}},
    {"a continue from a breakpoint to the program's end",
     13,
     {{0}, {0}},
     1,
     nullptr,
     {"Stopped at 0x4 /work/proj/main.c:14. The address of the next paragraph hasn`t been set.\n",
      "Stopped at Software_Breakpoint_End:0x680. The address of the next paragraph hasn`t been set.\n"}},
    {"an until as the session's first request",
     0,
     {{}, {}},
     0,
     "until 13",
     {"Stopped at 0x1 before helper:0x8\n", "Stopped at 0x20 before helper:0x100\n"}},
};

TEST_P(StopReport, OneReportPerStopWithPathsJoinedOnce) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Start(Gen()));
    if (c.breakLine != 0) {
      char name[32] = "main.c";
      ASSERT_TRUE(PlBreak(name, c.breakLine));
    }
    for (int kind : c.before[Gen() - 1]) Request(kind);
    out.Take();
    std::string text;
    if (c.console != nullptr) {
      text = Console(c.console);
    } else {
      Request(c.request);
      text = out.Take();
    }
    EXPECT_EQ(text, c.report[Gen() - 1]);
    ASSERT_TRUE(WaitWorkerFree());
    DeInit();
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, StopReport, ::testing::Values(1, 2));

}  // namespace
