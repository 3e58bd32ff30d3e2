// Help texts of the debugger console: the command summary, and the help of
// one command as the command table holds it.
#include <iostream>
#include <string>

#include "debugger/Interface.h"

namespace {

// The summary is a text of its own: it groups the commands under headings,
// in an order and with wordings of its own.
const char* const SummaryLines[] = {
    "Command list: \n(Note: you can use <-h> option after each command to get additional information)\n",
    "help or h <Command>\n gives additional information about <Command>",
    "quit or q\n  quit from the program\n",
    "Executing commands:",
    "continue or c\n  makes processor to run until the next breakpoint",
    "step or next or n\n  makes processor to run to the next paragraph",
    "until <Parameter> \n  makes processor to run while current processing address in PM smaller then <Parameter>",
    "jump or j <Path>\n  sets specified path as an address of the next paragraph",
    "run or r\n  runs the program without breakpoints",
    "stop or st\n  stopes the modeling thread",
    "kill or k\n  kills the modeling thread and reloads all data",
    "where <Parameter>\n  prints the chain of jumps among the paragraph to the <Parameter>\n",
    "Working with data:",
    "print or p <Destinations>\n  prints data specified in <Parameters>",
    "display or di <Destinations>\n  prints its parameters every time when processor stops",
    "set or s <Destination> = <Value>\n  puts specified value to specified destination\n",
    "Setting breakpoints:",
    "break or b <Parameters>\n   sets breakpoints to the specified by <Parameters> places in program memory",
    "watch or wa <Parameters>\n  sets breakpoints to the specified by <Parameters> places in data memory\n",
    "Listing labels:",
    "file or f <File name>\n  specifies <File name> file for list and break commands",
    "list <->\n  list the next (or last) 10 markers in a specified file\n",
    "Other commands:",
    "info or i <b or di or symbol <symbol> or address *<address>>\n  lists all information about specified option",
    "enable <b or di> <all or list idetifier>\n  enables all or given record in a list",
    "disable <b or di> <all or list idetifier>\n  disables all or given record in a list",
    "delete or d <b or di> <all or list idetifier>\n  deletes all or given record in a listq",
    "model or m <Parameters>\n  configures parameters of the processor modeling\n",
    "stat <Parameters>\n  configures statistical information collection\n",
};

}  // namespace

// Joins the summary lines into one string, adding a newline after each, and writes it with a
// single flush. Entries that already end in "\n" therefore leave a blank line behind them, and
// that blank line separates the groups of commands.
void TInterface::Help() {
  std::string text;
  for (const char* line : SummaryLines) {
    text += line;
    text += '\n';
  }
  std::cout << text << std::flush;
}

// Looks the word up through zqconsole::HelpedCommand and prints that command's help lines. A false
// result means no command matched and nothing was printed, so the caller can report the unknown
// word itself.
bool TInterface::GetHelpForOption(std::string word) {
  const zqconsole::Command* command = zqconsole::HelpedCommand(word);
  // An unknown word leaves the console untouched.
  if (command == nullptr) return false;
  std::string text;
  for (const char* const& line : command->help) {
    text += line;
    // Every help line is followed by a newline, except that the last one gets none when
    // helpOpenEnd is set. Example: help lines A and B print "A\nB" with helpOpenEnd and "A\nB\n"
    // without it.
    if (!command->helpOpenEnd || &line != command->help.end() - 1) text += '\n';
  }
  // The whole help text goes out in one write, with a single flush at the end.
  std::cout << text << std::flush;
  return true;
}
