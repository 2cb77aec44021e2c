/*
 * Times two small calls, building a state from the OK code and formatting two unsigned integers,
 * with DoNotOptimize keeping each unused result computed.
 */
#include "base/kzo_state.h"
#include "base/log.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MakeKzoState(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(_MakeKzoState(KzoGeneralState::OK));
  }
}
BENCHMARK(BM_MakeKzoState);

void BM_Format(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvan::base::fmt::_Format("interval {} brought down to {}", 7u, 5u));
  }
}
BENCHMARK(BM_Format);

} // namespace
