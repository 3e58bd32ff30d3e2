// The console's command table (see ConsoleWords.h) and its look-ups.
//
// The help texts are written exactly as users have always seen them,
// spelling included.
#include "debugger/ConsoleWords.h"

#include <cstring>
#include <vector>

#include "debugger/Interface.h"

namespace zqconsole {

namespace {

// Forms and help lines of each command, in the table's order. The quit and
// cell words have no help; the break help does not know the list word
// "breakpoints".

const Form QuitForms[] = {"Q", "q", "quit", "exit"};

// Find compares words with strcmp, which is case-sensitive, so each spelling a user may type, such
// as K, Kill and KILL, needs its own form.
const Form KillForms[] = {"k", "kill", "K", "Kill", "KILL"};
const char* const KillHelp[] = {
    "kill or k \n  kills the modeling thread and reloads all data",
};

const Form StopForms[] = {"st", "ST", "Stop", "STOP", "stop"};
const char* const StopHelp[] = {
    "stop or st \n  stops the executing",
};

const Form ModelForms[] = {"m", "model", "MODEL"};
const char* const ModelHelp[] = {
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
};

const Form HelpForms[] = {"h", "help", "H", "HELP", "Help"};
const char* const HelpHelp[] = {
    "help or h <Command> \n  gives additional information about <Command>",
    "Equal to:\n<Command> -h",
};

// The four cell rows share one handler and differ only in the variant column, 0 to 3. They have no
// help lines, so HelpedCommand skips them.
const Form Cell0Forms[] = {"c0", "cell0", "C0", "Cell0", "CELL0"};
const Form Cell1Forms[] = {"c1", "cell1", "C1", "Cell1", "CELL1"};
const Form Cell2Forms[] = {"c2", "cell2", "C2", "Cell2", "CELL2"};
const Form Cell3Forms[] = {"c3", "cell3", "C3", "Cell3", "CELL3"};

// di is display's short form; d alone belongs to delete, and the two strings never match each
// other.
const Form DisplayForms[] = {"di", "DI", "display", "Display", "DISPLAY"};
const char* const DisplayHelp[] = {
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
};

// s is set, not step; step's short forms are n and N.
const Form SetForms[] = {"s", "S", "Set", "SET", "set"};
const char* const SetHelp[] = {
    "set or s <destination> = <value>  puts specified value to specified destination",
    "Example:",
    "  set #5 = 0x5",
    "Result:",
    "  Set #5 to 0x5",
    "Example:",
    "  set Label = 0x5",
    "Result:",
    "  Set Label to 0x5",
};

// print needs at least one argument; a bare p fails its bounds, and NoArguments is the text paired
// with them.
const Form PrintForms[] = {"p", "print", "Print", "PRINT", "P"};
const char* const PrintHelp[] = {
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
};

// The dispatcher knows "UNTIL", the help knows "UNTILL" instead: "UNTIL -h"
// runs until with the argument "-h", and "help UNTILL" shows this help.
const Form UntilForms[] = {"until", "Until", {"UNTIL", FormUse::DispatchOnly}, {"UNTILL", FormUse::HelpOnly}};
const char* const UntilHelp[] = {
    "until <Addr in mashine words> \n  makes processor to run while current processing address in PM smaller then <Addr in mashine words>",
    "until <Label in data memory> \n  makes processor to run until current processing address smaller then specified by <Label in data memory>",
    "until <Number of line> \n  makes processor to run until current processing address smaller then specified by <Number of line>",
};

// where has only spellings of its full name, with no short form.
const Form WhereForms[] = {"WHERE", "Where", "where"};
const char* const WhereHelp[] = {
    "where <Label> or <Line in the file> or <ADDRESS>\n  prints the chain of jumps among the paragraph to the <Label of paragroph>",
    "\t Example:",
    "\t where EndLabel  prints the chain of jumps among the paragraph to the EndLable",
};

// r runs without breakpoints and is the only row with the effect Run. continue, step, until, where
// and jump are marked Stepped.
const Form RunForms[] = {"r", "R", "Run", "RUN", "run"};
const char* const RunHelp[] = {
    "run or r \n  runs the program without breakpoints",
};

// c is continue; the cell words start with c, but they are the distinct strings c0 to c3.
const Form ContinueForms[] = {"c", "C", "Continue", "continue", "CONTINUE"};
const char* const ContinueHelp[] = {
    "continue or c \n  makes processor to run until the next breakpoint",
};

// step has the largest set of forms, eight: the Step and Next spellings plus n and N.
const Form StepForms[] = {"Step", "STEP", "step", "n", "Next", "N", "next", "NEXT"};
const char* const StepHelp[] = {
    "step or next or n \n  makes processor to run to the next paragraph",
};

// enable and disable share CommandEnableDisable and differ only by the variant, 1 for enable and 0
// for disable.
const Form EnableForms[] = {"Enable", "enable", "ENABLE"};
const char* const EnableHelp[] = {
    "enable <b or di> <all or list idetifier> \n  enables all or given record in a list",
    "\tExample: enable break 3 \n  enables breakpoint with identifier = 3",
};

const Form DisableForms[] = {"Disable", "disable", "DISABLE"};
const char* const DisableHelp[] = {
    "disable <b or di> <all or list idetifier> \n  disables all or given record in a list",
    "\tExample: disable break 3 \n  disables breakpoint with identifier = 3",
};

// delete takes exactly two words after the command, as in d b all or d b 3.
const Form DeleteForms[] = {"d", "delete", "D", "Delete", "DELETE"};
const char* const DeleteHelp[] = {
    "delete or d <b or di> <all or list idetifier> \n  deletes all or given record in a list",
    "\tExample: delete break 3 \n  deletes breakpoint with identifier = 3",
};

const Form InfoForms[] = {"i", "I", "Info", "info", "INFO"};
const char* const InfoHelp[] = {
    "info or i <b or di> \n  lists all information about breakpoints or display list",
    "info or i <address> *<address> \n  lists all information about labels with specified address",
    "info or i <symbol or sym>  <Laber> \n  lists information about address of specified label",
};

// The help lists "File" twice; the second entry adds no word. No upper-case
// form is known.
const Form FileForms[] = {"f", "F", "File", "file", {"File", FormUse::HelpOnly}};
const char* const FileHelp[] = {
    "file or f <file name> \n  specifies <file name> file for list and break commands",
    "\tExample:   f crt0.asm",
};

// watch takes one or more arguments, and its six spellings include the mixed Wa.
const Form WatchForms[] = {"WA", "wa", "Wa", "Watch", "WATCH", "watch"};
const char* const WatchHelp[] = {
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
};

// jump takes exactly one argument and, like the run controls, is marked Stepped.
const Form JumpForms[] = {"j", "jump", "J", "JUMP", "Jump"};
const char* const JumpHelp[] = {
    "jump or j <Path> \n  sets specified path as an address of the next paragraph",
    "jump or j <Name of marker in program memory> \n  jumps to the <Name of marker in program memory>",
    "jump or j *<Addr in mashine words> \n  jumps to the <Addr in mashine words> in program memory",
    "jump or j <Number of line> \n  jumps to the first cmd before <Number of line> including itself in a file specified by file cmd",
};

// break takes one or more arguments, so a line such as b 206 300 Start passes three of them.
const Form BreakForms[] = {"b", "B", "Break", "break", "BREAK"};
const char* const BreakHelp[] = {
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
};

// list takes zero or one argument; two or more fall outside its bounds.
const Form ListForms[] = {"l", "L", "List", "list", "LIST"};
const char* const ListHelp[] = {
    "list <-> \n  list the next (or last) 10 markers in a specified file",
};

// stat has no one-letter form; b and e are parameters inside it, not separate commands.
const Form StatForms[] = {"stat", "STAT", "Stat"};
const char* const StatHelp[] = {
    "stat <Parameters>\n    configures statistical information collection",
    "<Parameters>:",
    "begin or b \n  Starts statistical information collection",
    "end or e \n  Stops statistical information collection",
    "<File path> \n  Dumps statistical information into file",
};

// Values for each row's help-end column; where is the only row using OpenEnd.
constexpr bool OpenEnd = true;
constexpr bool LineEnd = false;

// Texts paired with each row's argument bounds. Several rows share one, and until carries its own
// text inline.
const char ToManyArguments[] = "To many arguments\n";
const char NoParameters[] = "This command can`t have any parameters\n";
const char NeedsParameters[] = "You can`t call this command without any parameters\n";
const char Incorrect[] = "Command is incorrect\n";
const char InvalidNumber[] = "Invalid number of parameters\n";
const char NoArguments[] = "Can`t do this command without any arguments\n";
const char OnlyOneArgument[] = "This command can have only one argument\n";
const char NoArgumentNumber[] = "Incorrect argument number\n";

}  // namespace

// Returns the one static table, built on first call. Row order decides which row Find returns
// first for a word. The last column is the handler's variant: the cell number, 1 or 0 for enable
// and disable, or a TInterface run mode.
Items<Command> Commands() {
  using S = Stage;
  using E = TargetEffect;
  using I = TInterface;
  // Each row on two lines: name, forms, help lines, help end, arguments;
  // then stage, target effect, handler, variant.
  // clang-format off
  static const Command Rows[] = {
      {"quit",     QuitForms,     {},           LineEnd, {0, 0, ToManyArguments},
       S::TakenEndsIfRun, E::Quit,    &I::CommandQuit,          0},
      {"kill",     KillForms,     KillHelp,     LineEnd, {0, 0, ToManyArguments},
       S::TakenGoesOn,    E::Reset,   &I::CommandKill,          0},
      {"stop",     StopForms,     StopHelp,     LineEnd, {0, 0, ToManyArguments},
       S::TakenEnds,      E::None,    &I::CommandStop,          0},
      {"model",    ModelForms,    ModelHelp,    LineEnd, AnyArguments,
       S::Dispatched,     E::None,    &I::CommandModel,         0},
      {"help",     HelpForms,     HelpHelp,     LineEnd, AnyArguments,
       S::Dispatched,     E::None,    &I::CommandHelp,          0},
      {"cell0",    Cell0Forms,    {},           LineEnd, {0, 0, ToManyArguments},
       S::Dispatched,     E::None,    &I::CommandCell,          0},
      {"cell1",    Cell1Forms,    {},           LineEnd, {0, 0, ToManyArguments},
       S::Dispatched,     E::None,    &I::CommandCell,          1},
      {"cell2",    Cell2Forms,    {},           LineEnd, {0, 0, ToManyArguments},
       S::Dispatched,     E::None,    &I::CommandCell,          2},
      {"cell3",    Cell3Forms,    {},           LineEnd, {0, 0, ToManyArguments},
       S::Dispatched,     E::None,    &I::CommandCell,          3},
      {"display",  DisplayForms,  DisplayHelp,  LineEnd, {1, Unbounded, Incorrect},
       S::Dispatched,     E::None,    &I::CommandDisplay,       0},
      {"set",      SetForms,      SetHelp,      LineEnd, AnyArguments,
       S::Dispatched,     E::None,    &I::CommandSet,           0},
      {"print",    PrintForms,    PrintHelp,    LineEnd, {1, Unbounded, NoArguments},
       S::Dispatched,     E::None,    &I::CommandPrint,         0},
      {"until",    UntilForms,    UntilHelp,    LineEnd, {1, 1, "To mutch parameters\n"},
       S::Dispatched,     E::Stepped, &I::CommandRunControl,    I::RunUntil},
      {"where",    WhereForms,    WhereHelp,    OpenEnd, {1, 1, OnlyOneArgument},
       S::Dispatched,     E::Stepped, &I::CommandRunControl,    I::RunWhere},
      {"run",      RunForms,      RunHelp,      LineEnd, {0, 0, NoParameters},
       S::Dispatched,     E::Run,     &I::CommandRunControl,    I::RunFree},
      {"continue", ContinueForms, ContinueHelp, LineEnd, {0, 0, NoParameters},
       S::Dispatched,     E::Stepped, &I::CommandRunControl,    I::RunContinue},
      {"step",     StepForms,     StepHelp,     LineEnd, {0, 0, NoParameters},
       S::Dispatched,     E::Stepped, &I::CommandRunControl,    I::RunStep},
      {"enable",   EnableForms,   EnableHelp,   LineEnd, {2, 2, InvalidNumber},
       S::Dispatched,     E::None,    &I::CommandEnableDisable, 1},
      {"disable",  DisableForms,  DisableHelp,  LineEnd, {2, 2, InvalidNumber},
       S::Dispatched,     E::None,    &I::CommandEnableDisable, 0},
      {"delete",   DeleteForms,   DeleteHelp,   LineEnd, {2, 2, InvalidNumber},
       S::Dispatched,     E::None,    &I::CommandDelete,        0},
      {"info",     InfoForms,     InfoHelp,     LineEnd, AnyArguments,
       S::Dispatched,     E::None,    &I::CommandInfo,          0},
      {"file",     FileForms,     FileHelp,     LineEnd, AnyArguments,
       S::Dispatched,     E::None,    &I::CommandFile,          0},
      {"watch",    WatchForms,    WatchHelp,    LineEnd, {1, Unbounded, NeedsParameters},
       S::Dispatched,     E::None,    &I::CommandWatch,         0},
      {"jump",     JumpForms,     JumpHelp,     LineEnd, {1, 1, Incorrect},
       S::Dispatched,     E::Stepped, &I::CommandJump,          0},
      {"break",    BreakForms,    BreakHelp,    LineEnd, {1, Unbounded, NeedsParameters},
       S::Dispatched,     E::None,    &I::CommandBreak,         0},
      {"list",     ListForms,     ListHelp,     LineEnd, {0, 1, Incorrect},
       S::Dispatched,     E::None,    &I::CommandList,          0},
      {"stat",     StatForms,     StatHelp,     LineEnd, {1, Unbounded, NoArgumentNumber},
       S::Dispatched,     E::None,    &I::CommandStat,          0},
  };
  // clang-format on
  return Rows;
}

namespace {

// Scans rows in table order and returns the first with a form equal to word. It skips rows without
// help lines when needsHelp is set and skips forms whose use is excluded, returning nullptr if
// nothing matches. For example, a help look-up of q skips quit, which has no help, and finds
// nothing.
const Command* Find(const char* word, FormUse excluded, bool needsHelp) {
  for (const Command& command : Commands()) {
    if (needsHelp && command.help.count == 0) continue;
    for (const Form& form : command.forms)
      if (form.use != excluded && std::strcmp(word, form.word) == 0) return &command;
  }
  return nullptr;
}

}  // namespace

// Dispatch passes over HelpOnly forms and does not need help lines, so quit and the cell words
// dispatch while UNTILL does not.
const Command* DispatchedCommand(const char* word) { return Find(word, FormUse::HelpOnly, false); }

// The help look-up passes over DispatchOnly forms and every row without help lines.
const Command* HelpedCommand(const std::string& word) {
  // A word with a zero character in it is no form.
  if (word.find('\0') != std::string::npos) return nullptr;
  // The check above matters because c_str ends at the first zero: "p\0x" would otherwise match
  // print.
  return Find(word.c_str(), FormUse::DispatchOnly, true);
}

// The three words it names, st, k and q, are forms of stop, kill and quit, the only rows whose
// stage is one of the Taken values.
const char* const BusyNote =
    "Unknown command\nNote that you can stop modeling thread (st), kill modeling thread (k) or quit (q) while "
    "processor is busy\n";

// Splits on spaces, tabs and newlines, and runs of them yield no empty words. " b\t12\n" gives
// {"b", "12"}, and an all-blank line gives no words.
std::vector<std::string> WordsOfLine(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t\n", at)) != std::string::npos) {
    const size_t end = line.find_first_of(" \t\n", at);
    // When no separator follows, end is npos and the word runs to the end of the line. at then
    // becomes npos, and the next search ends the loop.
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}

// Tells what a console line would do to the target without calling any handler, using the dispatch
// look-up and the row's argument bounds. "n" gives Stepped, "until 40" gives Stepped, and "b 12"
// gives None.
TargetEffect EffectOfLine(const std::string& line) {
  const std::vector<std::string> words = WordsOfLine(line);
  // An empty or all-blank line has no effect.
  if (words.empty()) return TargetEffect::None;
  const Command* command = DispatchedCommand(words[0].c_str());
  // A wrong argument count gives None: "until" alone has zero arguments, outside until's bounds of
  // one. "UNTILL 5" is not found at all, since that form is help-only.
  if (command == nullptr || !command->arguments.Fits(static_cast<int>(words.size() - 1)))
    return TargetEffect::None;
  // An argument exactly equal to -h in any position makes the line a help request, so "b 12 -h"
  // also gives None.
  for (size_t i = 1; i < words.size(); ++i)
    if (words[i] == "-h") return TargetEffect::None;  // a help text only
  // Otherwise the answer is the row's effect column, whatever the arguments are.
  return command->effect;
}

}  // namespace zqconsole
