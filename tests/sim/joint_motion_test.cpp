// How the simulated controller moves joints out of real time: within the
// command's speed and acceleration limits and the joints' own speed limits,
// the joints in step on a straight line, no sooner than the limits allow and
// no later either; a new target while moving turns the joints within their
// limits.

#include "sim/joint_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using korvan::sim::JointFollower;
using korvan::sim::JointTarget;

// Speeds are reported as floats: a change of speed over a millisecond step
// carries their rounding a thousandfold.
constexpr double kSpeedRounding = 1e-4;

// What a move did, step by step.
struct Trace {
  std::vector<std::vector<float>> q, dq; // after each step
  double seconds = 0;                    // until every joint stood on its target
  bool arrived = false;
};

Trace Follow(JointFollower& follower, std::vector<float> q, double dt, double limit_seconds = 10) {
  Trace run;
  std::vector<float> dq(q.size(), 0.0f);
  for (double t = dt; t <= limit_seconds; t += dt) {
    follower.Step(q, dq, dt);
    run.q.push_back(q);
    run.dq.push_back(dq);
    bool there = true;
    for (std::size_t j = 0; j < q.size(); ++j) {
      there = there && q[j] == static_cast<float>(follower.target().q[j]) && dq[j] == 0.0f;
    }
    if (there) {
      // The step that stopped the last joint ended the move.
      run.seconds = t - dt;
      run.arrived = true;
      return run;
    }
  }
  return run;
}

// The fastest speed and the hardest change of speed of joint `j`.
double Fastest(const Trace& run, std::size_t j) {
  double most = 0;
  for (const auto& dq : run.dq) {
    most = std::max(most, static_cast<double>(std::abs(dq[j])));
  }
  return most;
}

// From `before`, the speed the joint had when the trace began.
double Hardest(const Trace& run, std::size_t j, double dt, double before = 0) {
  double most = 0;
  for (const auto& dq : run.dq) {
    most = std::max(most, std::abs(dq[j] - before) / dt);
    before = dq[j];
  }
  return most;
}

TEST(JointMotionTest, MovesTakeTheTimeTheLimitsAllowWithTheJointsInStep) {
  struct Case {
    const char* name;
    std::vector<float> from;
    std::vector<double> to, max_vel, max_acc;
    std::vector<float> own_speed;
    double seconds; // of the time-optimal move
  };
  const Case cases[] = {
      // 0.5 s to speed up over 0.125 rad, 0.05 rad at speed, 0.5 s braking.
      {"speed limited", {0.0f}, {0.3}, {0.5}, {1.0}, {2.0f}, 1.1},
      // Never at full speed: 2·sqrt(0.1 / 1).
      {"acceleration limited", {0.2f}, {0.1}, {0.5}, {1.0}, {2.0f}, 0.6324555},
      {"the joint's own speed limit below the command's",
       {0.0f},
       {-0.3},
       {3.0},
       {1.0},
       {0.5f},
       1.1},
      {"a shorter way is slowed to the longer",
       {0.0f, 0.5f},
       {0.3, 0.4},
       {0.5, 0.5},
       {1.0, 1.0},
       {2.0f, 2.0f},
       1.1},
      // The second joint at 0.2 rad/s and 1 rad/s²: 0.2 s, 0.16 rad at speed, 0.2 s.
      {"the slower joint sets the pace",
       {0.0f, 0.0f},
       {0.2, -0.2},
       {0.5, 0.2},
       {1.0, 1.0},
       {2.0f, 2.0f},
       1.2},
      {"the weaker acceleration sets the pace",
       {0.0f, 0.0f},
       {0.1, 0.1},
       {0.5, 0.5},
       {1.0, 0.25},
       {2.0f, 2.0f},
       1.2649111},
  };
  for (const double dt : {0.001, 0.01}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", steps of " + std::to_string(dt) + " s");
      JointFollower follower;
      follower.SetTarget({c.to, c.max_vel, c.max_acc}, c.from, c.own_speed);
      const Trace run = Follow(follower, c.from, dt);
      ASSERT_TRUE(run.arrived);
      EXPECT_GE(run.seconds, c.seconds - 2 * dt);
      EXPECT_LE(run.seconds, c.seconds + 2 * dt);
      const std::size_t n = c.from.size();
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_LE(Fastest(run, j), std::min<double>(c.max_vel[j], c.own_speed[j]) * (1 + 1e-6));
        EXPECT_LE(Hardest(run, j, dt), c.max_acc[j] * (1 + kSpeedRounding));
      }
      // In step: every joint has gone the same share of its way at every step.
      for (const auto& q : run.q) {
        const double share = (q[0] - c.from[0]) / (c.to[0] - c.from[0]);
        for (std::size_t j = 1; j < n; ++j) {
          EXPECT_NEAR((q[j] - c.from[j]) / (c.to[j] - c.from[j]), share, 1e-4);
        }
      }
    }
  }
}

TEST(JointMotionTest, ANewTargetWhileMovingTurnsTheJointWithinItsLimitsAndArrives) {
  constexpr double dt = 0.005;
  JointFollower follower;
  std::vector<float> q{0.0f}, dq{0.0f};
  follower.SetTarget({{1.0}, {0.5}, {1.0}}, q, {2.0f});
  for (int i = 0; i < 200; ++i) { // one second: at full speed
    follower.Step(q, dq, dt);
  }
  ASSERT_NEAR(dq[0], 0.5f, 1e-6);
  // Behind it: it brakes, turns and comes back, no harder than 1 rad/s².
  follower.SetTarget({{q[0] - 0.05}, {0.5}, {1.0}}, q, {2.0f});
  const double moving = dq[0];
  const Trace run = Follow(follower, q, dt);
  ASSERT_TRUE(run.arrived);
  EXPECT_LE(Hardest(run, 0, dt, moving), 1.0 + kSpeedRounding);
  EXPECT_LE(Fastest(run, 0), 0.5 + 1e-6);
  EXPECT_EQ(run.q.back()[0], static_cast<float>(follower.target().q[0]));
}

// A joint cruising at 0.5 rad/s is given a way of 1 mrad, ahead or behind,
// while the other goes 0.05 rad: its share of the path's acceleration, 1/50
// of the command's 2 rad/s², could not stop it for metres. It brakes within
// the command's limits instead, past its target by no more than that braking
// takes, and comes back within them.
TEST(JointMotionTest, AJointWhoseShareCannotStopItOnANewTargetKeepsTheCommandsLimits) {
  constexpr double dt = 0.001;
  constexpr double kMaxVel = 0.5;
  constexpr double kMaxAcc = 2.0;
  for (const double ahead : {0.001, -0.001}) {
    JointFollower follower;
    std::vector<float> q{0.0f, 0.0f}, dq{0.0f, 0.0f};
    follower.SetTarget({{0.3, 0.0}, {kMaxVel, kMaxVel}, {kMaxAcc, kMaxAcc}}, q, {2.0f, 2.0f});
    for (int i = 0; i < 400; ++i) { // joint 0 at full speed
      follower.Step(q, dq, dt);
    }
    ASSERT_NEAR(dq[0], kMaxVel, 1e-6);
    const double stop_at = q[0] + ahead;
    follower.SetTarget({{stop_at, q[1] + 0.05}, {kMaxVel, kMaxVel}, {kMaxAcc, kMaxAcc}}, q,
                       {2.0f, 2.0f});
    const double moving = dq[0];
    const Trace run = Follow(follower, q, dt);
    double furthest = 0;
    for (const auto& step : run.q) {
      furthest = std::max(furthest, step[0] - stop_at);
    }
    EXPECT_LE(furthest, kMaxVel * kMaxVel / (2 * kMaxAcc) + 1e-3) << ahead;
    EXPECT_LE(Hardest(run, 0, dt, moving), kMaxAcc + kSpeedRounding) << ahead;
    EXPECT_LE(Fastest(run, 0), kMaxVel + 1e-6) << ahead;
    ASSERT_TRUE(run.arrived) << ahead;
    // Braking (0.25 s) and coming back 63 mrad at the limits (0.36 s).
    EXPECT_LT(run.seconds, 1.0) << ahead;
    EXPECT_EQ(run.q.back()[0], static_cast<float>(stop_at)) << ahead;
  }
}

} // namespace
