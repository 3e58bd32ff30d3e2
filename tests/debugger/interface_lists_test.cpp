// Breakpoint, watch and display lists of the debugger interpreter: entries
// made from user text with their messages, numbering, loading into and out of
// a target double, displays printed after a stop, and the list class itself.
#include <gtest/gtest.h>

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

TEST_F(ListsTest, ClearingEmptiesTheListAndRestartsNumbering) {
  Break("main");
  interface.Watch("counter", true, nullptr);
  interface.ClearBreaks();
  EXPECT_EQ(target.log, (std::vector<std::string>{"PM 100 0", "DM 5 0"}));
  EXPECT_EQ(Entries(interface.Breakpoints), "");
  Break("loop");
  EXPECT_EQ(Entries(interface.Breakpoints), "1:loop:108:0:on ");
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
