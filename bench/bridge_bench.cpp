// Run control through the target bridge on both models.
//
// Through the flat C interface, on the session program of each generation
// (the second generation's image keeps the software-breakpoint label
// contract, so its steps and stops go through the program's trap handler):
// a step from the request to its report, a continue to a breakpoint in a
// short loop, and silent steps per second. Through the bridge: until over a
// counted loop against a free run of the same program, for both
// generations; the second generation's loop runs on an image with the trap
// labels. Medians are reported as the counter median_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Quiet.h"
#include "debugger/DebuggerApi.h"
#include "debugger/Interface.h"
#include "debugger/ModelBridge.h"
#include "model/ParrentModel.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"
#include "tests/debugger/support/SessionProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kQ1LoopParagraphs = 100000;
constexpr uint32_t kQ2LoopPasses = 300;

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// ------------------------------------------------------------------ programs

// First generation: paragraph 0 puts the count into the ring; paragraph 1
// counts it down and jumps back to itself until it reaches zero; then no
// next paragraph is set.
zqtest::q1::Program CountingLoop(uint32_t count) {
  using zqtest::q1::Insn;
  zqtest::q1::Program p;
  const Insn get = Insn().cop(3).top(3).sfx(2).v(count);
  const Insn empty = Insn();
  p.paragraph(0, {{get}, {empty}, {empty}, {Insn().cop(30).top(0).sfx(2).v(1).cmp(1)}});
  const Insn dec = Insn().cop(6).top(2).sfx(2).f1(4).v(1);
  const Insn filler = Insn().cop(5).top(2).sfx(0).f1(2).f2(3);
  const Insn loop = Insn().cop(30).top(2).sfx(2).f1(2).v(1);
  p.paragraph(1, {{dec}, {filler}, {loop}, {Insn(filler).cmp(1)}});
  return p;
}

// ----------------------------------------------------- the flat C interface

// Takes the stop reports of the worker and tells when one came.
class Reports : public TDBGParrent {
 public:
  void ExecutionEpiloge(const char*, unsigned long, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    at_ = Clock::now();
    ++count_;
    changed_.notify_all();
  }
  // Waits (bounded) for report number n; its time.
  bool WaitFor(uint64_t n, Clock::time_point* at) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ok = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
    *at = at_;
    return ok;
  }
  uint64_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t count_ = 0;
  Clock::time_point at_;
};

bool WaitWorkerFree() {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!Thfree.load()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A debugging session on an image, from Init to DeInit.
class Session {
 public:
  explicit Session(const zqtest::ElfImage& image) {
    TInterface::PeripheryArgument = "0";
    const std::string path = dir_.file("bench.elf");
    ok_ = zqtest::writeElf(image, path) && Init(path.c_str());
  }
  ~Session() {
    WaitWorkerFree();
    DeInit();
    TInterface::PeripheryArgument = nullptr;
  }
  bool Ok() const { return ok_; }
  // A run request (1 continue, 2 step into); its time from the request to
  // its report, or a negative value when no report came.
  double Request(int kind) {
    if (!WaitWorkerFree()) return -1;
    const uint64_t before = reports_.Count();
    const Clock::time_point start = Clock::now();
    if (kind == 1)
      PlContinue(file_, nullptr, nullptr, &reports_);
    else
      PlStep(file_, nullptr, nullptr, &reports_, 0);
    Clock::time_point at;
    if (!reports_.WaitFor(before + 1, &at)) return -1;
    WaitWorkerFree();
    quiet_.Drain();
    return std::chrono::duration<double>(at - start).count();
  }

 private:
  Quiet quiet_;
  zqtest::TempDir dir_{"bridge-bench"};
  Reports reports_;
  char file_[PlFileBufferSize] = {};
  bool ok_ = false;
};

// Timed requests of one kind; the median in the counter median_us.
void Requests(benchmark::State& state, Session& session, int kind) {
  std::vector<double> samples;
  for (auto _ : state) {
    const double seconds = session.Request(kind);
    if (seconds < 0) return state.SkipWithError("no stop report");
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
  }
  state.counters["median_us"] = 1e6 * Median(samples);
}

void BM_Step(benchmark::State& state) {
  Session session(sessiontest::Image(static_cast<int>(state.range(0)), true));
  if (!session.Ok()) return state.SkipWithError("the image did not load");
  Requests(state, session, 2);
}

// A breakpoint at line 13 of the looping session program: every continue
// runs once around the loop (seven paragraphs) to it.
void BM_ContinueToBreakpoint(benchmark::State& state) {
  Session session(sessiontest::Image(static_cast<int>(state.range(0)), true));
  if (!session.Ok()) return state.SkipWithError("the image did not load");
  char name[] = "main.c";
  if (!PlBreak(name, 13)) return state.SkipWithError("no breakpoint");
  Requests(state, session, 1);
}

// Silent steps around the looping session program, after a reported step.
void BM_SilentStep(benchmark::State& state) {
  Session session(sessiontest::Image(static_cast<int>(state.range(0)), true));
  if (!session.Ok()) return state.SkipWithError("the image did not load");
  if (session.Request(2) < 0) return state.SkipWithError("no stop report");
  TBridge& bridge = Interface->Bridge;
  const uint64_t before = bridge.Model->ParagraphsRun.load();
  for (auto _ : state) bridge.SilentStep();
  if (bridge.Model->ParagraphsRun.load() - before < static_cast<uint64_t>(state.iterations()))
    state.SkipWithError("a step did not run");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Step)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ContinueToBreakpoint)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);
BENCHMARK(BM_SilentStep)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ------------------------------------------------ until against a free run

// The second generation's counted loop with its debug information, from its
// start each time (the model is reset): until up to the loop paragraph, or a
// continue to the program's end.
void Q2LoopRuns(benchmark::State& state, bool until) {
  Session session(sessiontest::Q2CountedLoopImage(kQ2LoopPasses));
  if (!session.Ok()) return state.SkipWithError("the image did not load");
  if (session.Request(2) < 0) return state.SkipWithError("no stop report");
  TBridge& bridge = Interface->Bridge;
  Quiet quiet;
  for (auto _ : state) {
    state.PauseTiming();
    bridge.Kill();
    bridge.StopRequested = false;
    quiet.Drain();
    const uint64_t before = bridge.Model->ParagraphsRun.load();
    state.ResumeTiming();
    if (until)
      bridge.Until(sessiontest::CountedLoop);
    else
      bridge.Continue();
    state.PauseTiming();
    if (bridge.Model->ParagraphsRun.load() - before < kQ2LoopPasses)
      state.SkipWithError("the loop ended early");
    uint64_t next = 0;
    bridge.GetCurrentProcessorState(&next);
    if (until && next != sessiontest::AfterLoop) state.SkipWithError("until did not stop after the loop");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kQ2LoopPasses));
}

void BM_Q2UntilOverLoop(benchmark::State& state) { Q2LoopRuns(state, true); }
void BM_Q2FreeRunOfLoop(benchmark::State& state) { Q2LoopRuns(state, false); }

// The first generation through a bare bridge (no debug information).
class BenchBridge {
 public:
  explicit BenchBridge(const zqtest::q1::Program& program) {
    Old = std::cout.rdbuf(Sink.rdbuf());
    const std::string path = Dir.file("bench.elf");
    std::string error;
    Loaded = zqtest::writeElf(zqtest::q1Image({program.cellBytes(0), program.cellBytes(1),
                                               program.cellBytes(2), program.cellBytes(3)},
                                              std::vector<uint8_t>(0x100, 0)),
                              path, &error) &&
             !Bridge.Inicialize(path.c_str(), nullptr, "0", true);
    if (Loaded) Bridge.Model->DebuggerMode = true;
  }
  ~BenchBridge() {
    Bridge.Exit();
    Bridge.ReleaseModel();
    std::cout.rdbuf(Old);
  }
  bool Ok() const { return Loaded; }
  void Restart() {
    Bridge.Kill();
    Bridge.StopRequested = false;
    Sink.str(std::string());
  }
  uint64_t Paragraphs() const { return Bridge.Model->ParagraphsRun.load(); }

  TBridge Bridge;

 private:
  zqtest::TempDir Dir{"bridge-bench"};
  std::stringstream Sink;
  std::streambuf* Old = nullptr;
  bool Loaded = false;
};

void Q1LoopRuns(benchmark::State& state, bool until) {
  BenchBridge b(CountingLoop(kQ1LoopParagraphs));
  if (!b.Ok()) return state.SkipWithError("the image did not load");
  for (auto _ : state) {
    state.PauseTiming();
    b.Restart();
    const uint64_t before = b.Paragraphs();
    state.ResumeTiming();
    if (until)
      b.Bridge.Until(0xFFFFFFF0u);
    else
      b.Bridge.Continue();
    if (until && b.Paragraphs() - before < kQ1LoopParagraphs) state.SkipWithError("until stopped early");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kQ1LoopParagraphs + 1)));
}

void BM_Q1UntilOverLoop(benchmark::State& state) { Q1LoopRuns(state, true); }
void BM_Q1FreeRunOfLoop(benchmark::State& state) { Q1LoopRuns(state, false); }

BENCHMARK(BM_Q1UntilOverLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q1FreeRunOfLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q2UntilOverLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q2FreeRunOfLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
