// A step over of a call whose routine makes 100,000 calls, and a step out
// of that routine, against a continue over the same code, on each model:
// main calls f, f calls g 100,000 times in a loop, and g adds 1 to cnt and
// returns to the loop's head, a paragraph of f after its first. Each session
// steps in first, to main's call of f (or into f, for the step out); then
// either the step, or a continue to a breakpoint where the step stops. The
// program is built at run time by the stand-in tool chain as a debug build.
// Only the step or the continue is timed; the counters give both and their
// ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/LoopOfCallsSession.h"
#include "bench/Quiet.h"
#include "debugger/DebuggerApi.h"
#include "debugger/Interface.h"

namespace {

using namespace loopofcalls;

constexpr long Calls = 100000;

// One session: steps in (once to stand before main's call of f, twice to
// stand at f's first paragraph), then the step (mode 1 over, 2 out) or a
// continue to a breakpoint where that step stops: before `after` (the
// first generation's step out before f's last paragraph, f_end). Its time,
// and whether it stopped there with g called 100,000 times.
bool Session(const Program& program, int generation, int mode, bool step, double* seconds, std::string* why) {
  if (!Init(program.path.c_str())) {
    *why = "Init failed";
    return false;
  }
  Reports reports;
  char file[PlFileBufferSize] = {};
  const int stepsIn = mode == 1 ? 1 : 2;
  bool ok = true;
  for (int i = 1; i <= stepsIn && ok; ++i) {
    PlStep(file, nullptr, nullptr, &reports, 0);
    ok = reports.WaitFor(i);
  }
  const long line = mode == 2 && generation == 1 ? LineAfterLabel(program.routines, "f_end")
                                                 : LineAfterLabel(program.main, "after");
  const std::string at = ":" + std::to_string(line);
  if (ok && !step) {
    std::string name = mode == 2 && generation == 1 ? "routines.s" : "main.s";
    ok = PlBreak(&name[0], line);
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (step)
    PlStep(file, nullptr, nullptr, &reports, mode);
  else
    PlContinue(file, nullptr, nullptr, &reports);
  ok = ok && reports.WaitFor(stepsIn + 1);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::string stop = reports.Last();
  const char* cnt = ok ? Print("cnt", 1) : nullptr;
  const std::string count = cnt != nullptr ? cnt : "";
  DeInit();
  if (!ok || !StopsAt(stop, at) || count != std::to_string(Calls)) {
    *why = std::string(!step       ? "continue"
                       : mode == 1 ? "step over"
                                   : "step out") +
           " stopped at " + stop + " with cnt " + count;
    return false;
  }
  return true;
}

// Arguments: the generation, and the step (1 over, 2 out).
void BM_StepAgainstContinue(benchmark::State& state) {
  const int generation = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  Program program;
  std::string err;
  if (!program.Build(generation, Calls, &err)) {
    state.SkipWithError(("program not built: " + err).c_str());
    return;
  }
  TInterface::PeripheryArgument = "0";
  double stepSeconds = 0, continueSeconds = 0;
  for (auto _ : state) {
    Quiet quiet;
    double step = 0, cont = 0;
    std::string why;
    if (!Session(program, generation, mode, false, &cont, &why) ||
        !Session(program, generation, mode, true, &step, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(step);
    stepSeconds += step;
    continueSeconds += cont;
  }
  TInterface::PeripheryArgument = nullptr;
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["continue_ms"] = 1e3 * continueSeconds / n;
  state.counters["step_ms"] = 1e3 * stepSeconds / n;
  state.counters["ratio"] = continueSeconds > 0 ? stepSeconds / continueSeconds : 0;
}

BENCHMARK(BM_StepAgainstContinue)
    ->ArgNames({"generation", "step"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({2, 1})
    ->Args({2, 2})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
