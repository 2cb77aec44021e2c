#pragma once

// What the simulated controller does with its arm by itself: enabling, mode
// switches through IDLE with the arm slowing to a stop, the e-stop, faults
// that clear some time after they were asked to, the recovery state of joints
// beyond their limits with the slow motion back inside, brakes, digital
// outputs, external-axis locking and positioner synchronisation.
//
// Every function here works on the controller model and runs under the
// simulator's model lock.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "zelt_msgs/msg/MotionCommands.hpp"

namespace korvan::sim {

struct ControllerModel;

using SimClock = std::chrono::steady_clock;

// One group's motion back inside its limits, as the last recovery command set it.
struct RecoveryMotion {
  std::uint16_t joint_group = 0;
  std::vector<float> target;
  std::vector<float> max_vel;
};

struct ArmState {
  // Settings.
  // How fast every joint slows down once the arm is told to stop (IDLE, e-stop
  // or fault), in rad/s²; 0 leaves the arm moving for ever.
  double stop_deceleration = 5.0;
  // Time from the clear-fault request to the fault's end; negative: never.
  std::chrono::milliseconds fault_clear_delay{500};

  // State.
  bool stopping = false;
  std::optional<SimClock::time_point> fault_clear_due;
  std::vector<RecoveryMotion> recovery;
  std::map<std::uint16_t, bool> brakes_engaged; // by joint group
  std::array<bool, 24> digital_outputs{};
  bool external_axes_locked = false;
  bool positioner_synced = false;
};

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
