// The second-generation model driver: instructions per second of a looping
// single-group program with trace and statistics off and on, and the load
// time of a 1 MiB segment.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <iostream>
#include <streambuf>

#include "model/Stat.h"
#include "modelQ2/ModelQ2.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"

namespace {

namespace enc = zqtest::q2;

// Swallows everything written to it.
class NullBuffer : public std::streambuf {
 protected:
  // Returning c rather than EOF keeps the stream from entering a failed state, so traced output
  // keeps being formatted and then dropped.
  int overflow(int c) override { return c; }
  // Reports all n characters as written.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A model loaded from a program image written to a temporary folder.
class LoadedModel {
 public:
  // Writes the program's segments into an ELF file, reopens it with libelf and hands the
  // descriptor, handle and headers to the model before fLoadBin and fInicialize. If writing or
  // opening fails, ok stays false and the model is never given the image.
  explicit LoadedModel(const enc::Program& program) {
    zqtest::ElfImage image = zqtest::q2Image();
    for (const enc::Segment& s : program.segments())
      image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
    path = dir.file("bench.elf");
    ok = zqtest::writeElf(image, path);
    // libelf requires elf_version before elf_begin.
    elf_version(EV_CURRENT);
    fd = open(path.c_str(), O_RDONLY);
    elf = fd >= 0 ? elf_begin(fd, ELF_C_READ, nullptr) : nullptr;
    ok = ok && elf;
    if (!ok) return;
    model.ElfDescriptor = fd;
    model.ElfHandle = elf;
    model.ElfHeader = elf32_getehdr(elf);
    model.ElfProgramHeaders = elf32_getphdr(elf);
    model.fLoadBin();
    model.fInicialize();
    model.DebuggerMode = true;
  }
  // Releases only what the constructor managed to open.
  ~LoadedModel() {
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
  // Declared first, so it is destroyed last: the temporary folder outlives the model and the image
  // file inside it.
  zqtest::TempDir dir{"bench"};
  std::string path;
  int fd = -1;
  Elf* elf = nullptr;
  bool ok = false;
  TModelQ2 model;
};

// One paragraph of 16 words (four per cell) that jumps back to itself.
enc::Program Loop() {
  // Seven getq/addl pairs, one setq and the jump make 16 words, filling the paragraph's four cells
  // with four words each.
  std::vector<enc::Insn> words;
  for (int i = 0; i < 7; ++i) {
    words.push_back(enc::Insn().cop(3).top(3).v(static_cast<uint64_t>(i + 1)));  // getq
    words.push_back(enc::Insn().cop(5).top(2).f1(1).f2(2));                      // addl
  }
  words.push_back(enc::Insn().cop(4).top(3).f1(1).f2(1));   // setq GPR1
  words.push_back(enc::Insn().cop(30).top(0).v(0).cmp(1));  // jmp 0
  enc::Program p;
  p.at(0, words);
  return p;
}

// While the loop runs, std::cout goes to the sink, so trace output is still formatted but never
// reaches the terminal. When the image cannot be built, the function returns before the
// redirection.
void RunLoop(benchmark::State& state, bool trace, bool stat) {
  LoadedModel m(Loop());
  if (!m.ok) {
    state.SkipWithError("cannot build the image");
    return;
  }
  NullBuffer sink;
  std::streambuf* saved = std::cout.rdbuf(&sink);
  if (trace) {
    m.model.Trace = true;
    m.model.Display = 7;
    m.model.ShowValues = true;
  }
  // Statistics are switched off again through Stat_Enabled after the loop, so later benchmarks in
  // the same process run without them.
  if (stat) Stat_Collector.Init();
  // Each call of fExecuteParAndCheck is counted as one pass of the 16-word paragraph.
  const int64_t wordsPerPass = 16;
  for (auto _ : state) {
    if (!m.model.fExecuteParAndCheck()) {
      state.SkipWithError("the loop stopped");
      break;
    }
  }
  Stat_Enabled.store(false);
  std::cout.rdbuf(saved);
  state.SetItemsProcessed(state.iterations() * wordsPerPass);
  // kIsRate divides the word count by the elapsed time. For example, 1000 passes in 1 ms give
  // 16,000,000 per second.
  state.counters["instructions_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * wordsPerPass), benchmark::Counter::kIsRate);
}

void BM_LoopPlain(benchmark::State& state) { RunLoop(state, false, false); }
void BM_LoopTrace(benchmark::State& state) { RunLoop(state, true, false); }
void BM_LoopStatistics(benchmark::State& state) { RunLoop(state, false, true); }
void BM_LoopTraceAndStatistics(benchmark::State& state) { RunLoop(state, true, true); }
BENCHMARK(BM_LoopPlain);
BENCHMARK(BM_LoopTrace);
BENCHMARK(BM_LoopStatistics);
BENCHMARK(BM_LoopTraceAndStatistics);

void BM_Load1MiBSegment(benchmark::State& state) {
  enc::Program p;
  std::vector<uint8_t> bytes(1024 * 1024);
  // A repeating non-zero pattern, so the load copies real file bytes. For example, i = 37 gives
  // 259, which is stored as 3.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7u);
  p.raw(0, bytes);
  LoadedModel m(p);
  if (!m.ok) {
    state.SkipWithError("cannot build the image");
    return;
  }
  // The image is written and opened once, outside the timed loop. Each pass empties the memory
  // first, so every fLoadBin starts from an unloaded model.
  for (auto _ : state) {
    m.model.Memory.DeInicialize();
    m.model.fLoadBin();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Load1MiBSegment)->Unit(benchmark::kMillisecond);

}  // namespace
