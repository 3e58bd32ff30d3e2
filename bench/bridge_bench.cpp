// Run control through the target bridge on both models: silent steps and
// reported steps per second, and until over a long run of paragraphs
// against a free run of the same paragraphs.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "debugger/ModelBridge.h"
#include "model/ParrentModel.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"

namespace {

constexpr uint32_t kQ1LoopParagraphs = 100000;
constexpr uint32_t kQ2ChainParagraphs = 50000;

// Paragraph 0 puts the count into the ring; paragraph 1 counts it down and
// jumps back to itself until it reaches zero; then no next paragraph is set.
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

// Paragraph k at 8k jumps to 8(k + 1); the last one sets no next paragraph.
zqtest::q2::Program Chain(uint32_t paragraphs) {
  using zqtest::q2::Insn;
  zqtest::q2::Program p;
  for (uint32_t k = 0; k + 1 < paragraphs; ++k) p.at(8 * k, {Insn().cop(30).v(8 * (k + 1)).cmp(1)});
  p.at(8 * (paragraphs - 1), {Insn().cop(3).top(2).cmp(1)});
  return p;
}

class BenchBridge {
 public:
  explicit BenchBridge(const zqtest::q1::Program& program) {
    Load(zqtest::q1Image(
        {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)},
        std::vector<uint8_t>(0x100, 0)));
  }
  explicit BenchBridge(const zqtest::q2::Program& program) {
    zqtest::ElfImage image = zqtest::q2Image();
    for (const zqtest::q2::Segment& s : program.segments())
      image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
    Load(image);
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
  void Load(const zqtest::ElfImage& image) {
    Old = std::cout.rdbuf(Sink.rdbuf());
    const std::string path = Dir.file("bench.elf");
    std::string error;
    Loaded = zqtest::writeElf(image, path, &error) && !Bridge.Inicialize(path.c_str(), nullptr, "0", true);
    if (Loaded) Bridge.Model->DebuggerMode = true;
  }

  zqtest::TempDir Dir{"bridge-bench"};
  std::stringstream Sink;
  std::streambuf* Old = nullptr;
  bool Loaded = false;
};

template <class Program>
void SilentSteps(benchmark::State& state, const Program& program) {
  BenchBridge b(program);
  if (!b.Ok()) return state.SkipWithError("the image did not load");
  b.Bridge.SilentStep();
  const uint64_t before = b.Paragraphs();
  for (auto _ : state) b.Bridge.SilentStep();
  if (b.Paragraphs() - before != static_cast<uint64_t>(state.iterations())) state.SkipWithError("a step did not run one paragraph");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <class Program>
void ReportedSteps(benchmark::State& state, const Program& program) {
  BenchBridge b(program);
  if (!b.Ok()) return state.SkipWithError("the image did not load");
  for (auto _ : state) b.Bridge.Step();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Until up to a limit past the program: it steps every paragraph to the end.
template <class Program>
void UntilTheEnd(benchmark::State& state, const Program& program, uint64_t paragraphs) {
  BenchBridge b(program);
  if (!b.Ok()) return state.SkipWithError("the image did not load");
  for (auto _ : state) {
    state.PauseTiming();
    b.Restart();
    const uint64_t before = b.Paragraphs();
    state.ResumeTiming();
    b.Bridge.Until(0xFFFFFFF0u);
    if (b.Paragraphs() - before < paragraphs) state.SkipWithError("until stopped early");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paragraphs));
}

template <class Program>
void FreeRun(benchmark::State& state, const Program& program, uint64_t paragraphs) {
  BenchBridge b(program);
  if (!b.Ok()) return state.SkipWithError("the image did not load");
  for (auto _ : state) {
    state.PauseTiming();
    b.Restart();
    state.ResumeTiming();
    b.Bridge.Continue();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paragraphs));
}

zqtest::q1::Program Q1SelfLoop() {
  using zqtest::q1::Insn;
  zqtest::q1::Program p;
  p.paragraph(0, {{Insn().cop(30).top(0).sfx(2).v(0).cmp(1)}});
  return p;
}

zqtest::q2::Program Q2SelfLoop() {
  zqtest::q2::Program p;
  p.at(0, {zqtest::q2::Insn().cop(30).v(0).cmp(1)});
  return p;
}

void BM_Q1SilentStep(benchmark::State& state) { SilentSteps(state, Q1SelfLoop()); }
void BM_Q1ReportedStep(benchmark::State& state) { ReportedSteps(state, Q1SelfLoop()); }
void BM_Q1Until(benchmark::State& state) {
  UntilTheEnd(state, CountingLoop(kQ1LoopParagraphs), kQ1LoopParagraphs + 1);
}
void BM_Q1FreeRun(benchmark::State& state) {
  FreeRun(state, CountingLoop(kQ1LoopParagraphs), kQ1LoopParagraphs + 1);
}
void BM_Q2SilentStep(benchmark::State& state) { SilentSteps(state, Q2SelfLoop()); }
void BM_Q2ReportedStep(benchmark::State& state) { ReportedSteps(state, Q2SelfLoop()); }
void BM_Q2Until(benchmark::State& state) { UntilTheEnd(state, Chain(kQ2ChainParagraphs), kQ2ChainParagraphs); }
void BM_Q2FreeRun(benchmark::State& state) { FreeRun(state, Chain(kQ2ChainParagraphs), kQ2ChainParagraphs); }

BENCHMARK(BM_Q1SilentStep)->UseRealTime();
BENCHMARK(BM_Q1ReportedStep)->UseRealTime();
BENCHMARK(BM_Q1Until)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q1FreeRun)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q2SilentStep)->UseRealTime();
BENCHMARK(BM_Q2ReportedStep)->UseRealTime();
BENCHMARK(BM_Q2Until)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q2FreeRun)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
