// The debugger console through the C interface's console request, on the
// real models: list commands, watch ranges and counts, displays, info, file
// and list, until, where, jump, cells, model options, statistics, help.
#include <fstream>
#include <sstream>

#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

struct Line {
  const char* line;
  const char* output;
};

class Console : public SessionBase {
 protected:
  void Script(const std::vector<Line>& lines) {
    for (const Line& l : lines) EXPECT_EQ(SessionBase::Console(l.line), l.output) << "line: " << l.line;
  }
};

TEST_F(Console, BreakpointListCommands) {
  ASSERT_TRUE(Start(1));
  Script({
      {"b 13", "Set breakpoint at main.c:13(0x3)\n"},
      {"b helper nosuch 15",
       "Set breakpoint at helper(0x8)\nCan`t find \"nosuch\" label\n"
       "Can`t find any command at line № 15main.c\n"},
      {"break", "You can`t call this command without any parameters\n"},
      {"disable b 1", "Disable :\n1. main.c:13       0x3      false\n"},
      {"disable b 1x", "Disable :\n1. main.c:13       0x3      false\n"},
      {"enable breakpoints all",
       "Enable :\n1. main.c:13       0x3      true\nEnable :\n2. helper          0x8      true\n"},
      {"disable b 9", "Can`t find 9\n"},
      {"disable x 1", "Command is incorrect\n"},
      {"enable b", "Invalid number of parameters\n"},
      {"info b",
       "Index|Enabled|Address| Name\n   1. true    0x3     main.c:13\n"
       "   2. true    0x8     helper\n"},
      {"delete b 1", "Delete :\n1. main.c:13       0x3      true\n"},
      {"delete b 1", "Can`t find 1\n"},
      {"delete di all", "There is nothing to delete\n"},
      {"delete b", "Invalid number of parameters\n"},
      {"d b all", "Delete :\n2. helper          0x8      true\n"},
      {"info", "Index|Enabled|Address| Name\n"},
  });
}

TEST_F(Console, DeleteReadsItsIndexInDecimal) {
  ASSERT_TRUE(Start(1));
  SessionBase::Console("wa counter@16");
  EXPECT_EQ(SessionBase::Console("delete b 10"), "Delete :\n10. *0x109          0x21     true\n");
  const std::string info = SessionBase::Console("info wa");
  EXPECT_EQ(info.find("  10. "), std::string::npos);
  EXPECT_NE(info.find("  16. "), std::string::npos);
}

TEST_F(Console, WatchRangesCountsAndTheirBounds) {
  ASSERT_TRUE(Start(1));
  Script({
      {"watch counter", "Set watch at *0x100\n"},
      {"watch pt@2", "Set watch at *0x108\nSet watch at *0x109\n"},
      {"watch counter@0", ""},
      {"watch table:counter", ""},
      {"watch counter:0x102", "Set watch at *0x100\nSet watch at *0x101\nSet watch at *0x102\n"},
      {"watch counter@2:3", "You can`t use ':' and '@' at the same argument\n"},
      {"watch counter@5000", "Too many watch entries: 5000 (at most 4096)\n"},
      {"watch counter:0x100000", "Too many watch entries: 0x100 to 0x100000 (at most 4096)\n"},
      {"watch counter@x", "Can`t read the count \"x\"\n"},
      {"watch #3", ""},
      {"watch", "You can`t call this command without any parameters\n"},
      {"info watch",
       "Index|Enabled|Address| Name\n   1. true    0x20    *0x100\n"
       "   2. true    0x21    *0x108\n   3. true    0x21    *0x109\n"
       "   4. true    0x20    *0x100\n   5. true    0x20    *0x101\n"
       "   6. true    0x20    *0x102\n"},
  });
}

TEST_F(Console, DisplaysPrintSetAndCells) {
  ASSERT_TRUE(Start(1));
  Script({
      {"display counter", "Displaying:  counter\n"},
      {"di", "Command is incorrect\n"},
      {"info di", "Index|Enabled|Name\n   1. true     counter\n"},
      {"p counter", " counter = 0x0000002a\n"},
      {"p", "Can`t do this command without any arguments\n"},
      {"set counter = 5", "Set 0x100 to 0x5\n"},
      {"s", "Command is incorrect\n"},
      {"set counter == 5", "Command is incorrect\n"},
      {"c2", "Debugging cell 2\n"},
      {"cell1 now", "To many arguments\n"},
      {"", ""},
      {"   ", ""},
      {"bogus", "Command bogus is incorrect\n"},
  });
  EXPECT_EQ(Interface->Cell.load(), 2);
  // The display is printed after a step.
  const std::string step = SessionBase::Console("step");
  EXPECT_NE(step.find(" counter = 0x00000005\n"), std::string::npos) << step;
}

TEST_F(Console, InfoFileAndList) {
  ASSERT_TRUE(Start(1));
  Script({
      {"info symbol counter", "counter found in 0x100 of .data section\n"},
      {"info sym main", "main found in 0x0 of .text section\n"},
      {"info sym nosuch", "Can`t find nosuch label\n"},
      {"info address *0x8",
       "Label \"helper\" in .text section locates at 0x8\n"
       "There is no label located at *0x8 of the .data section\n"},
      {"info address 8", "Argument 8 is not an address\n"},
      {"info bogus", "Command is incorrect\n"},
      {"file", "Working with main.c\nAvailable files: \nhelper.c\nmain.c\n"},
      {"list", ".data counter\n.data pt\n.data ptr\n.data table\n.text main\n"},
      {"list x", "Command is incorrect\n"},
      {"file helper.c", "Working with helper.c\n"},
      {"list", ".text helper\n"},
      {"b 21", "Set breakpoint at helper.c:21(0x9)\n"},
      {"file nosuch.c", "Unknown file\n"},
      {"file a b", "Too much arguments for file"},
  });
}

TEST_F(Console, RunControlUntilWhereAndJump) {
  ASSERT_TRUE(Start(1));
  Script({
      {"jump 15", "Can`t find any command at line № 15main.c\n"},
      {"jump", "Command is incorrect\n"},
      {"jump 12", "Jump to  0x2\n"},
      {"jump *0x1", "Jump to 0x1\n"},
      {"until 1 2", "To mutch parameters\n"},
      {"where", "This command can have only one argument\n"},
      {"run now", "This command can`t have any parameters\n"},
  });
  // From paragraph 1 on: until paragraph 9 runs through the call.
  const std::string until = SessionBase::Console("until *0x9");
  EXPECT_NE(until.find("Stopped at "), std::string::npos) << until;
  const std::string where = SessionBase::Console("where *0x4");
  EXPECT_NE(where.find("->"), std::string::npos) << where;
  EXPECT_EQ(SessionBase::Console("until nosuch"), "Can`t find \"nosuch\" label\n");
}

// Once a run control line of the console has stopped the target, the next
// lines run as after any stop: answered at once, with no busy note, in
// both generations.
class ConsoleAfterAStop : public Console, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleAfterAStop, TheNextLinesRunWithoutTheBusyNote) {
  for (const char* stop : {"until 13", "until helper", "where 12", "step", "c"}) {
    SCOPED_TRACE(stop);
    ASSERT_TRUE(Start(GetParam()));
    EXPECT_NE(SessionBase::Console(stop), "");
    EXPECT_FALSE(Interface->Bridge.Busy.load());
    Script({
        {"p counter", " counter = 0x0000002a\n"},
        {"set counter = 5", GetParam() == 1 ? "Set 0x100 to 0x5\n" : "Set 0x3000 to 0x5\n"},
        {"p counter", " counter = 0x00000005\n"},
    });
    DeInit();
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, ConsoleAfterAStop, ::testing::Values(1, 2));

TEST_F(Console, ModelStatisticsAndHelp) {
  ASSERT_TRUE(Start(1));
  EXPECT_EQ(SessionBase::Console("model").substr(0, 19), "Working with model\n");
  const std::string report = dir.file("stat.txt");
  Script({
      {"stat", "Incorrect argument number\n"},
      {"stat begin", "Starting statistics collection\n"},
  });
  SessionBase::Console("c");
  Script({
      {"stat e", "Stopping statistics collection\n"},
      {("stat " + report).c_str(),
       ("Statistical information has been droped into file " + report + "\n").c_str()},
  });
  EXPECT_TRUE(std::ifstream(report).good());
  const std::string help = SessionBase::Console("help");
  EXPECT_EQ(help.rfind("Command list: \n", 0), 0u);
  EXPECT_EQ(SessionBase::Console("help b x"), help);
  const std::string breakHelp = SessionBase::Console("help b");
  EXPECT_NE(breakHelp, "");
  // "-h" prints the command's help instead of running it.
  EXPECT_EQ(SessionBase::Console("b -h"), breakHelp);
  EXPECT_EQ(SessionBase::Console("info b"), "Index|Enabled|Address| Name\n");
  EXPECT_EQ(SessionBase::Console("st -h"), "To many arguments\n");
}

TEST_F(Console, SecondGenerationBreakpointsAndJumpThroughTheBridge) {
  ASSERT_TRUE(Start(2));
  Script({
      {"b 13", "Set breakpoint at main.c:13(0x60)\n"},
      {"info b", "Index|Enabled|Address| Name\n   1. true    0x60    main.c:13\n"},
  });
  const std::string run = SessionBase::Console("c");
  // The trap after the breakpoint's paragraph; the program's words are
  // unpatched again.
  EXPECT_NE(run.find("Stopped by break point"), std::string::npos) << run;
  EXPECT_EQ(Interface->Bridge.PrintMem32(0x68), 0x0E080000u);
  // A jump while trapped moves the handler's exit address.
  EXPECT_EQ(SessionBase::Console("jump 11"), "Jump to  0x20\n");
  EXPECT_EQ(Interface->Bridge.PrintMem32(q2h::Exit), 0x20u);
  EXPECT_EQ(Request(2), (Stop{HelperPath, 20, true}));
}

// "b 0x<Addr in mashine words>", as help b documents it, sets the breakpoint
// at that address in both generations, as "b *0x..." does; until, where and
// jump read the same word the same way.
class ConsoleHexAddress : public Console, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleHexAddress, BreakUntilAndJumpTakeTheDocumentedAddressForm) {
  const int generation = GetParam();
  const Layout l = LayoutOf(generation);
  auto hex = [](uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
  };
  const std::string p3 = hex(l.p[3]);
  // What the "*" form does, the documented form does too.
  ASSERT_TRUE(Start(generation));
  EXPECT_EQ(SessionBase::Console("b *" + p3), "Set breakpoint at *" + p3 + "(" + p3 + ")\n");
  const std::string starRun = SessionBase::Console("c");
  EXPECT_NE(starRun.find("Stopped by break point"), std::string::npos) << starRun;
  DeInit();
  ASSERT_TRUE(Start(generation));
  Script({
      {("b " + p3).c_str(), ("Set breakpoint at " + p3 + "(" + p3 + ")\n").c_str()},
      {"b 0xq", "Invalid digit q\nCan`t resolve \"0xq\"\n"},
      {"info b", generation == 1 ? "Index|Enabled|Address| Name\n   1. true    0x3     0x3\n"
                                 : "Index|Enabled|Address| Name\n   1. true    0x60    0x60\n"},
  });
  EXPECT_EQ(SessionBase::Console("c"), starRun);
  const std::string h0 = hex(l.h[0]);
  EXPECT_EQ(SessionBase::Console("jump " + h0), "Jump to " + h0 + "\n");
  EXPECT_EQ(Request(2), (Stop{HelperPath, 21, true}));
  const std::string until = SessionBase::Console("until " + hex(l.p[3]));
  EXPECT_EQ(until.rfind("Stopped at ", 0), 0u) << until;
}

INSTANTIATE_TEST_SUITE_P(Generations, ConsoleHexAddress, ::testing::Values(1, 2));

// A watch takes a place in the data memory of the generation. Input that
// names none is refused with one line that says why and sets nothing: a code
// label, "0x" without digits, an address beyond 32 bits (never cut to its low
// bits, never taken for a negative one, however many digits it has), a
// negative one, a floating-point number (never cut to the whole number before
// it), one outside the data memory (a range that ends outside it too), an
// expression that cannot be evaluated. A count of 0 and a range that runs
// backwards set nothing and say nothing. The "*" form the command answers
// with ("Set watch at *0x10008") is taken back as that address. i b lists the
// breakpoints, i wa the watches, i both.
class ConsoleWatchInput : public Console, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleWatchInput, WatchRefusesWhatNamesNoDataWordWithOneLineAndSetsNothing) {
  const int generation = GetParam();
  // The last byte of the data memory and the first one past it.
  const std::string lastByte = generation == 1 ? "0x1ffff" : "0xfffff";
  const std::string pastEnd = generation == 1 ? "0x20000" : "0x100000";
  const std::string lastQuad = generation == 1 ? "0x1fff8" : "0xffff8";
  const std::string header = "Index|Enabled|Address| Name\n";
  ASSERT_TRUE(Start(generation));
  const struct {
    std::string line, output;
  } refused[] = {
      {"watch main", "Can`t find \"main\" label\n"},
      {"wa helper", "Can`t find \"helper\" label\n"},
      {"watch main+8", "Can`t resolve \"main+8\": it is not an address in data memory\n"},
      {"watch 0x", "Can`t resolve \"0x\": no digits after 0x\n"},
      {"watch *0x", "Can`t resolve \"*0x\": no digits after 0x\n"},
      {"watch counter:0x", "Can`t resolve \"0x\": no digits after 0x\n"},
      {"watch 0x123456789", "Can`t resolve \"0x123456789\": the address is too large (more than 32 bits)\n"},
      {"watch *0x123456789",
       "Can`t resolve \"*0x123456789\": the address is too large (more than 32 bits)\n"},
      {"watch 18446744073709551615",
       "Can`t resolve \"18446744073709551615\": the address is too large (more than 32 bits)\n"},
      {"watch 18446744073709551616",
       "Can`t resolve \"18446744073709551616\": the address is too large (more than 32 bits)\n"},
      {"watch *0x10000000000000000",
       "Can`t resolve \"*0x10000000000000000\": the address is too large (more than 32 bits)\n"},
      {"watch 18446744073709551616+1", "Number is too large: 18446744073709551616\n"},
      {"watch -5", "Can`t resolve \"-5\": the address is negative\n"},
      {"watch 0-1", "Can`t resolve \"0-1\": the address is negative\n"},
      {"watch counter:-5", "Can`t resolve \"-5\": the address is negative\n"},
      {"watch 1.5", "Can`t resolve \"1.5\": a floating-point number is not an address\n"},
      {"watch counter+0.5", "Can`t resolve \"counter+0.5\": a floating-point number is not an address\n"},
      {"watch counter:1.5", "Can`t resolve \"1.5\": a floating-point number is not an address\n"},
      {"watch " + pastEnd, "Can`t resolve \"" + pastEnd + "\": " + pastEnd + " is outside the data memory\n"},
      {"watch *" + pastEnd,
       "Can`t resolve \"*" + pastEnd + "\": " + pastEnd + " is outside the data memory\n"},
      {"watch 0xc0000000", "Can`t resolve \"0xc0000000\": 0xc0000000 is outside the data memory\n"},
      {"watch " + lastQuad + "@9",
       "Can`t resolve \"" + lastQuad + "@9\": " + pastEnd + " is outside the data memory\n"},
      {"watch " + lastQuad + ":" + pastEnd,
       "Can`t resolve \"" + pastEnd + "\": " + pastEnd + " is outside the data memory\n"},
      {"watch *counter", "Can`t do the dereference operation with this type\n"},
      {"watch counter+", "Invalid operation +\n"},
      {"watch ()", "Can`t resolve \"()\"\n"},
      {"watch counter:", "Can`t resolve \"counter:\": an address is missing\n"},
      // Answered as before.
      {"watch nosuch", "Can`t find \"nosuch\" label\n"},
      {"watch 1x", "Invalid digit x\nCan`t resolve \"1x\"\n"},
      {"watch counter@0", ""},
      {"watch 0xc0000000:0x100", ""},
      {"watch counter:counter+1", ""},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(SessionBase::Console(c.line), c.output) << c.line;
    EXPECT_EQ(SessionBase::Console("i wa"), header) << c.line;
  }
  EXPECT_EQ(SessionBase::Console("watch *0x10008"), "Set watch at *0x10008\n");
  EXPECT_EQ(SessionBase::Console("watch " + lastByte), "Set watch at *" + lastByte + "\n");
  EXPECT_EQ(SessionBase::Console("b 13").rfind("Set breakpoint at main.c:13", 0), 0u);
  const std::string watches =
      std::string("   1. true    0x2001  *0x10008\n") +
      (generation == 1 ? "   2. true    0x3fff  *0x1ffff\n" : "   2. true    0x1ffff *0xfffff\n");
  const std::string breakpoint =
      generation == 1 ? "   3. true    0x3     main.c:13\n" : "   3. true    0x60    main.c:13\n";
  EXPECT_EQ(SessionBase::Console("i wa"), header + watches);
  EXPECT_EQ(SessionBase::Console("i b"), header + breakpoint);
  EXPECT_EQ(SessionBase::Console("i"), header + watches + breakpoint);
}

INSTANTIATE_TEST_SUITE_P(Generations, ConsoleWatchInput, ::testing::Values(1, 2));

// Breakpoints and watches typed in the console belong to the debugging
// session: a kill keeps them, the end of the session (DeInit, as the IDE's
// Stop gives it, or the console's quit) ends them, and the next session
// starts with none, so its run goes to the program's end.
class ConsoleSessionEnd : public Console, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleSessionEnd, BreakpointsAndWatchesTypedInTheConsoleEndWithTheSession) {
  const int generation = GetParam();
  const std::string empty = "Index|Enabled|Address| Name\n";
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "DeInit");
    ASSERT_TRUE(Start(generation));
    EXPECT_EQ(SessionBase::Console("b 13").rfind("Set breakpoint at main.c:13", 0), 0u);
    EXPECT_EQ(SessionBase::Console("watch counter").rfind("Set watch at ", 0), 0u);
    EXPECT_NE(SessionBase::Console("info b"), empty);
    EXPECT_NE(SessionBase::Console("info wa"), empty);
    const std::string stopped = SessionBase::Console("c");
    EXPECT_NE(stopped.find("Stopped by"), std::string::npos) << stopped;
    // A kill starts the program afresh in the same session: they stay.
    EXPECT_EQ(SessionBase::Console("k"), "Model killed\n");
    const std::string again = SessionBase::Console("c");
    EXPECT_NE(again.find("Stopped by"), std::string::npos) << again;
    if (quit) {
      SessionBase::Console("q");
      ASSERT_FALSE(Inicialized.load());
    }
    DeInit();
    ASSERT_TRUE(Start(generation));
    EXPECT_EQ(SessionBase::Console("info b"), empty);
    EXPECT_EQ(SessionBase::Console("info wa"), empty);
    const std::string run = SessionBase::Console("c");
    EXPECT_EQ(run.find("Stopped by"), std::string::npos) << run;
    EXPECT_NE(run.find("The address of the next paragraph hasn`t been set."), std::string::npos) << run;
    DeInit();
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, ConsoleSessionEnd, ::testing::Values(1, 2));

// A breakpoint in the trap handler of the second generation is refused with
// one line, however its place is named; none is left in the list to fail at
// every continue, and the program runs to its end.
TEST_F(Console, TheDebuggersOwnRoutinesTakeNoBreakpoint) {
  ASSERT_TRUE(Start(2));
  const std::string tail = ": it is in the debugger's own routines (Software_Breakpoint_...)\n";
  Script({
      {"b Software_Breakpoint_End",
       ("Can`t set breakpoint at Software_Breakpoint_End(0x680)" + tail).c_str()},
      {"b *0x680", ("Can`t set breakpoint at *0x680(0x680)" + tail).c_str()},
      {"b 0x700", ("Can`t set breakpoint at 0x700(0x700)" + tail).c_str()},
      {"b Software_Breakpoint_Enter_3 13", ("Can`t set breakpoint at Software_Breakpoint_Enter_3(0x4c0)" +
                                            tail + "Set breakpoint at main.c:13(0x60)\n")
                                               .c_str()},
      {"info b", "Index|Enabled|Address| Name\n   1. true    0x60    main.c:13\n"},
  });
  const std::string first = SessionBase::Console("c");
  EXPECT_NE(first.find("Stopped by break point"), std::string::npos) << first;
  const std::string second = SessionBase::Console("c");
  EXPECT_EQ(second.find("Can`t set breakpoint"), std::string::npos) << second;
  EXPECT_EQ(second.find("illegal structure"), std::string::npos) << second;
  EXPECT_TRUE(Interface->Bridge.ProgramHasEnded()) << second;
}

}  // namespace
