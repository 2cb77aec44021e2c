#include "sim/motion_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "protocol/controller_states.h"
#include "sim/arm_cartesian.h"
#include "sim/controller_model.h"

namespace korvan::sim {

namespace {

// Modes in which the controller follows joint positions: joint impedance and
// joint position, real-time and not.
bool FollowsJointPositions(std::uint16_t mode) { return mode >= 3 && mode <= 6; }

bool Is(std::uint16_t mode, kzo::ExtCtrlMode named) {
  return mode == static_cast<std::uint16_t>(named);
}

bool PlansJointMoves(std::uint16_t mode) {
  return Is(mode, kzo::ExtCtrlMode::NRT_JOINT_IMPEDANCE) ||
         Is(mode, kzo::ExtCtrlMode::NRT_JOINT_POSITION);
}

// The Cartesian motion-force modes; the super primitive takes the same
// non-real-time commands.
bool FollowsCartesianPoses(std::uint16_t mode) {
  return Is(mode, kzo::ExtCtrlMode::RT_CARTESIAN_MOTION_FORCE) ||
         Is(mode, kzo::ExtCtrlMode::NRT_CARTESIAN_MOTION_FORCE) ||
         Is(mode, kzo::ExtCtrlMode::NRT_SUPER_PRIMITIVE);
}

// A longer pause (a paused stream) is not caught up in one step.
constexpr double kMaxStepSeconds = 0.05;
// The controller's own cycle. A late step is followed as the cycles it stands
// for: one long step would let the joints speed up and land sooner than
// their limits allow.
constexpr double kJointCycleSeconds = 0.001;

template <typename Values>
bool AllFinite(const Values& values) {
  return std::ranges::all_of(values, [](float v) { return std::isfinite(v); });
}

// Every number of every joint and Cartesian record, whatever the mode: a
// controller integrating a NaN set-point would move the arm to nowhere.
bool HoldsOnlyFinite(const zelt_msgs::msg::MotionCommands& command) {
  const auto joint_ok = [](const zelt_msgs::msg::JointCommands& j) {
    return AllFinite(j.tau_d) && AllFinite(j.q_d) && AllFinite(j.dq_d) && AllFinite(j.ddq_d) &&
           AllFinite(j.max_vel) && AllFinite(j.max_acc);
  };
  const auto cartesian_ok = [](const zelt_msgs::msg::CartesianCommands& c) {
    return AllFinite(c.pose_d) && AllFinite(c.wrench_d) && AllFinite(c.twist_d) &&
           AllFinite(c.acc_d) &&
           AllFinite(std::array{c.max_linear_vel, c.max_angular_vel, c.max_linear_acc,
                                c.max_angular_acc});
  };
  return std::ranges::all_of(command.joint_commands, joint_ok) &&
         std::ranges::all_of(command.cartesian_commands, cartesian_ok);
}

// The pose a Cartesian record asks for, or nothing when it asks for no
// orientation or, out of real time, for no speed.
std::optional<CartesianTarget> TargetOf(const zelt_msgs::msg::CartesianCommands& c,
                                        bool real_time) {
  const auto& p = c.pose_d;
  const Eigen::Quaterniond rotation(p[3], p[4], p[5], p[6]);
  if (rotation.norm() < 1e-6) {
    return std::nullopt;
  }
  CartesianTarget target;
  target.pose = Eigen::Translation3d(p[0], p[1], p[2]) * rotation.normalized();
  target.real_time = real_time;
  target.max_linear_vel = c.max_linear_vel;
  target.max_angular_vel = c.max_angular_vel;
  target.max_linear_acc = c.max_linear_acc;
  target.max_angular_acc = c.max_angular_acc;
  const bool moves = c.max_linear_vel > 0 && c.max_angular_vel > 0 && c.max_linear_acc > 0 &&
                     c.max_angular_acc > 0;
  if (!real_time && !moves) {
    return std::nullopt;
  }
  return target;
}

// The target a joint record asks for, or nothing when it asks for no
// position or, out of real time, not for one limit above zero per joint.
std::optional<JointTarget> TargetOf(const zelt_msgs::msg::JointCommands& c, bool real_time) {
  if (c.q_d.empty()) {
    return std::nullopt;
  }
  JointTarget target;
  target.q.assign(c.q_d.begin(), c.q_d.end());
  if (real_time) {
    return target;
  }
  const auto positive = [](float v) { return v > 0; };
  if (c.max_vel.size() != c.q_d.size() || c.max_acc.size() != c.q_d.size() ||
      !std::ranges::all_of(c.max_vel, positive) || !std::ranges::all_of(c.max_acc, positive)) {
    return std::nullopt;
  }
  target.max_vel.assign(c.max_vel.begin(), c.max_vel.end());
  target.max_acc.assign(c.max_acc.begin(), c.max_acc.end());
  return target;
}

// The joints' own speed limits, one per joint of a group of `joints`.
std::vector<float> JointSpeeds(const ControllerModel& model, std::size_t joints) {
  std::vector<float> speeds(joints, kFallbackJointSpeed);
  std::copy_n(model.info.dq_max.begin(), std::min(joints, model.info.dq_max.size()),
              speeds.begin());
  return speeds;
}

Eigen::VectorXd Positions(const std::vector<float>& values) {
  Eigen::VectorXd out(static_cast<Eigen::Index>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[static_cast<Eigen::Index>(i)] = values[i];
  }
  return out;
}

// True when `q` rounds to the reported positions: nothing else moved the joints.
bool Matches(const Eigen::VectorXd& q, const std::vector<float>& reported) {
  if (q.size() != static_cast<Eigen::Index>(reported.size())) {
    return false;
  }
  for (std::size_t i = 0; i < reported.size(); ++i) {
    if (static_cast<float>(q[static_cast<Eigen::Index>(i)]) != reported[i]) {
      return false;
    }
  }
  return true;
}

void Report(const Eigen::VectorXd& q, const Eigen::VectorXd& dq, JointData& group) {
  for (std::size_t j = 0; j < group.link_position.size(); ++j) {
    const auto i = static_cast<Eigen::Index>(j);
    group.link_position[j] = static_cast<float>(q[i]);
    // Rigid joints: motor and link side move together.
    for (auto* values : {&group.motor_position, &group.link_velocity, &group.motor_velocity}) {
      if (j < values->size()) {
        (*values)[j] = static_cast<float>(values == &group.motor_position ? q[i] : dq[i]);
      }
    }
  }
}

} // namespace

bool MotionTracker::OnCommand(const zelt_msgs::msg::MotionCommands& command, Clock::time_point now,
                              ControllerModel& model) {
  std::lock_guard<std::mutex> lock(mutex_);
  arrivals_.push_back({now, command.sequence_num});
  if (arrivals_.size() > kKeptArrivals) {
    arrivals_.pop_front();
  }
  ++summary_.received;

  const std::uint64_t seq = command.sequence_num;
  if (seq == 1 || run_received_ == 0) {
    // A new run: what the last one never delivered stays lost.
    lost_in_closed_runs_ += run_highest_ - std::min(run_highest_, run_received_);
    run_highest_ = 0;
    run_received_ = 0;
  }
  if (seq < run_highest_) {
    ++summary_.reordered;
  }
  run_highest_ = std::max(run_highest_, seq);
  ++run_received_;
  summary_.lost = lost_in_closed_runs_ + run_highest_ - std::min(run_highest_, run_received_);

  if (lateness_limit_ && last_arrival_ && now - *last_arrival_ > *lateness_limit_) {
    ++summary_.late;
    ++model.timeliness_failures;
  }
  last_arrival_ = now;

  ObserveMode(model);
  if (!HoldsOnlyFinite(command)) {
    ++summary_.refused;
    return false;
  }
  if (FollowsCartesianPoses(model.ctrl_mode)) {
    TakeCartesianTargets(command, Is(model.ctrl_mode, kzo::ExtCtrlMode::RT_CARTESIAN_MOTION_FORCE));
    return true;
  }
  if (!FollowsJointPositions(model.ctrl_mode)) {
    return true;
  }
  TakeJointTargets(command, model);
  return true;
}

void MotionTracker::TakeJointTargets(const zelt_msgs::msg::MotionCommands& command,
                                     const ControllerModel& model) {
  const std::size_t n = std::min(command.joint_groups.size(), command.joint_commands.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t group = command.joint_groups[i];
    const JointData* joints = FindJoints(model.state, group);
    const auto target = TargetOf(command.joint_commands[i], !PlansJointMoves(model.ctrl_mode));
    // A record for a group the arm lacks, or of another joint count, moves nothing.
    if (joints == nullptr || !target || target->q.size() != joints->link_position.size()) {
      continue;
    }
    // The same command again keeps the move under way as planned.
    const auto it = targets_.find(group);
    if (it == targets_.end() || it->second.target() != *target) {
      targets_[group].SetTarget(*target, joints->link_position,
                                JointSpeeds(model, target->q.size()));
    }
  }
}

void MotionTracker::TakeCartesianTargets(const zelt_msgs::msg::MotionCommands& command,
                                         bool real_time) {
  const std::size_t n = std::min(command.joint_groups.size(), command.cartesian_commands.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto target = TargetOf(command.cartesian_commands[i], real_time)) {
      cartesian_[command.joint_groups[i]].follower.SetTarget(*target);
    }
  }
}

void MotionTracker::ObserveMode(ControllerModel& model) {
  if (model.ctrl_mode == observed_mode_) {
    return;
  }
  observed_mode_ = model.ctrl_mode;
  // The controller drops its set-points and holds the arm where it is.
  auto& state = model.state;
  for (std::size_t g = 0; g < GroupCount(state); ++g) {
    if (targets_.count(state.joint_groups[g]) != 0 ||
        cartesian_.count(state.joint_groups[g]) != 0) {
      auto& group = state.joint_data[g];
      std::fill(group.link_velocity.begin(), group.link_velocity.end(), 0.0f);
      std::fill(group.motor_velocity.begin(), group.motor_velocity.end(), 0.0f);
    }
  }
  targets_.clear();
  cartesian_.clear();
}

void MotionTracker::Step(ControllerModel& model, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const double dt = last_step_ ? std::min(std::chrono::duration<double>(now - *last_step_).count(),
                                          kMaxStepSeconds)
                               : 0.0;
  last_step_ = now;
  ObserveMode(model);
  if (dt > 0.0) {
    const int cycles = static_cast<int>(std::ceil(dt / kJointCycleSeconds - 1e-6));
    for (int i = 0; i < cycles; ++i) {
      StepJointTargets(model, dt / cycles);
    }
    StepCartesianTargets(model, dt);
  }
}

void MotionTracker::StepJointTargets(ControllerModel& model, double dt) {
  // Only groups with a target move; the others keep whatever state they were
  // given.
  auto& state = model.state;
  for (std::size_t g = 0; g < GroupCount(state); ++g) {
    const auto it = targets_.find(state.joint_groups[g]);
    if (it == targets_.end()) {
      continue;
    }
    auto& group = state.joint_data[g];
    it->second.Step(group.link_position, group.link_velocity, dt);
    // Rigid joints: motor and link side move together.
    const std::size_t joints = std::min({group.link_position.size(), group.motor_position.size(),
                                         group.link_velocity.size(), group.motor_velocity.size()});
    std::copy_n(group.link_position.begin(), joints, group.motor_position.begin());
    std::copy_n(group.link_velocity.begin(), joints, group.motor_velocity.begin());
  }
}

void MotionTracker::StepCartesianTargets(ControllerModel& model, double dt) {
  const ArmKinematics* kinematics = KinematicsOf(model);
  if (kinematics == nullptr) {
    return;
  }
  const Eigen::Isometry3d tcp = ActiveTcp(model);
  const JointLimits limits = LimitsOf(model, kinematics->dof());
  auto& state = model.state;
  for (std::size_t g = 0; g < GroupCount(state); ++g) {
    const auto it = cartesian_.find(state.joint_groups[g]);
    auto& group = state.joint_data[g];
    // A group of another joint count has no pose to move to.
    if (it == cartesian_.end() || group.link_position.size() != kinematics->dof()) {
      continue;
    }
    CartesianGroup& moving = it->second;
    if (!Matches(moving.q, group.link_position)) {
      moving.q = Positions(group.link_position);
    }
    Eigen::VectorXd dq;
    const CartesianOutcome outcome =
        moving.follower.Step(*kinematics, tcp, limits, moving.q, dq, dt);
    if (outcome == CartesianOutcome::kStoppedShort) {
      ++summary_.unreachable;
    }
    Report(moving.q, dq, group);
  }
}

void MotionTracker::SetLatenessLimit(std::optional<std::chrono::nanoseconds> limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  lateness_limit_ = limit;
}

MotionSummary MotionTracker::Summary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return summary_;
}

std::vector<MotionArrival> MotionTracker::Arrivals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {arrivals_.begin(), arrivals_.end()};
}

} // namespace korvan::sim
