#pragma once

// The controller's record of its running primitives (see sim/primitive_runs.h):
// how tests chose them to end, and the motion, the calibration and the
// calibration results they leave.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_clock.h"

namespace korvan::sim {

enum class PrimitiveOutcome {
  kFinish,
  kFault, // a fault of the current operating mode half way
  kNever, // the arm stalls half way, or the calibration keeps running
};

struct PrimitiveRuns {
  // Settings.
  PrimitiveOutcome move_outcome = PrimitiveOutcome::kFinish;
  PrimitiveOutcome calibration_outcome = PrimitiveOutcome::kFinish;
  // The largest settings taken: far beyond any test's need, well within what
  // the float speeds and the clock's integer durations made from them hold.
  static constexpr double kMaxMoveSpeed = 1000.0;
  static constexpr double kMaxTimeScale = 1000.0;
  // The longest calibration run; a longer "waitTime" is not started.
  static constexpr double kMaxCalibrationSeconds = 1e7;

  double move_speed = 0.5;             // fraction of each joint's dq_max
  double calibration_time_scale = 1.0; // seconds of calibration per second of "waitTime"

  // State.
  struct Motion {
    std::uint16_t joint_group = 0;
    std::vector<float> start, target; // arm joints, rad
  };
  struct Calibration {
    std::uint16_t joint_group = 0;
    SimClock::time_point started{}, ends{};
  };
  std::optional<Motion> motion;
  std::optional<Calibration> calibration;
  // Measured by the last finished calibration, waiting to be stored.
  std::optional<std::vector<float>> measured_offsets;
  // What the last store kept, and how many stores there were.
  std::vector<float> stored_offsets;
  int stores = 0;
};

} // namespace korvan::sim
