// The console's command table: one row per command with the words that run
// it, the words that ask for its help, its help text, the number of
// arguments it takes, what it does to the target and the interpreter's
// handler that runs it. The interpreter dispatches a line and writes a
// command's help from it; the plug-in shell reads from it what a console
// line does to the target, to redraw its debugger view after the line as
// the matching tool button would have left it.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

class TInterface;

namespace zqconsole {

// A fixed-length list inside the table (a form list or the help lines).
template <typename T>
struct Items {
  const T* first = nullptr;
  size_t count = 0;
  constexpr Items() = default;
  template <size_t N>
  constexpr Items(const T (&items)[N]) : first(items), count(N) {}
  const T* begin() const { return first; }
  const T* end() const { return first + count; }
};

// Who knows a form of a command word. The dispatcher and the help texts
// differ in a few forms, and users rely on both sides as they are; those
// forms are marked, so that each list is still written once.
enum class FormUse : unsigned char {
  Both,          // runs the command and asks for its help
  DispatchOnly,  // runs the command; the help does not know it
  HelpOnly,      // asks for the help; the dispatcher does not know it
};

struct Form {
  const char* word;
  FormUse use;
  constexpr Form(const char* text, FormUse known = FormUse::Both) : word(text), use(known) {}
};

// Number of arguments a command takes; outside it the command does not run
// and the refusal (a whole line) is written instead.
constexpr int Unbounded = INT_MAX;
struct ArgumentRule {
  int least;
  int most;
  const char* refusal;  // null when any number is taken
  bool Fits(int count) const { return count >= least && count <= most; }
};
constexpr ArgumentRule AnyArguments{0, Unbounded, nullptr};

// When a command runs, and whether its line goes on to the dispatcher.
enum class Stage : unsigned char {
  Dispatched,      // by the dispatcher, after the "-h" help option
  TakenGoesOn,     // when the line is taken, before the help option; the line then goes
                   // on to the dispatcher (and its help option), where the word does nothing
  TakenEnds,       // when the line is taken; the line ends there
  TakenEndsIfRun,  // when the line is taken; the line ends there when the command ran
                   // and goes on as TakenGoesOn when its arguments were refused
};

// What a console line does to the target.
enum class TargetEffect {
  None,     // the target keeps its position (or the line is refused)
  Run,      // runs without breakpoints, as the Run button does
  Stepped,  // continues, steps, runs until or to an address, or jumps
  Reset,    // the model is killed and starts again from its image
  Quit,     // the debugging session ends
};

// Runs a command on the interpreter; the argument is the row's variant.
using Handler = void (TInterface::*)(int);

struct Command {
  const char* name;
  Items<Form> forms;
  Items<const char*> help;  // lines of the command's help; empty: the command has none
  bool helpOpenEnd;         // the last help line is written without a line end
  ArgumentRule arguments;
  Stage stage;
  TargetEffect effect;  // of a line whose arguments fit and hold no "-h"
  Handler handler;
  int variant;  // cell number, run kind or enable flag handed to the handler
};

// The table, in the dispatcher's order. No word belongs to two rows, so the
// order decides nothing.
Items<Command> Commands();

// The row whose command the word runs, or whose help it asks for; null when
// none (words are compared exactly, letter case included).
const Command* DispatchedCommand(const char* word);
const Command* HelpedCommand(const std::string& word);

// The words of a console line as the interpreter cuts them (blanks, tabs
// and line feeds separate them).
std::vector<std::string> WordsOfLine(const std::string& line);

// What a console line does to the target, told from its words.
TargetEffect EffectOfLine(const std::string& line);

// The answer to a line that is not a stop, kill or quit word while the
// target is busy.
extern const char* const BusyNote;

}  // namespace zqconsole
