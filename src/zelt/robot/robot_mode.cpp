// Mode switching: always through IDLE, with a short wait for the arm to stop.
// The controller answers a switch before its next state sample shows the new
// mode, so a switch returns only once the states show it: every check that
// reads the states afterwards (the motion commands', the next switch's) then
// sees the mode the caller asked for.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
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

constexpr auto kIdle = static_cast<std::uint16_t>(kzo::ExtCtrlMode::IDLE);

bool IsJointMode(Mode mode) {
  const int m = static_cast<int>(mode);
  return m >= static_cast<int>(Mode::RT_JOINT_TORQUE) &&
         m <= static_cast<int>(Mode::NRT_JOINT_POSITION);
}

// Requests `mode` and, once the controller accepted it, waits until a state
// sample shows it.
void RequestAndAwait(Robot::Impl& impl, std::uint16_t mode, const std::string& failure) {
  const auto accepted = impl.RequestMode(mode);
  if (!accepted) {
    throw std::runtime_error(errors::Message(kSwitchModeWhere, failure));
  }
  const auto give_up = std::chrono::steady_clock::now() + kModeShownWithin;
  if (!impl.client->rt_states_sub.AwaitModeShown(mode, accepted->mark, give_up)) {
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

  // States that have not yet shown this robot's last accepted switch (its
  // wait ran out, or the recovery's mode is still to show) are older than it
  // and say nothing of the controller's mode: the arm is stopped regardless.
  // Once they showed it, they are fresh, and a mode the controller left by
  // itself since (a fault, an e-stop, another program) is taken as they say.
  if (current != kIdle || impl_->LastAcceptedModeUnseen()) {
    RequestAndAwait(*impl_, kIdle, "Failed to switch control mode to IDLE");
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
    RequestAndAwait(*impl_, static_cast<std::uint16_t>(t),
                    "Failed to switch control mode to [" + name + "]");
  }

  {
    std::lock_guard<std::mutex> lock(impl_->switch_mutex);
    impl_->StartCommandSequence();
  }
  if (impl_->verbose) {
    spdlog::info("[korvan::zelt::Robot] Control mode switched to [{}]", name);
  }
}

void Robot::Stop() { SwitchMode(Mode::IDLE); }

std::optional<Robot::Impl::AcceptedMode> Robot::Impl::RequestMode(std::uint16_t mode) {
  const AcceptedMode requested{mode, client->rt_states_sub.SampleMark()};
  if (!IsKzoOk(client->operations_rpc.SwitchCtrlMode(static_cast<kzo::ExtCtrlMode>(mode)))) {
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(switch_mutex);
  accepted_mode_ = requested;
  return requested;
}

bool Robot::Impl::LastAcceptedModeUnseen() {
  AcceptedMode last;
  {
    std::lock_guard<std::mutex> lock(switch_mutex);
    last = accepted_mode_;
  }
  return last.mode != 0 && !client->rt_states_sub.ModeShownSince(last.mode, last.mark);
}

void Robot::Impl::StartCommandSequence() {
  motion_counter = 0;
  client->motion_commands_pub.Clear();
}

} // namespace korvan::zelt
