#pragma once

// What the simulated controller does with its arm by itself: enabling, mode
// switches through IDLE with the arm slowing to a stop, the e-stop, faults
// that clear some time after they were asked to, the recovery state of joints
// beyond their limits with the slow motion back inside, brakes, digital
// outputs, external-axis locking and positioner synchronisation.
//
// Every function here works on the controller model and runs under the
// simulator's model lock.

#include <cstdint>
#include <vector>

#include "sim/sim_clock.h"
#include "zelt_msgs/msg/MotionCommands.hpp"

namespace korvan::sim {

struct ControllerModel;

// The operating mode part of the system state: manual, automatic or external.
enum class OperatingMode { kManual, kAuto, kExternal };

// Models whose joints carry brakes the client may work.
bool HasBrakes(const ControllerModel& model);

// Engages or releases the emergency stop. Engaging it drops the drives (the
// arm is no longer enabled) and stops the arm; releasing it leaves the arm
// waiting to be enabled.
void SetEstop(ControllerModel& model, bool engaged);
// A fault of the current operating mode: the arm stops and waits for a clear.
void RaiseFault(ControllerModel& model);

// Procedure handlers; each returns whether the request is accepted.
bool Enable(ControllerModel& model);
bool RequestFaultClear(ControllerModel& model, SimClock::time_point now);
bool SwitchMode(ControllerModel& model, std::int32_t target);
bool SetDigitalOutputs(ControllerModel& model, const std::vector<std::int32_t>& levels);
bool Brake(ControllerModel& model, const std::vector<std::int32_t>& groups,
           const std::vector<std::int32_t>& args);
bool LockExternalAxes(ControllerModel& model, const std::vector<std::int32_t>& args);
bool SyncWithPositioner(ControllerModel& model, const std::vector<std::int32_t>& args);

// A motion-command message as it arrives; only recovery commands move the arm.
void OnMotionCommands(ControllerModel& model, const zelt_msgs::msg::MotionCommands& commands);

// Advances the controller's own processes by `dt` seconds up to `now`.
void Advance(ControllerModel& model, SimClock::time_point now, double dt);

} // namespace korvan::sim
