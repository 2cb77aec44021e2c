#pragma once

// How the controller moves one joint group toward a joint-position target.
// In real time it follows each set-point at the joints' own speed limits.
// Out of real time it plans the move within the command's limits: the joints
// go on a straight line in joint space, each slowed to the pace of the joint
// that needs longest, so they start and arrive together, speeding up and
// braking within their acceleration limits (a trapezoidal speed profile).
//
// A new target while the joints move keeps their speeds: they turn toward it
// no harder than their acceleration limits allow. A joint whose share of the
// new line could not stop it on its target brakes and comes back at its own
// limits, out of step with the others.

#include <vector>

namespace korvan::sim {

struct JointTarget {
  std::vector<double> q;
  // Out of real time, one per joint: rad/s and rad/s². Empty in real time.
  std::vector<double> max_vel;
  std::vector<double> max_acc;

  bool real_time() const { return max_acc.empty(); }
  bool operator==(const JointTarget&) const = default;
};

class JointFollower {
public:
  // Plans the way from `q` to `target`; `joint_speed` are the joints' own
  // speed limits, which a command's higher ones do not raise. The target's
  // vectors must hold one value per joint of `q`, its limits above zero.
  void SetTarget(const JointTarget& target, const std::vector<float>& q,
                 const std::vector<float>& joint_speed);

  // Moves `q` by one step of `dt` seconds and sets `dq` to the joint speeds
  // of that step; a joint that arrives lands exactly on its target.
  void Step(std::vector<float>& q, std::vector<float>& dq, double dt);

  const JointTarget& target() const { return target_; }

private:
  JointTarget target_;
  // Per joint, the limits that keep the joints in step on this move.
  std::vector<double> speed_;
  std::vector<double> acceleration_;
  std::vector<double> velocity_; // of the last step
};

} // namespace korvan::sim
