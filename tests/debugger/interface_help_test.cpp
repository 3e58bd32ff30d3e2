// Help texts of the debugger console: the summary and the help of single
// commands, written exactly, and words that have no help.
#include <gtest/gtest.h>

#include "support/InterfaceFixture.h"

namespace {

// Checks the debugger console's help texts against fixed strings. A HelpTest fixture builds an
// interpreter on a file name and captures standard output, and each test calls Help or
// GetHelpForOption and then takes what was written. The summary is checked by its start, one line
// in the middle, its end and its count of line feeds. Single-command helps come from the
// HelpForOption parameter list and are compared whole, long helps are checked by their start and
// end, and words without help must return false and write nothing.
class HelpTest : public ::testing::Test {
 protected:
  char path[8] = "a.elf";
  // Members are initialised in declaration order, so path is already filled when the interface is
  // built from it; moving this line above path would hand the constructor an unfilled buffer.
  TInterface interface { path };
  CoutCapture out;
};

TEST_F(HelpTest, SummaryIsWrittenWhole) {
  interface.Help();
  const std::string text = out.Take();
  // rfind with start position 0 can only match at position 0, so the result is 0 exactly when the
  // summary begins with this prefix.
  EXPECT_EQ(text.rfind("Command list: \n(Note: you can use <-h> option after each command to get "
                       "additional information)\n\nhelp or h <Command>\n gives additional "
                       "information about <Command>\nquit or q\n  quit from the program\n\n"
                       "Executing commands:\n",
                       0),
            0u);
  EXPECT_NE(text.find("\ndelete or d <b or di> <all or list idetifier>\n  deletes all or given "
                      "record in a listq\n"),
            std::string::npos);
  const std::string end =
      "model or m <Parameters>\n  configures parameters of the processor "
      "modeling\n\nstat <Parameters>\n  configures statistical information "
      "collection\n\n";
  // This guards the substr below: if the text were shorter than the expected end, size() minus
  // end.size() would wrap around and substr would throw instead of failing the check.
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // 29 items, 32 line feeds inside them.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 29u + 32u);
}

struct HelpCase {
  const char* word;
  const char* text;
};

class HelpForOption : public HelpTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpForOption, WritesTheCommandsHelpExactly) {
  // The returned text is compared whole, so any change of wording, spacing or spelling in a help
  // text, including its misspellings, must be copied into these cases.
  EXPECT_TRUE(interface.GetHelpForOption(GetParam().word));
  EXPECT_EQ(out.Take(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HelpForOption,
    ::testing::Values(
        HelpCase{"c", "continue or c \n  makes processor to run until the next breakpoint\n"},
        HelpCase{"NEXT", "step or next or n \n  makes processor to run to the next paragraph\n"},
        HelpCase{"where",
                 "where <Label> or <Line in the file> or <ADDRESS>\n  prints the chain of jumps "
                 "among the paragraph to the <Label of paragroph>\n\t Example:\n\t where EndLabel "
                 " prints the chain of jumps among the paragraph to the EndLable"},
        HelpCase{"UNTILL",
                 "until <Addr in mashine words> \n  makes processor to run while current "
                 "processing address in PM smaller then <Addr in mashine words>\n"
                 "until <Label in data memory> \n  makes processor to run until current "
                 "processing address smaller then specified by <Label in data memory>\n"
                 "until <Number of line> \n  makes processor to run until current processing "
                 "address smaller then specified by <Number of line>\n"},
        HelpCase{"File",
                 "file or f <file name> \n  specifies <file name> file for list and break "
                 "commands\n\tExample:   f crt0.asm\n"},
        HelpCase{"Help",
                 "help or h <Command> \n  gives additional information about "
                 "<Command>\nEqual to:\n<Command> -h\n"},
        HelpCase{"s",
                 "set or s <destination> = <value>  puts specified value to specified "
                 "destination\nExample:\n  set #5 = 0x5\nResult:\n  Set #5 to 0x5\n"
                 "Example:\n  set Label = 0x5\nResult:\n  Set Label to 0x5\n"},
        HelpCase{"stat",
                 "stat <Parameters>\n    configures statistical information collection\n"
                 "<Parameters>:\nbegin or b \n  Starts statistical information "
                 "collection\nend or e \n  Stops statistical information collection\n"
                 "<File path> \n  Dumps statistical information into file\n"}));

TEST_F(HelpTest, LongHelpsStartAndEndAsWritten) {
  ASSERT_TRUE(interface.GetHelpForOption("MODEL"));
  std::string text = out.Take();
  EXPECT_EQ(text.rfind("model or m <Parameters> - configures parameters of the processor "
                       "modeling\n<Parameters>:\n   asm or a or inst-asm \n",
                       0),
            0u);
  EXPECT_NE(text.find("   byte or b or dump-byte  \n  print data values as .byte\n"), std::string::npos);
  const std::string last = "\t    m dump  DataMemory.txt dumps all current DM into DataMemory.txt\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  ASSERT_TRUE(interface.GetHelpForOption("WATCH"));
  text = out.Take();
  EXPECT_NE(text.find("Example:\n  wa 0x0:0x3\nResult:\n  Set watch at *0x0\n"), std::string::npos);
  // 20 is the length of the expected tail: two spaces, the 17 characters of "Set watch at *0x3"
  // and the line feed. The find above has already shown that the text is longer than that.
  EXPECT_EQ(text.substr(text.size() - 20), "  Set watch at *0x3\n");
}

TEST_F(HelpTest, WordsWithoutHelpWriteNothing) {
  // The list mixes spellings: "UNTIL" and "FILE" fail here while "UNTILL" and "File" above have
  // help. It also holds an empty word and one with a trailing space. Each must both return false
  // and leave the capture empty.
  for (const char* word : {"quit", "q", "UNTIL", "breakpoints", "FILE", "cell", "", "print "}) {
    EXPECT_FALSE(interface.GetHelpForOption(word)) << word;
    EXPECT_EQ(out.Take(), "") << word;
  }
}

}  // namespace
