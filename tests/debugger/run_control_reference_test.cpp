// Every stop of run control checked against a reference run. The programs of
// support/CallShapes.h and both demos, built by the stand-in tool chain as a
// debug build in both generations, are driven through the flat C interface
// by seeded random sequences of requests: step in, step over, step out,
// continue (to the breakpoints set on the way), until and jump. At every
// stop the execution statistics tell how many of the program's own
// paragraphs have run (the trap handler's are not counted); a fresh model of
// the same image, run free one paragraph at a time for as many paragraphs
// (and sent where the jumps went), must hold the same data and name the
// paragraph that the stop reports as the next one. The paragraphs it ran on
// the way tell where the request should have ended:
//   - a call is a transfer to a routine's first paragraph, or to a paragraph
//     of another routine that is no return; a return is the run of a
//     routine's last paragraph (its epilogue row);
//   - a step ends after one paragraph;
//   - a step over ends at the first paragraph of the routine it started in
//     once every call made on the way has returned (or where that routine
//     has returned); from a routine's last paragraph it is a step;
//   - a step out ends where the invocation it started in returns: the first
//     generation before its last paragraph, the second after it; from a
//     routine's last paragraph it is a step;
//   - until ends at the first paragraph above its limit;
//   - the program's end ends every request, and a breakpoint every request
//     but a step and until: the first generation stops before the
//     breakpoint's paragraph, the second after it.
// A failure names the seed and the requests that led there. The number of
// sequences and the first seed come from ZQ_RUN_CONTROL_SEQUENCES and
// ZQ_RUN_CONTROL_SEED, for longer runs than the test command's.
//
// RunControlGenerated does the same on programs that support/
// CallProgramGenerator.h writes from a seed: a few routines with random
// calls among them, whose calls push their return labels on a stack in data
// memory and whose returns pop them, so that the program's own call depth
// (the interrupt handler's invocation counted from its first paragraph) is
// known at every paragraph of the free run. There the rules are the depth's:
//   - a step over ends at the first paragraph of the routine it started in
//     at the depth it started at, or where the depth falls below that (the
//     invocation it started in has returned); after a tail jump (a jump to
//     another routine's first paragraph that pushes nothing) it may also end
//     before that routine;
//   - a step out ends where the depth first falls below the one it started
//     at; the first generation stops before the last paragraph of the
//     routine it started in at that depth instead, and where the invocation
//     has gone on in another routine by a tail jump, before a last paragraph
//     of that routine or where the depth falls;
//   - either may also end where a deeper invocation that was entered in the
//     middle of the routine (a helper called back) returns through the
//     routine's last paragraph, which run control cannot tell from the
//     return of the invocation the step started in;
//   - from a routine's last paragraph both end where the depth falls (after
//     a tail jump there, once the routine jumped to has returned; after the
//     handler of an interrupt taken on the way), a step over also after one
//     paragraph;
//   - a step, until, continue, breakpoints and the program's end are as
//     above, but in the first generation a breakpoint at the program's first
//     paragraph does not end the session's first step over or step out.
// Watch points (generated programs): a continue, step over or step out
// ends after the first paragraph that reads or writes the watched data word
// (the reference's model, watching the same word, tells which), the
// request's first paragraph and the program's first included; until goes
// on past them.
// Each seed gives one program and one sequence of requests, a quarter of
// them opening with a breakpoint at main and a step over or step out, and a
// third with a watch point on a word that main's first paragraph writes. The
// number of programs comes from ZQ_RUN_CONTROL_PROGRAMS, the first seed
// from ZQ_RUN_CONTROL_SEED; a failure also names the shapes of calls that
// the free run met on the way.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "debugger/ModelBridge.h"
#include "model/ParrentModel.h"
#include "model/Stat.h"
#include "support/CallProgramGenerator.h"
#include "support/CallShapes.h"
#include "support/ModelTarget.h"
#include "support/SessionFixture.h"

namespace {

using namespace sessiontest;

// Builds that run several times slower than the native one: the sanitizer
// builds (the emulated 32-bit build is told by its pointer size).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SlowBuild = true;
#else
constexpr bool SlowBuild = false;
#endif
#else
constexpr bool SlowBuild = false;
#endif

// Sequences per program and generation in the test command: fewer in the
// slow builds, which take the native build's first seeds.
constexpr int DefaultSequences = sizeof(void*) == 4 || SlowBuild ? 2 : 6;
constexpr int RequestsPerSequence = 16;

// Generated programs per generation in the test command: fewer in the slow
// builds. Their seeds are the first of the native build's, whose many
// programs meet the generator's shapes over and over; a slow build checks
// the same run control 32-bit or under the sanitizers, which a few
// programs do.
constexpr int DefaultPrograms = sizeof(void*) == 4 ? 12 : SlowBuild ? 20 : 100;
// Generated programs that run through the adapter as well in the test
// command: each request there costs the simulated adapter's scans.
constexpr int DefaultAdapterPrograms = sizeof(void*) == 4 || SlowBuild ? 2 : 12;
// Failing generated programs after which a test stops: each has its
// message, and a request that never ends costs a bounded wait of its own.
constexpr int MaxFailedPrograms = 20;
// The paragraphs a generated program may run before it ends.
constexpr uint64_t MaxProgramRun = 20000;

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= 0 && value < (1L << 30) ? static_cast<int>(value) : fallback;
}

// ------------------------------------------------------------ the programs

// A jump target of main.s, taken while the data word `guard` (when named) is
// at least `least`: from there the program stays finite and calls what it
// was written to call (the callback's helper once main has set its hook).
struct JumpTarget {
  const char* label;
  const char* guard;
  int64_t least;
};

struct Subject {
  const char* name;
  const callshapes::Shape* shape;  // null: the generation's demo
  std::vector<JumpTarget> jumps;
  // A routine whose step out the rules leave open: its last paragraph is a
  // helper that another routine calls back.
  const char* openStepOut;
};

const Subject Subjects[] = {
    {"twocalls",
     &callshapes::TwoCalls,
     {{"main", "passes", 1}, {"first", "passes", 1}, {"second", "passes", 1}, {"done", nullptr, 0}},
     nullptr},
    {"recursion",
     &callshapes::Recursion,
     {{"main", nullptr, 0}, {"start", nullptr, 0}, {"done", nullptr, 0}},
     nullptr},
    {"callback",
     &callshapes::Callback,
     {{"main", nullptr, 0}, {"call_f", "hook", 1}, {"after_f", nullptr, 0}},
     "main"},
    {"firstcall", &callshapes::FirstCall, {{"main", nullptr, 0}, {"after", nullptr, 0}}, nullptr},
    {"demo",
     nullptr,
     {{"main", "count", 1}, {"loop", "count", 1}, {"call", nullptr, 0}, {"back", nullptr, 0}},
     nullptr},
};

// What the sources say: paragraphs (each starts at a code label), routines
// (a global code label up to the next one in its file) and data words.
struct Paragraph {
  std::string label, file;
  unsigned long line = 0;  // its first instruction's line
  bool global = false;
  bool jumps = false;  // has a jump (the program's end has none)
  uint64_t address = 0;
  int routine = -1;
};

struct Routine {
  std::string name;
  uint64_t first = 0, last = 0;
};

struct DataLabel {
  std::string label;
  int elements = 1;
};

std::string Trim(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return std::string();
  return text.substr(from, text.find_last_not_of(" \t") + 1 - from);
}

struct Sources {
  std::vector<Paragraph> paragraphs;
  std::vector<Routine> routines;
  std::vector<DataLabel> data;

  void Parse(const std::string& file, const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    unsigned long number = 0;
    bool code = false;
    std::set<std::string> globals;
    const size_t firstOfFile = paragraphs.size();
    while (std::getline(in, raw)) {
      ++number;
      std::string line = Trim(raw.substr(0, raw.find(';')));
      if (line.empty()) continue;
      if (line.compare(0, 5, ".text") == 0 || line.compare(0, 5, ".data") == 0) {
        code = line[1] == 't';
        continue;
      }
      if (line.compare(0, 7, ".global") == 0) {
        std::string names = line.substr(7);
        for (char& c : names)
          if (c == ',') c = ' ';
        std::istringstream words(names);
        for (std::string name; words >> name;) globals.insert(name);
        continue;
      }
      const size_t colon = line.find(':');
      if (colon != std::string::npos && line.find_first_of(" \t#@") > colon) {
        const std::string label = line.substr(0, colon);
        line = Trim(line.substr(colon + 1));
        if (!code) {
          data.push_back({label, 1 + static_cast<int>(std::count(line.begin(), line.end(), ','))});
          continue;
        }
        Paragraph p;
        p.label = label;
        p.file = file;
        paragraphs.push_back(p);
        if (line.empty()) continue;
      }
      if (code && paragraphs.size() > firstOfFile) {
        Paragraph& p = paragraphs.back();
        if (p.line == 0) p.line = number;
        if (line[0] == 'j') p.jumps = true;
      }
    }
    for (size_t i = firstOfFile; i < paragraphs.size(); ++i) {
      Paragraph& p = paragraphs[i];
      p.global = globals.count(p.label) != 0;
      if (p.global) routines.push_back({p.label});
      p.routine = static_cast<int>(routines.size()) - 1;
    }
  }
};

// ------------------------------------------------------------ the reference

// Answers nothing: a bridge with it steps its model one paragraph at a time
// and places no breakpoint.
class NoSymbols : public TBridgeInterpreter {
 public:
  int32_t SelectedCell() override { return 0; }
  bool HasCompilationUnits() override { return false; }
  bool DefineFileByAddress(std::string*) override { return false; }
  bool DefinePositionInFileByAddress(std::string*, uint64_t*, uint64_t, bool*) override { return false; }
  void UndentifyParagraph(uint64_t, std::string*) override {}
  bool DefineLexicalBlockByAddress(uint64_t*, uint64_t*, uint32_t) override { return false; }
  bool DefineEpilogePositionInFileByPosInFile(std::string, uint64_t, uint64_t*) override { return false; }
  uint64_t DefineAddrByLabel(const char*, bool*) override { return ~uint64_t(0); }
  void LoadALLBreakPoints() override {}
  void ClearBreaks() override {}
};

// Data words of a program as a bridge reads them.
std::vector<uint64_t> ReadData(TBridge& bridge, int generation, const std::vector<uint64_t>& addresses) {
  std::vector<uint64_t> words;
  for (uint64_t a : addresses)
    words.push_back(generation == 1 ? bridge.PrintMem(static_cast<uint32_t>(a / 8))
                                    : bridge.PrintMem32(static_cast<uint32_t>(a)));
  return words;
}

// The image on a model of its own, run free one paragraph at a time: Trace
// holds the paragraphs in the order they run, Trace[i] the one that runs
// after i paragraphs (the last one while the program has not ended).
class Reference {
 public:
  ~Reference() {
    bridge_.Exit();
    bridge_.ReleaseModel();
  }
  // endAddress: where a second-generation debug build ends (its end routine);
  // depthWord: a data word to keep at every state (in Depths), or none.
  bool Load(const std::string& path, int generation, uint64_t endAddress, uint64_t depthWord = ~uint64_t(0)) {
    generation_ = generation;
    end_ = endAddress;
    depthWord_ = depthWord;
    if (bridge_.Inicialize(path.c_str(), &symbols_, "0", true)) return false;
    bridge_.Model->DebuggerMode = true;
    uint64_t next = 0;
    bridge_.GetCurrentProcessorState(&next);
    Trace = {next};
    KeepDepth();
    return true;
  }
  // Runs until `count` paragraphs have run; false (with the reason) when the
  // program ends or stops making progress before.
  bool RunTo(uint64_t count, std::string* why) {
    while (Ran < count) {
      if (Ended) {
        *why = "the program has only " + std::to_string(Ran) + " paragraphs to run";
        return false;
      }
      const uint64_t before = bridge_.Model->ParagraphsRun.load();
      // The session's statistics count the session's paragraphs only.
      Stat_Enabled = false;
      bridge_.StepUntilStopped();
      Stat_Enabled = true;
      if (bridge_.Model->ParagraphsRun.load() != before + 1) {
        *why = "the reference model did not run one paragraph";
        return false;
      }
      ++Ran;
      WatchHits.resize(Ran + 1);
      WatchHits[Ran] = !watches_.empty() && (bridge_.GetStatReg() & kStatusDataBreakpoint) != 0;
      uint64_t next = 0;
      bridge_.GetCurrentProcessorState(&next);
      Ended = generation_ == 1 ? !bridge_.Model->NextPosValidance(false) : next == end_;
      if (!Ended) Trace.push_back(next);
      KeepDepth();
    }
    return true;
  }
  // A watch point on the 64-bit data word `index` (as the debugger's watch
  // names it), set in the reference's model from now on: the model tells
  // after each paragraph whether it read or wrote the word (WatchHits).
  void Watch(uint32_t index) {
    bridge_.SetDMItteruption(index, true);
    watches_.insert(index);
  }
  void ClearWatches() {
    for (uint32_t index : watches_) bridge_.SetDMItteruption(index, false);
    watches_.clear();
  }
  void Jump(uint64_t address) {
    // The first generation's model takes the byte address of a paragraph.
    bridge_.SetExecuteAdress(static_cast<uint32_t>(generation_ == 1 ? address * 8 : address));
    Ended = false;
    Trace.resize(Ran);
    Trace.push_back(address);
  }
  std::vector<uint64_t> Data(const std::vector<uint64_t>& addresses) {
    return ReadData(bridge_, generation_, addresses);
  }

  std::vector<uint64_t> Trace;
  // The depth word after i paragraphs (a jump changes no data).
  std::vector<uint64_t> Depths;
  // Whether the i-th paragraph run read or wrote a watched data word.
  std::vector<bool> WatchHits;
  uint64_t Ran = 0;
  bool Ended = false;

 private:
  void KeepDepth() {
    if (depthWord_ != ~uint64_t(0)) Depths.push_back(Data({depthWord_})[0]);
  }

  NoSymbols symbols_;
  TBridge bridge_;
  std::set<uint32_t> watches_;
  int generation_ = 1;
  uint64_t end_ = 0;
  uint64_t depthWord_ = ~uint64_t(0);
};

// ------------------------------------------------------------ the test

enum class Ask { StepIn, StepOver, StepOut, Continue, Until, Jump, Break, Clear, Watch };

// Where the rules end a request: a state of the reference, and others they
// accept as well.
struct Expectation {
  uint64_t state = 0;
  std::set<uint64_t> also;
  // Any stop from this state on is accepted (where the rules leave the end
  // open).
  uint64_t openFrom = ~uint64_t(0);
};

// Drives one program at a time: a fixed subject (subject_) or a generated
// program (generated_), in generation generation_.
class ReferenceDriver : public SessionBase {
 protected:
  void TearDown() override {
    SessionBase::TearDown();
    Stat_Enabled = false;
  }

  int Gen() const { return generation_; }

  // Reads main.s and routines.s of folder_.
  void ParseSources() {
    sources_ = Sources();
    for (const char* file : {"main.s", "routines.s"}) {
      std::ifstream in(folder_ + "/" + file);
      std::stringstream text;
      text << in.rdbuf();
      sources_.Parse(file, text.str());
    }
  }

  // The addresses of the program's labels, its routines and data words, as
  // the session's symbols give them.
  bool Resolve() {
    TInterface* session = Interface;
    if (session == nullptr) return false;
    auto address = [&](const std::string& label, bool* isData) {
      TInterface::SessionGuard guard(session->SessionLock());
      return session->DefineAddrByLabel(label.c_str(), isData);
    };
    byAddress_.clear();
    unframed_.clear();
    returnPaths_.clear();
    arming_.clear();
    handler_ = -1;
    handlerTail_ = -1;
    for (size_t i = 0; i < sources_.paragraphs.size(); ++i) {
      Paragraph& p = sources_.paragraphs[i];
      bool isData = false;
      // A local label is known in its own file.
      InFile(p.file);
      p.address = address(p.label, &isData);
      if (isData || (p.address & 0xFFFFFFFFu) == 0xFFFFFFFFu || p.routine < 0) {
        ADD_FAILURE() << "no code label " << p.label;
        return false;
      }
      byAddress_[p.address] = i;
      Routine& r = sources_.routines[p.routine];
      if (p.global) r.first = p.address;
      r.last = p.address;
      if (generated_ != nullptr) {
        if (generated_->unframed.count(p.label) != 0) unframed_.insert(p.address);
        if (generated_->returnPaths.count(p.label) != 0) returnPaths_.insert(p.address);
        if (generated_->arming.count(p.label) != 0) arming_.insert(p.address);
        if (p.global && p.label == generated_->handler) handler_ = p.routine;
        if (p.global && p.label == generated_->handlerTail) handlerTail_ = p.routine;
      }
    }
    data_.clear();
    depthWord_ = ~uint64_t(0);
    const uint64_t size = Gen() == 1 ? 8 : 4;
    for (const DataLabel& d : sources_.data) {
      bool isData = false;
      const uint64_t base = address(d.label, &isData);
      if (!isData) {
        ADD_FAILURE() << "no data label " << d.label;
        return false;
      }
      for (int e = 0; e < d.elements; ++e) data_.push_back(base + size * e);
      if (generated_ != nullptr && d.label == generated_->depthWord) depthWord_ = base;
    }
    if (generated_ != nullptr && depthWord_ == ~uint64_t(0)) {
      ADD_FAILURE() << "no depth word " << generated_->depthWord;
      return false;
    }
    bool isData = false;
    end_ = Gen() == 2 ? address("Software_Breakpoint_End", &isData) : 0;
    return true;
  }

  // Makes the console's current file the one that holds a label, where the
  // console finds a local label.
  void InFile(const std::string& file) {
    if (file != currentFile_) Console("f " + file);
    currentFile_ = file;
  }

  const Paragraph* At(uint64_t address) const {
    auto it = byAddress_.find(address);
    return it != byAddress_.end() ? &sources_.paragraphs[it->second] : nullptr;
  }
  const Paragraph* Labelled(const std::string& label) const {
    for (const Paragraph& p : sources_.paragraphs)
      if (p.label == label) return &p;
    return nullptr;
  }
  int RoutineOf(uint64_t address) const {
    const Paragraph* p = At(address);
    return p != nullptr ? p->routine : -1;
  }
  bool IsFirst(uint64_t address) const {
    const int r = RoutineOf(address);
    return r >= 0 && sources_.routines[r].first == address;
  }
  bool IsLast(uint64_t address) const {
    const int r = RoutineOf(address);
    return r >= 0 && sources_.routines[r].last == address;
  }
  std::string Name(uint64_t address) const {
    const Paragraph* p = At(address);
    std::ostringstream text;
    text << (p != nullptr ? p->label : "?") << ":0x" << std::hex << address;
    return text.str();
  }
  std::string StateName(const Reference& ref, uint64_t state) const {
    if (ref.Ended && state == ref.Ran) return "the program's end";
    std::string name = state < ref.Trace.size() ? "before " + Name(ref.Trace[state]) : "past the reference";
    if (generated_ != nullptr && state < ref.Depths.size())
      name += " at depth " + std::to_string(Depth(ref, state));
    return name;
  }

  // A generated program's call depth after `state` paragraphs of the
  // reference: the invocation that the next paragraph belongs to.
  int64_t Depth(const Reference& ref, uint64_t state) const {
    const uint64_t word = ref.Depths[state];
    int64_t depth =
        (Gen() == 1 ? static_cast<int64_t>(word) : static_cast<int32_t>(static_cast<uint32_t>(word))) /
        generated_->wordBytes;
    if (state < ref.Trace.size() && unframed_.count(ref.Trace[state]) != 0) ++depth;
    return depth;
  }

  // The program's own paragraphs that the session's model has run.
  uint64_t SessionParagraphs() const {
    uint64_t count = 0;
    for (const auto& entry : Stat_Collector.Paragraphs)
      if (byAddress_.count(entry.first) != 0) count += entry.second.Executions;
    return count;
  }
  std::vector<uint64_t> SessionData() {
    TInterface* session = Interface;
    return ReadData(session->Bridge, Gen(), data_);
  }
  int64_t SessionWord(const std::string& label) {
    TInterface* session = Interface;
    bool isData = false;
    uint64_t a = 0;
    {
      TInterface::SessionGuard guard(session->SessionLock());
      a = session->DefineAddrByLabel(label.c_str(), &isData);
    }
    const uint64_t word = ReadData(session->Bridge, Gen(), {a})[0];
    return Gen() == 1 ? static_cast<int64_t>(word) : static_cast<int32_t>(static_cast<uint32_t>(word));
  }

  // Where a request that starts after `from` paragraphs ends by the rules:
  // the first state up to `upto` that ends it; upto + 1 when none does.
  Expectation Expected(const Reference& ref, Ask ask, uint64_t from, uint64_t upto, uint64_t limit,
                       const std::set<uint64_t>& breaks) const {
    return generated_ != nullptr ? ExpectedByDepth(ref, ask, from, upto, limit, breaks)
                                 : Expectation{ExpectedByShape(ref, ask, from, upto, limit, breaks), {}};
  }

  // A breakpoint's stop at `state`: the first generation stops before the
  // breakpoint's paragraph, the second after it (not after the paragraph the
  // request starts from). A watch point's: after a paragraph that read or
  // wrote its data word, in both generations, the request's first one too.
  bool BreakpointStop(const Reference& ref, uint64_t from, uint64_t state,
                      const std::set<uint64_t>& breaks) const {
    if (state < ref.WatchHits.size() && ref.WatchHits[state]) return true;
    return Gen() == 1 ? breaks.count(ref.Trace[state]) != 0
                      : state > from + 1 && breaks.count(ref.Trace[state - 1]) != 0;
  }

  // The rules of the fixed programs, which tell calls and returns by the
  // routines' first and last paragraphs.
  uint64_t ExpectedByShape(const Reference& ref, Ask ask, uint64_t from, uint64_t upto, uint64_t limit,
                           const std::set<uint64_t>& breaks) const {
    const uint64_t start = ref.Trace[from];
    const int routine = RoutineOf(start);
    const bool atReturn = IsLast(start);
    int depth = 0;
    for (uint64_t state = from + 1; state <= upto; ++state) {
      const uint64_t ran = ref.Trace[state - 1];
      const bool end = ref.Ended && state == ref.Ran;
      if (end) return state;
      const uint64_t next = ref.Trace[state];
      const bool returns = IsLast(ran);
      const bool calls = IsFirst(next) || (!returns && RoutineOf(next) != RoutineOf(ran));
      depth += (calls ? 1 : 0) - (returns ? 1 : 0);
      switch (ask) {
        case Ask::StepIn: return state;
        case Ask::StepOver:
          if (atReturn || depth < 0 || (depth == 0 && RoutineOf(next) == routine)) return state;
          break;
        case Ask::StepOut:
          if (atReturn || (Gen() == 2 && depth < 0) || (Gen() == 1 && depth == 0 && IsLast(next)))
            return state;
          break;
        case Ask::Until:
          if (next > limit) return state;
          break;
        default: break;
      }
      if (ask != Ask::StepIn && ask != Ask::Until && BreakpointStop(ref, from, state, breaks)) return state;
    }
    return upto + 1;
  }

  // The rules of the generated programs, which tell calls and returns by the
  // program's own depth.
  Expectation ExpectedByDepth(const Reference& ref, Ask ask, uint64_t from, uint64_t upto, uint64_t limit,
                              const std::set<uint64_t>& breaks) const {
    const uint64_t start = ref.Trace[from];
    const int routine = RoutineOf(start);
    const bool atReturn = IsLast(start);
    const int64_t depth = Depth(ref, from);
    // The paragraph where each invocation below the start was entered.
    std::map<int64_t, uint64_t> entered;
    bool calledBack = false;
    Expectation e;
    // From a routine's last paragraph a step over or step out ends once the
    // invocation has returned (after the routine that a tail jump there goes
    // to has returned, the handler of an interrupt taken on the way run
    // whole); a step over may also end after that paragraph, as a step.
    if (atReturn && ask == Ask::StepOver) e.also.insert(from + 1);
    // A step over or step out that ends before an interrupt's handler,
    // taken as the program goes on (as the invocation returns), may also
    // end once the handler has returned, the handler run whole.
    auto ended = [&]() -> Expectation {
      // A tail jump out of the invocation the step began in, from a
      // paragraph before the last of the routine it is in, to a routine that
      // returns into the code of that routine, in an invocation further down
      // (recursion): run control cannot tell that return from one into the
      // invocation it began in, and the step goes on as if it had begun in
      // the invocation further down. From the return on, the end is left
      // open. (A tail jump in the last paragraph is followed: the invocation
      // goes on in the routine jumped to, whose code such a return then
      // lands in.)
      int in = routine;
      bool tail = false;
      for (uint64_t st = from + 1; st <= e.state && st < ref.Trace.size() && !tail; ++st) {
        const uint64_t ran = ref.Trace[st - 1], next = ref.Trace[st];
        if (Depth(ref, st) != depth || Depth(ref, st - 1) != depth || !IsFirst(next) ||
            RoutineOf(next) == handler_ || RoutineOf(ran) != in || RoutineOf(next) == in)
          continue;
        if (IsLast(ran))
          in = RoutineOf(next);
        else
          tail = true;
      }
      for (uint64_t st = from + 1; tail && st <= upto && st < ref.Trace.size(); ++st) {
        const uint64_t ran = ref.Trace[st - 1];
        if (Depth(ref, st) < depth && RoutineOf(ref.Trace[st]) == in && IsLast(ran) && RoutineOf(ran) != in) {
          e.openFrom = st;
          break;
        }
      }
      std::set<uint64_t> ends = e.also;
      ends.insert(e.state);
      for (const uint64_t at : ends) {
        if (handler_ < 0 || at >= ref.Trace.size() || !IsFirst(ref.Trace[at]) ||
            RoutineOf(ref.Trace[at]) != handler_)
          continue;
        const int64_t before = Depth(ref, at);
        for (uint64_t state = at + 1; state <= upto && state < ref.Trace.size(); ++state) {
          const uint64_t ran = ref.Trace[state - 1];
          if (IsLast(ran) && (RoutineOf(ran) == handler_ || RoutineOf(ran) == handlerTail_) &&
              Depth(ref, state) <= before) {
            e.also.insert(state);
            break;
          }
        }
      }
      return e;
    };
    for (uint64_t state = from + 1; state <= upto; ++state) {
      e.state = state;
      if (ref.Ended && state == ref.Ran) return e;
      const uint64_t next = ref.Trace[state];
      const int64_t now = Depth(ref, state);
      if (now > Depth(ref, state - 1)) entered[now] = next;
      // A deeper invocation entered in the middle of the routine that a step
      // over or step out began in (a helper called back) and returning
      // through the routine's last paragraph: run control does not see the
      // invocation begin, takes its return for the end of the one the step
      // began in, and may end there (a step out of the first generation
      // before that paragraph or after it, the others after it).
      if ((ask == Ask::StepOut || ask == Ask::StepOver) && !atReturn && routine >= 0 && now > depth &&
          next == sources_.routines[routine].last && !calledBack) {
        auto it = entered.find(now);
        if (it != entered.end() && RoutineOf(it->second) == routine && !IsFirst(it->second)) {
          calledBack = true;
          if (Gen() == 1 && ask == Ask::StepOut) e.also.insert(state);
          e.also.insert(state + 1);
        }
      }
      switch (ask) {
        case Ask::StepIn: return e;
        case Ask::StepOver:
          if (now < depth || (!atReturn && now == depth && RoutineOf(next) == routine)) return ended();
          // A tail jump: the step may end before the routine jumped to, or
          // once the invocation has returned.
          if (state == from + 1 && now == depth && IsFirst(next) && RoutineOf(next) != handler_)
            e.also.insert(state);
          break;
        case Ask::StepOut:
          if (now < depth) return ended();
          if (Gen() == 1 && !atReturn && now == depth && IsLast(next)) {
            // Returning through another routine's last paragraph (the
            // invocation left by a tail jump): before it, or back where the
            // invocation returns to (that paragraph may itself jump on).
            if (RoutineOf(next) == routine) return ended();
            e.also.insert(state);
          }
          break;
        case Ask::Until:
          if (next > limit) return e;
          break;
        default: break;
      }
      if (ask != Ask::StepIn && ask != Ask::Until && BreakpointStop(ref, from, state, breaks)) return e;
    }
    e.state = upto + 1;
    return e;
  }

  // The request's stop: its report (text, and the position for the C
  // interface's requests) against the reference after as many paragraphs.
  // False (after failing the test) where they disagree.
  // first: the session's first run request.
  bool Check(Reference& ref, Ask ask, uint64_t from, uint64_t limit, const std::set<uint64_t>& breaks,
             bool first, const std::string& text, const Stop* stop, const std::string& trail) {
    const uint64_t ran = SessionParagraphs();
    std::string why;
    if (ran < from || !ref.RunTo(ran, &why)) {
      ADD_FAILURE() << Shown(trail) << "\nthe session has run " << ran
                    << " of the program's paragraphs, from " << from << (why.empty() ? "" : ": " + why)
                    << "\n"
                    << text;
      return false;
    }
    bool good = true;
    // Where the rules end the request.
    const int routine = RoutineOf(ref.Trace[from]);
    const bool open = ask == Ask::StepOut && subject_ != nullptr && subject_->openStepOut != nullptr &&
                      routine >= 0 && sources_.routines[routine].name == subject_->openStepOut;
    if (!open) {
      const Expectation expected = Expected(ref, ask, from, ran, limit, breaks);
      // A breakpoint at the paragraph that the request starts from: the
      // second generation traps after it, and whether that ends the request
      // or counts as its start, the rules leave open. (The first generation
      // stops before a breakpoint's paragraph: one where a request starts,
      // the first request of the session included, is where the user
      // stands, and the request goes past it.)
      const bool startTrap =
          Gen() == 2 && ran == from + 1 && ask != Ask::Until && breaks.count(ref.Trace[from]) != 0;
      // The first generation's first continue stops before a breakpoint in
      // the paragraph the program starts at, with nothing run, as every
      // other breakpoint stops it before its paragraph (a documented stop,
      // which the rules above, counting from the first paragraph run, do
      // not reach).
      const bool heldAtStart =
          Gen() == 1 && first && ask == Ask::Continue && ran == from && breaks.count(ref.Trace[from]) != 0;
      if (ran != expected.state && expected.also.count(ran) == 0 && ran < expected.openFrom && !startTrap &&
          !heldAtStart) {
        ADD_FAILURE() << Shown(trail) << "\nstopped " << StateName(ref, ran) << " after " << ran - from
                      << " paragraphs; the rules end it "
                      << (expected.state <= ran ? StateName(ref, expected.state) + " after " +
                                                      std::to_string(expected.state - from) + " paragraphs"
                                                : std::string("later"))
                      << Alternatives(ref, expected, ran)
                      << Passed(ref, from, std::min(ran, expected.state), first, breaks) << "\n"
                      << text;
        good = false;
      }
    }
    // The data.
    const std::vector<uint64_t> session = SessionData(), reference = ref.Data(data_);
    if (session != reference) {
      std::ostringstream diff;
      for (size_t i = 0; i < session.size(); ++i)
        if (session[i] != reference[i])
          diff << " word 0x" << std::hex << data_[i] << ": 0x" << session[i] << ", reference 0x"
               << reference[i];
      ADD_FAILURE() << Shown(trail) << "\nthe data differ from the reference's after " << ran
                    << " paragraphs:" << diff.str() << "\n"
                    << text;
      good = false;
    }
    // The report: the paragraph that ran last and the next one.
    const size_t at = text.rfind("Stopped ");
    const std::string line =
        at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    auto addressAfter = [&](const std::string& word, bool* found) {
      const size_t w = line.find(word);
      *found = w != std::string::npos;
      if (!*found) return uint64_t(0);
      std::string token = line.substr(w + word.size());
      token = token.substr(0, token.find_first_of(" .\n"));
      const size_t hex = token.rfind("0x");
      return hex == std::string::npos
                 ? ~uint64_t(0)
                 : static_cast<uint64_t>(std::strtoull(token.c_str() + hex + 2, nullptr, 16));
    };
    bool hasNext = false, hasRan = false;
    const uint64_t next = addressAfter(" before ", &hasNext);
    const uint64_t last = addressAfter(" at ", &hasRan);
    const bool ended = ref.Ended && ran == ref.Ran;
    if (line.empty() || hasNext == ended || (hasNext && next != ref.Trace[ran]) ||
        (ran > 0 && (!hasRan || last != ref.Trace[ran - 1]))) {
      ADD_FAILURE() << Shown(trail) << "\nthe report differs from the reference after " << ran
                    << " paragraphs: " << (ran > 0 ? Name(ref.Trace[ran - 1]) : std::string("none"))
                    << " ran, " << StateName(ref, ran) << "\n"
                    << text;
      good = false;
    }
    if (stop != nullptr) {
      const Paragraph* p = ended ? nullptr : At(ref.Trace[ran]);
      const bool same =
          ended
              ? !stop->valid
              : stop->valid && p != nullptr && stop->line == p->line && stop->file.size() >= p->file.size() &&
                    stop->file.compare(stop->file.size() - p->file.size(), p->file.size(), p->file) == 0;
      if (!same) {
        std::ostringstream s;
        s << *stop;
        ADD_FAILURE() << Shown(trail) << "\nthe position reported is " << s.str() << ", the reference is "
                      << StateName(ref, ran) << "\n"
                      << text;
        good = false;
      }
    }
    return good;
  }

  // The other stops the rules accept, up to `ran`, for a failure's message.
  std::string Alternatives(const Reference& ref, const Expectation& e, uint64_t ran) const {
    std::string text;
    for (uint64_t state : e.also)
      if (state <= ran && state != e.state) text += " or " + StateName(ref, state);
    return text;
  }

  // What the free run of a generated program met from state `from` to
  // `to`: the shapes of calls that a failure may come from.
  std::string Passed(const Reference& ref, uint64_t from, uint64_t to, bool first,
                     const std::set<uint64_t>& breaks) const {
    if (generated_ == nullptr) return std::string();
    std::set<std::string> met;
    if (breaks.count(ref.Trace[from]) != 0)
      met.insert(first ? "the session's first request at a breakpoint" : "a start at a breakpoint");
    // The routines of the invocations entered on the way, by depth.
    std::map<int64_t, int> frames = {{Depth(ref, from), RoutineOf(ref.Trace[from])}};
    for (uint64_t state = from + 1; state <= to && state < ref.Trace.size(); ++state) {
      const uint64_t next = ref.Trace[state];
      const int64_t before = Depth(ref, state - 1), now = Depth(ref, state);
      const int routine = RoutineOf(next);
      if (routine == handler_ && IsFirst(next)) met.insert("an interrupt");
      if (now == before && IsFirst(next) && routine != handler_ && routine != RoutineOf(ref.Trace[state - 1]))
        met.insert(IsLast(ref.Trace[state - 1]) ? "a tail jump in a last paragraph" : "a tail jump");
      if (now <= before) {
        frames[now] = routine;
        frames.erase(frames.upper_bound(now), frames.end());
        continue;
      }
      if (!IsFirst(next))
        met.insert("a callback into a routine's middle");
      else
        for (const auto& frame : frames)
          if (frame.first < now && frame.second == routine)
            met.insert(frames.rbegin()->second == routine ? "recursion" : "mutual recursion");
      frames[now] = routine;
    }
    std::string text = "; on the way:";
    for (const std::string& m : met) text += " " + m + ",";
    if (met.empty()) text += " plain calls,";
    text.pop_back();
    return text;
  }

  // A failure's account: the trail, and a generated program's sources the
  // first time one fails in a test.
  std::string Shown(const std::string& trail) {
    if (generated_ == nullptr || sourcesShown_) return trail;
    sourcesShown_ = true;
    return trail + "\n--- main.s\n" + callshapes::Dialect(generated_->main, Gen()) + "--- routines.s\n" +
           callshapes::Dialect(generated_->routines, Gen()) + "---";
  }

  // Where a jump may send a generated program: a paragraph of the routine
  // the program is in, which keeps the invocation and its depth (none from
  // the interrupt handler, which has not pushed its return label at first,
  // none that leads to a return from main's own invocation, and none while
  // an interrupt request waits for the end of the next paragraph, which the
  // program means to be the one its request jumps to).
  std::vector<const Paragraph*> GeneratedJumps(const Reference& ref) const {
    std::vector<const Paragraph*> targets;
    const int routine = ref.Ended ? 0 : RoutineOf(ref.Trace[ref.Ran]);
    if (routine < 0 || routine == handler_) return targets;
    if (ref.Ran > 0 && arming_.count(ref.Trace[ref.Ran - 1]) != 0) return targets;
    const bool top = Depth(ref, ref.Ran) <= 0;
    for (const Paragraph& p : sources_.paragraphs)
      if (p.routine == routine && unframed_.count(p.address) == 0 &&
          !(top && returnPaths_.count(p.address) != 0))
        targets.push_back(&p);
    return targets;
  }

  // One sequence of requests in a session of its own; false once a stop has
  // failed.
  bool Sequence(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::string trail = generated_ != nullptr
                            ? "seed " + std::to_string(seed) + ", generated program q" +
                                  std::to_string(Gen()) + ": " + generated_->description + "requests:"
                            : std::string("seed ") + std::to_string(seed) + ", " + subject_->name + " q" +
                                  std::to_string(Gen()) + ":";
    currentFile_.clear();
    if (!Init(path.c_str())) {
      ADD_FAILURE() << "the session did not start";
      return false;
    }
    if (!Resolve()) return false;
    Stat_Collector.Init();
    Reference ref;
    if (!ref.Load(path, Gen(), end_, depthWord_)) {
      ADD_FAILURE() << "the reference did not load";
      return false;
    }
    if (generated_ != nullptr && !Ends(trail)) return false;
    std::set<uint64_t> breaks;
    std::vector<const Paragraph*> breakable;
    for (const Paragraph& p : sources_.paragraphs)
      if (p.jumps) breakable.push_back(&p);
    // A quarter of the generated sequences open with a breakpoint at the
    // program's first paragraph and a step over or step out.
    std::vector<Ask> opening;
    if (generated_ != nullptr && pick(4) == 0)
      opening = {Ask::Break, pick(2) == 0 ? Ask::StepOver : Ask::StepOut};
    // A third open with a watch point on a data word that main's first
    // paragraph writes.
    const callgen::WrittenWords written =
        generated_ != nullptr ? callgen::Written(*generated_) : callgen::WrittenWords();
    if (generated_ != nullptr && pick(3) == 0) opening.insert(opening.begin(), Ask::Watch);
    bool begun = false;
    bool good = true;
    for (int r = 0; r < RequestsPerSequence && good; ++r) {
      // Mostly steps, which walk into the calls; an ended program can only
      // be sent back.
      const size_t roll = pick(100);
      const bool opens = static_cast<size_t>(r) < opening.size();
      // Before the interrupt handler's first paragraph, half the requests
      // are a step out of it (the handler may return into a call that the
      // interrupt held up), and so are they before its last paragraph (which
      // may jump on to a routine that returns for it, after an interrupt
      // taken in the handler's own code too).
      const bool atHandler = generated_ != nullptr && !ref.Ended && handler_ >= 0 &&
                             (IsFirst(ref.Trace[ref.Ran]) || IsLast(ref.Trace[ref.Ran])) &&
                             RoutineOf(ref.Trace[ref.Ran]) == handler_;
      Ask ask = opens                    ? opening[r]
                : ref.Ended              ? Ask::Jump
                : atHandler && roll < 50 ? Ask::StepOut
                : roll < 30              ? Ask::StepIn
                : roll < 55              ? Ask::StepOver
                : roll < 75              ? Ask::StepOut
                : roll < 82              ? Ask::Continue
                : roll < 88              ? Ask::Until
                : roll < 94              ? Ask::Jump
                : roll < 98              ? Ask::Break
                                         : Ask::Clear;
      // A third of a generated program's breakpoints are watch points on
      // words it writes.
      if (ask == Ask::Break && !opens && generated_ != nullptr && pick(3) == 0) ask = Ask::Watch;
      const bool first = !begun;
      if (ask != Ask::Jump && ask != Ask::Break && ask != Ask::Clear && ask != Ask::Watch) begun = true;
      const uint64_t from = ref.Ran;
      out.Take();
      switch (ask) {
        case Ask::StepIn:
        case Ask::StepOver:
        case Ask::StepOut:
        case Ask::Continue: {
          static const char* const names[] = {"step in", "step over", "step out", "continue"};
          trail += std::string(" ") + names[static_cast<int>(ask)] + ",";
          Stop stop;
          if (!Run(ask == Ask::Continue ? 1 : 2 + static_cast<int>(ask), &stop, trail)) return false;
          good = Check(ref, ask, from, 0, breaks, first, out.Take(), &stop, trail);
          break;
        }
        case Ask::Until: {
          const Paragraph& p = sources_.paragraphs[pick(sources_.paragraphs.size())];
          trail += " until " + p.label + ",";
          InFile(p.file);
          const std::string text = Console("until " + p.label);
          good = Check(ref, ask, from, p.address, breaks, first, text, nullptr, trail);
          break;
        }
        case Ask::Jump: {
          std::vector<const Paragraph*> targets;
          if (generated_ != nullptr) {
            targets = GeneratedJumps(ref);
            if (targets.empty()) continue;
          } else {
            for (const JumpTarget& j : subject_->jumps)
              if (j.guard == nullptr || SessionWord(j.guard) >= j.least) targets.push_back(Labelled(j.label));
            if (targets.empty()) return good;
          }
          const Paragraph& p = *targets[pick(targets.size())];
          const bool console = pick(2) == 0;
          trail += std::string(" jump ") + p.label + (console ? " (console)," : ",");
          if (console) {
            InFile(p.file);
            const std::string text = Console("j " + p.label);
            if (text.compare(0, 7, "Jump to") != 0 ||
                std::strtoull(text.c_str() + text.rfind("0x"), nullptr, 16) != p.address) {
              ADD_FAILURE() << Shown(trail) << "\n" << text;
              return false;
            }
          } else {
            char buffer[PlFileBufferSize] = {};
            std::strncpy(buffer, p.file.c_str(), sizeof buffer - 1);
            const size_t before = recorder.Stops().size();
            const bool jumped = PlJump(buffer, static_cast<long>(p.line), &recorder);
            const std::vector<Stop> stops = recorder.Stops();
            if (!jumped || stops.size() != before + 1 || stops.back().line != p.line || !stops.back().valid) {
              ADD_FAILURE() << Shown(trail) << "\nthe jump was not made to line " << p.line;
              return false;
            }
          }
          // A jump before the first request sends the program there in
          // either generation: on the model the run that begins debugging
          // starts a second-generation program at the paragraph jumped to,
          // without its start trap, so nothing of it runs before (only the
          // hardware runs into the start trap first, and the test drives the
          // model).
          ref.Jump(p.address);
          break;
        }
        case Ask::Break: {
          const Paragraph& p = opens ? *Labelled("main") : *breakable[pick(breakable.size())];
          trail += " b " + p.label + ",";
          InFile(p.file);
          const std::string text = Console("b " + p.label);
          if (text.find("Set breakpoint") == std::string::npos) {
            ADD_FAILURE() << Shown(trail) << "\n" << text;
            return false;
          }
          breaks.insert(p.address);
          break;
        }
        case Ask::Clear:
          trail += " clear breakpoints,";
          ClearBreaks();
          breaks.clear();
          ref.ClearWatches();
          break;
        case Ask::Watch: {
          const std::set<std::string>& words = opens ? written.first : written.all;
          if (words.empty()) continue;
          const std::string word = *std::next(words.begin(), static_cast<long>(pick(words.size())));
          trail += " watch " + word + ",";
          const std::string text = Console("watch " + word);
          TInterface* session = Interface;
          bool isData = false;
          uint64_t address = ~uint64_t(0);
          {
            TInterface::SessionGuard guard(session->SessionLock());
            address = session->DefineAddrByLabel(word.c_str(), &isData);
          }
          if (text.find("Set watch at ") != 0 || !isData) {
            ADD_FAILURE() << Shown(trail) << "\n" << text;
            return false;
          }
          // The watch names the 64-bit data word that holds the address.
          ref.Watch(static_cast<uint32_t>((address >> 3) & 0x1FFFF));
          break;
        }
      }
    }
    return good;
  }

  // A generated program must end on its own, and soon: a free run of it
  // to its end. False, after failing the test, where it does not.
  bool Ends(const std::string& trail) {
    Reference probe;
    std::string why;
    if (!probe.Load(path, Gen(), end_) || probe.RunTo(MaxProgramRun, &why) || !probe.Ended) {
      std::string last;
      for (size_t i = probe.Trace.size() > 40 ? probe.Trace.size() - 40 : 0; i < probe.Trace.size(); ++i)
        last += " " + Name(probe.Trace[i]);
      ADD_FAILURE() << Shown(trail) << "\nthe program has not ended after " << MaxProgramRun << " paragraphs"
                    << (why.empty() || probe.Ended ? "" : ": " + why) << "; its last ones:" << last;
      return false;
    }
    return true;
  }

  // A run request of the C interface (kind: 1 continue, 2.. step mode
  // kind - 2) and its report. False, after failing the test and pausing the
  // program, when no report comes.
  bool Run(int kind, Stop* stop, const std::string& trail) {
    const size_t before = recorder.Stops().size();
    if (kind == 1)
      PlContinue(file, nullptr, nullptr, &recorder);
    else
      PlStep(file, nullptr, nullptr, &recorder, kind - 2);
    if (!recorder.WaitFor(before + 1)) {
      ADD_FAILURE() << Shown(trail) << "\nno stop report";
      PlPause();
      recorder.WaitFor(before + 1);
      return false;
    }
    if (!WaitWorkerFree()) {
      ADD_FAILURE() << Shown(trail) << "\nthe request has not ended";
      return false;
    }
    *stop = recorder.Stops().back();
    return true;
  }

  // Ends the sequence's session.
  void EndSession() {
    recorder.Open();
    WaitWorkerFree();
    DeInit();
  }

  int generation_ = 1;
  const Subject* subject_ = nullptr;
  const callgen::GeneratedProgram* generated_ = nullptr;
  bool sourcesShown_ = false;
  std::string folder_;
  std::string currentFile_;
  Sources sources_;
  std::map<uint64_t, size_t> byAddress_;
  std::set<uint64_t> unframed_, returnPaths_, arming_;
  int handler_ = -1;
  int handlerTail_ = -1;  // the routine the handler's last paragraph may jump to
  std::vector<uint64_t> data_;
  uint64_t depthWord_ = ~uint64_t(0);
  uint64_t end_ = 0;
};

// The fixed programs: the call shapes and the demos.
class RunControlReference : public ReferenceDriver,
                            public ::testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  void SetUp() override {
    ReferenceDriver::SetUp();
    subject_ = &Subjects[std::get<0>(GetParam())];
    generation_ = std::get<1>(GetParam());
    std::string err;
    path = dir.file("program.imagebin");
    if (subject_->shape != nullptr) {
      folder_ = dir.file("");
      ASSERT_TRUE(callshapes::BuildShape(*subject_->shape, Gen(), folder_, ZQ_TOOLS_LIB_SOURCE, path, &err))
          << err;
    } else {
      folder_ = std::string(ZQ_DEMO_DIR) + (Gen() == 1 ? "/q1" : "/q2");
      ASSERT_TRUE(zqdemo::BuildDemo(folder_, callshapes::Arch(Gen()), Gen() == 2, true, ZQ_TOOLS_LIB_SOURCE,
                                    callshapes::Arch(Gen()), dir.file(""), path, &err))
          << err;
    }
    ParseSources();
    ASSERT_FALSE(sources_.paragraphs.empty());
  }
};

TEST_P(RunControlReference, EveryStopIsWhereTheRulesAndAFreeRunPutIt) {
  const int sequences = FromEnvironment("ZQ_RUN_CONTROL_SEQUENCES", DefaultSequences);
  const int first = FromEnvironment("ZQ_RUN_CONTROL_SEED", 1);
  for (int s = 0; s < sequences; ++s) {
    Sequence(static_cast<uint32_t>(first + s));
    EndSession();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, RunControlReference,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(Subjects))),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::string(Subjects[std::get<0>(info.param)].name) + "_q" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Generated programs of a generation (the parameter), one for each seed.
class RunControlGenerated : public ReferenceDriver, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ReferenceDriver::SetUp();
    generation_ = GetParam();
    folder_ = dir.file("");
    path = dir.file("program.imagebin");
  }

  // Builds a generated program and reads its sources; false, with a
  // failure of the test, where it does not build.
  bool Build(const callgen::GeneratedProgram& program) {
    const callshapes::Shape shape{"generated", program.main.c_str(), program.routines.c_str()};
    std::string err;
    if (!callshapes::BuildShape(shape, Gen(), folder_, ZQ_TOOLS_LIB_SOURCE, path, &err)) {
      ADD_FAILURE() << "seed " << program.seed << ": " << err;
      return false;
    }
    generated_ = &program;
    ParseSources();
    return true;
  }
};

TEST_P(RunControlGenerated, EveryStopIsWhereTheDepthAndAFreeRunPutIt) {
  const int programs = FromEnvironment("ZQ_RUN_CONTROL_PROGRAMS", DefaultPrograms);
  const int first = FromEnvironment("ZQ_RUN_CONTROL_SEED", 1);
  int failed = 0;
  for (int s = 0; s < programs; ++s) {
    const uint32_t seed = static_cast<uint32_t>(first + s);
    const callgen::GeneratedProgram program = callgen::Generate(seed, Gen());
    const callshapes::Shape shape{"generated", program.main.c_str(), program.routines.c_str()};
    std::string err;
    ASSERT_TRUE(callshapes::BuildShape(shape, Gen(), folder_, ZQ_TOOLS_LIB_SOURCE, path, &err))
        << "seed " << seed << ": " << err << "\n--- main.s\n"
        << callshapes::Dialect(program.main, Gen()) << "--- routines.s\n"
        << callshapes::Dialect(program.routines, Gen());
    generated_ = &program;
    ParseSources();
    const bool good = Sequence(seed);
    EndSession();
    generated_ = nullptr;
    if (!good && ++failed == MaxFailedPrograms && s + 1 < programs) {
      ADD_FAILURE() << MaxFailedPrograms << " programs have failed; the " << programs - s - 1
                    << " after seed " << seed << " did not run";
      return;
    }
  }
}

// The model's run thread follows the invocations of a step as the worker
// does: each generated program's sequence of requests, run once with the
// model halted at every paragraph its ranges hold and the invocations
// followed by the worker, and once with the run thread following them and
// halting only where the step ends, stops at the same places.
TEST_P(RunControlGenerated, TheRunThreadFollowsTheInvocationsAsTheWorkerDoes) {
  struct Restore {
    ~Restore() { TBridge::FollowOnRunThread = true; }
  } restore;
  const int programs = FromEnvironment("ZQ_RUN_CONTROL_PROGRAMS", DefaultPrograms) / 2;
  const int first = FromEnvironment("ZQ_RUN_CONTROL_SEED", 1);
  int failed = 0;
  for (int s = 0; s < programs && failed < MaxFailedPrograms; ++s) {
    const uint32_t seed = static_cast<uint32_t>(first + s);
    const callgen::GeneratedProgram program = callgen::Generate(seed, Gen());
    ASSERT_TRUE(Build(program));
    std::vector<Stop> stops[2];
    bool good = true;
    for (int onRunThread = 0; onRunThread < 2; ++onRunThread) {
      TBridge::FollowOnRunThread = onRunThread != 0;
      const size_t before = recorder.Stops().size();
      good = Sequence(seed) && good;
      EndSession();
      const std::vector<Stop> all = recorder.Stops();
      stops[onRunThread].assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    generated_ = nullptr;
    EXPECT_EQ(stops[1], stops[0]) << "seed " << seed << ", generated program q" << Gen() << ": "
                                  << program.description;
    if (!good || stops[1] != stops[0]) ++failed;
  }
}

// Through the adapter a step over or step out runs the program free between
// traps of its own and follows the invocations there, and until runs free
// to a trap where the program can go on above its limit: a slice of the
// generated programs of the second generation, each driven by a sequence of
// steps, continues, untils and breakpoints that its seed draws, stops where
// the same sequence stops on the model, with the same data. (The adapter's target, a
// model of its own behind the simulated adapter, serves no watch points,
// and takes a jump only from its trap.)
TEST_P(RunControlGenerated, TheAdapterStopsWhereTheModelDoes) {
  if (Gen() != 2) GTEST_SKIP() << "the adapter serves the second generation only";
  const int programs = FromEnvironment("ZQ_RUN_CONTROL_ADAPTER_PROGRAMS", DefaultAdapterPrograms);
  const int first = FromEnvironment("ZQ_RUN_CONTROL_SEED", 1);
  int failed = 0;
  for (int s = 0; s < programs && failed < MaxFailedPrograms; ++s) {
    const uint32_t seed = static_cast<uint32_t>(first + s);
    const callgen::GeneratedProgram program = callgen::Generate(seed, Gen());
    ASSERT_TRUE(Build(program));
    std::vector<const Paragraph*> breakable;
    for (const Paragraph& p : sources_.paragraphs)
      if (p.jumps) breakable.push_back(&p);
    std::string trails[2];
    for (int adapter = 0; adapter < 2; ++adapter) {
      std::mt19937 random(seed);
      auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
      currentFile_.clear();
      TAttachedTarget target;
      if (!Init(path.c_str()) || !Resolve() || (adapter != 0 && !target.Attach(path))) {
        ADD_FAILURE() << "seed " << seed << ": the session did not start";
        EndSession();
        break;
      }
      std::string& trail = trails[adapter];
      // Mostly steps in and over, which walk into the calls; the sequence
      // ends with the program.
      for (int r = 0; r < RequestsPerSequence; ++r) {
        const size_t roll = pick(100);
        if (roll >= 95) {
          const Paragraph& p = *breakable[pick(breakable.size())];
          InFile(p.file);
          trail +=
              " b " + p.label + (Console("b " + p.label).find("Set breakpoint") == 0 ? "," : " (not set),");
          continue;
        }
        if (roll >= 92) {
          trail += " clear breakpoints,";
          ClearBreaks();
          continue;
        }
        if (roll >= 86) {
          const Paragraph& p = sources_.paragraphs[pick(sources_.paragraphs.size())];
          InFile(p.file);
          trail += " until " + p.label + ": " + Console("until " + p.label) + ", data";
          for (uint64_t word : SessionData()) trail += " " + std::to_string(word);
          trail += ",";
          continue;
        }
        const int kind = roll < 36 ? 2 : roll < 68 ? 3 : roll < 80 ? 4 : 1;
        static const char* const names[] = {"", "continue", "step in", "step over", "step out"};
        trail += std::string(" ") + names[kind];
        Stop stop;
        if (!Run(kind, &stop, trail)) break;
        std::ostringstream at;
        at << " to " << stop << ", data";
        for (uint64_t word : SessionData()) at << " " << word;
        trail += at.str() + ",";
        if (!stop.valid) break;
      }
      EndSession();
    }
    generated_ = nullptr;
    EXPECT_EQ(trails[1], trails[0]) << "seed " << seed << ", generated program q2: " << program.description
                                    << "--- main.s\n"
                                    << callshapes::Dialect(program.main, Gen()) << "--- routines.s\n"
                                    << callshapes::Dialect(program.routines, Gen());
    if (trails[1] != trails[0]) ++failed;
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, RunControlGenerated, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "q" + std::to_string(info.param);
                         });

}  // namespace
