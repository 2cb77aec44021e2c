// Mode switching: always through IDLE, with a short wait for the arm to stop.
// The controller answers a switch before its next state sample shows the new
// mode, so a switch returns only once the states show it: every check that
// reads the states afterwards (the motion commands', the next switch's) then
// sees the mode the caller asked for.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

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
// How long after accepting a switch the controller's states may take to show
// the mode: hundreds of state periods of a controller streaming at 1 kHz.
constexpr auto kModeShownWithin = std::chrono::milliseconds(500);

constexpr int kIdle = static_cast<int>(kzo::ExtCtrlMode::IDLE);

bool IsJointMode(Mode mode) {
  const int m = static_cast<int>(mode);
  return m >= static_cast<int>(Mode::RT_JOINT_TORQUE) &&
         m <= static_cast<int>(Mode::NRT_JOINT_POSITION);
}

// Requests `mode` and, once the controller accepted it, waits until a state
// sample shows it.
void RequestAndAwait(zelt_impl::ZELTClient& link, int& switched_mode, int mode,
                     const std::string& failure) {
  auto& states = link.rt_states_sub;
  const std::uint64_t mark = states.SampleMark();
  if (!IsKzoOk(link.operations_rpc.SwitchCtrlMode(static_cast<kzo::ExtCtrlMode>(mode)))) {
    throw std::runtime_error(errors::Message(kSwitchModeWhere, failure));
  }
  switched_mode = mode;
  const auto give_up = std::chrono::steady_clock::now() + kModeShownWithin;
  if (!states.AwaitModeShown(static_cast<std::uint16_t>(mode), mark, give_up)) {
    throw std::runtime_error(
        errors::Message(kSwitchModeWhere, "The controller accepted the switch to [" +
                                              kModeNames.at(static_cast<Mode>(mode)) +
                                              "], but its states did not show the mode within " +
                                              std::to_string(kModeShownWithin.count()) + " ms"));
  }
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
  if (current < kIdle || current > static_cast<int>(kzo::ExtCtrlMode::AUTO_RECOVERY)) {
    throw std::logic_error(
        errors::Message(kSwitchModeWhere, "Robot is in an unknown control mode"));
  }

  // States that still show IDLE after this robot's own switch out of it are
  // not trusted to say the controller is idle: the arm is stopped regardless.
  const bool left_idle = impl_->switched_mode != 0 && impl_->switched_mode != kIdle;
  if (current != kIdle || left_idle) {
    RequestAndAwait(link, impl_->switched_mode, kIdle, "Failed to switch control mode to IDLE");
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

  if (target != Mode::IDLE) {
    RequestAndAwait(link, impl_->switched_mode, t,
                    "Failed to switch control mode to [" + name + "]");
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
