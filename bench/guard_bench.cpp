// What the datagram guard costs a received datagram, beside the copy of the
// same bytes as the floor: every datagram of every receive thread passes it.
// The ratio of the guard to the copy is the figure; allocs_per_call must be 0.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "middleware/rtps_framing.h"
#include "middleware/writer_sequences.h"
#include "support/alloc_counter.h"
#include "support/rtps_number_datagrams.h"

namespace {

using korvan::middleware::CheckRtpsFraming;
using korvan::middleware::CheckWriterSequences;
using korvan::middleware::RtpsFraming;
using korvan::middleware::WriterSequences;
using namespace korvan::testing;

// A 168-byte state sample as the controller sends it: a timestamp, then one DATA.
Datagram StateDatagram() {
  auto d = RtpsHeader();
  Sub(d, Kind::INFO_TS, kLittleEndian, 8, Fill(8));
  const auto body = DataBody(16, {}, Fill(112));
  Sub(d, Kind::DATA, kLittleEndian | 0x04, static_cast<std::uint16_t>(body.size()), body);
  return d;
}

// The DATA's sequence number sits after the header, INFO_TS and the DATA's
// submessage header, flags, offset, reader and writer.
constexpr std::size_t kSequenceAt = 20 + 12 + 4 + 12;

template <typename F>
void Run(benchmark::State& state, F&& body) {
  const long before = bench::ThreadAllocationCount();
  for (auto _ : state) {
    body();
  }
  state.counters["allocs_per_call"] = static_cast<double>(bench::ThreadAllocationCount() - before) /
                                      static_cast<double>(state.iterations());
}

void BM_CopyDatagram(benchmark::State& state) {
  const auto d = StateDatagram();
  std::vector<std::uint8_t> copy(d.size());
  Run(state, [&] {
    std::memcpy(copy.data(), d.data(), d.size());
    benchmark::DoNotOptimize(copy.data());
  });
}
BENCHMARK(BM_CopyDatagram);

void BM_GuardFraming(benchmark::State& state) {
  const auto d = StateDatagram();
  Run(state, [&] { benchmark::DoNotOptimize(CheckRtpsFraming(d.data(), d.size())); });
}
BENCHMARK(BM_GuardFraming);

WriterSequences& SharedTable() {
  static WriterSequences table;
  return table;
}

// Framing and the writer table, the next sample of a 1 kHz stream each time
// (by the clock the table is given, so the writer keeps within its rate);
// with several threads, each its own writer in one shared table.
void BM_GuardWhole(benchmark::State& state) {
  auto d = StateDatagram();
  d[19] = static_cast<std::uint8_t>(state.thread_index());
  std::int64_t sn = 1;
  std::int64_t now = 1'000'000'000;
  Run(state, [&] {
    ++sn;
    now += 1'000'000;
    // The high word, then the low word, each little-endian.
    const auto u = static_cast<std::uint64_t>(sn);
    for (std::size_t i = 0; i < 4; ++i) {
      d[kSequenceAt + i] = static_cast<std::uint8_t>(u >> (32 + 8 * i));
      d[kSequenceAt + 4 + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
    if (CheckRtpsFraming(d.data(), d.size()) != RtpsFraming::kWellFormed ||
        CheckWriterSequences(d.data(), d.size(), SharedTable(), now) != RtpsFraming::kWellFormed) {
      state.SkipWithError("a genuine datagram was refused");
    }
  });
}
BENCHMARK(BM_GuardWhole)->Threads(1)->Threads(4);

} // namespace
