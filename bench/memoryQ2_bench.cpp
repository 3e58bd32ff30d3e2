// Loading a 512 KiB zero-filled segment into the second-generation memory
// image, and fetch/data access costs once it is loaded.
#include <benchmark/benchmark.h>

#include <atomic>

#include "modelQ2/AllMemQ2.h"

namespace {

// A loadable program header at address 0 with no bytes in the file and size bytes in memory, so
// the whole segment is zero fill.
Elf32_Phdr ZeroSegment(uint32_t size) {
  Elf32_Phdr ph{};
  ph.p_type = PT_LOAD;
  ph.p_paddr = 0;
  ph.p_filesz = 0;
  ph.p_memsz = size;
  return ph;
}

void BM_LoadZeroSegment512K(benchmark::State& state) {
  Elf32_Phdr ph = ZeroSegment(512 * 1024);
  Elf32_Ehdr eh{};
  eh.e_phnum = 1;
  Q2::sAllData data;
  uint64_t present = 0;
  // Each pass builds a fresh memory, so every fInicialize loads into an empty image. Reading the
  // present-byte count is paused, so only the load is timed.
  for (auto _ : state) {
    Q2::TMemoryQ2 memory;
    memory.fInicialize(-1, &ph, &eh, &data);
    state.PauseTiming();
    present = memory.Image.Count();
    state.ResumeTiming();
  }
  // This is the count from the last pass.
  state.counters["present_bytes"] = static_cast<double>(present);
  // Page store: one value byte and one state byte per address.
  state.counters["store_bytes"] = static_cast<double>(present * 2);
}
BENCHMARK(BM_LoadZeroSegment512K)->Unit(benchmark::kMillisecond);

void BM_FetchWord(benchmark::State& state) {
  Elf32_Phdr ph = ZeroSegment(64 * 1024);
  Elf32_Ehdr eh{};
  eh.e_phnum = 1;
  Q2::sAllData data;
  Q2::TMemoryQ2 memory;
  memory.fInicialize(-1, &ph, &eh, &data);
  int64_t pos = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(memory.fReadCmdFromBuf(&eh, &pos));
    // The reset keeps pos inside the 64 KiB segment that the model loaded.
    if (pos >= 64 * 1024) pos = 0;
  }
}
BENCHMARK(BM_FetchWord);

void BM_DataReadQ(benchmark::State& state) {
  Q2::TMemoryQ2 memory;
  Q2::sAllData data;
  std::atomic<uint8_t> status{0};
  // DataMemory is bound to the memory's Image without loading any segment. The single write at
  // 0x100 gives the timed reads a stored value to return.
  data.DataMemory.fInicialize(&memory.Image, &status);
  data.DataMemory.Write_q(0x1122334455667788ull, 0x100);
  uint64_t v = 0;
  for (auto _ : state) {
    data.DataMemory.ReadMem_q(&v, 0x100);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_DataReadQ);

}  // namespace
