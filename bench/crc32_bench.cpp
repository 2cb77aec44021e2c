#include "zelt_impl/crc32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// The largest file a single transfer may carry is about this size.
void BM_Crc32(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 131u + 7u);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvan::zelt_impl::Crc32(bytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
