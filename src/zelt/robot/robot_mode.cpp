// Mode switching: always through IDLE, with a short wait for the arm to stop.

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "zelt/errors.h"
#include "zelt/robot/robot_impl.h"
#include "zelt/robot_families.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt {

namespace {

constexpr errors::Op kSwitchModeWhere = errors::RobotOp("SwitchMode");
constexpr int kStopPollMs = 10;
constexpr int kStopWaitLimitMs = 700;

bool IsJointMode(Mode mode) {
  const int m = static_cast<int>(mode);
  return m >= static_cast<int>(Mode::RT_JOINT_TORQUE) &&
         m <= static_cast<int>(Mode::NRT_JOINT_POSITION);
}

} // namespace

void Robot::SwitchMode(Mode target) {
  const int t = static_cast<int>(target);
  if (t < static_cast<int>(Mode::IDLE) || t > static_cast<int>(Mode::NRT_SUPER_PRIMITIVE)) {
    throw std::invalid_argument(errors::Message(kSwitchModeWhere, "Invalid control mode input"));
  }
  const std::string& name = kModeNames.at(target);
  const RobotFamily* family = FamilyOf(impl_->model);
  if (family != nullptr && !family->joint_modes && IsJointMode(target)) {
    throw std::invalid_argument(errors::Message(kSwitchModeWhere, "Control mode [" + name +
                                                                      "] is not yet supported on " +
                                                                      std::string(family->name)));
  }
  if (!impl_->lite) {
    errors::RequireOperational<std::logic_error>(*this, kSwitchModeWhere);
  }
  auto& link = *impl_->client;
  const auto current = static_cast<int>(link.rt_states_sub.CurrExtCtrlMode());
  if (current < static_cast<int>(kzo::ExtCtrlMode::IDLE) ||
      current > static_cast<int>(kzo::ExtCtrlMode::AUTO_RECOVERY)) {
    throw std::logic_error(
        errors::Message(kSwitchModeWhere, "Robot is in an unknown control mode"));
  }

  if (current != static_cast<int>(kzo::ExtCtrlMode::IDLE)) {
    if (!IsKzoOk(link.operations_rpc.SwitchCtrlMode(kzo::ExtCtrlMode::IDLE))) {
      throw std::runtime_error(
          errors::Message(kSwitchModeWhere, "Failed to switch control mode to IDLE"));
    }
    // A moving arm is still decelerating under IDLE; give it a moment, but a
    // slow stop is no reason to refuse the switch.
    int elapsed = 0;
    while (true) {
      zelt_impl::SleepMs(kStopPollMs);
      elapsed += kStopPollMs;
      if (elapsed >= kStopWaitLimitMs || all_stopped()) {
        break;
      }
    }
    spdlog::debug("[korvan::zelt::Robot] Time taken to decelerate and stop the robot: {} ms",
                  elapsed);
  }

  if (target != Mode::IDLE &&
      !IsKzoOk(link.operations_rpc.SwitchCtrlMode(static_cast<kzo::ExtCtrlMode>(t)))) {
    throw std::runtime_error(
        errors::Message(kSwitchModeWhere, "Failed to switch control mode to [" + name + "]"));
  }

  // A new mode starts a new command sequence.
  impl_->motion_counter = 0;
  link.motion_commands_pub.Clear();
  if (impl_->verbose) {
    spdlog::info("[korvan::zelt::Robot] Control mode switched to [{}]", name);
  }
}

void Robot::Stop() { SwitchMode(Mode::IDLE); }

} // namespace korvan::zelt
