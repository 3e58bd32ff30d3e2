#include "CallProgramGenerator.h"

#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace callgen {
namespace {

// Routine 0 is main; the interrupt handler is not in the list.
const char* const Names[] = {"main", "f", "g", "h", "m"};
// Return labels the stack holds: more than the deepest chain of calls that
// fuel and the unguarded calls allow, and than the jumps of a test's
// requests can add.
constexpr int StackWords = 64;
// Invocations that one invocation of a routine may start without spending
// fuel (its unguarded calls, their own, and a tail jump's): bounds the run.
constexpr int MaxFreeInvocations = 8;

enum class Act { Work, Call, Loop, Callback, Exit };

struct Action {
  Act kind = Act::Work;
  int target = 0;        // Call, Callback: the routine
  bool guarded = false;  // Call: spends fuel
  bool armed = false;    // Work, Call: an interrupt is taken at the end of its (call) paragraph
  int count = 0;         // Loop: passes; Exit: the count above which the routine leaves
  int loop = 0;          // Loop: its pass counter's number
  std::vector<Action> body;
};

// How a routine other than main ends: its last paragraph returns; a paragraph
// before it jumps to another routine's first (Tail); the paragraph before it
// requests the interrupt, taken as it returns (ArmedReturn); or its last
// paragraph jumps to another routine's first (LastTail), the interrupt
// requested in the paragraph before it when armedTail.
enum class Ending { Return, Tail, ArmedReturn, LastTail };

// Where an interrupt nested in the handler is taken: at the end of isr_mid,
// a paragraph of the handler's own; at the end of the handler's last
// paragraph as it jumps on to hep (or ht2); at the end of ht2's last
// paragraph as it jumps on to hep.
enum class Nest { Mid, HandlerLast, ChainLast };

struct Routine {
  std::string name;
  std::vector<Action> body;
  Ending ending = Ending::Return;
  int tail = 0;
  bool armedTail = false;
  bool helper = false;
};

struct Paragraph {
  std::string label;
  std::vector<std::string> lines;  // the last one ends the paragraph
};
using Block = std::vector<Paragraph>;

// Lines in the neutral dialect of support/CallShapes.h (RD, WR, .W, #SZ).
std::vector<std::string> Count(const std::string& word) {
  return {"RD #" + word, "addl @1, #1", "WR @1, #" + word};
}
std::vector<std::string> Push(const std::string& label) {
  return {"RD #sp", "addl @1, #stack", "getl #" + label, "WR @1, @2", "addl @4, #SZ", "WR @1, #sp"};
}
const std::vector<std::string> Pop = {"RD #sp",          "subl @1, #SZ", "WR @1, #sp",
                                      "addl @2, #stack", "RD @1",        "jmp @1 !"};
// PSW: interrupts on; MSKR: interrupt 5 unmasked; the handler; the request.
const std::vector<std::string> Arm = {"setq r48, #1", "setq r50, #2", "setq r55, #isr", "setq r49, #0x20"};
// In the handler: one nest word spent, interrupts on again, the request.
const std::vector<std::string> Rearm = {"RD #nest", "subl @1, #1", "WR @1, #nest", "setq r48, #1",
                                        "setq r49, #0x20"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Generator {
 public:
  Generator(uint32_t seed, int generation) : random_(seed), generation_(generation) {}

  GeneratedProgram Make(uint32_t seed) {
    GeneratedProgram program;
    program.seed = seed;
    program.generation = generation_;
    program.wordBytes = generation_ == 1 ? 8 : 4;
    Plan();
    std::string mainText, routinesText;
    Emit(&program, &mainText, &routinesText);
    program.main = mainText;
    program.routines = routinesText;
    program.description = Describe();
    return program;
  }

 private:
  size_t Pick(size_t n) { return static_cast<size_t>(random_() % n); }

  // ------------------------------------------------------------ the plan

  void Plan() {
    routineCount_ = 3 + static_cast<int>(Pick(3));  // main and two to four routines
    fuel_ = 3 + static_cast<int>(Pick(4));
    handler_ = generation_ == 1 && Pick(5) < 3;
    routines_.resize(routineCount_);
    // The endings first: a routine whose last paragraph jumps has no helper
    // (a helper returns through the routine's last paragraph).
    for (int i = 1; i < routineCount_; ++i) {
      Routine& r = routines_[i];
      const size_t roll = Pick(10);
      if (roll < 4 && i + 1 < routineCount_) {
        r.ending = roll < 2 ? Ending::Tail : Ending::LastTail;
        r.tail = i + 1 + static_cast<int>(Pick(routineCount_ - i - 1));
        r.armedTail = r.ending == Ending::LastTail && handler_ && Pick(3) == 0;
      } else if (roll < 6 && handler_) {
        r.ending = Ending::ArmedReturn;
      }
    }
    for (int i = 0; i < routineCount_; ++i) {
      Routine& r = routines_[i];
      r.name = Names[i];
      const int actions = i == 0 ? 3 + static_cast<int>(Pick(4)) : 1 + static_cast<int>(Pick(3));
      for (int a = 0; a < actions; ++a) r.body.push_back(NewAction(i, true));
      if (r.ending == Ending::Tail && Pick(2) == 0) {
        // A routine that leaves by a tail jump calls itself first: an inner
        // invocation's jump returns into the outer one.
        Action call;
        call.kind = Act::Call;
        call.target = i;
        call.guarded = true;
        call.armed = handler_ && Pick(4) == 0;
        r.body.insert(r.body.begin(), call);
      }
      if (i == 0 && Pick(2) == 0) {
        // main's first paragraph is a call.
        Action call;
        call.kind = Act::Call;
        call.target = 1 + static_cast<int>(Pick(routineCount_ - 1));
        r.body.insert(r.body.begin(), call);
      }
    }
    // Bound the work that needs no fuel, from the last routine up.
    std::vector<int> invocations(routineCount_, 1);
    for (int i = routineCount_ - 1; i >= 1; --i) {
      Routine& r = routines_[i];
      const bool jumps = r.ending == Ending::Tail || r.ending == Ending::LastTail;
      int total = 1 + (jumps ? invocations[r.tail] : 0);
      Bound(&r.body, 1, invocations, &total);
      invocations[i] = total;
    }
    int total = 1;
    Bound(&routines_[0].body, 1, invocations, &total);
    // Drawn last, so that the rest of the plan is the seed's as before.
    if (handler_) {
      handlerTail_ = Pick(2) == 0;
      nest_ = Pick(2) == 0 ? 1 + static_cast<int>(Pick(2)) : 0;
    }
    // And after those: a chain of two tail jumps from the handler, and where
    // a nested interrupt is taken on the way.
    if (handlerTail_) {
      handlerChain_ = Pick(2) == 0;
      if (nest_ > 0) nestAt_ = static_cast<Nest>(Pick(handlerChain_ ? 3 : 2));
    }
  }

  Action NewAction(int routine, bool topLevel) {
    Action a;
    const size_t roll = Pick(100);
    if (roll < 25) {
      a.kind = Act::Work;
      a.armed = handler_ && Pick(6) == 0;
    } else if (roll < 62) {
      a.kind = Act::Call;
      a.target = 1 + static_cast<int>(Pick(routineCount_ - 1));
      a.guarded = a.target <= routine;
      a.armed = handler_ && Pick(4) == 0;
    } else if (roll < 74 && topLevel) {
      a.kind = Act::Loop;
      a.count = 2 + static_cast<int>(Pick(2));
      a.loop = loops_++;
      const int inner = 1 + static_cast<int>(Pick(2));
      for (int b = 0; b < inner; ++b) a.body.push_back(NewAction(routine, false));
    } else if (roll < 87 || !topLevel || routine == 0) {
      a.kind = Act::Callback;
      a.target = static_cast<int>(Pick(routineCount_ - 1));
      if (a.target >= routine) ++a.target;
      // A routine whose last paragraph jumps has no helper: the action is
      // work instead.
      if (routines_[a.target].ending == Ending::LastTail) {
        a.kind = Act::Work;
        return a;
      }
      routines_[a.target].helper = true;
    } else {
      a.kind = Act::Exit;
      a.count = static_cast<int>(Pick(3));
    }
    return a;
  }

  // Adds the invocations that the actions start without fuel to *total,
  // turning unguarded calls into guarded ones where it would pass the bound.
  void Bound(std::vector<Action>* actions, int passes, const std::vector<int>& invocations, int* total) {
    for (Action& a : *actions) {
      if (a.kind == Act::Loop) {
        Bound(&a.body, passes * a.count, invocations, total);
      } else if (a.kind == Act::Call && !a.guarded) {
        const int added = passes * invocations[a.target];
        if (*total + added > MaxFreeInvocations)
          a.guarded = true;
        else
          *total += added;
      }
    }
  }

  // ------------------------------------------------------------ the sources

  std::string Fresh(int routine) { return routines_[routine].name + "_" + std::to_string(++labels_); }
  static std::string Ret(const Routine& r) { return r.name + "_ret"; }
  static std::string Helper(const Routine& r) { return r.name + "_cb"; }
  static std::string Hook(const Routine& r) { return "hook_" + r.name; }

  // The paragraphs of an action that goes on at next; its first paragraph is
  // labelled entry (a fresh label when empty).
  Block EmitAction(int routine, const Action& a, const std::string& next, std::string entry) {
    const Routine& r = routines_[routine];
    if (entry.empty()) entry = Fresh(routine);
    const std::string counter = "cnt_" + r.name;
    switch (a.kind) {
      case Act::Work:
        if (a.armed) {
          const std::string work = Fresh(routine);
          arming_.insert(entry);
          return {{entry, Join(Arm, {"jmp #" + work + " !"})},
                  {work, Join(Count(counter), {"jmp #" + next + " !"})}};
        }
        return {{entry, Join(Count(counter), {"jmp #" + next + " !"})}};
      case Act::Call: {
        const std::vector<std::string> call = Join(Push(next), {"jmp #" + routines_[a.target].name + " !"});
        Block block;
        if (a.guarded) {
          const std::string go = Fresh(routine);
          block.push_back(
              {entry,
               {"RD #fuel", "subl @1, #1", "WR @1, #fuel", "jge @2, #" + go, "jl @3, #" + next + " !"}});
          entry = go;
        }
        if (a.armed) {
          const std::string callLabel = Fresh(routine);
          block.push_back({entry, Join(Arm, {"jmp #" + callLabel + " !"})});
          arming_.insert(entry);
          entry = callLabel;
        }
        block.push_back({entry, call});
        return block;
      }
      case Act::Loop: {
        const std::string passes = "lp_" + std::to_string(a.loop);
        const std::string tail = Fresh(routine);
        Block body = EmitList(routine, a.body, tail, std::string());
        Block block = {
            {entry,
             {"getl #" + std::to_string(a.count), "WR @1, #" + passes, "jmp #" + body.front().label + " !"}}};
        block.insert(block.end(), body.begin(), body.end());
        block.push_back({tail,
                         {"RD #" + passes, "subl @1, #1", "WR @1, #" + passes,
                          "jg @2, #" + body.front().label, "jle @3, #" + next + " !"}});
        return block;
      }
      case Act::Callback:
        return {{entry, Join(Push(next), {"RD #" + Hook(routines_[a.target]), "jmp @1 !"})}};
      case Act::Exit:
        return {{entry,
                 {"RD #" + counter, "subl @1, #" + std::to_string(a.count), "jg @1, #" + Ret(r),
                  "jle @2, #" + next + " !"}}};
    }
    return {};
  }

  // The paragraphs of a list of actions that goes on at next; the first
  // action's first paragraph is labelled entry (fresh when empty).
  Block EmitList(int routine, const std::vector<Action>& actions, const std::string& next,
                 const std::string& entry) {
    std::vector<Block> blocks(actions.size());
    std::string after = next;
    for (size_t i = actions.size(); i-- > 0;) {
      blocks[i] = EmitAction(routine, actions[i], after, i == 0 ? entry : std::string());
      after = blocks[i].front().label;
    }
    Block all;
    for (const Block& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
  }

  void Emit(GeneratedProgram* program, std::string* mainText, std::string* routinesText) {
    std::ostringstream data;
    std::vector<std::string> words = {"sp", "fuel"};
    for (const Routine& r : routines_) {
      words.push_back("cnt_" + r.name);
      if (r.helper) words.push_back("hits_" + r.name);
    }
    if (handler_) words.push_back("cnt_isr");
    if (handlerTail_) words.push_back("cnt_hep");
    if (handlerChain_) words.push_back("cnt_ht2");
    if (nest_ > 0) words.push_back("nest");
    for (int l = 0; l < loops_; ++l) words.push_back("lp_" + std::to_string(l));
    data << "; main and the data of a generated program (seed " << program->seed << ").\n"
         << "        .data\n        .global stack";
    for (const std::string& w : words) data << ", " << w;
    data << "\n";
    for (const std::string& w : words)
      data << w << ": .W " << (w == "fuel" ? fuel_ : w == "nest" ? nest_ : 0) << "\n";
    data << "stack: .W 0";
    for (int s = 1; s < StackWords; ++s) data << ", 0";
    data << "\n";

    std::ostringstream code[2];
    code[1] << "; the routines of a generated program (seed " << program->seed << ").\n";
    // A helper is a local label: its address is in a data word of its file.
    for (int f = 0; f < 2; ++f)
      for (int i = 0; i < routineCount_; ++i)
        if (routines_[i].helper && (i == 0) == (f == 0))
          code[f] << "        .data\n        .global " << Hook(routines_[i]) << "\n"
                  << Hook(routines_[i]) << ": .W " << Helper(routines_[i]) << "\n";
    code[1] << "        .text\n";
    code[1] << "        .global ";
    for (int i = 1; i < routineCount_; ++i) code[1] << (i > 1 ? ", " : "") << routines_[i].name;
    if (handler_) code[1] << ", isr";
    if (handlerChain_) code[1] << ", ht2";
    if (handlerTail_) code[1] << ", hep";
    code[1] << "\n";
    code[0] << "\n        .text\n        .global main\n";
    for (int i = 0; i < routineCount_; ++i) {
      const Routine& r = routines_[i];
      Block tailBlock;
      std::string after = i == 0 ? "main_end" : Ret(r);
      if (r.ending == Ending::Tail) {
        tailBlock = {{Fresh(i), Join(Count("cnt_" + r.name), {"jmp #" + routines_[r.tail].name + " !"})}};
      } else if (r.ending == Ending::ArmedReturn || r.armedTail) {
        tailBlock = {{Fresh(i), Join(Arm, {"jmp #" + Ret(r) + " !"})}};
        arming_.insert(tailBlock.front().label);
      }
      if (!tailBlock.empty()) after = tailBlock.front().label;
      Block all = EmitList(i, r.body, after, r.name);
      all.insert(all.end(), tailBlock.begin(), tailBlock.end());
      if (i == 0) all.push_back({"main_end", {"RD #cnt_main", "nop !"}});
      const bool returns = i > 0 || r.helper;
      if (r.helper) {
        all.push_back({Helper(r), Join(Count("hits_" + r.name), {"jmp #" + Ret(r) + " !"})});
        program->returnPaths.insert(Helper(r));
      }
      if (returns) {
        // The last paragraph pops the return label and jumps there, or, as
        // a tail jump, jumps to a routine's first paragraph with the label
        // left in place (that routine returns for both).
        all.push_back({Ret(r), r.ending == Ending::LastTail
                                   ? Join(Count("cnt_" + r.name), {"jmp #" + routines_[r.tail].name + " !"})
                                   : Pop});
        program->returnPaths.insert(Ret(r));
      }
      for (const Paragraph& p : all) Write(code[i == 0 ? 0 : 1], p);
    }
    if (handler_) {
      program->handler = "isr";
      program->unframed = {"isr", "isr_push"};
      Write(code[1], {"isr", Join({"setq r0, r52"}, Join(Count("cnt_isr"), {"jmp #isr_push !"}))});
      // With nest words left, the handler enables interrupts and requests
      // one again once it has pushed its label (in isr_arm, or in ht2_arm
      // on the chain of tail jumps): taken at the end of the next paragraph,
      // nested. That is isr_mid, in the handler's own code; or the
      // handler's last paragraph isr_ret, at the end of its jump to hep (or
      // to ht2), where the nested handler's own jump lands; or ht2's last
      // paragraph ht2_ret, at the end of its jump to hep.
      const bool armsInHandler = nest_ > 0 && nestAt_ != Nest::ChainLast;
      const std::vector<std::string> pushed = {"RD #sp",    "addl @1, #stack", "getq r0",
                                               "WR @1, @2", "addl @4, #SZ",    "WR @1, #sp"};
      Write(code[1], {"isr_push", Join(pushed, armsInHandler ? NestArm("isr_arm", "isr_ret")
                                                             : std::vector<std::string>{"jmp #isr_ret !"})});
      if (armsInHandler) {
        const bool mid = nestAt_ == Nest::Mid;
        Write(code[1], {"isr_arm", Join(Rearm, {mid ? "jmp #isr_mid !" : "jmp #isr_ret !"})});
        arming_.insert("isr_arm");
        if (mid) Write(code[1], {"isr_mid", Join(Count("cnt_isr"), {"jmp #isr_ret !"})});
      }
      // The handler's last paragraph returns, or jumps on to hep, which
      // returns for it (through ht2 on the chain).
      const std::string tail = handlerChain_ ? "ht2" : "hep";
      Write(code[1], {"isr_ret", handlerTail_ ? Join(Count("cnt_isr"), {"jmp #" + tail + " !"}) : Pop});
      program->returnPaths.insert("isr_ret");
      if (handlerChain_) {
        const bool arms = nest_ > 0 && nestAt_ == Nest::ChainLast;
        Write(code[1], {"ht2", Join(Count("cnt_ht2"), arms ? NestArm("ht2_arm", "ht2_ret")
                                                           : std::vector<std::string>{"jmp #ht2_ret !"})});
        if (arms) {
          Write(code[1], {"ht2_arm", Join(Rearm, {"jmp #ht2_ret !"})});
          arming_.insert("ht2_arm");
        }
        Write(code[1], {"ht2_ret", Join(Count("cnt_ht2"), {"jmp #hep !"})});
        program->returnPaths.insert("ht2_ret");
      }
      if (handlerTail_) {
        program->handlerTail = "hep";
        Write(code[1], {"hep", Join(Count("cnt_hep"), Pop)});
        program->returnPaths.insert("hep");
      }
    }
    program->arming = arming_;
    *mainText = data.str() + code[0].str();
    *routinesText = code[1].str();
  }

  // The end of a paragraph that goes on at arm while nest words are left,
  // at next otherwise; arm spends one and requests the interrupt (Rearm).
  static std::vector<std::string> NestArm(const std::string& arm, const std::string& next) {
    return {"RD #nest", "jg @1, #" + arm, "jle @2, #" + next + " !"};
  }

  static void Write(std::ostringstream& out, const Paragraph& p) {
    out << p.label << ":\n";
    for (const std::string& line : p.lines) out << "        " << line << "\n";
  }

  // ------------------------------------------------------------ the description

  std::string DescribeList(const std::vector<Action>& actions) const {
    std::string text;
    for (const Action& a : actions) {
      if (!text.empty()) text += ", ";
      switch (a.kind) {
        case Act::Work: text += "work"; break;
        case Act::Call: text += "call " + routines_[a.target].name + (a.guarded ? " (fuel)" : ""); break;
        case Act::Loop: text += std::to_string(a.count) + " passes of [" + DescribeList(a.body) + "]"; break;
        case Act::Callback: text += "callback " + routines_[a.target].name; break;
        case Act::Exit: text += "exit once its count is above " + std::to_string(a.count); break;
      }
      if (a.armed) text += " (interrupted)";
    }
    return text;
  }

  std::string Describe() const {
    std::ostringstream text;
    static const char* const nestedAt[] = {"", " at the end of its last paragraph",
                                           " at the end of ht2's last paragraph"};
    text << "fuel " << fuel_ << (handler_ ? ", interrupt handler isr" : "")
         << (handlerChain_  ? " ending with a tail jump to ht2, which jumps to hep"
             : handlerTail_ ? " ending with a tail jump to hep"
                            : "")
         << (nest_ > 0
                 ? ", nested in it " + std::to_string(nest_) + " times" + nestedAt[static_cast<int>(nestAt_)]
                 : "")
         << "\n";
    for (int i = 0; i < routineCount_; ++i) {
      const Routine& r = routines_[i];
      text << "  " << r.name << ": " << DescribeList(r.body);
      if (i == 0)
        text << ", end";
      else if (r.ending == Ending::Tail)
        text << ", tail jump to " << routines_[r.tail].name;
      else if (r.ending == Ending::LastTail)
        text << ", tail jump to " << routines_[r.tail].name << " in its last paragraph"
             << (r.armedTail ? " (interrupted)" : "");
      else if (r.ending == Ending::ArmedReturn)
        text << ", return (interrupted)";
      else
        text << ", return";
      if (r.helper) text << "; has a helper";
      text << "\n";
    }
    return text.str();
  }

  std::mt19937 random_;
  int generation_;
  int routineCount_ = 0;
  int fuel_ = 0;
  bool handler_ = false;
  bool handlerTail_ = false;  // the handler's last paragraph jumps to hep's first
  int nest_ = 0;              // interrupts taken in the handler's own code
  // The handler's last paragraph jumps to ht2's first, whose last jumps to
  // hep's; where the nested interrupts are taken.
  bool handlerChain_ = false;
  Nest nestAt_ = Nest::Mid;
  int loops_ = 0;
  int labels_ = 0;
  std::vector<Routine> routines_;
  std::set<std::string> arming_;
};

}  // namespace

GeneratedProgram Generate(uint32_t seed, int generation) {
  return Generator(seed * 2 + static_cast<uint32_t>(generation), generation).Make(seed);
}

WrittenWords Written(const GeneratedProgram& program) {
  // A code label stands alone on its line; a store by name is "WR @n, #word"
  // in the neutral dialect (a store through a computed address names none).
  WrittenWords words;
  bool inMain = false;
  for (const std::string* text : {&program.main, &program.routines}) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == ':') {
        inMain = line == "main:";
        continue;
      }
      const size_t store = line.find("WR @");
      const size_t name = line.find(", #", store == std::string::npos ? 0 : store);
      if (store == std::string::npos || name == std::string::npos) continue;
      const std::string word = line.substr(name + 3);
      words.all.insert(word);
      if (inMain) words.first.insert(word);
    }
  }
  return words;
}

}  // namespace callgen
