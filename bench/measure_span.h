#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace bench {

// The span over which a benchmark that measures for a fixed time measures: its
// own, or the seconds KORVANZELT_BENCH_SECONDS gives when they are fewer. The
// test command gives one: it only checks that every benchmark still runs.
inline std::chrono::milliseconds MeasureSpan(std::chrono::milliseconds own) {
  const char* seconds = std::getenv("KORVANZELT_BENCH_SECONDS");
  if (seconds == nullptr) {
    return own;
  }
  return std::min(own, std::chrono::milliseconds(1000 * std::stol(seconds)));
}

// Periods of 1 ms in MeasureSpan(own).
inline std::size_t MillisecondPeriods(std::chrono::milliseconds own) {
  return static_cast<std::size_t>(MeasureSpan(own).count());
}

} // namespace bench
