// The load of each demo program, built at run time by the stand-in tool
// chain as a debug build, as its project's makefile builds it:
//   BM_DemoLoad      Init from the call to its answer: the image into the
//                    model, its symbols read, the UART bridge opened (the
//                    DeInit after it is not timed); each as the first Init of
//                    the image, whose symbols are read in a child first;
//   BM_DemoSymbols   the symbols alone, read straight in this process
//                    (argument 0) or by the guarded read that Init makes,
//                    which reads them in a child process first (argument 1;
//                    each as the first read of the image).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/Quiet.h"
#include "debugger/DebuggerApi.h"
#include "debugger/Interface.h"
#include "symbols/DwarfTree.h"
#include "symbols/GuardedRead.h"
#include "testing/TempDir.h"
#include "tests/tools/DemoBuild.h"

namespace {

// The demo of the generation, built once per benchmark run.
struct Demo {
  zqtest::TempDir dir{"bench-demo"};
  std::string path;
  bool Build(int generation, std::string* err) {
    const std::string arch = generation == 1 ? "ZQc7752600703" : "ZQc775K600704";
    path = dir.file("demo.imagebin");
    return zqdemo::BuildDemo(std::string(ZQ_DEMO_DIR) + (generation == 1 ? "/q1" : "/q2"), arch,
                             generation == 2, true, ZQ_TOOLS_LIB_SOURCE, arch, dir.file(""), path, err);
  }
};

void BM_DemoLoad(benchmark::State& state) {
  const int generation = static_cast<int>(state.range(0));
  Demo demo;
  std::string err;
  if (!demo.Build(generation, &err)) {
    state.SkipWithError(("demo not built: " + err).c_str());
    return;
  }
  TInterface::PeripheryArgument = "0";
  Quiet quiet;
  for (auto _ : state) {
    if (!Init(demo.path.c_str())) {
      state.SkipWithError("Init failed");
      break;
    }
    state.PauseTiming();
    DeInit();
    quiet.Drain();
    ForgetSoundReads();
    state.ResumeTiming();
  }
  TInterface::PeripheryArgument = nullptr;
}

void BM_DemoSymbols(benchmark::State& state) {
  const int generation = static_cast<int>(state.range(0));
  const bool guarded = state.range(1) != 0;
  Demo demo;
  std::string err;
  if (!demo.Build(generation, &err)) {
    state.SkipWithError(("demo not built: " + err).c_str());
    return;
  }
  elf_version(EV_CURRENT);
  Quiet quiet;
  for (auto _ : state) {
    // A fresh handle each time: the guarded read reads the file into it.
    state.PauseTiming();
    const int fd = open(demo.path.c_str(), O_RDONLY | O_CLOEXEC);
    Elf* elf = fd < 0 ? nullptr : elf_begin(fd, ELF_C_READ, nullptr);
    state.ResumeTiming();
    if (elf == nullptr) {
      state.SkipWithError("image not opened");
      if (fd >= 0) close(fd);
      break;
    }
    bool ok = true;
    std::unique_ptr<TDWarfTree> tree(guarded ? ReadDwarfTreeGuarded(elf, generation, elf32_getphdr(elf), &ok)
                                             : new TDWarfTree(elf, generation, elf32_getphdr(elf), &ok));
    state.PauseTiming();
    const bool read = tree != nullptr && ok;
    tree.reset();
    elf_end(elf);
    close(fd);
    quiet.Drain();
    ForgetSoundReads();
    state.ResumeTiming();
    if (!read) {
      state.SkipWithError("symbols not read");
      break;
    }
  }
}

BENCHMARK(BM_DemoLoad)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoSymbols)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
