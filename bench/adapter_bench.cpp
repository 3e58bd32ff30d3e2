// The cost of run control through the JTAG adapter, per request, on the
// loop-of-calls program of the second generation (main calls f; f calls g N
// times in a loop): the calls of the USB device functions that the requests
// make, counted by the simulated adapter whose target runs the program on a
// model of its own. Each Read is a round trip to the adapter, which on
// hardware takes from a fraction of a millisecond to the latency timer's
// 16 ms: the round trips are the figure that matters, wall time here only
// tells what the simulation costs.
//
// Every session begins afresh (the adapter attached, one step in to stand
// before main's call of f, a second one into f for the step out); only the
// request measured is counted and timed:
//   step in    from main's call of f, to f's first paragraph;
//   continue   from there to a breakpoint at `after`;
//   pause      of a continue whose target the pause finds at g's first
//              paragraph, once the debugger waits for the program's trap;
//   step over  of main's call of f, to `after`;
//   step out   of f, to `after`;
//   until      the program's last paragraph (the debugger's trap routine
//              follows it), from main's call of f: the program runs while
//              its next paragraph lies at or below that one, that is through
//              the call, all of f and g, and `after` (which lies below f),
//              into its end.
// The step over, step out and until also run the continue over the same
// code and give the ratio of their round trips to the continue's: the
// program runs free between the traps of the debugger's own breakpoints,
// so the ratio stays the same whatever N.
//
// The other shapes, each measured against its own continue (to `after`, or
// for until to f's return, f_end):
//   Shape       a step over of main's call of f and a step out of f where g
//               calls further routines (support/LoopOfCalls.h): the leaf lf
//               (one level), h that calls lf (two levels), or lf three
//               times in a loop; N calls of g;
//   Until       until f's loop's last paragraph (f_call) from f's first,
//               with g placed below f: N passes of the loop, each a call of
//               g, and the until stops before f_end;
//   UntilCalledAgain
//               until the inner loop's call (i_call) in f of two loops
//               (support/LoopOfCalls.h, CalledAgainRoutines): 3 passes of an
//               outer loop, each a call of lf and N passes of an inner loop,
//               each a call of g, which calls lf; begun in f (before its
//               outer loop), or inside lf called from f's outer loop, or
//               from g, so that lf is called again after the invocation the
//               until began in has returned. Against a continue to f's
//               return (f_end), where the until stops;
//   UntilRecursion
//               until rec's last paragraph from main's call of rec, through
//               a recursion 7 or 61 deep to the program's end;
//   Breakpoints a step over of main's call of f (N = 100 calls of a leaf
//               g) and of main's call of rec (a recursion 61 deep), with 0,
//               1 or 5 breakpoints of the user's off the step's path: at
//               main's first paragraph, then in a routine that the program
//               never calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/LoopOfCallsSession.h"
#include "bench/Quiet.h"
#include "tests/debugger/support/CallShapes.h"
#include "debugger/DebuggerApi.h"
#include "debugger/Interface.h"
#include "tests/debugger/support/ModelTarget.h"

namespace {

using namespace loopofcalls;

enum Request { StepIn, Continue, Pause, StepOver, StepOut, Until };

const char* const RequestNames[] = {"step in", "continue", "pause", "step over", "step out", "until"};

// What one request cost.
struct Cost {
  TSimulatedAdapter::TCounts counts;
  double seconds = 0;
};

// A session whose target stands behind the simulated adapter.
class AdapterSession {
 public:
  explicit AdapterSession(const Program& program) : program_(program) {}
  ~AdapterSession() {
    Reports::WaitWorkerFree();
    DeInit();
    scope_.reset();
    target_.reset();
  }
  AdapterSession(const AdapterSession&) = delete;
  AdapterSession& operator=(const AdapterSession&) = delete;

  bool Begin(std::string* why) {
    if (!Init(program_.path.c_str())) return Fail(why, "Init failed");
    const uint64_t trapWord = Label("Software_Breakpoint_Mutex");
    target_.reset(new TModelTarget);
    if (!target_->Load(program_.path, static_cast<uint32_t>(trapWord))) return Fail(why, "target not loaded");
    // Long runs make millions of scans: only their counts are kept.
    target_->keepLog = false;
    scope_.reset(new TSimulatedPortScope(*target_));
    uint32_t w0 = 0, w4 = 0;
    if (!ConnectByJtagPart1(&w0, &w4)) return Fail(why, "the adapter did not connect");
    ConnectByJtagPart2(w0, w4);
    target_->LoadMemory();
    return true;
  }

  // A step (mode 0 in, 1 over, 2 out) or a continue; waits for its report.
  bool Run(int mode, bool step, std::chrono::seconds bound = std::chrono::seconds(120)) {
    const int before = reports_.Count();
    if (step)
      PlStep(file_, nullptr, nullptr, &reports_, mode);
    else
      PlContinue(file_, nullptr, nullptr, &reports_);
    return reports_.WaitFor(before + 1, bound);
  }

  bool Break(const std::string& label) {
    const bool inMain = LineAfterLabel(program_.main, label) != 0;
    std::string name = inMain ? "main.s" : "routines.s";
    const long line = LineAfterLabel(inMain ? program_.main : program_.routines, label);
    return PlBreak(&name[0], line);
  }

  // Runs the request measured, counted and timed; false when it did not
  // stop where it should (why says where it did).
  bool Measure(Request request, long n, Cost* cost, std::string* why) {
    std::string expected = program_.At("after");
    std::string count = std::to_string(n);
    bool ok = Run(0, true);
    if (ok && request == StepOut) ok = Run(0, true);
    if (ok && request == Continue) ok = Break("after");
    if (ok && request == Pause) ok = ContinueUntilHeld("g");
    if (!ok) return Fail(why, "the session's opening failed");
    target_->ResetCounts();
    const auto t0 = std::chrono::steady_clock::now();
    switch (request) {
      case StepIn:
        ok = Run(0, true);
        expected = program_.At("f");
        count = "0";
        break;
      case Continue: ok = Run(0, false); break;
      case Pause: {
        const int before = reports_.Count();
        PlPause();
        ok = reports_.WaitFor(before + 1);
        expected = program_.At("g");
        count = "0";
        break;
      }
      case StepOver: ok = Run(1, true); break;
      case StepOut: ok = Run(2, true); break;
      case Until:
        PlPutCMD("until " + Hex(Label("Software_Breakpoint_Enter_0") - 4));
        ok = Reports::WaitWorkerFree();
        break;
    }
    cost->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cost->counts = target_->Counts();
    // The console's until gives no stop report: it has run `after` (tail
    // is 1), into the end routine.
    std::string stop = reports_.Last();
    if (request == Until) {
      const char* tail = ok ? Print("tail", 1) : nullptr;
      const std::string text = tail != nullptr ? tail : "";
      stop = text == "1" ? expected : "a tail of " + text;
    }
    const char* cnt = ok ? Print("cnt", 1) : nullptr;
    const std::string got = cnt != nullptr ? cnt : "";
    if (!ok || !StopsAt(stop, expected) || got != count)
      return Fail(why, std::string(RequestNames[request]) + " stopped at " + stop + " with cnt " + got);
    return true;
  }

  // A request of another shape: steps in stepsIn times, sets the user's
  // breakpoints at the labels given, and runs the request counted (a
  // continue to a breakpoint at stopLabel; until up to untilLabel), which
  // must stop before stopLabel, or report, where given, before that label
  // (until: leave count at its value).
  struct Scenario {
    int stepsIn = 1;
    std::vector<std::string> breakpoints;
    Request request = StepOver;
    std::string stopLabel = "after", untilLabel, count = "cnt", value, report;
  };
  bool MeasureScenario(const Scenario& s, Cost* cost, std::string* why) {
    bool ok = true;
    for (int i = 0; ok && i < s.stepsIn; ++i) ok = Run(0, true);
    for (const std::string& label : s.breakpoints) ok = ok && Break(label);
    if (ok && s.request == Continue) ok = Break(s.stopLabel);
    if (!ok) return Fail(why, "the session's opening failed");
    target_->ResetCounts();
    const auto t0 = std::chrono::steady_clock::now();
    switch (s.request) {
      case Continue: ok = Run(0, false); break;
      case StepOver: ok = Run(1, true); break;
      case StepOut: ok = Run(2, true); break;
      case Until:
        PlPutCMD("until " + Hex(Label(s.untilLabel.c_str())));
        ok = Reports::WaitWorkerFree();
        break;
      default: return Fail(why, "no such request");
    }
    cost->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cost->counts = target_->Counts();
    const char* value = ok ? Print(s.count.c_str(), 1) : nullptr;
    const std::string got = value != nullptr ? value : "";
    const std::string stop = reports_.Last();
    const std::string at = program_.At(s.report.empty() ? s.stopLabel : s.report);
    if (!ok || (s.request != Until && !StopsAt(stop, at)) || got != s.value)
      return Fail(
          why, std::string(RequestNames[s.request]) + " stopped at " + stop + " with " + s.count + " " + got);
    return true;
  }

 private:
  static bool Fail(std::string* why, const std::string& text) {
    *why = text;
    return false;
  }

  static uint64_t Label(const char* name) {
    bool isData = false;
    return Interface->DefineAddrByLabel(name, &isData);
  }

  static std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
  }

  // A continue, with the target's run paused before the first paragraph
  // of a label, held there until the debugger reads its position once the
  // stop is asked; true once the debugger waits for the program's trap.
  bool ContinueUntilHeld(const std::string& label) {
    const uint64_t at = Label(label.c_str());
    target_->PauseAt({static_cast<uint32_t>(at)}, [] { return Interface->Bridge.StopRequested.load(); });
    PlContinue(file_, nullptr, nullptr, &reports_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto waiting = [&] { return target_->paused.load() && target_->trapWordReads.load() >= 2; };
    while (!waiting() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return waiting();
  }

  const Program& program_;
  Reports reports_;
  char file_[PlFileBufferSize] = {};
  std::unique_ptr<TModelTarget> target_;
  std::unique_ptr<TSimulatedPortScope> scope_;  // after the target: goes first
};

bool MeasureOnce(const Program& program, Request request, long n, Cost* cost, std::string* why) {
  AdapterSession session(program);
  return session.Begin(why) && session.Measure(request, n, cost, why);
}

bool MeasureOnce(const Program& program, const AdapterSession::Scenario& scenario, Cost* cost,
                 std::string* why) {
  AdapterSession session(program);
  return session.Begin(why) && session.MeasureScenario(scenario, cost, why);
}

// Runs the scenario, and its continue when there is one, once each
// iteration; reports the round trips, the continue's and their ratio.
void MeasureScenarios(benchmark::State& state, const Program& program,
                      const AdapterSession::Scenario& request, const AdapterSession::Scenario* continued) {
  TInterface::PeripheryArgument = "0";
  double reads = 0, continueReads = 0, seconds = 0;
  for (auto _ : state) {
    Quiet quiet;
    Cost cost, cont;
    std::string why;
    if (!MeasureOnce(program, request, &cost, &why) ||
        (continued != nullptr && !MeasureOnce(program, *continued, &cont, &why))) {
      std::cerr << quiet.Text();
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(cost.seconds);
    seconds += cost.seconds;
    reads += static_cast<double>(cost.counts.reads);
    continueReads += static_cast<double>(cont.counts.reads);
  }
  TInterface::PeripheryArgument = nullptr;
  const double iterations = static_cast<double>(state.iterations());
  if (iterations == 0) return;
  state.counters["reads"] = reads / iterations;
  state.counters["wall_ms"] = 1e3 * seconds / iterations;
  if (continued != nullptr) {
    state.counters["continue_reads"] = continueReads / iterations;
    state.counters["reads_ratio"] = continueReads != 0 ? reads / continueReads : 0;
  }
}

// The routines of g in the Shape benchmarks.
std::string (*const ShapeRoutines[])() = {CallingRoutines, DeepRoutines, LoopingRoutines};
// The leaves that lf counts per call of g.
const long ShapeLeaves[] = {1, 1, 3};

// A step over of main's call of f (stepsIn 1) or a step out of f (2) in a
// shape, N the argument, against a continue from the same point.
void BM_Shape(benchmark::State& state, int shape, Request request) {
  const long n = static_cast<long>(state.range(0));
  Program program;
  std::string err;
  if (!program.Build(2, n, &err, ShapeRoutines[shape]())) {
    state.SkipWithError(("program not built: " + err).c_str());
    return;
  }
  AdapterSession::Scenario measured;
  measured.stepsIn = request == StepOut ? 2 : 1;
  measured.request = request;
  measured.count = "leaves";
  measured.value = std::to_string(n * ShapeLeaves[shape]);
  AdapterSession::Scenario continued = measured;
  continued.request = Continue;
  MeasureScenarios(state, program, measured, &continued);
}

void BM_UntilLoop(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  Program program;
  std::string err;
  if (!program.Build(2, n, &err, RoutinesWithGFirst())) {
    state.SkipWithError(("program not built: " + err).c_str());
    return;
  }
  AdapterSession::Scenario measured;
  measured.stepsIn = 2;
  measured.request = Until;
  measured.untilLabel = "f_call";
  measured.value = std::to_string(n);
  AdapterSession::Scenario continued = measured;
  continued.request = Continue;
  continued.stopLabel = "f_end";
  continued.report = "after";
  MeasureScenarios(state, program, measured, &continued);
}

// Until i_call in the program of two loops, N the argument, from where the
// steps in stand (3: before f's outer loop; 6: inside lf called from it; 12:
// inside lf called from g), against a continue from the same point.
void BM_UntilCalledAgain(benchmark::State& state, int stepsIn) {
  const long n = static_cast<long>(state.range(0));
  Program program;
  std::string err;
  if (!program.Build(2, n, &err, CalledAgainRoutines())) {
    state.SkipWithError(("program not built: " + err).c_str());
    return;
  }
  AdapterSession::Scenario measured;
  measured.stepsIn = stepsIn;
  measured.request = Until;
  measured.untilLabel = "i_call";
  measured.value = std::to_string(3 * n);
  AdapterSession::Scenario continued = measured;
  continued.request = Continue;
  continued.stopLabel = "f_end";
  continued.report = "after";
  MeasureScenarios(state, program, measured, &continued);
}

// The recursion of call shapes, depth levels deep, with the spare routine.
bool BuildRecursion(Program* program, long depth, std::string* err) {
  std::string text = callshapes::RecursionMain;
  const std::string stack = "stack:   .W 0, 0, 0, 0, 0, 0, 0, 0";
  std::string words = "stack:   .W 0";
  for (long i = 1; i < depth + 3; ++i) words += ", 0";
  text.replace(text.find(stack), stack.size(), words);
  text.replace(text.find("depth:   .W 3"), 13, "depth:   .W " + std::to_string(depth));
  return program->BuildTexts(2, callshapes::Dialect(text, 2),
                             callshapes::Dialect(callshapes::RecursionRoutines, 2) + SpareRoutine, err);
}

// Until rec's last paragraph from main's call of rec, through a recursion
// as deep as the argument, to the program's end.
void BM_UntilRecursion(benchmark::State& state) {
  const long depth = static_cast<long>(state.range(0));
  Program program;
  std::string err;
  if (!BuildRecursion(&program, depth, &err)) {
    state.SkipWithError(("program not built: " + err).c_str());
    return;
  }
  AdapterSession::Scenario measured;
  measured.stepsIn = 2;  // to main's call of rec, so that rec's labels are found
  measured.request = Until;
  measured.untilLabel = "rec_back";
  measured.count = "unwound";
  measured.value = std::to_string(depth);
  MeasureScenarios(state, program, measured, nullptr);
}

// A step over with 0, 1 or 5 breakpoints in spare (the argument): of
// main's call of f over 100 calls of a leaf (recursion false), or of main's
// call of rec, a recursion 61 deep.
void BM_Breakpoints(benchmark::State& state, bool recursion) {
  const long count = static_cast<long>(state.range(0));
  Program program;
  std::string err;
  bool built = false;
  AdapterSession::Scenario measured;
  if (recursion) {
    constexpr int Depth = 61;
    built = BuildRecursion(&program, Depth, &err);
    measured.stopLabel = "done";
    measured.count = "unwound";
    measured.value = std::to_string(Depth);
  } else {
    built = program.Build(2, 100, &err, RoutinesSource, SpareRoutine);
    measured.value = "100";
  }
  if (!built) {
    state.SkipWithError(("program not built: " + err).c_str());
    return;
  }
  // main's first paragraph, which the program has run before the step,
  // first: its words are read from the target, not from the image.
  const char* const spares[] = {"main", "spare", "spare_1", "spare_2", "spare_3"};
  for (long i = 0; i < count; ++i) measured.breakpoints.push_back(spares[i]);
  MeasureScenarios(state, program, measured, nullptr);
}

// The request measured, with N as argument. The counters are per request:
// D2XX Read calls (round trips), all D2XX calls, Write calls and JTAG
// scans, and for a step or until the continue's round trips over the same
// code with the ratio of the two.
void BM_Adapter(benchmark::State& state, Request request) {
  const long n = static_cast<long>(state.range(0));
  Program program;
  std::string err;
  if (!program.Build(2, n, &err)) {
    state.SkipWithError(("program not built: " + err).c_str());
    return;
  }
  TInterface::PeripheryArgument = "0";
  const bool againstContinue = request == StepOver || request == StepOut || request == Until;
  Cost total, continued;
  for (auto _ : state) {
    Quiet quiet;
    Cost cost, cont;
    std::string why;
    if (!MeasureOnce(program, request, n, &cost, &why) ||
        (againstContinue && !MeasureOnce(program, Continue, n, &cont, &why))) {
      std::cerr << quiet.Text();
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(cost.seconds);
    total.seconds += cost.seconds;
    total.counts.reads += cost.counts.reads;
    total.counts.calls += cost.counts.calls;
    total.counts.writes += cost.counts.writes;
    total.counts.scans += cost.counts.scans;
    continued.counts.reads += cont.counts.reads;
  }
  TInterface::PeripheryArgument = nullptr;
  const double iterations = static_cast<double>(state.iterations());
  if (iterations == 0) return;
  state.counters["reads"] = static_cast<double>(total.counts.reads) / iterations;
  state.counters["d2xx_calls"] = static_cast<double>(total.counts.calls) / iterations;
  state.counters["writes"] = static_cast<double>(total.counts.writes) / iterations;
  state.counters["scans"] = static_cast<double>(total.counts.scans) / iterations;
  state.counters["wall_ms"] = 1e3 * total.seconds / iterations;
  if (againstContinue) {
    state.counters["continue_reads"] = static_cast<double>(continued.counts.reads) / iterations;
    state.counters["reads_ratio"] =
        continued.counts.reads != 0
            ? static_cast<double>(total.counts.reads) / static_cast<double>(continued.counts.reads)
            : 0;
  }
}

// Every request for N = 100, 1,000 and 10,000.
void AllN(benchmark::internal::Benchmark* b) {
  b->ArgName("N")->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(
      benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Adapter, StepIn, StepIn)->Apply(AllN);
BENCHMARK_CAPTURE(BM_Adapter, Continue, Continue)->Apply(AllN);
BENCHMARK_CAPTURE(BM_Adapter, Pause, Pause)->Apply(AllN);
BENCHMARK_CAPTURE(BM_Adapter, StepOver, StepOver)->Apply(AllN);
BENCHMARK_CAPTURE(BM_Adapter, StepOut, StepOut)->Apply(AllN);
BENCHMARK_CAPTURE(BM_Adapter, Until, Until)->Apply(AllN);

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgName("N")->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(
      benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Shape, StepOverCallsALeaf, 0, StepOver)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Shape, StepOutCallsALeaf, 0, StepOut)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Shape, StepOverTwoLevelsDeep, 1, StepOver)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Shape, StepOutTwoLevelsDeep, 1, StepOut)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Shape, StepOverLoopsOverCalls, 2, StepOver)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Shape, StepOutLoopsOverCalls, 2, StepOut)->Apply(Shapes);

BENCHMARK(BM_UntilLoop)
    ->ArgName("N")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_UntilCalledAgain, BegunInF, 3)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_UntilCalledAgain, BegunInLf, 6)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_UntilCalledAgain, BegunInLfCalledFromG, 12)->Apply(Shapes);

BENCHMARK(BM_UntilRecursion)
    ->ArgName("depth")
    ->Arg(7)
    ->Arg(61)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void Breakpoints(benchmark::internal::Benchmark* b) {
  b->ArgName("breakpoints")
      ->Arg(0)
      ->Arg(1)
      ->Arg(5)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Breakpoints, StepOverLeafCalls, false)->Apply(Breakpoints);
BENCHMARK_CAPTURE(BM_Breakpoints, StepOverRecursion, true)->Apply(Breakpoints);

}  // namespace
