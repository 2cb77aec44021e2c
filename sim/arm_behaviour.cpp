/*
 * Accepts or refuses requests to the simulated arm at once and lets the slower consequences play
 * out tick by tick. The request functions change the mode, the system and safety states or fields
 * of model.arm; stopping, for one, is just a flag set there. Advance does the timed part: it ends
 * a fault that is due, notices the e-stop input and joints beyond their limits, then follows
 * recovery motions or brings the speeds down. Recovery needs an order of calls: the safety state
 * must be recovery, SwitchMode must then enter mode 12, and after that OnMotionCommands stores
 * targets.
 */
#include "sim/arm_behaviour.h"

#include <algorithm>
#include <cmath>

#include "sim/controller_model.h"
#include "sim/primitive_runs.h"

namespace korvan::sim {

namespace {

// Numbers of the controller's own state enumerations.
constexpr std::uint16_t kModeIdle = 1;
// SwitchMode takes 2 up to this number as ordinary modes; 12 lies outside the range because it has
// its own entry rule.
constexpr std::int32_t kModeLast = 11;
constexpr std::uint16_t kModeAutoRecovery = 12;
constexpr std::int16_t kSafetyRecovery = 9;
constexpr std::int16_t kSafetyReduced = 10;
constexpr std::int16_t kSafetyNormal = 12;
constexpr std::int16_t kSafetyCat1Stop = 72;
constexpr std::size_t kEstopInput = 7;
// Motor speed under which the controller counts a joint as still.
constexpr float kStillSpeed = 0.017f;

// The mode is read back out of the state number, so a fault or stop can change the state and keep
// the mode. State 7 is automatic: a fault turns it into 14, which is still automatic, and clearing
// that gives 3. Numbers not listed count as external.
OperatingMode OperatingModeOf(std::uint16_t system_state) {
  switch (system_state) {
  case 2:
  case 6:
  case 9:
  case 11:
  case 13:
  case 16:
    return OperatingMode::kManual;
  case 3:
  case 7:
  case 10:
  case 12:
  case 14:
  case 17:
    return OperatingMode::kAuto;
  default:
    return OperatingMode::kExternal;
  }
}

std::uint16_t FaultState(OperatingMode mode) {
  return mode == OperatingMode::kManual ? 13 : mode == OperatingMode::kAuto ? 14 : 15;
}

std::uint16_t StoppedState(OperatingMode mode) {
  return mode == OperatingMode::kManual ? 2 : mode == OperatingMode::kAuto ? 3 : 4;
}

bool InFault(const ControllerModel& model) {
  return model.state.system_status.system_state >= 13 &&
         model.state.system_status.system_state <= 15;
}

// The e-stop input is tested beside the safety state because it can be set directly, and the
// safety state follows only at the next Advance.
bool DrivesEnabled(const ControllerModel& model) {
  return (model.state.system_status.safety_state == kSafetyNormal ||
          model.state.system_status.safety_state == kSafetyReduced) &&
         !model.state.system_status.safety_inputs[kEstopInput] && !InFault(model);
}

// A flag argument: exactly one value, 0 or 1.
std::optional<bool> Flag(const std::vector<std::int32_t>& args) {
  if (args.size() != 1 || (args[0] != 0 && args[0] != 1)) {
    return std::nullopt;
  }
  return args[0] == 1;
}

bool IsStill(const JointData& group) {
  return std::ranges::all_of(group.motor_velocity,
                             [](float v) { return std::abs(v) <= kStillSpeed; });
}

// The mode becomes IDLE at once, while the speeds fall over later calls of Advance. Recovery
// motions must go here, since Advance prefers them to slowing down and would otherwise keep
// driving to the old targets.
void StopArm(ControllerModel& model) {
  model.ctrl_mode = kModeIdle;
  model.arm.stopping = true;
  model.arm.recovery.clear();
}

bool BeyondLimits(const ControllerModel& model) {
  const auto& info = model.info;
  for (const auto& g : model.state.joint_data) {
    // A joint is checked only when both its limits are known. A position exactly on a limit is
    // still inside.
    const std::size_t n = std::min({g.link_position.size(), info.q_min.size(), info.q_max.size()});
    for (std::size_t i = 0; i < n; ++i) {
      if (g.link_position[i] < info.q_min[i] || g.link_position[i] > info.q_max[i]) {
        return true;
      }
    }
  }
  return false;
}

// Moves `value` towards `target` by at most `step`; true once it is there.
bool Approach(float& value, float target, float step) {
  // Landing exactly on the target prevents overshoot and swinging around it. From 0.12 towards 0
  // with a step of 0.05 the values are 0.07, 0.02 and 0. With a step of zero a value that is not
  // there yet stays where it is.
  if (std::abs(target - value) <= step) {
    value = target;
    return true;
  }
  value += target > value ? step : -step;
  return false;
}

void Decelerate(ControllerModel& model, double dt) {
  const auto step = static_cast<float>(model.arm.stop_deceleration * dt);
  bool still = true;
  for (auto& g : model.state.joint_data) {
    for (auto* speeds : {&g.motor_velocity, &g.link_velocity}) {
      for (float& v : *speeds) {
        // Approach stands before the && so that it runs for every speed; the other way round, the
        // first moving joint would keep the rest from slowing down in this tick.
        still = Approach(v, 0.0f, step) && still;
      }
    }
  }
  model.arm.stopping = !still;
}

// Drives the recovery targets at their speed limits; done once all are reached.
void MoveToRecoveryTargets(ControllerModel& model, double dt) {
  bool arrived = true;
  for (const auto& motion : model.arm.recovery) {
    JointData* g = FindJoints(model.state, motion.joint_group);
    if (g == nullptr) {
      // A group the model does not have is passed over and does not hold up the end of the
      // recovery.
      continue;
    }
    for (std::size_t i = 0; i < motion.target.size() && i < g->link_position.size(); ++i) {
      // A joint without a speed limit gets speed 0, so unless it is already on its target the
      // recovery stays unfinished until it is replaced or the arm is stopped. The sign of a limit
      // is dropped because the target gives the direction.
      const float speed = i < motion.max_vel.size() ? std::abs(motion.max_vel[i]) : 0.0f;
      const float before = g->link_position[i];
      const bool there =
          Approach(g->link_position[i], motion.target[i], speed * static_cast<float>(dt));
      // The reported speed is zero in the tick that reaches the target, even though the joint
      // still moved a little in it.
      const float velocity = there ? 0.0f : (g->link_position[i] > before ? speed : -speed);
      if (i < g->motor_position.size()) {
        g->motor_position[i] = g->link_position[i];
      }
      for (auto* speeds : {&g->link_velocity, &g->motor_velocity}) {
        if (i < speeds->size()) {
          (*speeds)[i] = velocity;
        }
      }
      arrived = arrived && there;
    }
  }
  // The motions are dropped together, once the slowest joint is there; until then joints that
  // arrived early are held on their targets.
  if (arrived) {
    model.arm.recovery.clear();
  }
}

} // namespace

bool HasBrakes(const ControllerModel& model) { return model.model_name == "Pellan4M"; }

void SetEstop(ControllerModel& model, bool engaged) {
  model.state.system_status.safety_inputs[kEstopInput] = engaged;
  // Engaging again while already in the stop state does not stop the arm a second time. Releasing
  // changes just the input: the safety state stays at 72 until Enable moves it to normal.
  if (engaged && model.state.system_status.safety_state != kSafetyCat1Stop) {
    model.state.system_status.safety_state = kSafetyCat1Stop;
    StopArm(model);
  }
}

void RaiseFault(ControllerModel& model) {
  model.state.system_status.system_state =
      FaultState(OperatingModeOf(model.state.system_status.system_state));
  // A clear requested for an earlier fault must not end this one, so a new request is needed.
  model.arm.fault_clear_due.reset();
  StopArm(model);
}

// A stopped arm goes to normal, while one already in normal or reduced is accepted unchanged.
// Other safety states, recovery among them, are refused.
bool Enable(ControllerModel& model) {
  if (model.state.system_status.safety_inputs[kEstopInput] || InFault(model)) {
    return false;
  }
  if (model.state.system_status.safety_state == kSafetyCat1Stop) {
    model.state.system_status.safety_state = kSafetyNormal;
    return true;
  }
  return model.state.system_status.safety_state == kSafetyNormal ||
         model.state.system_status.safety_state == kSafetyReduced;
}

bool RequestFaultClear(ControllerModel& model, SimClock::time_point now) {
  auto& arm = model.arm;
  // A repeated request does not push the end back: with a delay of 500 ms, requests at 0 and 300
  // ms both lead to a clear at the first Advance from 500 ms on. The request is accepted even
  // without a fault or when the delay is negative, but then nothing is scheduled.
  if (InFault(model) && !arm.fault_clear_due && arm.fault_clear_delay.count() >= 0) {
    arm.fault_clear_due = now + arm.fault_clear_delay;
  }
  return true;
}

bool SwitchMode(ControllerModel& model, std::int32_t target) {
  if (target == kModeIdle) {
    // Asking for IDLE while in IDLE is accepted without starting another stop.
    if (model.ctrl_mode != kModeIdle) {
      StopArm(model);
    }
    return true;
  }
  if (target == kModeAutoRecovery) {
    // Recovery may be entered from any mode and without enabled drives, because DrivesEnabled is
    // false in the recovery state.
    if (model.state.system_status.safety_state != kSafetyRecovery) {
      return false;
    }
    model.ctrl_mode = kModeAutoRecovery;
    return true;
  }
  // Every other mode is entered from IDLE only, with the drives enabled.
  if (target < 2 || target > kModeLast || model.ctrl_mode != kModeIdle || !DrivesEnabled(model)) {
    return false;
  }
  model.ctrl_mode = static_cast<std::uint16_t>(target);
  return true;
}

bool SetDigitalOutputs(ControllerModel& model, const std::vector<std::int32_t>& levels) {
  // All levels are checked before one is written, so a refused request leaves every output as it
  // was. The list needs one entry per port, and -1 keeps that port's present level.
  if (levels.size() != model.arm.digital_outputs.size() ||
      !std::ranges::all_of(levels, [](std::int32_t l) { return l >= -1 && l <= 1; })) {
    return false;
  }
  for (std::size_t port = 0; port < levels.size(); ++port) {
    if (levels[port] >= 0) {
      model.arm.digital_outputs[port] = levels[port] == 1;
    }
  }
  return true;
}

bool Brake(ControllerModel& model, const std::vector<std::int32_t>& groups,
           const std::vector<std::int32_t>& args) {
  const auto engage = Flag(args);
  if (!HasBrakes(model) || !engage) {
    return false;
  }
  // Every group must exist and be still before the first brake changes, so a request is carried
  // out whole or not at all. Releasing needs stillness just as engaging does, and an empty group
  // list is accepted without effect.
  for (std::int32_t group : groups) {
    const JointData* g = FindJoints(model.state, group);
    if (g == nullptr || !IsStill(*g)) {
      return false;
    }
  }
  for (std::int32_t group : groups) {
    model.arm.brakes_engaged[static_cast<std::uint16_t>(group)] = *engage;
  }
  return true;
}

bool LockExternalAxes(ControllerModel& model, const std::vector<std::int32_t>& args) {
  const auto lock = Flag(args);
  // The mode is what counts here, not the speeds: an arm still slowing down after a switch to IDLE
  // can be locked.
  if (!lock || model.ctrl_mode != kModeIdle) {
    return false;
  }
  model.arm.external_axes_locked = *lock;
  return true;
}

bool SyncWithPositioner(ControllerModel& model, const std::vector<std::int32_t>& args) {
  const auto sync = Flag(args);
  if (!sync) {
    return false;
  }
  model.arm.positioner_synced = *sync;
  return true;
}

void OnMotionCommands(ControllerModel& model, const zelt_msgs::msg::MotionCommands& commands) {
  if (model.ctrl_mode != kModeAutoRecovery ||
      model.state.system_status.safety_state != kSafetyRecovery) {
    return;
  }
  // Each message replaces the whole earlier recovery, so a group it leaves out stops being driven,
  // and a message without a fitting command ends the motion.
  model.arm.recovery.clear();
  const std::size_t n = std::min(commands.joint_groups.size(), commands.joint_commands.size());
  for (std::size_t k = 0; k < n; ++k) {
    const auto& command = commands.joint_commands[k];
    const JointData* g = FindJoints(model.state, commands.joint_groups[k]);
    // A command that does not fit the group moves nothing.
    if (g == nullptr || command.q_d.size() != g->link_position.size()) {
      continue;
    }
    model.arm.recovery.push_back({commands.joint_groups[k], command.q_d, command.max_vel});
  }
}

void Advance(ControllerModel& model, SimClock::time_point now, double dt) {
  auto& arm = model.arm;
  // Time is compared per tick, so a fault ends at the first call at or after its due time.
  if (arm.fault_clear_due && now >= *arm.fault_clear_due) {
    arm.fault_clear_due.reset();
    if (InFault(model)) {
      model.state.system_status.system_state =
          StoppedState(OperatingModeOf(model.state.system_status.system_state));
    }
  }
  // The e-stop input may also be set directly.
  if (model.state.system_status.safety_inputs[kEstopInput] &&
      (model.state.system_status.safety_state == kSafetyNormal ||
       model.state.system_status.safety_state == kSafetyReduced)) {
    SetEstop(model, true);
  }
  // The safety board holds an arm with a joint beyond its limits in recovery.
  if (model.state.system_status.safety_state != kSafetyRecovery && BeyondLimits(model)) {
    model.state.system_status.safety_state = kSafetyRecovery;
    StopArm(model);
  }
  // Recovery goes before slowing down because the stop that began it may still be marked. That
  // mark outlasts the motion, and Decelerate clears it on a later tick once the speeds are zero.
  if (!arm.recovery.empty()) {
    MoveToRecoveryTargets(model, dt);
  } else if (arm.stopping && arm.stop_deceleration > 0.0) {
    Decelerate(model, dt);
  }
  // Primitives advance last, on the state this tick's fault, stop and limit checks have left.
  AdvancePrimitives(model, now, dt);
}

} // namespace korvan::sim
