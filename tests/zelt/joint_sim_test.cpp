// The robot's non-real-time joint moves against the simulated controller:
// they arrive, no sooner and no faster than the command's limits allow.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <vector>

#include "korvan/zelt/robot.h"
#include "motion_fixture.h"

namespace {

using namespace korvan::zelt;
using korvan::testing::MotionSimTest;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

class JointSimTest : public MotionSimTest {
protected:
  RobotStates Arm() { return robot_->states().at(JointGroup::ARMS); }
};

double Seconds(const std::pair<int, int>& stamp) {
  return static_cast<double>(stamp.first) + 1e-9 * static_cast<double>(stamp.second);
}

TEST_F(JointSimTest, AMoveTakesNoLessTimeThanItsLimitsAllowAndArrives) {
  Ready();
  Switch(Mode::NRT_JOINT_POSITION);
  const RobotStates before = Arm();
  const std::size_t dof = before.q.size();
  std::vector<double> target = before.q;
  target[0] += 0.3;
  target[3] -= 0.1; // a shorter way, kept in step with the longer one
  constexpr double kSpeed = 0.5, kAcceleration = 1.0;
  // 0.5 s to speed up over 0.125 rad, 0.05 rad at speed, 0.5 s braking.
  constexpr double kLeast = 1.1;
  robot_->SendJointPosition(
      {{JointGroup::ARMS,
        NrtJointPositionCmd(target, std::vector<double>(dof, 0.0), std::vector<double>(dof, kSpeed),
                            std::vector<double>(dof, kAcceleration))}});

  double fastest = 0;
  RobotStates now;
  const bool arrived = WaitFor(
      [&] {
        now = Arm();
        for (const double v : now.dq) {
          fastest = std::max(fastest, std::abs(v));
        }
        for (std::size_t j = 0; j < dof; ++j) {
          if (std::abs(now.q[j] - target[j]) > 1e-6 || now.dq[j] != 0.0) {
            return false;
          }
        }
        return true;
      },
      20s);
  ASSERT_TRUE(arrived) << now.q[0] - target[0];
  EXPECT_GT(fastest, 0.9 * kSpeed); // it did reach its speed
  EXPECT_LE(fastest, kSpeed * (1 + 1e-6));
  // On the controller's clock, from a sample before the command to the first
  // one at rest on the target; a step of the controller's 100 Hz loop spare.
  const double took = Seconds(now.timestamp) - Seconds(before.timestamp);
  std::cout << "0.3 rad at 0.5 rad/s and 1 rad/s^2 took " << took << " s" << std::endl;
  EXPECT_GE(took, kLeast - 0.02);
  EXPECT_EQ(robot_->mode(), Mode::NRT_JOINT_POSITION);
}

} // namespace
