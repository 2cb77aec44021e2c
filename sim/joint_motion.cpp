#include "sim/joint_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvan::sim {

namespace {

// The speed toward a target `e` away, from `v`, within `speed` and within
// `acc` of change: no faster than the joint can still brake from to stop on
// the target. Braking by acc·dt a step covers v²/(2·acc) + v·dt/2, which
// gives the root below.
double SpeedTowardTarget(double e, double v, double speed, double acc, double dt) {
  const double half_step = acc * dt / 2;
  const double brake = std::sqrt(half_step * half_step + 2 * acc * std::abs(e)) - half_step;
  const double want = std::copysign(std::min(speed, brake), e);
  return std::clamp(want, v - acc * dt, v + acc * dt);
}

} // namespace

void JointFollower::SetTarget(const JointTarget& target, const std::vector<float>& q,
                              const std::vector<float>& joint_speed) {
  target_ = target;
  const std::size_t n = std::min({target.q.size(), q.size(), joint_speed.size()});
  velocity_.resize(n, 0.0);
  speed_.assign(n, 0.0);
  acceleration_.assign(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    speed_[j] =
        target.real_time() ? joint_speed[j] : std::min<double>(target.max_vel[j], joint_speed[j]);
  }
  if (target.real_time()) {
    return;
  }
  // The path's own rates, from 0 to 1 along the line to the target, that
  // keep every joint within its limits; each joint then gets its share.
  double path_speed = std::numeric_limits<double>::infinity();
  double path_acc = path_speed;
  for (std::size_t j = 0; j < n; ++j) {
    const double way = std::abs(target.q[j] - q[j]);
    if (way > 0) {
      path_speed = std::min(path_speed, speed_[j] / way);
      path_acc = std::min(path_acc, target.max_acc[j] / way);
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double way = target.q[j] - q[j];
    const double v = velocity_[j];
    // A joint already there, or one whose speed its share cannot stop on
    // the target, keeps its own limits: a short share of the path's
    // acceleration would carry it far past. It brakes, and comes back
    // should its speed have carried it off, out of step with the others.
    const bool overruns = v * way < 0 || v * v > 2 * path_acc * std::abs(way) * std::abs(way);
    if (way != 0 && !overruns) {
      acceleration_[j] = path_acc * std::abs(way);
      speed_[j] = path_speed * std::abs(way);
    } else {
      acceleration_[j] = target.max_acc[j];
    }
  }
}

void JointFollower::Step(std::vector<float>& q, std::vector<float>& dq, double dt) {
  const std::size_t n = std::min({speed_.size(), q.size(), dq.size()});
  for (std::size_t j = 0; j < n; ++j) {
    // Measured to where the joint can stand: a target between two floats
    // would leave it a rounding step short for ever.
    const float stand = static_cast<float>(target_.q[j]);
    const double e = static_cast<double>(stand) - q[j];
    double v = 0;
    bool lands = false;
    if (target_.real_time()) {
      v = std::clamp(e / dt, -speed_[j], speed_[j]);
      lands = std::abs(e) <= speed_[j] * dt;
    } else {
      const double acc = acceleration_[j];
      v = SpeedTowardTarget(e, velocity_[j], speed_[j], acc, dt);
      // A joint braking on its way lands at a speed of one step's change at
      // most; one going faster would stop harder than its limit: it passes
      // and comes back.
      lands = std::abs(v) <= acc * dt * (1 + 1e-9) && std::abs(v) * dt >= std::abs(e) &&
              (e == 0 || v * e > 0);
    }
    if (lands) {
      q[j] = stand;
      velocity_[j] = 0;
    } else {
      q[j] = static_cast<float>(q[j] + v * dt);
      velocity_[j] = v;
    }
    dq[j] = static_cast<float>(v);
  }
}

} // namespace korvan::sim
