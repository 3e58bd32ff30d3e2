// The console's command table: the words each command answers to on the
// dispatcher's side and on the help's side (which differ in a few forms),
// that no word belongs to two commands, and what a line does to the target
// as the plug-in shell reads it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "debugger/ConsoleWords.h"

namespace {

using zqconsole::DispatchedCommand;
using zqconsole::EffectOfLine;
using zqconsole::HelpedCommand;
using zqconsole::TargetEffect;

// The words one command is expected to answer to on each side; an empty help list means the help
// side knows none of its words, as for quit and the four cells.
struct Vocabulary {
  const char* command;
  std::vector<const char*> dispatched;  // words that run it
  // Until differs between the two lists: the help side is expected to know "UNTILL" where the
  // dispatcher knows "UNTIL".
  std::vector<const char*> helped;      // words that ask for its help
};

const std::vector<Vocabulary>& Vocabularies() {
  // Built once on first call and returned by reference, so each test reads the same vector.
  static const std::vector<Vocabulary> all = {
      {"quit", {"Q", "q", "quit", "exit"}, {}},
      {"kill", {"k", "kill", "K", "Kill", "KILL"}, {"k", "kill", "K", "Kill", "KILL"}},
      {"stop", {"st", "ST", "Stop", "STOP", "stop"}, {"st", "ST", "Stop", "STOP", "stop"}},
      {"model", {"m", "model", "MODEL"}, {"m", "model", "MODEL"}},
      {"help", {"h", "help", "H", "HELP", "Help"}, {"h", "help", "H", "HELP", "Help"}},
      {"cell0", {"c0", "cell0", "C0", "Cell0", "CELL0"}, {}},
      {"cell1", {"c1", "cell1", "C1", "Cell1", "CELL1"}, {}},
      {"cell2", {"c2", "cell2", "C2", "Cell2", "CELL2"}, {}},
      {"cell3", {"c3", "cell3", "C3", "Cell3", "CELL3"}, {}},
      {"display",
       {"di", "DI", "display", "Display", "DISPLAY"},
       {"di", "DI", "display", "Display", "DISPLAY"}},
      {"set", {"s", "S", "Set", "SET", "set"}, {"s", "S", "Set", "SET", "set"}},
      {"print", {"p", "print", "Print", "PRINT", "P"}, {"p", "print", "Print", "PRINT", "P"}},
      {"until", {"until", "Until", "UNTIL"}, {"until", "Until", "UNTILL"}},
      {"where", {"WHERE", "Where", "where"}, {"WHERE", "Where", "where"}},
      {"run", {"r", "R", "Run", "RUN", "run"}, {"r", "R", "Run", "RUN", "run"}},
      {"continue",
       {"c", "C", "Continue", "continue", "CONTINUE"},
       {"c", "C", "Continue", "continue", "CONTINUE"}},
      {"step",
       {"Step", "STEP", "step", "n", "Next", "N", "next", "NEXT"},
       {"Step", "STEP", "step", "n", "Next", "N", "next", "NEXT"}},
      {"enable", {"Enable", "enable", "ENABLE"}, {"Enable", "enable", "ENABLE"}},
      {"disable", {"Disable", "disable", "DISABLE"}, {"Disable", "disable", "DISABLE"}},
      {"delete", {"d", "delete", "D", "Delete", "DELETE"}, {"d", "delete", "D", "Delete", "DELETE"}},
      {"info", {"i", "I", "Info", "info", "INFO"}, {"i", "I", "Info", "info", "INFO"}},
      {"file", {"f", "F", "File", "file"}, {"f", "F", "File", "file"}},
      {"watch", {"WA", "wa", "Wa", "Watch", "WATCH", "watch"}, {"WA", "wa", "Wa", "Watch", "WATCH", "watch"}},
      {"jump", {"j", "jump", "J", "JUMP", "Jump"}, {"j", "jump", "J", "JUMP", "Jump"}},
      {"break", {"b", "B", "Break", "break", "BREAK"}, {"b", "B", "Break", "break", "BREAK"}},
      {"list", {"l", "L", "List", "list", "LIST"}, {"l", "L", "List", "list", "LIST"}},
      {"stat", {"stat", "STAT", "Stat"}, {"stat", "STAT", "Stat"}},
  };
  return all;
}

// Every word of the table, on either side, as the table itself lists it.
std::set<std::string> TableWords(bool helped) {
  // A set, so a word listed by two forms of a command counts once and compares equal to the test's
  // own set.
  std::set<std::string> words;
  for (const zqconsole::Command& command : zqconsole::Commands()) {
    // On the help side a command whose help has no entries contributes no words at all, whatever
    // its forms say.
    if (helped && command.help.count == 0) continue;
    // Each side drops the forms reserved for the other side; forms of any other use count on both
    // sides.
    const zqconsole::FormUse excluded =
        helped ? zqconsole::FormUse::DispatchOnly : zqconsole::FormUse::HelpOnly;
    for (const zqconsole::Form& form : command.forms)
      if (form.use != excluded) words.insert(form.word);
  }
  return words;
}

// Lookups prove each listed word reaches its command; the set comparisons then prove the table
// holds no word the test does not list.
TEST(ConsoleWords, EachSideKnowsExactlyItsWords) {
  std::set<std::string> dispatched, helped;
  for (const Vocabulary& v : Vocabularies()) {
    for (const char* word : v.dispatched) {
      const zqconsole::Command* command = DispatchedCommand(word);
      // ASSERT rather than EXPECT, so a missing word ends the test before the null pointer is
      // dereferenced.
      ASSERT_NE(command, nullptr) << word;
      EXPECT_STREQ(command->name, v.command) << word;
      dispatched.insert(word);
    }
    for (const char* word : v.helped) {
      const zqconsole::Command* command = HelpedCommand(word);
      ASSERT_NE(command, nullptr) << word;
      EXPECT_STREQ(command->name, v.command) << word;
      helped.insert(word);
    }
  }
  // Nothing beyond the listed words, on either side.
  EXPECT_EQ(TableWords(false), dispatched);
  EXPECT_EQ(TableWords(true), helped);
  // Near misses: the help side's misspelling, a case not listed, a prefix, a cell past the fourth,
  // the empty word and a help flag.
  for (const char* word : {"UNTILL", "FILE", "breakpoints", "cell", "c4", "", "-h"})
    EXPECT_EQ(DispatchedCommand(word), nullptr) << word;
  // "q" and "c0" run commands on the dispatcher's side, but the help side must not know them.
  for (const char* word : {"UNTIL", "FILE", "q", "c0", "CELL3", "breakpoints", ""})
    EXPECT_EQ(HelpedCommand(word), nullptr) << word;
  // Three characters with a NUL in the middle: a lookup that stopped at the NUL would find
  // continue's "c", so this checks the whole length is compared.
  EXPECT_EQ(HelpedCommand(std::string("c\0x", 3)), nullptr);
}

TEST(ConsoleWords, NoWordBelongsToTwoCommands) {
  std::map<std::string, std::string> owner;
  for (const zqconsole::Command& command : zqconsole::Commands())
    for (const zqconsole::Form& form : command.forms) {
      // emplace keeps the first owner; for a repeated word, placed.first points at that earlier
      // entry, so a second command fails the check while the same command listing a word twice
      // passes.
      const auto placed = owner.emplace(form.word, command.name);
      EXPECT_EQ(placed.first->second, command.name) << form.word;
    }
}

struct EffectCase {
  const char* line;
  TargetEffect effect;
};

// Expected effects: surrounding blanks are ignored, a surplus argument or "-h" cancels the effect,
// until needs exactly one argument, and stop, cells, break and set leave the target as it is.
TEST(ConsoleWords, EffectOfALine) {
  const EffectCase cases[] = {
      {"q", TargetEffect::Quit},
      {" exit \t", TargetEffect::Quit},
      {"q x", TargetEffect::None},
      {"KILL", TargetEffect::Reset},
      {"k -h", TargetEffect::None},
      {"st", TargetEffect::None},
      {"r", TargetEffect::Run},
      {"run x", TargetEffect::None},
      {"c", TargetEffect::Stepped},
      {"NEXT", TargetEffect::Stepped},
      {"n -h", TargetEffect::None},
      {"until 5", TargetEffect::Stepped},
      {"UNTIL main", TargetEffect::Stepped},
      {"UNTILL 5", TargetEffect::None},
      {"until", TargetEffect::None},
      {"until 5 6", TargetEffect::None},
      {"UNTIL -h", TargetEffect::None},
      {"where\t*0x4", TargetEffect::Stepped},
      {"j *0x8", TargetEffect::Stepped},
      {"jump", TargetEffect::None},
      {"c0", TargetEffect::None},
      {"b main", TargetEffect::None},
      {"s x = 1", TargetEffect::None},
      {"", TargetEffect::None},
      {" \n", TargetEffect::None},
      {"x", TargetEffect::None},
  };
  // Quoting the line in the message shows which case failed, including cases that are only blanks.
  for (const EffectCase& c : cases) EXPECT_EQ(EffectOfLine(c.line), c.effect) << "line: \"" << c.line << "\"";
}

}  // namespace
