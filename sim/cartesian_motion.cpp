#include "sim/cartesian_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/SVD>

namespace korvan::sim {

namespace {

// Closer than this the TCP is at its target.
constexpr double kPositionTolerance = 1e-4; // m
constexpr double kAngleTolerance = 1e-3;    // rad
// Near a singular configuration the least-squares steps are damped: a
// direction the TCP moves in slower than kSingularSpeed per unit of joint
// speed is damped the more the slower, up to kMaxDamping; the others are
// solved exactly.
constexpr double kSingularSpeed = 0.1; // m/rad, rad/rad
constexpr double kMaxDamping = 0.15;
// Singular values below this count as directions the TCP cannot move in.
constexpr double kRankThreshold = 1e-9;
// The TCP is asked to move at most this far in one step, so that the step's
// straight line stays a fair guess of the arm's motion, next to a singular
// configuration too.
constexpr double kMaxStepLength = 0.005; // m
constexpr double kMaxStepTurn = 0.05;    // rad
// The arm makes headway while it comes nearer its target's position or
// orientation by this much, a tenth of what its speed limit allows or half of
// what was left, whichever is least, within kStallTime (plus, out of real
// time, what turning its speed around takes); otherwise it can come no
// nearer. What is within its tolerance needs none.
constexpr double kHeadwayLength = 1e-3; // m
constexpr double kHeadwayTurn = 1e-2;   // rad
constexpr double kStallTime = 0.25;     // s
// Real-time targets this close to the one before are the same target.
constexpr double kSameTarget = 1e-6;

// The velocity asked for to close `error`: no faster than `max_speed`, slow
// enough to stop on the target braking at `max_acc` in steps of `dt` (then
// it never passes the target in one step), and at most max_acc·dt away from
// what was asked for the step before.
Eigen::Vector3d Shaped(const Eigen::Vector3d& error, const Eigen::Vector3d& previous,
                       double max_speed, double max_acc, double dt) {
  const double distance = error.norm();
  Eigen::Vector3d wanted = Eigen::Vector3d::Zero();
  if (distance > 0.0) {
    // Braking from v in steps of max_acc·dt covers v²/(2·max_acc) + v·dt/2.
    const double braking =
        max_acc * (std::sqrt(dt * dt / 4.0 + 2.0 * distance / max_acc) - dt / 2.0);
    wanted = error * (std::min({max_speed, braking, distance / dt}) / distance);
  }
  Eigen::Vector3d change = wanted - previous;
  const double most = max_acc * dt;
  if (change.norm() > most) {
    change *= most / change.norm();
  }
  return previous + change;
}

// A least-squares solution x of j·x = b, damped near singular directions,
// and the projector onto the motions that j does not see.
struct TaskSolution {
  Eigen::VectorXd x;
  Eigen::MatrixXd null_space;
};

TaskSolution Solve(const Eigen::MatrixXd& j, const Eigen::Vector3d& b) {
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(j, Eigen::ComputeThinU | Eigen::ComputeFullV);
  TaskSolution out{Eigen::VectorXd::Zero(j.cols()), Eigen::MatrixXd::Identity(j.cols(), j.cols())};
  const auto& sigma = svd.singularValues();
  for (Eigen::Index i = 0; i < sigma.size(); ++i) {
    if (sigma[i] <= kRankThreshold) {
      continue;
    }
    const double nearness = std::max(0.0, 1.0 - std::pow(sigma[i] / kSingularSpeed, 2));
    const double damping = kMaxDamping * kMaxDamping * nearness;
    const auto v = svd.matrixV().col(i);
    out.x += v * (sigma[i] / (sigma[i] * sigma[i] + damping) * svd.matrixU().col(i).dot(b));
    out.null_space -= v * v.transpose();
  }
  return out;
}

// `value` shortened to at most `most`.
Eigen::Vector3d Capped(const Eigen::Vector3d& value, double most) {
  const double length = value.norm();
  return length > most ? Eigen::Vector3d(value * (most / length)) : value;
}

// Joint speeds for the twist: the position first, the orientation with the
// motions left over; the joints in `locked` do not move.
Eigen::VectorXd Resolve(const Matrix6X& jacobian, const Eigen::Vector3d& linear,
                        const Eigen::Vector3d& angular, const std::vector<bool>& locked) {
  Eigen::MatrixXd jp = jacobian.topRows<3>();
  Eigen::MatrixXd jo = jacobian.bottomRows<3>();
  for (std::size_t i = 0; i < locked.size(); ++i) {
    if (locked[i]) {
      jp.col(static_cast<Eigen::Index>(i)).setZero();
      jo.col(static_cast<Eigen::Index>(i)).setZero();
    }
  }
  const TaskSolution position = Solve(jp, linear);
  // What is left of the joints' freedom turns the TCP.
  return position.x + Solve(jo * position.null_space, angular - jo * position.x).x;
}

// Resolves again without each joint that sits at a limit and would go past it.
Eigen::VectorXd ResolveWithinLimits(const Matrix6X& jacobian, const Eigen::Vector3d& linear,
                                    const Eigen::Vector3d& angular, const JointLimits& limits,
                                    const Eigen::VectorXd& q) {
  std::vector<bool> locked(static_cast<std::size_t>(q.size()), false);
  Eigen::VectorXd dq = Resolve(jacobian, linear, angular, locked);
  for (Eigen::Index pass = 0; pass < q.size(); ++pass) {
    bool more = false;
    for (Eigen::Index i = 0; i < q.size(); ++i) {
      const auto joint = static_cast<std::size_t>(i);
      if (!locked[joint] &&
          ((q[i] >= limits.q_max[i] && dq[i] > 0) || (q[i] <= limits.q_min[i] && dq[i] < 0))) {
        locked[joint] = true;
        more = true;
      }
    }
    if (!more) {
      break;
    }
    dq = Resolve(jacobian, linear, angular, locked);
  }
  return dq;
}

// Slows all joints alike so that none exceeds its speed limit.
void ScaleToSpeedLimits(Eigen::VectorXd& dq, const JointLimits& limits) {
  const double most = (dq.array().abs() / limits.dq_max.array()).maxCoeff();
  if (most > 1.0) {
    dq /= most;
  }
}

} // namespace

void CartesianFollower::SetTarget(const CartesianTarget& target) {
  // A new non-real-time target is a new move; real-time targets are one path,
  // and one that stays put is still the same target.
  const bool moved =
      !target_ || !target.real_time ||
      !target_->pose.translation().isApprox(target.pose.translation(), kSameTarget) ||
      !target_->pose.linear().isApprox(target.pose.linear(), kSameTarget);
  if (!target.real_time) {
    reported_short_ = false;
  }
  target_ = target;
  if (moved) {
    best_distance_ = best_angle_ = std::numeric_limits<double>::infinity();
    since_headway_ = 0.0;
  }
}

bool CartesianFollower::MakesHeadway(double distance, double angle, double dt) {
  const CartesianTarget& t = *target_;
  // Half of what was left: next to a singular configuration the last
  // millimetre or milliradian takes longer than kStallTime.
  const double length = std::min(t.real_time ? kHeadwayLength : 0.1 * t.max_linear_vel * kStallTime,
                                 std::min(kHeadwayLength, 0.5 * best_distance_));
  const double turn = std::min(t.real_time ? kHeadwayTurn : 0.1 * t.max_angular_vel * kStallTime,
                               std::min(kHeadwayTurn, 0.5 * best_angle_));
  const bool nearer = best_distance_ >= kPositionTolerance && distance < best_distance_ - length;
  const bool turned = best_angle_ >= kAngleTolerance && angle < best_angle_ - turn;
  if (nearer || turned) {
    best_distance_ = std::min(best_distance_, distance);
    best_angle_ = std::min(best_angle_, angle);
    since_headway_ = 0.0;
    return true;
  }
  since_headway_ += dt;
  const double turning_around = t.real_time ? 0.0
                                            : 2.0 * std::max(t.max_linear_vel / t.max_linear_acc,
                                                             t.max_angular_vel / t.max_angular_acc);
  return since_headway_ < kStallTime + turning_around;
}

CartesianOutcome CartesianFollower::Step(const ArmKinematics& kinematics,
                                         const Eigen::Isometry3d& tcp, const JointLimits& limits,
                                         Eigen::VectorXd& q, Eigen::VectorXd& dq, double dt) {
  dq.setZero(q.size());
  if (!target_ || dt <= 0.0) {
    return CartesianOutcome::kIdle;
  }
  const CartesianTarget& target = *target_;
  const ArmPose pose = kinematics.Evaluate(q, tcp);
  const Eigen::Vector3d position_error = target.pose.translation() - pose.tcp.translation();
  const Eigen::AngleAxisd turn(target.pose.linear() * pose.tcp.linear().transpose());
  const Eigen::Vector3d orientation_error = turn.axis() * turn.angle();
  const bool position_there = position_error.norm() < kPositionTolerance;
  const bool orientation_there = turn.angle() < kAngleTolerance;
  // Out of real time the TCP comes to rest within its acceleration limits.
  const bool slow = target.real_time || (linear_.norm() <= target.max_linear_acc * dt &&
                                         angular_.norm() <= target.max_angular_acc * dt);
  if (position_there && orientation_there && slow) {
    linear_.setZero();
    angular_.setZero();
    since_headway_ = 0.0;
    reported_short_ = false;
    return CartesianOutcome::kReached;
  }

  if (!MakesHeadway(position_error.norm(), turn.angle(), dt)) {
    // As near as it gets: the arm stays here and the target is given up.
    target_.reset();
    linear_.setZero();
    angular_.setZero();
    const bool first = !reported_short_;
    reported_short_ = true;
    return first ? CartesianOutcome::kStoppedShort : CartesianOutcome::kIdle;
  }

  // Real time: the whole way at once; otherwise as the limits allow.
  const Eigen::Vector3d linear =
      Capped(target.real_time ? Eigen::Vector3d(position_error / dt)
                              : Shaped(position_error, linear_, target.max_linear_vel,
                                       target.max_linear_acc, dt),
             kMaxStepLength / dt);
  const Eigen::Vector3d angular =
      Capped(target.real_time ? Eigen::Vector3d(orientation_error / dt)
                              : Shaped(orientation_error, angular_, target.max_angular_vel,
                                       target.max_angular_acc, dt),
             kMaxStepTurn / dt);
  Eigen::VectorXd step = ResolveWithinLimits(pose.jacobian, linear, angular, limits, q);
  ScaleToSpeedLimits(step, limits);
  const Eigen::VectorXd before = q;
  q = (q + step * dt).cwiseMax(limits.q_min).cwiseMin(limits.q_max);
  dq = (q - before) / dt;
  linear_ = linear;
  angular_ = angular;
  return CartesianOutcome::kMoving;
}

} // namespace korvan::sim
