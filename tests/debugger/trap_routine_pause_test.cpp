// A pause given just after a request sets the program going again never
// stops it inside the debugger's own trap routine (second generation): the
// stop is in the user's program, where the program goes on once the routine
// has let it go, and the requests after it act on the program. The programs
// are assembled and linked at test time by the stand-in tool chain and
// driven through the flat C interface; every stop is checked with the
// program's data.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <atomic>

#include "model/ParrentModel.h"
#include "modelQ2/ModelQ2.h"
#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

// Request kinds of SessionBase::Request.
constexpr int Continue = 1, StepIn = 2, StepOver = 3, StepOut = 4;

// main calls f, f calls s, and s counts count down to 0 in a loop of its
// own paragraph s_loop, then returns; f counts fdone and returns; main sets
// tail. %W is the data word directive, %R and %S read and store a data
// word, %N the loop's count.
const char* const MainSource = R"(
        .data
        .global count, fdone, tail, ret_f, ret_s
count:  %W %N
fdone:  %W 0
tail:   %W 0
ret_f:  %W 0
ret_s:  %W 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #m_call !
m_call:
        getl #m_back
        %S @1, #ret_f
        jmp #f !
m_back:
        getl #1
        %S @1, #tail
        nop !
)";

const char* const RoutinesSource = R"(
        .text
        .global f
f:
        getl #f_back
        %S @1, #ret_s
        jmp #s !
f_back:
        %R #fdone
        addl @1, #1
        %S @1, #fdone
        jmp #f_end !
f_end:
        %R #ret_f
        jmp @1 !
        .global s
s:
        %R #count
        %S @1, #count
        jmp #s_loop !
s_loop:
        %R #count
        subl @1, #1
        %S @1, #count
        jne @2, #s_loop
        je @3, #s_end !
s_end:
        %R #ret_s
        jmp @1 !
)";

// A second-generation model that, once armed, gives the user's pause
// itself the first time the debugger reads where the program stands while
// the program, not trapped, is about to run a paragraph of the trap routine
// within the armed range of addresses: a pause that comes just as the
// debugger lets the program out of its trap (the routine's spin and exit),
// or just as a patched paragraph has sent it into the routine (the entries).
class PausingModel : public TModelQ2 {
 public:
  static std::atomic<bool> Armed;
  static std::atomic<uint64_t> RoutineLow, RoutineHigh, TrapWord;
  static TParrentModel* Make(int generation) {
    if (generation == 2) return new PausingModel;
    return TBridge::CreateTargetModel(generation);
  }
  int32_t GetCurrentProcessorState(int32_t* next) override {
    int32_t goesOn = 0;
    const int32_t ran = TModelQ2::GetCurrentProcessorState(&goesOn);
    if (next != nullptr) *next = goesOn;
    const uint64_t at = static_cast<uint32_t>(goesOn);
    const uint64_t word = TrapWord.load();
    const uint32_t trap = static_cast<uint32_t>(PrintMem(word / 8) >> (word % 8 != 0 ? 32 : 0));
    if (Armed.load() && trap == 0 && at >= RoutineLow.load() && at <= RoutineHigh.load() &&
        Armed.exchange(false))
      PlPause();
    return ran;
  }
};
std::atomic<bool> PausingModel::Armed{false};
std::atomic<uint64_t> PausingModel::RoutineLow{0}, PausingModel::RoutineHigh{0}, PausingModel::TrapWord{0};

class TrapRoutinePause : public SessionBase {
 protected:
  // Builds the program for a generation with the loop's count.
  void Build(const Generation& g, const char* count) {
    generation = g;
    const bool q1 = g.generation == 1;
    folder = dir.file("src" + std::to_string(++builds));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (int f = 0; f < 2; ++f) {
      sources[f] = f == 0 ? MainSource : RoutinesSource;
      ReplaceAll(&sources[f], "%N", count);
      ReplaceAll(&sources[f], "%W", q1 ? ".quad" : ".word");
      ReplaceAll(&sources[f], "%R", q1 ? "rdq" : "rdl");
      ReplaceAll(&sources[f], "%S", q1 ? "wrq" : "wrl");
    }
    std::ofstream(folder + "/main.s") << sources[0];
    std::ofstream(folder + "/routines.s") << sources[1];
    std::string err;
    path = dir.file("prog" + std::to_string(builds) + ".imagebin");
    ASSERT_TRUE(
        zqdemo::BuildDemo(folder, g.arch, !q1, true, ZQ_TOOLS_LIB_SOURCE, g.arch, dir.file(""), path, &err))
        << err;
  }

  // A fresh session on the program.
  void Begin() {
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
    ASSERT_TRUE(Init(path.c_str()));
    out.Take();
  }

  // The stop before the paragraph at label, as the report names it.
  Stop At(const std::string& label) const { return StopBeforeLabel(folder, sources[0], sources[1], label); }
  // Whether a stop is at a line of the program's own sources.
  bool InProgram(const Stop& stop) const {
    return stop.valid && stop.line > 0 &&
           (stop.file == folder + "//main.s" || stop.file == folder + "//routines.s");
  }

  std::string Data() {
    std::string text;
    for (const char* name : {"count", "fdone", "tail"}) {
      const char* value = Print(name, 1);
      text += std::string(text.empty() ? "" : " ") + (value != nullptr ? value : "(none)");
    }
    return text;
  }

  struct Outcome {
    Stop stop;
    std::string data, text;
  };
  Outcome Do(int kind) {
    out.Take();
    Outcome o;
    o.stop = Request(kind);
    o.text = out.Take();
    o.data = Data();
    return o;
  }
  // How a request is paused: by the user as soon as it has been handed to
  // the worker, with PlPause or PlStop (Given, Stopped), the same while the
  // worker waits for the session lock, so that the pause is there before
  // the request lets the program go (HeldPause, HeldStop), or by the model
  // as the debugger lets the program go (ByModel, PausingModel).
  enum How { Given, Stopped, HeldPause, HeldStop, ByModel };
  // A console line instead of a run request (kind Line): its report is
  // its text alone.
  static constexpr int Line = -1;
  Outcome Paused(int kind, How how, const char* line = nullptr) {
    out.Take();
    TInterface* session = Interface;
    EXPECT_NE(session, nullptr);
    const bool hold = how == HeldPause || how == HeldStop;
    if (hold && session != nullptr) session->SessionLock().lock();
    const size_t before = recorder.Stops().size();
    if (kind == Line)
      PlPutCMD(line);
    else if (kind == Continue)
      PlContinue(file, nullptr, nullptr, &recorder);
    else
      PlStep(file, nullptr, nullptr, &recorder, kind - 2);
    if (how == Stopped || how == HeldStop) {
      char where[PlFileBufferSize] = {};
      unsigned long line = 0;
      bool flag = false;
      PlStop(where, &line, &flag);
    } else if (how != ByModel) {
      PlPause();
    }
    if (hold && session != nullptr) session->SessionLock().unlock();
    Outcome o;
    if (kind != Line) {
      EXPECT_TRUE(recorder.WaitFor(before + 1)) << "no stop report";
    }
    EXPECT_TRUE(WaitWorkerFree());
    const std::vector<Stop> stops = recorder.Stops();
    o.stop = stops.size() > before ? stops.back() : Stop{"(none)", 0, false};
    o.text = out.Take();
    o.data = Data();
    return o;
  }

  // The session's model.
  TParrentModel* Model() {
    TInterface* session = Interface;
    return session != nullptr ? session->Bridge.Model : nullptr;
  }
  uint64_t Label(const char* name) {
    TInterface* session = Interface;
    if (session == nullptr) return ~uint64_t(0);
    bool isData = false;
    return session->DefineAddrByLabel(name, &isData);
  }

  Generation generation{};
  std::string folder;
  std::string sources[2];
  int builds = 0;
};

// What is expected of a request: the paragraph it stops before (none: the
// program's end) and count, fdone and tail then.
struct Expected {
  int kind;
  const char* label;
  const char* data;
};

// The pause comes as the request lets the program out of its trap: the
// user's, there before the request runs (a step over, a continue, an until,
// which runs a paragraph first), or the model's, as the debugger reads the
// program's position inside the trap routine (a step over, whose step from
// the trap lets it go, and a step out, which lets it go on its way to where
// the step ends). Meanwhile the model halts itself once a free run has run
// a paragraph at s or beyond (the run limit of until, set at s): a run let
// go from the trap stops after the first paragraph of the trap routine it
// runs, as a pause that came just then would stop it. The stop is where the
// program goes on once the routine has let it go (for the step out, which
// runs on from there to the limit, after s's first paragraph), reported at
// the paragraph that trapped, and the steps and the continue after it act
// on the program.
TEST_F(TrapRoutinePause, APauseAsARequestLeavesTheTrapStopsInTheProgramAndTheRequestsAfterItActOnIt) {
  const ModelFactory factory(&PausingModel::Make);
  ASSERT_NO_FATAL_FAILURE(Build(Generations[1], "3"));
  const struct {
    const char* what;
    int stepsIn;  // step ins before the paused request
    int kind;
    const char* line;  // the console line of kind Line
    std::vector<How> hows;
    const char* set;     // a console line before the request
    bool entering;       // the model's pause: in the routine's entries, else past its end routine
    const char* report;  // how the report begins
    Expected paused;     // a console line has no stop to compare
    std::vector<Expected> after;
  } cases[] = {
      {"a step over of main's call of f",
       1,
       StepOver,
       nullptr,
       {HeldPause, HeldStop, ByModel},
       "",
       false,
       "Stopped at main:",
       {0, "m_call", "3 0 0"},
       {{StepIn, "f", "3 0 0"}, {StepOut, "m_back", "0 1 0"}, {Continue, nullptr, "0 1 1"}}},
      {"a continue from the call of f",
       2,
       Continue,
       nullptr,
       {HeldPause, HeldStop},
       "",
       false,
       "Stopped at m_call:",
       {0, "f", "3 0 0"},
       {{StepIn, "s", "3 0 0"}, {StepOut, "f_back", "0 0 0"}, {Continue, nullptr, "0 1 1"}}},
      {"an until from the call of f",
       2,
       Line,
       "until f_end",
       {HeldPause, HeldStop},
       "",
       false,
       "Stopped at m_call:",
       {0, nullptr, "3 0 0"},
       {{StepIn, "s", "3 0 0"}, {StepOut, "f_back", "0 0 0"}, {Continue, nullptr, "0 1 1"}}},
      {"a step out of s",
       3,
       StepOut,
       nullptr,
       {ByModel},
       "",
       false,
       "Stopped at s:",
       {0, "s_loop", "3 0 0"},
       {{StepIn, "s_loop", "2 0 0"}, {StepOut, "f_back", "0 0 0"}, {Continue, nullptr, "0 1 1"}}},
      // The step out ends as s's last paragraph has run, which the user's
      // breakpoint has sent into the trap routine: the pause there stops
      // the program at that breakpoint, as the step would without it.
      {"a step out of s that ends at a breakpoint of the user's",
       3,
       StepOut,
       nullptr,
       {ByModel},
       "b s_end",
       true,
       "Stopped by break point at s_end:",
       {0, "f_back", "0 0 0"},
       {{StepIn, "f_end", "0 1 0"}, {Continue, nullptr, "0 1 1"}}},
  };
  const char* const howNames[] = {"", "", "PlPause", "PlStop", "the model's pause"};
  for (const auto& c : cases) {
    for (const How how : c.hows) {
      SCOPED_TRACE(std::string(c.what) + ", " + howNames[how]);
      ASSERT_NO_FATAL_FAILURE(Begin());
      for (int i = 0; i < c.stepsIn; ++i) Request(StepIn);
      TParrentModel* model = Model();
      ASSERT_NE(model, nullptr);
      const uint64_t s = Label("s");
      ASSERT_LT(s, Label("Software_Breakpoint_Enter_0"));
      if (how == ByModel) {
        // The routine's entries come first, its end routine next, and
        // after that the spin and the exit.
        PausingModel::RoutineLow =
            c.entering ? Label("Software_Breakpoint_Enter_0") : Label("Software_Breakpoint_End") + 1;
        PausingModel::RoutineHigh = c.entering ? Label("Software_Breakpoint_Enter_9") : ~uint64_t(0);
        PausingModel::TrapWord = Label("Software_Breakpoint_Mutex");
        ASSERT_LT(PausingModel::RoutineLow.load(), PausingModel::RoutineHigh.load());
      }
      if (*c.set != '\0') Console(c.set);
      model->RunLimit = s;
      PausingModel::Armed = how == ByModel;
      const Outcome o = Paused(c.kind, how, c.line);
      EXPECT_FALSE(PausingModel::Armed.exchange(false)) << "the model gave no pause";
      model->RunLimit = TParrentModel::NoRunLimit;
      EXPECT_EQ(o.text.find("Software_Breakpoint"), std::string::npos) << o.text;
      EXPECT_EQ(o.text.find(c.report), 0u) << o.text;
      if (c.paused.label != nullptr) {
        EXPECT_EQ(o.stop, At(c.paused.label)) << o.text;
      }
      EXPECT_EQ(o.data, c.paused.data) << o.text;
      int n = 0;
      for (const Expected& e : c.after) {
        SCOPED_TRACE("request " + std::to_string(++n) + " after the pause");
        const Outcome a = Do(e.kind);
        EXPECT_EQ(a.text.find("Software_Breakpoint"), std::string::npos) << a.text;
        if (e.label != nullptr) {
          EXPECT_EQ(a.stop, At(e.label)) << a.text;
        } else {
          EXPECT_FALSE(a.stop.valid) << a.text;
        }
        EXPECT_EQ(a.data, e.data) << a.text;
      }
    }
  }
}

// The user's own timing, in both generations: a pause given as soon as a
// step over or a continue has been handed to the worker, while s runs its
// long loop, stops the program at a line of its own, never in the trap
// routine; a step in from there stops at a line of the program too.
TEST_F(TrapRoutinePause, APauseJustAfterAStepOverOrContinueStopsInTheProgram) {
  for (const Generation& g : Generations) {
    SCOPED_TRACE(g.name);
    ASSERT_NO_FATAL_FAILURE(Build(g, "10000000"));
    for (int kind : {StepOver, Continue}) {
      for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(std::string(kind == StepOver ? "step over" : "continue") + ", attempt " +
                     std::to_string(attempt + 1));
        ASSERT_NO_FATAL_FAILURE(Begin());
        Request(StepIn);
        const Outcome o = Paused(kind, kind == StepOver ? Stopped : Given);
        EXPECT_EQ(o.text.find("Software_Breakpoint"), std::string::npos) << o.text;
        EXPECT_TRUE(InProgram(o.stop)) << o.stop << "\n" << o.text;
        const Outcome a = Do(StepIn);
        EXPECT_EQ(a.text.find("Software_Breakpoint"), std::string::npos) << a.text;
        EXPECT_TRUE(InProgram(a.stop)) << a.stop << "\n" << a.text;
      }
    }
  }
}

}  // namespace
