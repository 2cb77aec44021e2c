// The robot's Cartesian side against the simulated controller: the poses it
// reports agree with the Model built from its description and active tool,
// Cartesian moves arrive in and out of real time, a target out of reach
// leaves the arm at the nearest position, and the TCP wrench comes out in the
// world frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Geometry>

#include "korvan/zelt/model.h"
#include "korvan/zelt/robot.h"
#include "motion_fixture.h"

namespace {

using namespace korvan::zelt;
using korvan::testing::MotionSimTest;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

using Pose = std::array<double, kPoseSize>;

// A tool whose TCP sits 12 cm out and is turned a quarter about the flange's z.
const korvan::sim::ToolRecord kGripper{0.9f,
                                       {0.0f, 0.01f, 0.06f},
                                       {0.002f, 0.002f, 0.001f, 0.0f, 0.0f, 0.0f},
                                       {0.01f, 0.0f, 0.12f, 0.7071068f, 0.0f, 0.0f, 0.7071068f}};

// Takes the quaternion w first, as poses store it. Normalizing removes the rounding left by
// single-precision values, which would otherwise make the linear part slightly more than a
// rotation.
Eigen::Isometry3d Isometry(const Pose& p) {
  return Eigen::Translation3d(p[0], p[1], p[2]) *
         Eigen::Quaterniond(p[3], p[4], p[5], p[6]).normalized();
}

// The inverse of Isometry, up to the quaternion's sign: q and -q are the same rotation. Compare
// poses through Distance and Angle, not element by element.
Pose ToPose(const Eigen::Isometry3d& t) {
  const Eigen::Quaterniond r(t.linear());
  const Eigen::Vector3d& p = t.translation();
  return {p.x(), p.y(), p.z(), r.w(), r.x(), r.y(), r.z()};
}

double Distance(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b) {
  return (a.translation() - b.translation()).norm();
}

// The angle of the rotation that leads from a to b, from 0 to pi, whichever sign either quaternion
// had.
double Angle(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b) {
  return Eigen::AngleAxisd(a.linear().transpose() * b.linear()).angle();
}

// Three consecutive elements of a twist or wrench: `first` is 0 for the linear part and 3 for the
// angular one. Nothing checks it, so it must not exceed 3.
Eigen::Vector3d Part(const std::array<double, kCartDoF>& w, std::size_t first) {
  return {w[first], w[first + 1], w[first + 2]};
}

class CartesianSimTest : public MotionSimTest {
protected:
  // One call is one snapshot. Fields that must belong together have to come from the same copy,
  // since the arm may move between two calls.
  RobotStates Arm() { return robot_->states().at(JointGroup::ARMS); }

  // Mount before constructing a Model that should know the tool. The name has to be the same in
  // both assignments, as it is what links the active tool to its record.
  void Mount(const korvan::sim::ToolRecord& tool) {
    sim_->UpdateModel([&](korvan::sim::ControllerModel& m) {
      m.link.tools["Gripper"] = tool;
      m.link.active_tool = "Gripper";
    });
  }

  // Puts the arm at `q` as the controller's own state and waits for the
  // robot to see it there.
  void PlaceArm(const std::vector<double>& q) {
    // Joints travel in single precision: 0.3 comes back as about 0.30000001. Rounding first and
    // widening again gives the exact values to expect, so the comparison below can use ==.
    std::vector<float> rounded(q.begin(), q.end());
    sim_->UpdateModel([&](korvan::sim::ControllerModel& m) {
      m.state.joint_data[0].link_position = rounded;
      m.state.joint_data[0].motor_position = rounded;
    });
    const std::vector<double> reported(rounded.begin(), rounded.end());
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(WaitFor([&] { return Arm().q == reported; }));
  }

  // Compares with exactly zero, not a tolerance, so a joint still creeping does not count as
  // resting.
  bool AtRest() {
    const auto dq = Arm().dq;
    return std::all_of(dq.begin(), dq.end(), [](double v) { return v == 0.0; });
  }

  // The pose of the TCP link of `model` at the arm's reported joints.
  static Eigen::Isometry3d ModelTcp(Model& model, const std::vector<double>& q, bool tool) {
    // T answers for the joints last given to Update, so the order matters, and the model stays at
    // `q` afterwards. With `tool` false the flange stands in for the TCP.
    model.Update(q, std::vector<double>(q.size(), 0.0));
    return model.T(tool ? "tool" : "flange");
  }
};

TEST_F(CartesianSimTest, ReportedPosesAreTheModelsKinematicsOfTheReportedJoints) {
  const struct {
    const char* model;
    bool tool;
  } robots[] = {{"Pellan4", false}, {"Pellan10", true}, {"QuorinL", true}};
  const std::vector<std::vector<double>> postures = {
      {0, 0, 0, 0, 0, 0, 0},
      {0.3, -0.5, 0.8, 1.2, -0.7, 1.0, 0.4},
      {-1.2, 0.9, -0.4, -1.5, 1.1, -0.6, 2.0},
      {2.0, -1.0, 1.5, 0.5, -2.5, 1.9, -0.3},
  };
  for (const auto& r : robots) {
    SCOPED_TRACE(r.model);
    StartSim(r.model);
    if (r.tool) {
      Mount(kGripper);
    }
    // Connecting comes after mounting, so the robot meets the controller with its tool already
    // active.
    Connect();
    Model model(*robot_);
    for (const auto& q : postures) {
      SCOPED_TRACE(::testing::PrintToString(q));
      PlaceArm(q);
      const RobotStates states = Arm();
      // Uses the reported joints, not `q`: the poses in this snapshot belong to the rounded
      // values.
      model.Update(states.q, std::vector<double>(states.q.size(), 0.0));
      const Eigen::Isometry3d flange = model.T("flange");
      const Eigen::Isometry3d tcp = model.T(r.tool ? "tool" : "flange");
      // Room for single-precision rounding, whose step near 1 m is about 1.2e-7, but far below any
      // real kinematic difference.
      EXPECT_LT(Distance(Isometry(states.flange_pose), flange), 2e-6);
      EXPECT_LT(Angle(Isometry(states.flange_pose), flange), 2e-6);
      EXPECT_LT(Distance(Isometry(states.tcp_pose), tcp), 2e-6);
      EXPECT_LT(Angle(Isometry(states.tcp_pose), tcp), 2e-6);
      // A unit quaternion, w first.
      EXPECT_NEAR(Eigen::Map<const Eigen::Vector4d>(states.tcp_pose.data() + 3).norm(), 1.0, 1e-6);
    }
    // The client goes before the controller it talks to, and both go before the next model is
    // started.
    robot_.reset();
    sim_.reset();
  }
}

TEST_F(CartesianSimTest, NonRealTimeMoveArrivesWithinTheCommandsLimits) {
  Ready();
  Mount(kGripper);
  PlaceArm({0.2, -0.4, 0.1, 1.1, 0.3, 0.9, -0.2});
  Model model(*robot_);
  // Derived from a joint posture, so at least one solution for the goal exists and the move cannot
  // fail for lack of reach.
  const Eigen::Isometry3d goal =
      ModelTcp(model, {-0.4, 0.2, 0.5, 1.6, -0.4, 1.4, 0.5}, /*tool=*/true);
  Switch(Mode::NRT_CARTESIAN_MOTION_FORCE);
  const RobotStates before = Arm();
  const double way = Distance(Isometry(before.tcp_pose), goal);
  const double turn = Angle(Isometry(before.tcp_pose), goal);
  // Guards the test itself: a goal close to the start would say little about the speed limits.
  ASSERT_GT(way, 0.1);
  constexpr double kLinear = 0.25, kAngular = 0.6;
  robot_->SendCartesianMotionForce(
      {{JointGroup::ARMS, NrtCartesianCmd(ToPose(goal), {}, {}, kLinear, kAngular, 1.0, 3.0)}});

  double fastest_linear = 0, fastest_angular = 0;
  RobotStates now;
  const bool arrived = WaitFor(
      [&] {
        // The sample is kept outside the lambda, so the peaks, the timing and the failure message
        // use what was last seen. Rest is required too, or an arm sweeping through the goal would
        // count as arrived.
        now = Arm();
        fastest_linear = std::max(fastest_linear, Part(now.tcp_twist, 0).norm());
        fastest_angular = std::max(fastest_angular, Part(now.tcp_twist, 3).norm());
        return Distance(Isometry(now.tcp_pose), goal) < 1e-3 &&
               Angle(Isometry(now.tcp_pose), goal) < 1e-2 && AtRest();
      },
      30s);
  ASSERT_TRUE(arrived) << Distance(Isometry(now.tcp_pose), goal);
  // Without this, a twist that was always zero would meet both upper bounds.
  EXPECT_GT(fastest_linear, 0.0);
  EXPECT_LE(fastest_linear, kLinear * 1.05);
  EXPECT_LE(fastest_angular, kAngular * 1.05);
  // The controller's clock: no faster than the limits allow.
  const double took = (now.timestamp.first - before.timestamp.first) +
                      1e-9 * (now.timestamp.second - before.timestamp.second);
  // The slower of the two parts sets the least duration. For 0.5 m and 1.5 rad that is max(2, 2.5)
  // = 2.5 s, less 5 % = 2.375 s. A negative nanosecond difference is fine: 10.9 s to 12.1 s gives
  // 2 - 0.8 = 1.2.
  EXPECT_GE(took, 0.95 * std::max(way / kLinear, turn / kAngular));
  EXPECT_EQ(sim_->MotionCommandSummary().unreachable, 0u);
  EXPECT_EQ(robot_->mode(), Mode::NRT_CARTESIAN_MOTION_FORCE);
}

TEST_F(CartesianSimTest, RealTimeCommandsAreFollowedAlongTheirPath) {
  Ready();
  PlaceArm({0.2, -0.4, 0.1, 1.1, 0.3, 0.9, -0.2});
  Switch(Mode::RT_CARTESIAN_MOTION_FORCE);
  const Eigen::Isometry3d start = Isometry(Arm().tcp_pose);
  const Eigen::Vector3d way(0.04, -0.05, 0.03);
  const Eigen::Vector3d axis = Eigen::Vector3d(0.2, 1.0, -0.4).normalized();
  // At s = 0 this is the start pose, at s = 1 the end. The turn stands left of the start
  // orientation, so its axis is fixed in the world, and it does not move the position.
  const auto along = [&](double s) {
    return Eigen::Isometry3d(Eigen::Translation3d(start.translation() + s * way) *
                             Eigen::AngleAxisd(0.15 * s, axis) *
                             Eigen::Quaterniond(start.linear()));
  };
  // Set-points every 2 ms; the arm stays on the path between them.
  constexpr int kSteps = 150;
  double farthest_off_path = 0;
  for (int k = 1; k <= kSteps; ++k) {
    robot_->StreamCartesianMotionForce(
        {{JointGroup::ARMS, RtCartesianCmd(ToPose(along(double(k) / kSteps)))}});
    const Eigen::Vector3d p = Isometry(Arm().tcp_pose).translation() - start.translation();
    // Projects the position onto the segment, so lagging behind the set-point is not counted as
    // leaving the path. Beyond either end the clamp makes the distance count from that end.
    const double s = std::clamp(p.dot(way) / way.squaredNorm(), 0.0, 1.0);
    farthest_off_path = std::max(farthest_off_path, (p - s * way).norm());
    std::this_thread::sleep_for(2ms);
  }
  const Eigen::Isometry3d end = along(1.0);
  RobotStates now;
  // The last set-point was exactly this end pose, but the arm may still be catching up when the
  // loop is over.
  ASSERT_TRUE(WaitFor([&] {
    now = Arm();
    return Distance(Isometry(now.tcp_pose), end) < 5e-4 &&
           Angle(Isometry(now.tcp_pose), end) < 5e-3;
  })) << Distance(Isometry(now.tcp_pose), end);
  EXPECT_LT(farthest_off_path, 3e-3);
  EXPECT_EQ(sim_->MotionCommandSummary().unreachable, 0u);
}

TEST_F(CartesianSimTest, TargetOutOfReachLeavesTheArmAtTheNearestPositionAndIsSaid) {
  Ready();
  PlaceArm({0.2, -0.4, 0.1, 1.1, 0.3, 0.9, -0.2});
  Model model(*robot_);
  Switch(Mode::NRT_CARTESIAN_MOTION_FORCE);
  Pose far = Arm().tcp_pose;
  // Moves the target about 2.24 m away, the root of 4 + 1, and keeps the orientation.
  far[0] += 2.0;
  far[1] -= 1.0;
  robot_->SendCartesianMotionForce({{JointGroup::ARMS, NrtCartesianCmd(far)}});
  ASSERT_TRUE(WaitFor([&] { return sim_->MotionCommandSummary().unreachable == 1; }, 30s));
  ASSERT_TRUE(WaitFor([&] { return AtRest(); }));
  const RobotStates stop = Arm();
  EXPECT_EQ(robot_->mode(), Mode::NRT_CARTESIAN_MOTION_FORCE);

  // No joint moved a little either way, within its range, brings the TCP
  // nearer, by the client's own kinematics.
  const Eigen::Vector3d target(far[0], far[1], far[2]);
  const double nearest = (ModelTcp(model, stop.q, false).translation() - target).norm();
  // Shows that the target really was out of reach; an arm that had nearly arrived would make the
  // comparison below meaningless.
  EXPECT_GT(nearest, 0.5);
  const RobotInfo info = robot_->info();
  for (std::size_t j = 0; j < stop.q.size(); ++j) {
    for (const double nudge : {-0.05, 0.05}) {
      std::vector<double> q = stop.q;
      q[j] += nudge;
      // A joint resting at its limit could get nearer only by leaving its range, so that direction
      // is no counterexample.
      if (q[j] < info.q_min[j] || q[j] > info.q_max[j]) {
        continue;
      }
      // A nudge of 0.05 rad moves the TCP by centimetres; at the nearest
      // position it gains at most the give-up's slack, which reached 1.1 cm
      // on a loaded machine under the address sanitizer.
      EXPECT_GT((ModelTcp(model, q, false).translation() - target).norm(), nearest - 2e-2)
          << "joint " << j << " by " << nudge;
    }
  }
  // It stays there.
  const auto published = sim_->Published(korvan::sim::Stream::kStateStream);
  // Waits for more than ten further state messages, so the comparison does not rest on the state
  // already held.
  ASSERT_TRUE(
      WaitFor([&] { return sim_->Published(korvan::sim::Stream::kStateStream) > published + 10; }));
  EXPECT_EQ(Arm().q, stop.q);
}

TEST_F(CartesianSimTest, TcpWrenchIsTheLocalWrenchTurnedIntoTheWorldByTheTcpPose) {
  StartSim("QuorinL");
  Mount(kGripper);
  Connect();
  // Six different nonzero values, so a swapped axis or a mix of force and torque shows.
  const std::array<float, 6> external{4.0f, -2.5f, -18.0f, 0.6f, 1.2f, -0.3f};
  // Set before the arm is placed: once the robot sees the new joints, the wrench was already in
  // force.
  sim_->UpdateModel([&](korvan::sim::ControllerModel& m) { m.arm.external_wrench = external; });
  PlaceArm({0.3, -0.5, 0.8, 1.2, -0.7, 1.0, 0.4});
  const RobotStates states = Arm();
  const Eigen::Quaterniond turn(states.tcp_pose[3], states.tcp_pose[4], states.tcp_pose[5],
                                states.tcp_pose[6]);
  // With little rotation the local and world wrenches would nearly agree, and the last check in
  // the loop could not tell them apart.
  ASSERT_GT(Eigen::AngleAxisd(turn).angle(), 0.5); // far from the identity
  for (const auto& [world, local] :
       {std::pair{states.tcp_wrench, states.tcp_wrench_local},
        std::pair{states.raw_tcp_wrench, states.raw_tcp_wrench_local}}) {
    // Force and torque are each turned by the same rotation, with no lever-arm term, since both
    // wrenches refer to the TCP.
    for (const std::size_t part : {0u, 3u}) {
      EXPECT_TRUE(Part(world, part).isApprox(turn.normalized() * Part(local, part), 1e-9));
      const Eigen::Vector3d expected(external[part], external[part + 1], external[part + 2]);
      // The tolerance is wider than the one above because the applied values pass through single
      // precision; both are relative to the vector's length.
      EXPECT_TRUE(Part(world, part).isApprox(expected, 1e-5)) << Part(world, part).transpose();
      // The local wrench must differ from the applied one, or a robot that copied one field into
      // the other would pass.
      EXPECT_FALSE(Part(local, part).isApprox(expected, 1e-2));
    }
  }
}

} // namespace
