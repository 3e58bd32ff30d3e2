// Nanoseconds per executed operation of the first-generation operation core,
// including the construction of the TCore the dispatch builds per command.

#include <benchmark/benchmark.h>

#include <memory>

#include "model/AllData.h"
#include "model/CoreOrerations.h"

namespace {

using Op = q1::TResultRecord (q1::TCore::*)();

void RunOperation(benchmark::State& state, Op op, uint32_t top, const q1::TDataExchangeRecord& a1,
                  const q1::TDataExchangeRecord& a2) {
  std::unique_ptr<q1::sAllData> data(new q1::sAllData);
  data->Commutator.fInicialize();
  q1::TComandRecord cmd;
  cmd.top = top;
  q1::TDataExchangeRecord arg1 = a1, arg2 = a2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(arg1);
    benchmark::DoNotOptimize(arg2);
    q1::TCore core(arg1, arg2, data.get(), cmd);
    q1::TResultRecord r = (core.*op)();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_add_l(benchmark::State& state) {
  q1::TDataExchangeRecord a1, a2;
  a1.value = 0x7FFFFFFF;
  a2.value = 1;  // a disagreement of the two flag rules: the slower path
  RunOperation(state, &q1::TCore::add_l, 2, a1, a2);
}
BENCHMARK(BM_add_l);

void BM_add_f(benchmark::State& state) {
  q1::TDataExchangeRecord a1, a2;
  a1.lane0 = 1.5f;
  a2.lane0 = 2.25f;
  RunOperation(state, &q1::TCore::add_f, 12, a1, a2);
}
BENCHMARK(BM_add_f);

void BM_mul_c(benchmark::State& state) {
  q1::TDataExchangeRecord a1, a2;
  a1.lane0 = 1.0f;
  a1.lane1 = 2.0f;
  a2.lane0 = 3.0f;
  a2.lane1 = 4.0f;
  RunOperation(state, &q1::TCore::mul_c, 15, a1, a2);
}
BENCHMARK(BM_mul_c);

}  // namespace
