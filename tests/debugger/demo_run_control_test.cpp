// Run control on the demo programs of both generations, built by the
// stand-in tool chain as a debug build and driven through the flat C
// interface: where a session's first step, until and where stop, a jump back
// after the program's end, a jump and a where after a kill, a step over a
// call, a jump to a line inside a paragraph, breakpoints, where and until at
// such lines, and the session's first request after a breakpoint in main or
// a jump. Each stop and the program's data are compared with those of the
// first generation, which stops before a paragraph, and of a free run.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"
#include "tools/Tools.h"

namespace {

using namespace sessiontest;

// What differs between the two demos: their lines, their paragraph texts and
// the word their steps stop with (a second-generation step traps at its
// one-shot breakpoint).
struct Demo {
  int generation;
  const char* name;
  const char* arch;
  unsigned long mainLine, loopLine, loopInsideLine, callLine, backLine;
  // The loop paragraph's last line: its jump that leaves the loop, after
  // the jump that repeats it.
  unsigned long loopLastLine;
  const char *main, *loop, *call, *twice, *back;
  const char* stepStop;
  int indexStep;  // bytes of one table element
  // A breakpoint from which one step ends the program: the first
  // generation stops before its paragraph, the second after it.
  const char* lastBreakFile;
  unsigned long lastBreakLine;
  // Addresses inside the loop's paragraph: a word in its middle, its last
  // word.
  const char *loopInsideAddress, *loopLastAddress;
};

const Demo Demos[] = {
    {1,
     "q1",
     "ZQc7752600703",
     19,
     24,
     29,
     39,
     44,
     36,
     "main:0x0",
     "loop:0x1",
     "call:0x5",
     "double:0x7",
     "back:0x6",
     "Stopped at ",
     8,
     "main.s",
     44,
     "0x3",
     "0x4"},
    {2,
     "q2",
     "ZQc775K600704",
     18,
     23,
     27,
     37,
     42,
     34,
     "main:0x0",
     "loop:0x30",
     "call:0xB0",
     "double:0x110",
     "back:0xE0",
     "Stopped by break point at ",
     4,
     "routines.s",
     6,
     "0x58",
     "0xac"},
};

// The address of a paragraph text ("loop:0xB0"), as the console writes
// addresses ("0xb0").
std::string AddressOf(const char* paragraph) {
  std::string address = std::strchr(paragraph, ':') + 1;
  for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return address;
}

class DemoRunControl : public SessionBase, public ::testing::WithParamInterface<Demo> {
 protected:
  const Demo& D() const { return GetParam(); }

  // Assembles and links the demo as its project's debug build does.
  void SetUp() override {
    SessionBase::SetUp();
    std::string err;
    path = dir.file("demo.imagebin");
    ASSERT_TRUE(zqdemo::BuildDemo(std::string(ZQ_DEMO_DIR) + "/" + D().name, D().arch, D().generation == 2,
                                  true, ZQ_TOOLS_LIB_SOURCE, D().arch, dir.file(""), path, &err))
        << err;
  }

  std::string Source(const char* file) const {
    return std::string(ZQ_DEMO_DIR) + "/" + D().name + "/" + file;
  }
  // A source as the stop reports name it, and as the console shows it.
  std::string DebugName(const char* file) const {
    return std::string(ZQ_DEMO_DIR) + "/" + D().name + "//" + file;
  }
  std::string Shown(const char* file, unsigned long line) const {
    return " " + Source(file) + ":" + std::to_string(line);
  }
  Stop At(unsigned long line, bool valid = true) const { return {DebugName("main.s"), line, valid}; }

  bool StartDemo() {
    if (!Init(path.c_str())) return false;
    out.Take();
    return true;
  }
  void EndSession() {
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
  }
  // A run request and what it wrote.
  Stop Run(int kind, std::string* text) {
    out.Take();
    const Stop stop = Request(kind);
    *text = out.Take();
    return stop;
  }
  std::string Value(const char* name) {
    const char* text = Print(name, 1);
    return text != nullptr ? text : "(none)";
  }
  // The data the loop works on: elements still to add, offset, sum.
  std::string Data() { return Value("count") + " " + Value("index") + " " + Value("sum"); }
  std::string Data(int count, int elements, int sum) const {
    return std::to_string(count) + " " + std::to_string(elements * D().indexStep) + " " + std::to_string(sum);
  }
  // The loop's data as the program starts.
  void ResetData() {
    ASSERT_TRUE(PlSet("count", "4"));
    ASSERT_TRUE(PlSet("index", "0"));
    ASSERT_TRUE(PlSet("sum", "0"));
    out.Take();
  }
  // PlJump to a line of main.s; the position it reports.
  Stop Jump(unsigned long line) {
    char buffer[PlFileBufferSize] = "main.s";
    const size_t before = recorder.Stops().size();
    EXPECT_TRUE(PlJump(buffer, static_cast<long>(line), &recorder));
    const std::vector<Stop> stops = recorder.Stops();
    EXPECT_EQ(stops.size(), before + 1);
    EXPECT_STREQ(buffer, DebugName("main.s").c_str());
    return stops.size() > before ? stops.back() : Stop{"(none)", 0, false};
  }

  // Reports of a stop after paragraph `ran`, before `next`.
  std::string StepReport(const char* ran, unsigned long ranLine, const char* next,
                         unsigned long nextLine) const {
    return D().stepStop + std::string(ran) + Shown("main.s", ranLine) + " before " + next +
           Shown("main.s", nextLine) + "\n";
  }
  // The report of the session's first step, which stops at the debugger's
  // start trap in the second generation: no breakpoint of the user's.
  std::string FirstStepReport() const {
    return "Stopped at " +
           StepReport(D().main, D().mainLine, D().loop, D().loopLine).substr(std::strlen(D().stepStop));
  }
  // What where back lists from the program's start: every paragraph after
  // the first.
  std::string WherePasses() const {
    return std::string("->") + D().loop + "->" + D().loop + "->" + D().loop + "->" + D().loop + "->" +
           D().call + "\n->" + D().twice + "->" + (D().generation == 1 ? "  " : "   ") + D().back;
  }
  std::string EndReport() const {
    return std::string("Stopped at ") + D().back + Shown("main.s", D().backLine) +
           ". The address of the next paragraph hasn`t been set.\n";
  }
};

// ------------------------------------------------------------ the session's first step

// The first step of a session runs the program's first paragraph and stops
// before the loop, as after a kill, with the loop not yet run; so does the
// first step over. The first step out runs out of main as any step out
// does.
TEST_P(DemoRunControl, TheFirstStepOfASessionRunsTheFirstParagraphOnly) {
  const std::string atMain = FirstStepReport();
  ASSERT_TRUE(StartDemo());
  std::string text;
  EXPECT_EQ(Run(2, &text), At(D().loopLine));
  EXPECT_EQ(text, atMain);
  EXPECT_EQ(Data(), Data(4, 0, 0));
  // The same step after a kill, which runs from a step's breakpoint of its
  // own in the second generation instead of the start trap.
  EXPECT_EQ(Console("k"), "Model killed\n");
  EXPECT_EQ(Run(2, &text), At(D().loopLine));
  EXPECT_EQ(text, StepReport(D().main, D().mainLine, D().loop, D().loopLine));
  EXPECT_EQ(Data(), Data(4, 0, 0));
  // One pass of the loop per step from there.
  EXPECT_EQ(Run(2, &text), At(D().loopLine));
  EXPECT_EQ(text, StepReport(D().loop, D().loopLine, D().loop, D().loopLine));
  EXPECT_EQ(Data(), Data(3, 1, 3));
  EndSession();

  ASSERT_TRUE(StartDemo());
  EXPECT_EQ(Run(3, &text), At(D().loopLine));
  EXPECT_EQ(text, atMain);
  EXPECT_EQ(Data(), Data(4, 0, 0));
  EndSession();

  // Step out: the first generation stops before main's last paragraph,
  // the second after it (the program's end). The model halts there by
  // itself: no breakpoint stopped it.
  ASSERT_TRUE(StartDemo());
  if (D().generation == 1) {
    EXPECT_EQ(Run(4, &text), At(D().backLine));
    EXPECT_EQ(text, std::string("Stopped at ") + D().twice + Shown("routines.s", 6) + " before " + D().back +
                        Shown("main.s", D().backLine) + "\n");
  } else {
    EXPECT_EQ(Run(4, &text), At(D().backLine, false));
    EXPECT_EQ(text, EndReport());
  }
  EXPECT_EQ(Value("result"), "48");
}

TEST_P(DemoRunControl, TheFirstUntilAndWhereOfASessionCountEveryPass) {
  const std::string passes = WherePasses();
  ASSERT_TRUE(StartDemo());
  EXPECT_EQ(Console("where back"), passes);
  EndSession();
  ASSERT_TRUE(StartDemo());
  // Until main stops after the first paragraph, before the loop.
  EXPECT_EQ(Console("until main"), std::string("Stopped at ") + D().main + " before " + D().loop + "\n");
  EXPECT_EQ(Data(), Data(4, 0, 0));
}

// ------------------------------------------------------------ back after the end

enum class Way { Run, Until, Where, BreakThenStep };

// Every way to the program's end, then a jump back to main (through PlJump
// and through the console's jump), two steps and a continue to the end
// again: the program runs again from main, as a free run does.
TEST_P(DemoRunControl, AJumpAfterTheProgramsEndRunsTheProgramAgain) {
  const struct {
    const char* what;
    Way way;
  } ways[] = {{"run", Way::Run},
              {"until", Way::Until},
              {"where", Way::Where},
              {"a breakpoint, then a step", Way::BreakThenStep}};
  for (const auto& w : ways) {
    for (int console = 0; console < 2; ++console) {
      SCOPED_TRACE(std::string(w.what) + (console ? ", the console's jump" : ", PlJump"));
      ASSERT_TRUE(StartDemo());
      std::string text;
      switch (w.way) {
        case Way::Run: Run(0, &text); break;
        case Way::Until: Console("until double"); break;
        case Way::Where: Console("where main"); break;
        case Way::BreakThenStep: {
          char name[32] = {};
          std::strcpy(name, D().lastBreakFile);
          ASSERT_TRUE(PlBreak(name, static_cast<long>(D().lastBreakLine)));
          Run(1, &text);
          ClearBreaks();
          Run(2, &text);
          break;
        }
      }
      EXPECT_EQ(Run(2, &text), At(D().backLine, false));
      EXPECT_EQ(text, EndReport());
      EXPECT_EQ(Value("result"), "48");
      ResetData();
      if (console) {
        EXPECT_EQ(Console("j main"), "Jump to  0x0\n");
      } else {
        EXPECT_EQ(Jump(D().mainLine), At(D().mainLine));
      }
      EXPECT_EQ(Run(2, &text), At(D().loopLine));
      EXPECT_EQ(text, StepReport(D().main, D().mainLine, D().loop, D().loopLine));
      EXPECT_EQ(Data(), Data(4, 0, 0));
      EXPECT_EQ(Run(2, &text), At(D().loopLine));
      EXPECT_EQ(text, StepReport(D().loop, D().loopLine, D().loop, D().loopLine));
      EXPECT_EQ(Data(), Data(3, 1, 3));
      EXPECT_EQ(Run(1, &text), At(D().backLine, false));
      EXPECT_EQ(text, EndReport());
      EXPECT_EQ(Data(), Data(0, 4, 24));
      EXPECT_EQ(Value("result"), "48");
      EndSession();
    }
  }
}

// ------------------------------------------------------------ after a kill

// The request that follows a jump made after the console's kill starts at
// the jumped-to paragraph and reports it as the paragraph that ran, as the
// same jump and request do without the kill: a kill after two steps and
// after the program's end; the jump through the console and through PlJump;
// a step into, a step over and a continue from the loop and from the call.
TEST_P(DemoRunControl, AJumpAfterAKillIsWhereTheNextRequestStarts) {
  const Stop inDouble{DebugName("routines.s"), 6, true};
  const struct {
    const char* what;
    bool toCall;  // the call's line, with sum 5; else the loop's line
    int kind;     // 1 continue, 2 step into, 3 step over
    Stop stop;
    std::string data;    // count, index, sum afterwards
    const char* result;  // result afterwards
  } cases[] = {
      {"loop, step into", false, 2, At(D().loopLine), Data(3, 1, 3), "0"},
      {"loop, step over", false, 3, At(D().loopLine), Data(3, 1, 3), "0"},
      {"loop, continue", false, 1, At(D().backLine, false), Data(0, 4, 24), "48"},
      {"call, step into", true, 2, inDouble, Data(4, 0, 5), "0"},
      {"call, step over", true, 3, At(D().backLine), Data(4, 0, 5), "10"},
      {"call, continue", true, 1, At(D().backLine, false), Data(4, 0, 5), "10"},
  };
  enum class Before { Steps, StepsThenKill, EndThenKill };
  struct Outcome {
    Stop stop;
    std::string text, data, result;
  };
  // The program's data as it starts, a jump to the case's line and the
  // case's request, after what comes before.
  auto follow = [&](Before before, const decltype(cases[0])& c, bool console) {
    Outcome o;
    EXPECT_TRUE(StartDemo());
    std::string text;
    if (before == Before::EndThenKill) {
      Run(0, &text);
    } else {
      Run(2, &text);
      Run(2, &text);
    }
    if (before == Before::Steps) {
      ResetData();
    } else {
      EXPECT_EQ(Console("k"), "Model killed\n");
      // The kill has loaded the program afresh.
      EXPECT_EQ(Data(), Data(4, 0, 0));
      EXPECT_EQ(Value("result"), "0");
    }
    if (c.toCall) {
      EXPECT_TRUE(PlSet("sum", "5"));
    }
    const unsigned long line = c.toCall ? D().callLine : D().loopLine;
    if (console) {
      Console("f main.s");
      EXPECT_EQ(Console("j " + std::to_string(line)),
                "Jump to  " + AddressOf(c.toCall ? D().call : D().loop) + "\n");
    } else {
      EXPECT_EQ(Jump(line), At(line));
    }
    o.stop = Run(c.kind, &o.text);
    o.data = Data();
    o.result = Value("result");
    EndSession();
    return o;
  };
  for (const auto& c : cases) {
    for (int console = 0; console < 2; ++console) {
      const std::string how = std::string(c.what) + (console ? ", the console's jump" : ", PlJump");
      const Outcome without = follow(Before::Steps, c, console != 0);
      {
        SCOPED_TRACE(how + ", no kill");
        EXPECT_EQ(without.stop, c.stop) << without.text;
        EXPECT_EQ(without.data, c.data);
        EXPECT_EQ(without.result, c.result);
        // A step into reports the paragraph jumped to as the one that ran.
        if (c.kind == 2) {
          const char* ran = c.toCall ? D().call : D().loop;
          const unsigned long ranLine = c.toCall ? D().callLine : D().loopLine;
          EXPECT_EQ(
              without.text.rfind(D().stepStop + std::string(ran) + Shown("main.s", ranLine) + " before ", 0),
              0u)
              << without.text;
        }
      }
      for (Before before : {Before::StepsThenKill, Before::EndThenKill}) {
        SCOPED_TRACE(
            how + (before == Before::StepsThenKill ? ", a kill after two steps" : ", a kill after the end"));
        const Outcome with = follow(before, c, console != 0);
        EXPECT_EQ(with.stop, without.stop);
        EXPECT_EQ(with.text, without.text);
        EXPECT_EQ(with.data, without.data);
        EXPECT_EQ(with.result, without.result);
      }
    }
  }
}

// Where typed right after a kill lists every paragraph on the way, as in a
// fresh session: a kill before any request, after a step and after the end.
// After a kill and a jump it lists what it lists after the same jump without
// the kill.
TEST_P(DemoRunControl, WhereAfterAKillListsEveryPassAsInAFreshSession) {
  const std::string passes = WherePasses();
  for (int before = 0; before < 3; ++before) {
    SCOPED_TRACE(before == 0 ? "a kill first" : before == 1 ? "a kill after a step" : "a kill after the end");
    ASSERT_TRUE(StartDemo());
    std::string text;
    if (before == 1) Run(2, &text);
    if (before == 2) Run(0, &text);
    EXPECT_EQ(Console("k"), "Model killed\n");
    EXPECT_EQ(Console("where back"), passes);
    EXPECT_EQ(Value("result"), "48");
    EndSession();
  }
  for (int kill = 0; kill < 2; ++kill) {
    SCOPED_TRACE(kill ? "a jump after a kill" : "a jump");
    ASSERT_TRUE(StartDemo());
    std::string text;
    Run(2, &text);
    Run(2, &text);
    if (kill)
      EXPECT_EQ(Console("k"), "Model killed\n");
    else
      ResetData();
    EXPECT_EQ(Jump(D().loopLine), At(D().loopLine));
    // The jumped-to paragraph runs first and is not listed, as the first
    // paragraph of the program is not.
    EXPECT_EQ(Console("where back"), std::string("->") + D().loop + "->" + D().loop + "->" + D().loop + "->" +
                                         D().call + "->" + D().twice + "\n->" +
                                         (D().generation == 1 ? "  " : "   ") + D().back);
    EXPECT_EQ(Value("result"), "48");
    EndSession();
  }
}

// ------------------------------------------------------------ step over

// A step over the paragraph that calls the routine stops once the routine
// has returned, before the caller's next paragraph runs; it places no
// breakpoint of its own where none can be placed, so it says nothing more.
TEST_P(DemoRunControl, AStepOverACallStopsWhenTheRoutineHasReturned) {
  ASSERT_TRUE(StartDemo());
  std::string text;
  Run(2, &text);
  ASSERT_TRUE(PlSet("sum", "5"));
  EXPECT_EQ(Jump(D().callLine), At(D().callLine));
  out.Take();
  EXPECT_EQ(Run(3, &text), At(D().backLine));
  // The model of either generation halts by itself when the routine returns.
  EXPECT_EQ(text, "Stopped at " + std::string(D().twice) + Shown("routines.s", 6) + " before " + D().back +
                      Shown("main.s", D().backLine) + "\n");
  EXPECT_EQ(Value("result"), "10");
  EXPECT_EQ(Run(3, &text), At(D().backLine, false));
  EXPECT_EQ(text, EndReport());
}

// A loop whose first paragraph calls a routine: every step over the call
// stops before the paragraph after it, in every pass.
TEST_P(DemoRunControl, AStepOverACallInALoopStopsInEveryPass) {
  const std::string image = dir.file("loop.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(D().generation, true), image, &error)) << error;
  ASSERT_TRUE(Init(image.c_str()));
  EXPECT_EQ(Request(2), (Stop{MainPath, 11, true}));
  out.Take();
  for (unsigned long line : {12, 13, 14, 10, 11, 12, 13, 14, 10, 11, 12})
    EXPECT_EQ(Request(3), (Stop{MainPath, line, true}));
  EXPECT_EQ(out.Take().find("Can`t set breakpoint"), std::string::npos);
}

// ------------------------------------------------------------ a jump inside a paragraph

// A jump to a line or an address inside the loop's paragraph goes to the
// paragraph's start: the step that follows runs the whole loop paragraph, as
// after a jump to its first line.
TEST_P(DemoRunControl, AJumpInsideAParagraphGoesToItsStart) {
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way == 0   ? "PlJump"
                 : way == 1 ? "the console's jump to a line"
                            : "the console's jump to an address");
    ASSERT_TRUE(StartDemo());
    std::string text;
    Run(2, &text);
    if (way == 1) {
      Console("f main.s");
      EXPECT_EQ(Console("j " + std::to_string(D().loopInsideLine)), "Jump to  " + AddressOf(D().loop) + "\n");
    } else if (way == 2) {
      EXPECT_EQ(Console(std::string("j *") + D().loopInsideAddress),
                "Jump to " + AddressOf(D().loop) + ", the start of the paragraph that holds " +
                    D().loopInsideAddress + "\n");
    } else {
      EXPECT_EQ(Jump(D().loopInsideLine), At(D().loopLine));
    }
    EXPECT_EQ(Run(2, &text), At(D().loopLine));
    EXPECT_EQ(text, StepReport(D().loop, D().loopLine, D().loop, D().loopLine));
    EXPECT_EQ(Data(), Data(3, 1, 3));
    EXPECT_EQ(Run(1, &text), At(D().backLine, false));
    EXPECT_EQ(Value("result"), "48");
    EndSession();
  }
}

// A breakpoint, where and until at a line inside the loop's paragraph act at
// the paragraph, as at its first line: the breakpoint stops every pass of
// the loop (not only the passes that reach the line's own instructions),
// and where ends at the loop. So do they at an address inside the
// paragraph. Each word runs in a session of its own, for a line and an
// address in the paragraph's middle and for its last line and last word,
// and is compared with the same word at the paragraph's first line; only
// the breakpoint's name differs.
TEST_P(DemoRunControl, BreakWhereAndUntilInsideAParagraphActAtTheParagraph) {
  const std::string paragraph = AddressOf(D().loop);
  // What a session does with the word at a place: the breakpoint's messages
  // and list, and the run: the console's answer, or for a breakpoint every
  // stop of four continues with the loop's data.
  struct Result {
    std::string set, list, run;
  };
  auto session = [&](const std::string& word, const std::string& place) {
    Result r;
    EXPECT_TRUE(StartDemo());
    Console("f main.s");
    if (word == "where" || word == "until") {
      r.run = Console(word + " " + place);
    } else {
      if (word == "b") {
        r.set = Console("b " + place);
      } else {
        char name[32] = "main.s";
        EXPECT_TRUE(PlBreak(name, std::stol(place)));
      }
      r.list = Console("info b");
      for (int pass = 0; pass < 4; ++pass) {
        std::string text;
        const Stop stop = Run(1, &text);
        std::ostringstream s;
        s << stop;
        r.run += text + s.str() + " data " + Data() + "\n";
      }
    }
    EndSession();
    return r;
  };
  const std::string first = "main.s:" + std::to_string(D().loopLine);
  for (const char* word : {"b", "PlBreak", "where", "until"}) {
    const Result atStart = session(word, std::to_string(D().loopLine));
    const std::string places[] = {std::to_string(D().loopInsideLine), std::to_string(D().loopLastLine),
                                  D().loopInsideAddress, D().loopLastAddress};
    for (const std::string& place : places) {
      const bool address = place.rfind("0x", 0) == 0;
      if (address && std::strcmp(word, "PlBreak") == 0) continue;
      SCOPED_TRACE(std::string(word) + " at " + place);
      const Result inside = session(word, place);
      // The entry keeps the place as typed, at the paragraph's address.
      const std::string name = address ? place : "main.s:" + place;
      std::string list = atStart.list;
      if (list.find(first) != std::string::npos) list.replace(list.find(first), first.size(), name);
      EXPECT_EQ(inside.set,
                std::strcmp(word, "b") == 0 ? "Set breakpoint at " + name + "(" + paragraph + ")\n" : "");
      EXPECT_EQ(inside.list, list);
      if (!list.empty()) {
        EXPECT_NE(list.find(paragraph), std::string::npos) << list;
      }
      EXPECT_EQ(inside.run, atStart.run);
    }
  }
}

// A location that names nothing in the program's code is refused with one
// line that says why, by each word that takes one, and nothing changes: no
// breakpoint is set, the program has not moved, and it runs to its end as
// in a session without those lines.
TEST_P(DemoRunControl, LocationsOutsideTheProgramsCodeAreRefused) {
  // Past the program's code: the first demo's code ends at paragraph 0x7,
  // the second's at byte 0x7xx at most (its trap handler included).
  const std::string past = D().generation == 1 ? "0x30" : "0x1000";
  const struct {
    std::string place, why;
  } places[] = {
      {"0x", "no digits after 0x"},
      {"*0x", "no digits after 0x"},
      {"0x100000000", "the address is too large (more than 32 bits)"},
      {"*0x100000000", "the address is too large (more than 32 bits)"},
      {"0x10000000000000000", "the address is too large (more than 32 bits)"},
      {"*18446744073709551616", "the address is too large (more than 32 bits)"},
      {past, past + " is outside the program's code"},
      {"*0x100000", "0x100000 is outside the program's code"},
      {"0x7fffffff", "0x7fffffff is outside the program's code"},
  };
  ASSERT_TRUE(StartDemo());
  std::string text;
  Run(2, &text);
  for (const char* word : {"b", "j", "until", "where"}) {
    for (const auto& p : places) {
      SCOPED_TRACE(std::string(word) + " " + p.place);
      EXPECT_EQ(Console(std::string(word) + " " + p.place),
                "Can`t resolve \"" + p.place + "\": " + p.why + "\n");
    }
    // A line number beyond 64 bits is a line without a command.
    const std::string line = Console(std::string(word) + " 18446744073709551616");
    EXPECT_EQ(line.rfind("Can`t find any command at line № 18446744073709551616", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
  EXPECT_EQ(Console("info b"), "Index|Enabled|Address| Name\n");
  EXPECT_EQ(Data(), Data(4, 0, 0));
  EXPECT_EQ(Run(2, &text), At(D().loopLine));
  EXPECT_EQ(text, StepReport(D().loop, D().loopLine, D().loop, D().loopLine));
  EXPECT_EQ(Run(1, &text), At(D().backLine, false));
  EXPECT_EQ(text, EndReport());
  EXPECT_EQ(Value("result"), "48");
}

// Breakpoints at two lines of the loop's paragraph stop the loop as one
// breakpoint at the paragraph does, whichever of them is disabled.
TEST_P(DemoRunControl, TwoBreakpointsInOneParagraphStopItAsOne) {
  auto session = [&](const std::vector<std::string>& lines) {
    std::string log;
    EXPECT_TRUE(StartDemo());
    Console("f main.s");
    for (const std::string& line : lines) Console(line);
    for (int pass = 0; pass < 4; ++pass) {
      std::string text;
      const Stop stop = Run(1, &text);
      std::ostringstream s;
      s << stop;
      log += text + s.str() + " data " + Data() + "\n";
    }
    EndSession();
    return log;
  };
  const std::string start = "b " + std::to_string(D().loopLine);
  const std::string inside = "b " + std::to_string(D().loopInsideLine);
  const std::string one = session({start});
  for (const char* disable : {"", "disable b 1", "disable b 2"}) {
    SCOPED_TRACE(disable);
    EXPECT_EQ(session({start, inside, disable}), one);
    EXPECT_EQ(session({inside, start, disable}), one);
  }
}

// ------------------------------------------------------------ before debugging has begun

// The session's first request after a breakpoint at the program's first
// paragraph, or after a jump (through PlJump and through the console's jump):
// it stops at the breakpoint, or starts from the jumped-to paragraph, as the
// same actions do once debugging has begun (after a first step, which runs
// main only). The second generation stops after a paragraph where the first
// generation stops before it: at a breakpoint at main the first generation
// stops before main has run.
TEST_P(DemoRunControl, TheFirstRequestStopsAtABreakpointInMainOrStartsWhereAJumpWent) {
  // The first generation stops before main has run, the second after it.
  const std::string atMain =
      std::string(D().generation == 1 ? "Stopped by break point before " : "Stopped by break point at ") +
      D().main + Shown("main.s", D().mainLine);
  const Stop mainStop = At(D().generation == 1 ? D().mainLine : D().loopLine);
  const struct {
    const char* what;
    unsigned long breakLine, jumpLine;  // 0: none
    int request;                        // as Request; -1: the console's until back
    // The stop, the data afterwards and the stop report's first words.
    Stop stop;
    std::string data, report;
  } cases[] = {
      {"a breakpoint at main, then continue", D().mainLine, 0, 1, mainStop, Data(4, 0, 0), atMain},
      {"a breakpoint at main, then run", D().mainLine, 0, 0, mainStop, Data(4, 0, 0), atMain},
      {"a jump to back, then run", 0, D().backLine, 0, At(D().backLine, false), Data(4, 0, 0), EndReport()},
      {"a breakpoint at main, a jump to back, then continue", D().mainLine, D().backLine, 1,
       At(D().backLine, false), Data(4, 0, 0), EndReport()},
      {"a jump to back, then step", 0, D().backLine, 2, At(D().backLine, false), Data(4, 0, 0), EndReport()},
      {"a jump to call, then step", 0, D().callLine, 2, Stop{DebugName("routines.s"), 6, true}, Data(4, 0, 0),
       D().stepStop + std::string(D().call) + Shown("main.s", D().callLine) + " before " + D().twice +
           Shown("routines.s", 6) + "\n"},
      {"a jump to the loop, then step", 0, D().loopLine, 2, At(D().loopLine), Data(3, 1, 3),
       StepReport(D().loop, D().loopLine, D().loop, D().loopLine)},
      {"a jump to the loop, then step over", 0, D().loopLine, 3, At(D().loopLine), Data(3, 1, 3), ""},
      {"a jump to main, then step", 0, D().mainLine, 2, At(D().loopLine), Data(4, 0, 0),
       StepReport(D().main, D().mainLine, D().loop, D().loopLine)},
      {"a jump to the loop, then until back", 0, D().loopLine, -1, Stop{}, Data(0, 4, 24),
       std::string("Stopped at ") + D().call + " before " + D().twice + "\n"},
  };
  for (const auto& c : cases) {
    for (int begun = 0; begun < 2; ++begun) {
      // A breakpoint at main is not reached again once main has run.
      if (begun && c.breakLine != 0 && c.jumpLine == 0) continue;
      for (int console = 0; console < (c.jumpLine != 0 ? 2 : 1); ++console) {
        SCOPED_TRACE(std::string(c.what) + (console ? " (the console's jump)" : "") +
                     (begun ? ", once debugging has begun" : ", as the session's first actions"));
        ASSERT_TRUE(StartDemo());
        std::string text;
        if (begun) Run(2, &text);
        if (c.breakLine != 0) {
          char name[32] = "main.s";
          ASSERT_TRUE(PlBreak(name, static_cast<long>(c.breakLine)));
        }
        if (c.jumpLine != 0 && console) {
          Console("f main.s");
          EXPECT_EQ(Console("j " + std::to_string(c.jumpLine)).substr(0, 10), "Jump to  0");
        } else if (c.jumpLine != 0) {
          EXPECT_EQ(Jump(c.jumpLine), At(c.jumpLine));
        }
        if (c.request >= 0) {
          EXPECT_EQ(Run(c.request, &text), c.stop);
        } else {
          text = Console("until back");
        }
        // A jump to main before anything has run leaves the program where
        // it starts: the step is the session's first, from the start trap.
        const bool startTrap = !begun && c.request == 2 && c.jumpLine == D().mainLine;
        const std::string report = startTrap ? FirstStepReport() : c.report;
        EXPECT_EQ(text.substr(0, report.size()), report) << text;
        EXPECT_EQ(Data(), c.data);
        EndSession();
      }
    }
  }
  // A kill after an early jump starts the program afresh: the first step
  // runs main, as in a new session.
  ASSERT_TRUE(StartDemo());
  EXPECT_EQ(Jump(D().backLine), At(D().backLine));
  EXPECT_EQ(Console("k"), "Model killed\n");
  std::string text;
  EXPECT_EQ(Run(2, &text), At(D().loopLine));
  EXPECT_EQ(text, FirstStepReport());
  EXPECT_EQ(Data(), Data(4, 0, 0));
}

// ------------------------------------------------------------ nothing runs before

// A program whose first paragraph adds 5 to v, the second 2, and the third
// ends it: what a request has run shows in v. A breakpoint at main stops the
// session's first run or continue before main has run (first generation)
// or after it (second generation), also after a kill. A jump made before
// the first request runs nothing of main: every request goes on from the
// paragraph jumped to, and both generations end with the same v.
TEST_P(DemoRunControl, NothingOfMainRunsBeforeTheFirstStopOrBeforeTheParagraphJumpedTo) {
  const bool q1 = D().generation == 1;
  const std::string folder = dir.file("first");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  {
    std::ofstream main(folder + "/main.s");
    main << "        .data\n"                                       // 1
            "        .global v\n"                                   // 2
         << (q1 ? "v:      .quad 20\n" : "v:      .word 20\n")      // 3
         << "        .text\n"                                       // 4
            "        .global main\n"                                // 5
            "main:\n"                                               // 6
         << (q1 ? "        rdq #v\n" : "        rdl #v\n")          // 7
         << "        addl @1, #5\n"                                 // 8
         << (q1 ? "        wrq @1, #v\n" : "        wrl @1, #v\n")  // 9
         << "        jmp #second !\n"                               // 10
            "second:\n"                                             // 11
         << (q1 ? "        rdq #v\n" : "        rdl #v\n")          // 12
         << "        addl @1, #2\n"                                 // 13
         << (q1 ? "        wrq @1, #v\n" : "        wrl @1, #v\n")  // 14
         << "        jmp #third !\n"                                // 15
            "third:\n"                                              // 16
            "        nop !\n";                                      // 17
    std::ofstream(folder + "/routines.s") << "        .text\n";
  }
  const std::string image = dir.file("first.imagebin");
  std::string err;
  ASSERT_TRUE(zqdemo::BuildDemo(folder, D().arch, !q1, true, ZQ_TOOLS_LIB_SOURCE, D().arch,
                                dir.file("first-"), image, &err))
      << err;
  const std::string source = folder + "//main.s";
  auto at = [&](unsigned long line) { return Stop{source, line, true}; };
  auto start = [&] {
    EXPECT_TRUE(Init(image.c_str()));
    Console("f main.s");
    out.Take();
  };
  auto v = [&] { return Value("v"); };
  // The program has ended after its last paragraph.
  const Stop end{source, 17, false};

  // A breakpoint at main, then the first run or continue; a continue once
  // more after a kill (a run once debugging has begun takes no breakpoints).
  for (const char* how : {"b main", "PlBreak"}) {
    for (int kind : {0, 1}) {
      for (int kill = 0; kill < (kind == 1 ? 2 : 1); ++kill) {
        SCOPED_TRACE(std::string(how) + (kind == 0 ? ", run" : ", continue") +
                     (kill ? ", after a kill" : ""));
        start();
        std::string text;
        if (kill) {
          Run(2, &text);
          EXPECT_EQ(Console("k"), "Model killed\n");
        }
        if (how[0] == 'b') {
          EXPECT_EQ(Console(how), "Set breakpoint at main(0x0)\n");
        } else {
          char name[32] = "main.s";
          EXPECT_TRUE(PlBreak(name, 7));
        }
        const Stop first = Run(kind, &text);
        if (q1) {
          EXPECT_EQ(first, at(7));
          EXPECT_EQ(text, "Stopped by break point before main:0x0 " + folder + "/main.s:7\n");
          EXPECT_EQ(v(), "20");
        } else {
          EXPECT_EQ(first, at(12));
          EXPECT_EQ(v(), "25");
        }
        // The next continue goes on from there, past the breakpoint.
        EXPECT_EQ(Run(1, &text), end);
        EXPECT_EQ(v(), "27");
        EndSession();
      }
    }
  }

  // A jump to second before any request, then each request.
  const struct {
    const char* what;
    int kind;  // as Run; -1: the console's until third; -2: where third
    Stop stop;
  } requests[] = {
      {"step", 2, at(17)},         {"continue", 1, end},        {"run", 0, end},
      {"until third", -1, Stop{}}, {"where third", -2, Stop{}},
  };
  for (const char* jump : {"PlJump", "j 12", "j second"}) {
    for (const auto& r : requests) {
      SCOPED_TRACE(std::string(jump) + ", then " + r.what);
      start();
      if (jump[0] == 'P') {
        char name[PlFileBufferSize] = "main.s";
        EXPECT_TRUE(PlJump(name, 12, &recorder));
      } else {
        EXPECT_EQ(Console(jump).substr(0, 11), "Jump to  0x");
      }
      EXPECT_EQ(v(), "20");
      std::string text;
      if (r.kind >= 0) {
        EXPECT_EQ(Run(r.kind, &text), r.stop) << text;
      } else {
        Console(r.kind == -1 ? "until third" : "where third");
      }
      EXPECT_EQ(v(), "22");
      EndSession();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, DemoRunControl, ::testing::ValuesIn(Demos),
                         [](const ::testing::TestParamInfo<Demo>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
