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

#include "sim/command_text.h"
#include "sim/primitive_state.h"
#include "sim/sim_clock.h"

namespace korvan::sim {

struct ControllerModel;

inline const std::string kMoveJ = "MoveJ";
inline const std::string kTorqueCalibration = "caliJointStaticTorqueChannelOffset";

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
