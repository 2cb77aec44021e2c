#pragma once

// Motion commands as the simulated controller received them: each arrival,
// and what the arrivals tell of losses, reordering and lateness.

#include <chrono>
#include <cstdint>

namespace korvan::sim {

// One command as it arrived.
struct MotionArrival {
  std::chrono::steady_clock::time_point arrived_at;
  std::uint64_t sequence_num = 0;
};

struct MotionSummary {
  std::uint64_t received = 0;
  // Sequence numbers skipped and never seen, summed over every run (a run
  // starts again at 1 after a mode switch).
  std::uint64_t lost = 0;
  // Arrivals whose number is below one already seen in the same run.
  std::uint64_t reordered = 0;
  std::uint64_t late = 0; // counted while a lateness limit was set
  // Arrivals with a value that is not finite: counted, never followed.
  std::uint64_t refused = 0;
  // Cartesian moves the arm stopped short of, at the nearest pose it could
  // take: one per non-real-time target, one per real-time path until a target
  // of it is reached.
  std::uint64_t unreachable = 0;
};

} // namespace korvan::sim
