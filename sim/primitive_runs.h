#pragma once

// What the controller does while its own primitives run: "MoveJ" drives the
// arm to its target and reports "reachedTarget" once there; the torque-sensor
// calibration measures the offsets of the joint torque sensors over its
// "waitTime" with the arm at rest and holds the result until the client asks
// for it to be stored. Tests choose how each ends: as a controller's would,
// with a fault half way, or never.
//
// Every function here works on the controller model and runs under the
// simulator's model lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/arm_behaviour.h"
#include "sim/command_text.h"

namespace korvan::sim {

struct ControllerModel;

inline const std::string kMoveJ = "MoveJ";
inline const std::string kTorqueCalibration = "caliJointStaticTorqueChannelOffset";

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

// Starts what an accepted primitive call asks for on one joint group; any
// other primitive ends the motion or calibration running there.
void StartPrimitive(ControllerModel& model, std::uint16_t joint_group, const PrimitiveCall& call,
                    SimClock::time_point now);

// Advances the running primitives by `dt` seconds up to `now`; outside
// primitive execution they end where they are.
void AdvancePrimitives(ControllerModel& model, SimClock::time_point now, double dt);

// The store request: true and the offsets kept when a calibration has
// finished since the last store.
bool StoreCalibration(ControllerModel& model);

// "finish", "fault", "never"; empty for another text.
std::optional<PrimitiveOutcome> ParseOutcome(const std::string& text);
std::string OutcomeName(PrimitiveOutcome outcome);

} // namespace korvan::sim
