// A whole scripted debugger console session on each model: the load of a
// program image with its debug information, 1,000 breakpoints each followed
// by a step (and the breakpoint's deletion), 1,000 prints of a variable, a
// structure member and an array element, and the end of the session.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/Quiet.h"
#include "debugger/DebuggerApi.h"
#include "debugger/Interface.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"
#include "tests/debugger/support/SessionProgram.h"

namespace {

constexpr int kSteps = 1000;
constexpr int kPrints = 1000;

void BM_ConsoleSession(benchmark::State& state) {
  const int generation = static_cast<int>(state.range(0));
  zqtest::TempDir dir{"bench-session"};
  const std::string path = dir.file("prog.elf");
  if (!zqtest::writeElf(sessiontest::Image(generation, true), path)) {
    state.SkipWithError("image not written");
    return;
  }
  TInterface::PeripheryArgument = "0";
  double stepSeconds = 0, printSeconds = 0, loadSeconds = 0;
  for (auto _ : state) {
    Quiet quiet;
    const auto t0 = std::chrono::steady_clock::now();
    if (!Init(path.c_str())) {
      state.SkipWithError("Init failed");
      return;
    }
    const auto t1 = std::chrono::steady_clock::now();
    static const char* const lines[] = {"b 12", "b 13", "b 14", "b 11"};
    for (int i = 0; i < kSteps; ++i) {
      Interface->PlPutCMD(lines[i % 4]);
      Interface->PlPutCMD("n");
      Interface->PlPutCMD("d b all");
      if (i % 64 == 0) quiet.Drain();
    }
    const auto t2 = std::chrono::steady_clock::now();
    static const char* const prints[] = {"p counter", "p pt.y", "p table[2]"};
    for (int i = 0; i < kPrints; ++i) {
      Interface->PlPutCMD(prints[i % 3]);
      if (i % 64 == 0) quiet.Drain();
    }
    const auto t3 = std::chrono::steady_clock::now();
    DeInit();
    loadSeconds += std::chrono::duration<double>(t1 - t0).count();
    stepSeconds += std::chrono::duration<double>(t2 - t1).count();
    printSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = 1e3 * loadSeconds / n;
  state.counters["break_step_us"] = 1e6 * stepSeconds / n / kSteps;
  state.counters["print_us"] = 1e6 * printSeconds / n / kPrints;
  TInterface::PeripheryArgument = nullptr;
}

BENCHMARK(BM_ConsoleSession)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
