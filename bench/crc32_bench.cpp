// The file checksum against a plain byte-at-a-time table form of the same
// CRC, in one run: the ratio of the two is what the library form buys.

#include "base/crc32.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

constexpr std::array<std::uint32_t, 256> kTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < table.size(); ++n) {
    std::uint32_t r = n;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    table[n] = r;
  }
  return table;
}();

std::uint32_t ByteTableCrc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t r = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    r = (r >> 8) ^ kTable[(r ^ b) & 0xFFu];
  }
  return r ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> Content(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 131u + 7u);
  }
  return bytes;
}

// The largest file a single transfer may carry is about this size.
void BM_Crc32(benchmark::State& state) {
  const auto bytes = Content(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvan::base::Crc32(bytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_Crc32ByteTable(benchmark::State& state) {
  const auto bytes = Content(state);
  if (ByteTableCrc32(bytes) != korvan::base::Crc32(bytes)) {
    state.SkipWithError("the two forms disagree");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ByteTableCrc32(bytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32ByteTable)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
