// First-generation model: instructions per second on a counting loop (trace
// and statistics off, then statistics on) and the latency of one paragraph
// step from the control write to the stopped status.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "model/Model.h"
#include "model/Stat.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/TempDir.h"

namespace {

using zqtest::q1::Insn;
using zqtest::q1::Program;

// Paragraph 0 plus 20000 passes of paragraph 1 make 20001 paragraphs of four cells. That is 80004
// items per iteration.
constexpr uint32_t kLoopParagraphs = 20000;

// Paragraph 0 puts the count into the ring; paragraph 1 counts it down (one
// instruction per cell) and jumps back to itself until it reaches zero.
Program CountingLoop(uint32_t count) {
  Program p;
  const Insn get = Insn().cop(3).top(3).sfx(2).v(count);
  const Insn empty = Insn();
  // The count goes into the ring in cell 0. Cells 1 and 2 are empty, and the jump to paragraph 1
  // sits in the last cell.
  p.paragraph(0, {{get}, {empty}, {empty}, {Insn().cop(30).top(0).sfx(2).v(1).cmp(1)}});
  const Insn dec = Insn().cop(6).top(2).sfx(2).f1(4).v(1);      // subl ring[4] - 1
  const Insn filler = Insn().cop(5).top(2).sfx(0).f1(2).f2(3);  // addl
  const Insn loop = Insn().cop(30).top(2).sfx(2).f1(2).v(1);    // jne 1 on the count's flags
  p.paragraph(1, {{dec}, {filler}, {loop}, {Insn(filler).cmp(1)}});
  return p;
}

// A jump to paragraph 0 forever: the run stops only when a step is requested through Control.
Program EndlessLoop() {
  Program p;
  p.paragraph(0, {{Insn().cop(30).top(0).sfx(2).v(0).cmp(1)}});
  return p;
}

struct BenchScan {
  // One char per scan bit, zero-filled. Each array holds up to 100 bits of a scan.
  std::array<char, 100> Tms{}, Tdi{}, Tdo{};
};

class BenchModel {
 public:
  // Writes the four cell byte streams and 64 zero data bytes as an image, then opens it for the
  // model. PeripheryArgument points at the Port member, so the string lasts as long as this
  // object.
  explicit BenchModel(const Program& program) : Dir("model-bench") {
    std::array<std::vector<uint8_t>, 4> cells;
    for (uint32_t c = 0; c < 4; ++c) cells[c] = program.cellBytes(c);
    const std::string path = Dir.file("bench.imagebin");
    zqtest::writeElf(zqtest::q1Image(cells, std::vector<uint8_t>(64, 0)), path);
    elf_version(EV_CURRENT);
    Fd = ::open(path.c_str(), O_RDONLY);
    ElfFile = elf_begin(Fd, ELF_C_READ, nullptr);
    M.PeripheryArgument = Port;
    M.fSetElfPath(path.c_str());
    M.ElfDescriptor = Fd;
    M.ElfHandle = ElfFile;
    M.ElfHeader = elf32_getehdr(ElfFile);
    M.ElfProgramHeaders = elf32_getphdr(ElfFile);
    M.LoardPerephery();
    M.fLoadBin();
    M.fInicialize();
    M.DebuggerMode = true;
  }
  // Resets the model and ends its thread before the ELF handle and descriptor it uses are closed.
  ~BenchModel() {
    M.Reset();
    M.fKillThreadTCP();
    if (ElfFile != nullptr) elf_end(ElfFile);
    if (Fd >= 0) ::close(Fd);
  }

  // Control write through the debug port (command 9).
  void Control(unsigned v) {
    BenchScan i;
    const int tms[14] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0};
    for (int k = 0; k < 14; ++k) i.Tms[k] = static_cast<char>(tms[k]);
    // 0x47 goes into Tdi[4..11] most significant bit first: 0,1,0,0,0,1,1,1.
    for (int k = 0; k < 8; ++k) i.Tdi[4 + k] = static_cast<char>((0x47 >> (7 - k)) & 1);
    M.fGetBits(i.Tms.data(), i.Tdi.data(), i.Tdo.data());
    BenchScan d;
    d.Tms[0] = 1;
    d.Tms[5] = 1;
    d.Tms[6] = 1;
    // Only the low three bits of v are sent, most significant first, into Tdi[3..5]. For example,
    // v = 5 gives 1,0,1 and v = 7 gives 1,1,1.
    for (int k = 0; k < 3; ++k) d.Tdi[3 + k] = static_cast<char>((v >> (2 - k)) & 1);
    M.fGetBits(d.Tms.data(), d.Tdi.data(), d.Tdo.data());
  }
  // True only when every bit of StatusStopped is set in the status register.
  bool Stopped() const { return (M.StatusReg & StatusStopped) == StatusStopped; }
  // Polls without competing with the run thread for the processor.
  void WaitStopped() {
    while (!Stopped()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

  zqtest::TempDir Dir;
  TModel M;
  int Fd = -1;
  Elf* ElfFile = nullptr;
  char Port[2] = {'0', '\0'};
};

// The model is built inside an inner scope, so it is destroyed while std::cout still goes to the
// sink, and output from its teardown is swallowed too.
void RunLoop(benchmark::State& state, bool statistics) {
  std::stringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  {
    BenchModel b(CountingLoop(kLoopParagraphs));
    if (statistics) Stat_Collector.Init();
    for (auto _ : state) {
      // Each iteration restarts the counting program at paragraph 0, writes control value 5,
      // starts the run thread and waits for the stop.
      b.M.SetExecuteAdress(0);
      b.Control(5);
      b.M.fStartThread();
      b.WaitStopped();
    }
    Stat_Enabled = false;
    int32_t next = 0;
    // A finished run is expected to end at paragraph 1, where the countdown exits.
    if (b.M.GetCurrentProcessorState(&next) != 1) state.SkipWithError("the loop did not run to its end");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (4 * (kLoopParagraphs + 1)));
  }
  std::cout.rdbuf(old);
}

void BM_ModelInstructions(benchmark::State& state) { RunLoop(state, false); }
void BM_ModelInstructionsWithStatistics(benchmark::State& state) { RunLoop(state, true); }

void BM_ModelStepLatency(benchmark::State& state) {
  std::stringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  {
    BenchModel b(EndlessLoop());
    // The first step, including thread start, happens outside the timed loop. Each timed iteration
    // is then one Control(7) write until the status shows stopped.
    b.Control(7);
    b.M.fStartThread();
    b.WaitStopped();
    for (auto _ : state) {
      b.Control(7);
      b.WaitStopped();
    }
  }
  std::cout.rdbuf(old);
}

}  // namespace

// Real time is measured because the model executes on its own thread, which the benchmark thread's
// processor time would not include.
BENCHMARK(BM_ModelInstructions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelInstructionsWithStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelStepLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();
