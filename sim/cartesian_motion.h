#pragma once

// How the controller moves one joint group in its Cartesian modes: each step
// asks for a TCP twist toward the target pose and turns it into joint speeds
// by damped least squares on the arm's Jacobian, the position first and the
// orientation with what freedom is left. The non-real-time modes shape that
// twist by the command's speed and acceleration limits; the real-time mode
// asks for the whole way at once. Joint speeds stay within their limits and
// joints stop at theirs. When the arm comes no closer for a while, it stops
// there: the target is out of reach.

#include <optional>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "sim/arm_kinematics.h"

namespace korvan::sim {

struct CartesianTarget {
  Eigen::Isometry3d pose = Eigen::Isometry3d::Identity(); // TCP, world frame
  bool real_time = false;
  // Non-real-time limits of the TCP: m/s, rad/s, m/s², rad/s².
  double max_linear_vel = 0.0;
  double max_angular_vel = 0.0;
  double max_linear_acc = 0.0;
  double max_angular_acc = 0.0;
};

// The joints' ranges and speed limits, one value per joint.
struct JointLimits {
  Eigen::VectorXd q_min, q_max, dq_max;
};

enum class CartesianOutcome { kIdle, kMoving, kReached, kStoppedShort };

class CartesianFollower {
public:
  // A new target; the TCP keeps the speed it asked for, so the acceleration
  // limits hold across targets.
  void SetTarget(const CartesianTarget& target);
  bool has_target() const { return target_.has_value(); }

  // Moves `q` by one step of `dt` seconds and sets `dq` to the joint speeds
  // of that step. A target reached is held; a target out of reach is dropped
  // once the arm stops short of it, which kStoppedShort tells once per move
  // (for a real-time path: until a target of it is reached).
  CartesianOutcome Step(const ArmKinematics& kinematics, const Eigen::Isometry3d& tcp,
                        const JointLimits& limits, Eigen::VectorXd& q, Eigen::VectorXd& dq,
                        double dt);

private:
  // False once the arm has come no nearer for longer than a move could need.
  bool MakesHeadway(double distance, double angle, double dt);

  std::optional<CartesianTarget> target_;
  Eigen::Vector3d linear_ = Eigen::Vector3d::Zero(); // TCP twist asked for last step
  Eigen::Vector3d angular_ = Eigen::Vector3d::Zero();
  // The nearest the TCP came to the target's position and orientation, and
  // the time since it last came nearer.
  double best_distance_ = 0.0;
  double best_angle_ = 0.0;
  double since_headway_ = 0.0;
  // The arm stopped short of a target of this move (or this real-time path)
  // and said so; cleared by a new move or a target reached.
  bool reported_short_ = false;
};

} // namespace korvan::sim
