// Help texts of the debugger console: the command summary and the help of
// one command.
#include <iostream>
#include <string>

#include "debugger/Interface.h"

namespace {

const char *const SummaryLines[] = {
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

// One command's help: the words that ask for it (null-terminated list), its
// lines, and whether the last line ends without a line end.
struct CommandHelp {
  const char *const *forms;
  const char *const *lines; // null-terminated
  bool openLastLine;
};

const char *const ModelForms[] = {"m", "model", "MODEL", nullptr};
const char *const ModelLines[] = {
    "model or m <Parameters> - configures parameters of the processor modeling",
    "<Parameters>:",
    "   asm or a or inst-asm \n  enables the textual representation of the instructions",
    "   asm- or a- or inst-asm- \n  disables the textual representation of the instructions",
    "   machine or m or inst-raw \n  enables binary representation of instructions",
    "   machine or m- or inst-raw- \n  disables binary representation of instructions",
    "   render or r or inst-render \n  enables rendered view of instructions",
    "   render- or r- or inst-render- \n  disables rendered view of instructions",
    "   switchboard or sw or inst-strange \n  enables printing values of switchboard and arguments",
    "   switchboard- or sw- or inst-strange- \n  disables printing values of switchboard and arguments",
    "   addr or dump-addr \n  enables printing the address line dump",
    "   addr- or dump-addr- \n  disables printing the address line dump",
    "   raw or dump-raw \n  enables printing the raw view of data",
    "   symbol or dump-symbol \n  enables printing the symbolic view of data",
    "   DisableCmdOutput or dco \n  disables the representation of the instructions",
    "   DisableDataOutput or ddo \n  disables the data output",
    "   byte or b or dump-byte  \n  print data values as .byte",
    "   short or sh or dump-short \n  print data values as .short",
    "   long or l or dump-long \n  print data values as .long",
    "   float or f or dump-float \n  print data values as .float",
    "   quad or q or dump-quad \n  print data values as .quad",
    "   length or ln or dump-length \n  set the length of the data line",
    "   dump-from or from 0xhex_digits \n  set the start address",
    "   dump-to or to 0xhex_digits \n  set the end address",
    "   dump-file or dump <filename> \n  dumps all current DM into file",
    "   without-hardware-errors or whe \n  switch om the mode of correcting the hardware mistakes",
    "\tExamples:",
    "\t    m a sw  enables dumping of disassembled code and values in switchboard",
    "\t    m dump  DataMemory.txt dumps all current DM into DataMemory.txt",
    nullptr};

const char *const DisplayForms[] = {"di", "DI", "display", "Display", "DISPLAY", nullptr};
const char *const DisplayLines[] = {
    "display <EXPRESSION>",
    "  - prints the expression every time when the processor stops",
    "display <SOURCE>:<SOURCE>",
    "  - prints the block of memory from the first SOURCE to the second one every time when the processor stops",
    "display <SOURCE>@<COUNT>",
    "  - prints the expression every time when the processor stops",
    "Examples:",
    "display *(float*)0x3",
    "di #34:#36",
    "di (unsigned char)Start@8",
    "di *(&Start+10)",
    "di &Start-1:&Stop+1",
    nullptr};

const char *const PrintForms[] = {"p", "print", "Print", "PRINT", "P", nullptr};
const char *const PrintLines[] = {
    "print <EXPRESSION>",
    "  - prints the expression",
    "print <SOURCE>:<SOURCE>",
    "  - prints the block of memory from the first SOURCE to the second one",
    "print <SOURCE>@<COUNT>",
    "  - prints the expression",
    "Examples:",
    "print *(float*)0x3",
    "p #34:#36",
    "p (unsigned char)Start@8",
    "p *(&Start+10)",
    "p &Start-1:&Stop+1",
    nullptr};

const char *const WhereForms[] = {"WHERE", "Where", "where", nullptr};
const char *const WhereLines[] = {
    "where <Label> or <Line in the file> or <ADDRESS>\n  prints the chain of jumps among the paragraph to the <Label of paragroph>",
    "\t Example:",
    "\t where EndLabel  prints the chain of jumps among the paragraph to the EndLable",
    nullptr};

const char *const ContinueForms[] = {"c", "C", "Continue", "continue", "CONTINUE", nullptr};
const char *const ContinueLines[] = {
    "continue or c \n  makes processor to run until the next breakpoint", nullptr};

const char *const StatForms[] = {"stat", "Stat", "STAT", nullptr};
const char *const StatLines[] = {
    "stat <Parameters>\n    configures statistical information collection",
    "<Parameters>:",
    "begin or b \n  Starts statistical information collection",
    "end or e \n  Stops statistical information collection",
    "<File path> \n  Dumps statistical information into file",
    nullptr};

const char *const StepForms[] = {"Step", "STEP", "step", "n", "Next", "N", "next", "NEXT", nullptr};
const char *const StepLines[] = {"step or next or n \n  makes processor to run to the next paragraph",
                                 nullptr};

const char *const EnableForms[] = {"Enable", "enable", "ENABLE", nullptr};
const char *const EnableLines[] = {
    "enable <b or di> <all or list idetifier> \n  enables all or given record in a list",
    "\tExample: enable break 3 \n  enables breakpoint with identifier = 3", nullptr};

const char *const DisableForms[] = {"Disable", "disable", "DISABLE", nullptr};
const char *const DisableLines[] = {
    "disable <b or di> <all or list idetifier> \n  disables all or given record in a list",
    "\tExample: disable break 3 \n  disables breakpoint with identifier = 3", nullptr};

const char *const DeleteForms[] = {"d", "delete", "D", "Delete", "DELETE", nullptr};
const char *const DeleteLines[] = {
    "delete or d <b or di> <all or list idetifier> \n  deletes all or given record in a list",
    "\tExample: delete break 3 \n  deletes breakpoint with identifier = 3", nullptr};

const char *const InfoForms[] = {"i", "I", "Info", "info", "INFO", nullptr};
const char *const InfoLines[] = {
    "info or i <b or di> \n  lists all information about breakpoints or display list",
    "info or i <address> *<address> \n  lists all information about labels with specified address",
    "info or i <symbol or sym>  <Laber> \n  lists information about address of specified label",
    nullptr};

const char *const FileForms[] = {"f", "F", "File", "file", "File", nullptr};
const char *const FileLines[] = {
    "file or f <file name> \n  specifies <file name> file for list and break commands",
    "\tExample:   f crt0.asm", nullptr};

const char *const WatchForms[] = {"WA", "wa", "Wa", "Watch", "WATCH", "watch", nullptr};
const char *const WatchLines[] = {
    "watch or wa [OPTIONS] <SOURCE> sets breakpoint to the specified by option place in data memory",
    "Also supported:",
    "wa <Any parameter>:<Any parameter> \n  sets breakpoint to everything from the first parameter to second parameter",
    "wa <Any parameter>@<Number> \n  sets breakpoint to the Number of machine words beginning from specified parameter",
    "Example:",
    "  wa 0x0:0x3",
    "Result:",
    "  Set watch at *0x0",
    "  Set watch at *0x1",
    "  Set watch at *0x2",
    "  Set watch at *0x3",
    nullptr};

const char *const JumpForms[] = {"j", "jump", "J", "JUMP", "Jump", nullptr};
const char *const JumpLines[] = {
    "jump or j <Path> \n  sets specified path as an address of the next paragraph",
    "jump or j <Name of marker in program memory> \n  jumps to the <Name of marker in program memory>",
    "jump or j *<Addr in mashine words> \n  jumps to the <Addr in mashine words> in program memory",
    "jump or j <Number of line> \n  jumps to the first cmd before <Number of line> including itself in a file specified by file cmd",
    nullptr};

const char *const BreakForms[] = {"b", "B", "Break", "break", "BREAK", nullptr};
const char *const BreakLines[] = {
    "break or b <parameter>...<parameter>  sets breakpoint to the specified by option placed in program memory",
    "Types of parameters:",
    "break or b <Label in program memory> \n  sets breakpoint to the <Label in program memory>",
    "break or b 0x<Addr in mashine words> \n  sets breakpoint to the <Addr in mashine words> in program memory",
    "break or b <Number of line> \n  sets breakpoint to the first cmd before <Number of line> including itself in a file specified by file command",
    "\tExamples:",
    "\t    b Start  sets breakpoint to Start",
    "\t    b Start Stop  sets breakpoint to Start and Stop",
    "\t    b 0x0  sets breakpoint to the first paragraph of the program",
    "\t    f crt0.asm",
    "\t    b 206  sets breakpoint to the 206 line of crt0.asm",
    "\t    b 206 300 Start  sets breakpoint to 206,300 lines of crt0.asm and to the Start label",
    nullptr};

const char *const SetForms[] = {"s", "S", "Set", "SET", "set", nullptr};
const char *const SetLines[] = {
    "set or s <destination> = <value>  puts specified value to specified destination",
    "Example:",
    "  set #5 = 0x5",
    "Result:",
    "  Set #5 to 0x5",
    "Example:",
    "  set Label = 0x5",
    "Result:",
    "  Set Label to 0x5",
    nullptr};

const char *const ListForms[] = {"l", "L", "List", "list", "LIST", nullptr};
const char *const ListLines[] = {"list <-> \n  list the next (or last) 10 markers in a specified file",
                                 nullptr};

const char *const RunForms[] = {"r", "R", "Run", "RUN", "run", nullptr};
const char *const RunLines[] = {"run or r \n  runs the program without breakpoints", nullptr};

const char *const UntilForms[] = {"until", "Until", "UNTILL", nullptr};
const char *const UntilLines[] = {
    "until <Addr in mashine words> \n  makes processor to run while current processing address in PM smaller then <Addr in mashine words>",
    "until <Label in data memory> \n  makes processor to run until current processing address smaller then specified by <Label in data memory>",
    "until <Number of line> \n  makes processor to run until current processing address smaller then specified by <Number of line>",
    nullptr};

const char *const KillForms[] = {"k", "kill", "K", "Kill", "KILL", nullptr};
const char *const KillLines[] = {"kill or k \n  kills the modeling thread and reloads all data", nullptr};

const char *const StopForms[] = {"st", "ST", "Stop", "STOP", "stop", nullptr};
const char *const StopLines[] = {"stop or st \n  stops the executing", nullptr};

const char *const HelpForms[] = {"h", "help", "H", "HELP", "Help", nullptr};
const char *const HelpLines[] = {"help or h <Command> \n  gives additional information about <Command>",
                                 "Equal to:\n<Command> -h", nullptr};

const CommandHelp CommandHelps[] = {
    {ModelForms, ModelLines, false},     {DisplayForms, DisplayLines, false},
    {PrintForms, PrintLines, false},     {WhereForms, WhereLines, true},
    {ContinueForms, ContinueLines, false}, {StatForms, StatLines, false},
    {StepForms, StepLines, false},       {EnableForms, EnableLines, false},
    {DisableForms, DisableLines, false}, {DeleteForms, DeleteLines, false},
    {InfoForms, InfoLines, false},       {FileForms, FileLines, false},
    {WatchForms, WatchLines, false},     {JumpForms, JumpLines, false},
    {BreakForms, BreakLines, false},     {SetForms, SetLines, false},
    {ListForms, ListLines, false},       {RunForms, RunLines, false},
    {UntilForms, UntilLines, false},     {KillForms, KillLines, false},
    {StopForms, StopLines, false},       {HelpForms, HelpLines, false},
};

} // namespace

void TInterface::Help() {
  std::string text;
  for (const char *line : SummaryLines) {
    text += line;
    text += '\n';
  }
  std::cout << text << std::flush;
}

bool TInterface::GetHelpForOption(std::string word) {
  for (const CommandHelp &help : CommandHelps) {
    for (const char *const *form = help.forms; *form != nullptr; ++form) {
      if (word != *form)
        continue;
      std::string text;
      for (const char *const *line = help.lines; *line != nullptr; ++line) {
        text += *line;
        if (!help.openLastLine || line[1] != nullptr)
          text += '\n';
      }
      std::cout << text << std::flush;
      return true;
    }
  }
  return false;
}
