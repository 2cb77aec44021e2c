// Automatic recovery: joints beyond their limits are driven back inside at
// low speed while the controller is in its recovery state.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <spdlog/spdlog.h>

#include "zelt/errors.h"
#include "zelt/robot/robot_impl.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt {

namespace {

constexpr errors::Op kRecoveryWhere = errors::RobotOp("RunAutoRecovery");
// A joint beyond a limit is sent this far back inside it.
constexpr double kMargin = 0.18;
constexpr double kMaxVel = 0.18;
constexpr double kMaxAcc = 0.5;
constexpr int kPollMs = 500;
// The controller gets this long to start and settle on top of twice the time
// the commanded travel needs at the recovery limits.
constexpr double kGraceSec = 3.0;

struct RecoveryCommands {
  std::map<JointGroup, NrtJointPositionCmd> commands;
  double longest_travel = 0.0;
};

RecoveryCommands BuildCommands(const std::map<JointGroup, RobotStates>& states,
                               const RobotInfo& info) {
  RecoveryCommands out;
  for (const auto& [group, s] : states) {
    // The limits have one entry per joint of the robot.
    if (s.q.size() > info.DoF) {
      throw std::runtime_error(errors::Message(
          kRecoveryWhere, "Joint group [" + errors::GroupName(group) + "] reports " +
                              std::to_string(s.q.size()) + " joints, more than the robot's " +
                              std::to_string(info.DoF)));
    }
    NrtJointPositionCmd& cmd = out.commands[group];
    for (std::size_t i = 0; i < s.q.size(); ++i) {
      double target = s.q[i];
      if (target > info.q_max[i]) {
        target = info.q_max[i] - kMargin;
      } else if (target < info.q_min[i]) {
        target = info.q_min[i] + kMargin;
      }
      out.longest_travel = std::max(out.longest_travel, std::abs(target - s.q[i]));
      cmd.q_d.push_back(target);
    }
    cmd.dq_d.assign(info.DoF, 0.0);
    cmd.dq_max.assign(info.DoF, kMaxVel);
    cmd.ddq_max.assign(info.DoF, kMaxAcc);
  }
  return out;
}

// Nothing commanded before recovery may ride along, and the controller sees
// a fresh sequence. Under the switch lock: a watchdog's Stop() may empty the
// publisher from another thread.
KzoSt PublishAsNewSequence(Robot::Impl& impl,
                           const std::map<JointGroup, NrtJointPositionCmd>& commands) {
  std::lock_guard<std::mutex> lock(impl.switch_mutex);
  impl.StartCommandSequence();
  ++impl.motion_counter;
  auto& publisher = impl.client->motion_commands_pub;
  publisher.StoreRecovery(commands, impl.info.DoF, impl.motion_counter);
  return publisher.Publish();
}

std::chrono::duration<double> AllowedTime(double travel) {
  const double ramp = 2.0 * kMaxVel / kMaxAcc; // speeding up and slowing down
  return std::chrono::duration<double>(kGraceSec + 2.0 * (travel / kMaxVel + ramp));
}

} // namespace

void Robot::RunAutoRecovery() {
  auto& link = *impl_->client;
  if (link.data_stream.SafetyBoardState() != kzo::SafetyBoardState::RECOVERY) {
    spdlog::debug("[{}] Robot system is not in recovery state, nothing to be done",
                  errors::Qualified(kRecoveryWhere));
    return;
  }
  if (!impl_->RequestMode(static_cast<std::uint16_t>(kzo::ExtCtrlMode::AUTO_RECOVERY))) {
    throw std::runtime_error(
        errors::Message(kRecoveryWhere, "Failed to enter automatic recovery mode"));
  }

  const RecoveryCommands recovery = BuildCommands(states(), impl_->info);
  if (!IsKzoOk(PublishAsNewSequence(*impl_, recovery.commands))) {
    throw std::runtime_error(
        errors::Message(kRecoveryWhere, "Failed to send the recovery commands"));
  }
  if (impl_->verbose) {
    spdlog::info("[{}] Automatic recovery in progress ...", errors::Qualified(kRecoveryWhere));
  }

  const auto allowed = AllowedTime(recovery.longest_travel);
  const auto deadline = std::chrono::steady_clock::now() + allowed;
  while (true) {
    zelt_impl::SleepMs(kPollMs);
    // Stale states of a lost link could pass for a stopped arm.
    if (!connected()) {
      throw std::runtime_error(errors::Message(
          kRecoveryWhere, "Lost connection to the robot during automatic recovery"));
    }
    if (all_stopped()) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(errors::Message(
          kRecoveryWhere, fmt::format("Robot did not stop within {:.1f} s of automatic recovery",
                                      allowed.count())));
    }
  }
  if (impl_->verbose) {
    spdlog::info("[{}] Automatic recovery complete, please reboot the robot",
                 errors::Qualified(kRecoveryWhere));
  }
}

} // namespace korvan::zelt
