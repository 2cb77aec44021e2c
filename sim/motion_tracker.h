#pragma once

// What the simulated controller does with motion commands: it records each
// with its arrival time, tells a lost or reordered command from its sequence
// number, counts late commands into the timeliness counter when asked to,
// refuses a command that carries a value that is not finite, and makes the
// arm follow joint-position commands as sim/joint_motion.h does and Cartesian
// commands as sim/cartesian_motion.h does.
//
// Thread-safe; the calls that take the model expect the caller to hold the
// model's lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "sim/cartesian_motion.h"
#include "sim/joint_motion.h"
#include "sim/motion_arrivals.h"
#include "zelt_msgs/msg/MotionCommands.hpp"

namespace korvan::sim {

struct ControllerModel;

class MotionTracker {
public:
  using Clock = std::chrono::steady_clock;

  // Records a command; with a lateness limit, a command that arrives later
  // than the limit after the one before adds one to the model's timeliness
  // counter. A command with any value that is not finite is refused whole
  // and counted: no target changes, and false is returned so that nothing
  // else acts on it. In a joint mode, a command's non-empty q_d of the
  // group's joint count becomes its group's target (out of real time, with
  // its limits, all above zero); in a Cartesian mode, its pose_d with a
  // quaternion that is not zero (and, out of real time, limits above zero).
  bool OnCommand(const zelt_msgs::msg::MotionCommands& command, Clock::time_point now,
                 ControllerModel& model);

  // Moves every group toward its target by the time since the last step;
  // velocities follow. A change of control mode drops the targets, as the
  // controller does.
  void Step(ControllerModel& model, Clock::time_point now);

  // No limit (the default) counts nothing.
  void SetLatenessLimit(std::optional<std::chrono::nanoseconds> limit);

  MotionSummary Summary() const;
  // The most recent arrivals, oldest first (at most kKeptArrivals).
  std::vector<MotionArrival> Arrivals() const;

  static constexpr std::size_t kKeptArrivals = 100000;

private:
  // A new control mode drops the targets and stops the groups that had one.
  void ObserveMode(ControllerModel& model);
  void TakeJointTargets(const zelt_msgs::msg::MotionCommands& command,
                        const ControllerModel& model);
  void TakeCartesianTargets(const zelt_msgs::msg::MotionCommands& command, bool real_time);
  void StepJointTargets(ControllerModel& model, double dt);
  void StepCartesianTargets(ControllerModel& model, double dt);

  // A group moved in a Cartesian mode, with its joint positions in full
  // precision while the reported ones are theirs rounded.
  struct CartesianGroup {
    CartesianFollower follower;
    Eigen::VectorXd q;
  };

  mutable std::mutex mutex_;
  std::deque<MotionArrival> arrivals_;
  MotionSummary summary_;
  std::uint64_t run_highest_ = 0; // highest number of the current run
  std::uint64_t run_received_ = 0;
  std::uint64_t lost_in_closed_runs_ = 0;
  std::optional<std::chrono::nanoseconds> lateness_limit_;
  std::optional<Clock::time_point> last_arrival_;
  std::map<std::uint16_t, JointFollower> targets_;    // by joint group
  std::map<std::uint16_t, CartesianGroup> cartesian_; // by joint group
  std::optional<Clock::time_point> last_step_;
  std::uint16_t observed_mode_ = 0;
};

} // namespace korvan::sim
