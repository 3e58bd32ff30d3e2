// Breakpoint, watch and display lists of the debugger interpreter: entries
// made from user text with their messages, numbering, loading into and out of
// a target double, displays printed after a stop, and the list class itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/LoadedInterface.h"

namespace {

class ListsTest : public interptest::LoadedInterfaceTest {
 protected:
  void SetUp() override {
    LoadedInterfaceTest::SetUp();
    out.Take();
  }

  bool Break(const char* text) {
    std::string copy(text);
    return interface.Break(&copy[0]);
  }

  // "index:name:address:watch:enabled" for each entry.
  static std::string Entries(TBreakPointsList& head) {
    std::string text;
    for (TBreakPointsList* e = head.GoToNextLinePointer(); e != nullptr; e = e->GoToNextLinePointer())
      text += std::to_string(e->Index) + ":" + e->Name + ":" + FakeTarget::Hex(e->Address) + ":" +
              std::to_string(e->IsWatch) + ":" + (e->Enabled ? "on" : "off") + " ";
    return text;
  }
};

TEST_F(ListsTest, BreakpointsFromLabelsAddressesAndLines) {
  EXPECT_TRUE(Break("main"));
  EXPECT_TRUE(Break("*0x40"));
  EXPECT_TRUE(Break("11"));
  EXPECT_TRUE(Break("main"));
  EXPECT_EQ(out.Take(),
            "Set breakpoint at main(0x100)\n"
            "Set breakpoint at *0x40(0x40)\n"
            "Set breakpoint at main.c:11(0x108)\n"
            "Set breakpoint at main(0x100)\n");
  EXPECT_EQ(Entries(interface.Breakpoints),
            "1:main:100:0:on 2:*0x40:40:0:on 3:main.c:11:108:0:on 4:main:100:0:on ");
}

TEST_F(ListsTest, BreakpointTextsThatResolveToNothingMakeNoEntry) {
  struct Case {
    const char* text;
    const char* output;
  } cases[] = {
      {"counter", "Can`t find \"counter\" label\n"},
      {"nosuch", "Can`t find \"nosuch\" label\n"},
      {"*nosuch", "Can`t find \"*nosuch\" label\n"},
      {"99", "Can`t find any command at line № 99main.c\n"},
      {"018", "Invalid digit 8\nCan`t resolve \"018\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Break(c.text)) << c.text;
    EXPECT_EQ(out.Take(), c.output) << c.text;
  }
  // A current unit that does not exist holds no line.
  interface.CurrentUnit = 7;
  EXPECT_FALSE(Break("11"));
  EXPECT_EQ(out.Take(), "Can`t find any command at line № 11\n");
  EXPECT_EQ(Entries(interface.Breakpoints), "");
  std::string longName(80, 'a');
  EXPECT_FALSE(Break(("*0x1" + longName).c_str()));
  EXPECT_EQ(Entries(interface.Breakpoints), "");
}

// "0x" followed by hexadecimal digits is an address in machine words, as
// help b documents it ("b 0x0"), never a line number: it is set as the "*"
// form is, under the text as typed.
TEST_F(ListsTest, AHexadecimalWordIsAnAddressNotALineNumber) {
  for (int generation : {1, 2}) {
    SCOPED_TRACE(generation);
    target.generation = generation;
    interface.ClearBreaks();
    target.log.clear();
    EXPECT_TRUE(Break("0x5"));
    EXPECT_TRUE(Break("0x0"));
    EXPECT_TRUE(Break("0X1A"));
    EXPECT_EQ(out.Take(),
              "Set breakpoint at 0x5(0x5)\n"
              "Set breakpoint at 0x0(0x0)\n"
              "Set breakpoint at 0X1A(0x1a)\n");
    EXPECT_EQ(Entries(interface.Breakpoints), "1:0x5:5:0:on 2:0x0:0:0:on 3:0X1A:1a:0:on ");
    // Loaded as the "*" form is: the first generation's model takes the byte
    // address of the paragraph.
    interface.LoadALLBreakPoints();
    EXPECT_EQ(target.log, generation == 1 ? (std::vector<std::string>{"PM 28 1", "PM 0 1", "PM d0 1"})
                                          : (std::vector<std::string>{"PM 5 1", "PM 0 1", "PM 1a 1"}));
    // Not a hexadecimal number: refused as before, no line is looked up.
    EXPECT_FALSE(Break("0x5g"));
    EXPECT_EQ(out.Take(), "Invalid digit g\nCan`t resolve \"0x5g\"\n");
  }
  // Decimal and octal words are still line numbers.
  EXPECT_TRUE(Break("11"));
  EXPECT_EQ(out.Take(), "Set breakpoint at main.c:11(0x108)\n");
}

// The program of the list tests with the second generation's trap handler
// after it, as the tool chain links it: the global code labels Enter_0 and
// End, each a scope up to the next one, and the local label Wait in End.
void BuildWithHandler(interptest::DwarfBuilder& dw) {
  interptest::BuildProgram(dw);
  interptest::LineProgram lp;
  lp.files = {{"/work/lib//soft_breakpoints.s", 0}};
  lp.rows = {interptest::Row(0x300, 40), interptest::Row(0x340, 50), interptest::Row(0x360, 53),
             interptest::LineRow::end(0x3A0)};
  const uint32_t lines = dw.addLineProgram(lp);
  interptest::Die cu = dw.unit();
  cu.string(DW_AT_producer, "zq-as")
      .string(DW_AT_name, "soft_breakpoints.s")
      .addr(DW_AT_low_pc, 0x300)
      .addr(DW_AT_high_pc, 0x3A0)
      .data4(DW_AT_stmt_list, lines);
  cu.child(DW_TAG_subprogram)
      .flag(DW_AT_external)
      .string(DW_AT_name, "Software_Breakpoint_Enter_0")
      .addr(DW_AT_low_pc, 0x300)
      .addr(DW_AT_high_pc, 0x340);
  interptest::Die end = cu.child(DW_TAG_subprogram);
  end.flag(DW_AT_external)
      .string(DW_AT_name, "Software_Breakpoint_End")
      .addr(DW_AT_low_pc, 0x340)
      .addr(DW_AT_high_pc, 0x3A0);
  end.child(DW_TAG_label)
      .string(DW_AT_name, "Software_Breakpoint_Wait")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 53)
      .addr(DW_AT_low_pc, 0x360);
}

class HandlerListsTest : public ListsTest {
 protected:
  // In place of the fixture's own load: the image with the handler.
  void SetUp() override {
    TDWarfTree* symbols = image.Load(BuildWithHandler);
    ASSERT_NE(symbols, nullptr);
    interface.AdoptSymbols(symbols);
    interface.Target = &target;
    target.current = target.next = 0x104;
    out.Take();
  }
};

// A breakpoint in the second generation's trap handler could never be
// placed (every continue would say so): it is refused with one line, whether
// it is named by a handler label, a "*" or "0x" address inside the handler's
// code, or a line of the handler's source.
TEST_F(HandlerListsTest, TheDebuggersOwnRoutinesTakeNoBreakpoint) {
  const char* const refused[][2] = {
      {"Software_Breakpoint_End", "Software_Breakpoint_End(0x340)"},
      {"Software_Breakpoint_Enter_0", "Software_Breakpoint_Enter_0(0x300)"},
      {"*0x340", "*0x340(0x340)"},
      {"*0x354", "*0x354(0x354)"},
      {"0x300", "0x300(0x300)"},
      {"0x37c", "0x37c(0x37c)"},
      {"0x398", "0x398(0x398)"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(Break(r[0])) << r[0];
    EXPECT_EQ(out.Take(), std::string("Can`t set breakpoint at ") + r[1] +
                              ": it is in the debugger's own routines (Software_Breakpoint_...)\n")
        << r[0];
  }
  // An address beyond 32 bits is not cut to the handler's low 32 bits.
  EXPECT_FALSE(Break("*0x100000340"));
  EXPECT_EQ(out.Take(), "Can`t resolve \"*0x100000340\": the address is too large (more than 32 bits)\n");
  // From the handler's own source file its lines, and its local labels, are
  // found: they are refused too.
  std::string handlerFile = "soft_breakpoints.s";
  EXPECT_TRUE(interface.SetFileByName(&handlerFile[0]));
  out.Take();
  EXPECT_FALSE(Break("50"));
  EXPECT_FALSE(Break("Software_Breakpoint_Wait"));
  EXPECT_EQ(out.Take(),
            "Can`t set breakpoint at soft_breakpoints.s:50(0x340): it is in the debugger's own routines "
            "(Software_Breakpoint_...)\n"
            "Can`t set breakpoint at Software_Breakpoint_Wait(0x360): it is in the debugger's own routines "
            "(Software_Breakpoint_...)\n");
  EXPECT_EQ(Entries(interface.Breakpoints), "");
  interface.LoadALLBreakPoints();
  EXPECT_EQ(target.log, std::vector<std::string>{});
  // The program's own code around the handler takes breakpoints as before.
  EXPECT_TRUE(Break("*0x2fc"));
  EXPECT_TRUE(Break("0x3a0"));
  EXPECT_TRUE(Break("main"));
  EXPECT_EQ(
      out.Take(),
      "Set breakpoint at *0x2fc(0x2fc)\nSet breakpoint at 0x3a0(0x3a0)\nSet breakpoint at main(0x100)\n");
}

// The first generation has no trap handler: its breakpoints are the model's
// own, so labels of these names are the program's and take breakpoints.
TEST_F(HandlerListsTest, TheFirstGenerationRefusesNoLabelOfTheseNames) {
  target.generation = 1;
  EXPECT_TRUE(Break("Software_Breakpoint_End"));
  EXPECT_TRUE(Break("0x354"));
  EXPECT_EQ(out.Take(), "Set breakpoint at Software_Breakpoint_End(0x340)\nSet breakpoint at 0x354(0x354)\n");
}

TEST_F(ListsTest, WatchpointsOnDataLabelsAndAddresses) {
  bool failed = true;
  EXPECT_EQ(interface.Watch("counter", true, &failed), 0x28u);
  EXPECT_FALSE(failed);
  EXPECT_EQ(interface.Watch("*0x40", true, &failed), 0x40u);
  EXPECT_EQ(out.Take(), "Set watch at counter(0x5)\nSet watch at *0x40\n");
  EXPECT_EQ(interface.Watch("main", true, &failed), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.Take(), "Can`t find \"main\" label\n");
  // A plain number is answered but makes no entry.
  EXPECT_EQ(interface.Watch("12", true, &failed), 12u);
  EXPECT_FALSE(failed);
  EXPECT_EQ(interface.Watch("1x", true, &failed), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.Take(), "Invalid digit x\nCan`t resolve \"1x\"\n");
  // Without keep the entry is resolved and dropped.
  EXPECT_EQ(interface.Watch("*0x48", false, &failed), 0x48u);
  EXPECT_EQ(out.Take(), "");
  EXPECT_EQ(Entries(interface.Breakpoints), "1:counter:5:1:on 2:*0x40:8:1:on ");
}

TEST_F(ListsTest, LoadingPutsEnabledEntriesInAndUnloadingTakesAllOut) {
  Break("main");
  interface.Watch("counter", true, nullptr);
  Break("loop");
  interface.Breakpoints.GoToNextLinePointer()->GoToNextLinePointer()->GoToNextLinePointer()->Enabled = false;
  interface.LoadALLBreakPoints();
  interface.UnLoadALLBreakPoints();
  EXPECT_EQ(target.log,
            (std::vector<std::string>{"PM 100 1", "DM 5 1", "PM 108 0", "PM 100 0", "DM 5 0", "PM 108 0"}));
  // The first generation's model takes byte addresses of paragraphs.
  target.log.clear();
  target.generation = 1;
  interface.LoadALLBreakPoints();
  EXPECT_EQ(target.log, (std::vector<std::string>{"PM 800 1", "DM 5 1", "PM 840 0"}));
  target.log.clear();
  target.generation = 3;
  interface.LoadALLBreakPoints();
  EXPECT_EQ(target.log, (std::vector<std::string>{"DM 5 1"}));
}

// Two breakpoints at one place (a label and its address, or two lines of
// one paragraph of the second generation): a disabled one leaves the place
// to the enabled one, in either order, in both generations. So do watches
// of one data word.
TEST_F(ListsTest, ADisabledBreakpointLeavesItsPlaceToAnEnabledOneThere) {
  for (int generation : {2, 1}) {
    for (int disabled : {1, 2}) {
      SCOPED_TRACE("generation " + std::to_string(generation) + ", entry " + std::to_string(disabled) +
                   " disabled");
      target.generation = generation;
      interface.ClearBreaks();
      Break("main");
      Break("*0x100");
      Break("loop");
      TBreakPointsList* entry = interface.Breakpoints.GoToNextLinePointer();
      if (disabled == 2) entry = entry->GoToNextLinePointer();
      entry->Enabled = false;
      interface.Breakpoints.GetLastLinePointer()->Enabled = false;
      target.log.clear();
      interface.LoadALLBreakPoints();
      const std::string main = generation == 1 ? "800" : "100", loop = generation == 1 ? "840" : "108";
      EXPECT_EQ(target.log, (std::vector<std::string>{"PM " + main + " 1", "PM " + loop + " 0"}));
      // Unloading takes everything out.
      target.log.clear();
      interface.UnLoadALLBreakPoints();
      EXPECT_EQ(target.log,
                (std::vector<std::string>{"PM " + main + " 0", "PM " + main + " 0", "PM " + loop + " 0"}));
    }
  }
  // Watches of one data word (a label and addresses inside its word).
  target.generation = 2;
  for (int enabled : {0, 1, 2}) {
    SCOPED_TRACE("watch " + std::to_string(enabled) + " enabled");
    interface.ClearBreaks();
    interface.Watch("counter", true, nullptr);
    interface.Watch("*0x28", true, nullptr);
    interface.Watch("*0x2C", true, nullptr);
    TBreakPointsList* entry = interface.Breakpoints.GoToNextLinePointer();
    for (int i = 0; i < 3; ++i, entry = entry->GoToNextLinePointer()) entry->Enabled = i == enabled;
    target.log.clear();
    interface.LoadALLBreakPoints();
    EXPECT_EQ(target.log, (std::vector<std::string>{"DM 5 1"}));
  }
  out.Take();
}

TEST_F(ListsTest, ClearingEmptiesTheListAndRestartsNumbering) {
  Break("main");
  interface.Watch("counter", true, nullptr);
  interface.ClearBreaks();
  EXPECT_EQ(target.log, (std::vector<std::string>{"PM 100 0", "DM 5 0"}));
  EXPECT_EQ(Entries(interface.Breakpoints), "");
  Break("loop");
  EXPECT_EQ(Entries(interface.Breakpoints), "1:loop:108:0:on ");
}

// The C interface's caller takes away its own breakpoints and leaves the
// console's breakpoints and watches: those for one request alone, or all of
// its own. A place that a console entry shares stays set in the target, and
// with nothing of the caller's left the target is not touched.
TEST_F(ListsTest, TheCallerTakesAwayOnlyItsOwnBreakpoints) {
  using Setter = TBreakPointsList::Setter;
  target.generation = 2;
  Break("main");
  interface.Watch("counter", true, nullptr);
  std::string main = "main";
  EXPECT_TRUE(interface.Break(&main[0], Setter::CallerOnce));
  EXPECT_TRUE(interface.SetBreak(11, Setter::Caller));
  EXPECT_EQ(out.Take(),
            "Set breakpoint at main(0x100)\n"
            "Set watch at counter(0x5)\n"
            "Set temporary breakpoint at main(0x100)\n"
            "Set breakpoint at main.c:11(0x108)\n");
  target.log.clear();
  interface.ClearCallerBreaks(true);
  EXPECT_EQ(Entries(interface.Breakpoints), "1:main:100:0:on 2:counter:5:1:on 4:main.c:11:108:0:on ");
  EXPECT_EQ(target.log.back(), "PM 108 1");
  EXPECT_NE(std::find(target.log.begin(), target.log.end(), "PM 100 1"), target.log.end());
  target.log.clear();
  interface.ClearCallerBreaks(false);
  EXPECT_EQ(Entries(interface.Breakpoints), "1:main:100:0:on 2:counter:5:1:on ");
  EXPECT_EQ(target.log, (std::vector<std::string>{"PM 100 0", "DM 5 0", "PM 108 0", "PM 100 1", "DM 5 1"}));
  target.log.clear();
  interface.ClearCallerBreaks(false);
  EXPECT_TRUE(target.log.empty());
  EXPECT_EQ(out.Take(), "");
}

TEST_F(ListsTest, DisplaysArePrintedAfterAStop) {
  std::string a = "counter", b = "quad", c = "gain";
  EXPECT_EQ(interface.Display(&a[0]), 0);
  EXPECT_EQ(interface.Display(&b[0]), 0);
  interface.Display(&c[0]);
  EXPECT_EQ(out.Take(), "Displaying: counter\nDisplaying: quad\nDisplaying: gain\n");
  interface.Displays.GoToNextLinePointer()->GoToNextLinePointer()->GoToNextLinePointer()->Enabled = false;
  target.memory[5] = 42;
  target.memory[11] = 0x1234;
  char word[] = "keep";
  interface.Words[0] = word;
  interface.ArgCount = 0;
  interface.DisplayALL();
  EXPECT_EQ(out.Take(), " counter = 0x0000002a\n quad = 0x0000000000001234\n");
  EXPECT_EQ(interface.Words[0], word);
  EXPECT_EQ(interface.ArgCount, 0);
  EXPECT_EQ(Entries(interface.Displays),
            "1:counter:ffffffff:0:on 2:quad:ffffffff:0:on 3:gain:ffffffff:0:off ");
}

TEST(BreakPointsList, AppendRemoveAndNumbering) {
  TBreakPointsList head;
  head.ThisIsTheFirstLine();
  EXPECT_EQ(head.GetLastLinePointer(), &head);
  TBreakPointsList* entries[3];
  for (auto& e : entries) {
    e = new TBreakPointsList;
    EXPECT_EQ(e->Address, 0xFFFFFFFFu);
    EXPECT_FALSE(e->Enabled);
    head.GetLastLinePointer()->GetNextLinePointer(e);
  }
  EXPECT_EQ(entries[2]->Index, 3u);
  EXPECT_EQ(head.GetLastLinePointer(), entries[2]);
  EXPECT_EQ(entries[1]->GetLastLinePointer(), entries[2]);
  // Removing the last entry makes its predecessor the last; numbering goes on from it.
  EXPECT_TRUE(head.RemoveEntry(entries[2]));
  EXPECT_EQ(head.GetLastLinePointer(), entries[1]);
  TBreakPointsList* again = new TBreakPointsList;
  head.GetLastLinePointer()->GetNextLinePointer(again);
  EXPECT_EQ(again->Index, 3u);
  EXPECT_TRUE(head.RemoveEntry(entries[0]));
  EXPECT_EQ(head.GoToNextLinePointer(), entries[1]);
  TBreakPointsList stranger;
  EXPECT_FALSE(head.RemoveEntry(&stranger));
  EXPECT_FALSE(stranger.SetName(std::string(64, 'x')));
  EXPECT_TRUE(stranger.SetName(std::string(63, 'x')));
  EXPECT_EQ(std::string(stranger.Name), std::string(63, 'x'));
  // The head deletes the remaining entries (checked by the sanitizer build).
}

TEST(BreakPointsList, LongListsAreDeletedWithoutRecursion) {
  TBreakPointsList head;
  head.ThisIsTheFirstLine();
  for (int i = 0; i < 200000; ++i) head.GetLastLinePointer()->GetNextLinePointer(new TBreakPointsList);
  EXPECT_EQ(head.GetLastLinePointer()->Index, 200000u);
  head.SelfDelete();
  EXPECT_EQ(head.GetLastLinePointer(), &head);
}

}  // namespace
