// The controller's Cartesian side without a wire: its kinematics from the
// served descriptions, how it moves toward a pose in and out of real time,
// where it stops when the pose is out of reach, and the poses and wrenches
// each sample reports.

#include "sim/cartesian_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/arm_cartesian.h"
#include "sim/arm_kinematics.h"
#include "sim/robot_description.h"

namespace {

using korvan::sim::ArmKinematics;
using korvan::sim::ArmPose;
using korvan::sim::CartesianFollower;
using korvan::sim::CartesianOutcome;
using korvan::sim::CartesianTarget;
using korvan::sim::ControllerModel;
using korvan::sim::JointLimits;

constexpr double kDt = 0.01;

Eigen::VectorXd Vector(std::initializer_list<double> values) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (const double x : values) {
    v[i++] = x;
  }
  return v;
}

// A TCP 12 cm out along the flange's z, turned a quarter about it and tilted.
Eigen::Isometry3d Tool() {
  return Eigen::Translation3d(0.01, -0.02, 0.12) *
         Eigen::AngleAxisd(0.5 * M_PI, Eigen::Vector3d::UnitZ()) *
         Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX());
}

// The rotation that turns `from` into `to`, as a vector in world axes.
Eigen::Vector3d Turn(const Eigen::Matrix3d& from, const Eigen::Matrix3d& to) {
  const Eigen::AngleAxisd turn(to * from.transpose());
  return turn.axis() * turn.angle();
}

ControllerModel Pellan4() { return korvan::sim::MakeControllerModel("Pellan4-CARTESIAN"); }

TEST(ArmKinematicsTest, JacobianIsTheDerivativeOfTheTcpPose) {
  struct Case {
    const char* model;
    std::size_t dof;
    Eigen::VectorXd q;
  };
  const Case cases[] = {
      {"Pellan4", 7, Vector({0.3, -0.5, 0.8, 1.2, -0.7, 1.0, 0.4})},
      {"Pellan10", 7, Vector({-1.2, 0.9, -0.4, -1.5, 1.1, -0.6, 2.0})},
      {"QuorinL", 7, Vector({2.0, -1.0, 1.5, 0.5, -2.5, 1.9, -0.3})},
      {"Brisel", 3, Vector({0.4, -0.6, 0.9})},
  };
  constexpr double h = 1e-6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const ArmKinematics kinematics(korvan::sim::RobotDescriptionXml(c.model, c.dof));
    ASSERT_EQ(kinematics.dof(), c.dof);
    const ArmPose pose = kinematics.Evaluate(c.q, Tool());
    EXPECT_TRUE(pose.tcp.isApprox(pose.flange * Tool(), 1e-12));
    for (Eigen::Index j = 0; j < c.q.size(); ++j) {
      Eigen::VectorXd up = c.q, down = c.q;
      up[j] += h;
      down[j] -= h;
      const ArmPose a = kinematics.Evaluate(up, Tool()), b = kinematics.Evaluate(down, Tool());
      const Eigen::Vector3d linear = (a.tcp.translation() - b.tcp.translation()) / (2 * h);
      const Eigen::Vector3d angular = Turn(b.tcp.linear(), a.tcp.linear()) / (2 * h);
      EXPECT_TRUE(pose.jacobian.col(j).head<3>().isApprox(linear, 1e-6)) << "joint " << j;
      EXPECT_TRUE(pose.jacobian.col(j).tail<3>().isApprox(angular, 1e-6)) << "joint " << j;
    }
  }
}

TEST(ArmKinematicsTest, DescriptionWithoutAFlangeIsRefused) {
  const std::string description = R"(<robot name="r"><link name="base"/><link name="tip"/>
      <joint name="j" type="revolute"><parent link="base"/><child link="tip"/>
      <axis xyz="0 0 1"/><limit lower="-1" upper="1" effort="1" velocity="1"/></joint></robot>)";
  EXPECT_THROW(ArmKinematics{description}, std::runtime_error);
}

// One controller arm with its limits, and a follower driving it in steps.
struct Arm {
  explicit Arm(const ControllerModel& model)
      : kinematics(korvan::sim::RobotDescriptionXml(model.model_name, 7)),
        limits(korvan::sim::LimitsOf(model, 7)) {}

  Eigen::Isometry3d Tcp() const { return kinematics.Evaluate(q, Tool()).tcp; }
  CartesianOutcome Step() { return follower.Step(kinematics, Tool(), limits, q, dq, kDt); }

  ArmKinematics kinematics;
  JointLimits limits;
  CartesianFollower follower;
  Eigen::VectorXd q = Vector({0.2, -0.4, 0.1, 1.1, 0.3, 0.9, -0.2});
  Eigen::VectorXd dq;
};

CartesianTarget NonRealTime(const Eigen::Isometry3d& pose, double linear_vel, double angular_vel,
                            double linear_acc, double angular_acc) {
  return {pose, false, linear_vel, angular_vel, linear_acc, angular_acc};
}

TEST(CartesianFollowerTest, NonRealTimeMoveArrivesWithinItsLimitsAndStaysThere) {
  struct Case {
    const char* name;
    Eigen::VectorXd goal; // joint positions whose TCP pose is the target
    double linear_vel, angular_vel, linear_acc, angular_acc;
  };
  const Case cases[] = {
      {"slow and far", Vector({-0.3, 0.2, 0.5, 1.6, -0.4, 1.4, 0.5}), 0.1, 0.4, 0.5, 2.0},
      {"fast and near", Vector({0.25, -0.35, 0.1, 1.05, 0.3, 0.95, -0.1}), 0.5, 1.0, 2.0, 5.0},
      {"turning in place is bounded by the angular limits",
       Vector({0.2, -0.4, 0.1, 1.1, 0.9, 0.9, 0.6}), 1.0, 0.2, 5.0, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arm arm(Pellan4());
    const Eigen::Isometry3d goal = arm.kinematics.Evaluate(c.goal, Tool()).tcp;
    const Eigen::Isometry3d start = arm.Tcp();
    arm.follower.SetTarget(
        NonRealTime(goal, c.linear_vel, c.angular_vel, c.linear_acc, c.angular_acc));
    Eigen::Vector3d last_linear = Eigen::Vector3d::Zero(), last_angular = Eigen::Vector3d::Zero();
    int steps = 0;
    CartesianOutcome outcome = CartesianOutcome::kMoving;
    for (; steps < 5000 && outcome == CartesianOutcome::kMoving; ++steps) {
      const Eigen::Isometry3d before = arm.Tcp();
      outcome = arm.Step();
      const Eigen::Isometry3d after = arm.Tcp();
      const Eigen::Vector3d linear = (after.translation() - before.translation()) / kDt;
      const Eigen::Vector3d angular = Turn(before.linear(), after.linear()) / kDt;
      // The joints give the twist asked for up to the damping, and the twist
      // asked for keeps every limit.
      ASSERT_LE(linear.norm(), c.linear_vel * 1.02 + 1e-9) << "step " << steps;
      ASSERT_LE(angular.norm(), c.angular_vel * 1.02 + 1e-9) << "step " << steps;
      ASSERT_LE((linear - last_linear).norm(), c.linear_acc * kDt * 1.5 + 1e-3) << steps;
      ASSERT_LE((angular - last_angular).norm(), c.angular_acc * kDt * 1.5 + 1e-3) << steps;
      ASSERT_TRUE((arm.dq.array().abs() <= arm.limits.dq_max.array() * (1 + 1e-9)).all());
      last_linear = linear;
      last_angular = angular;
    }
    ASSERT_EQ(outcome, CartesianOutcome::kReached) << "after " << steps << " steps";
    EXPECT_LT((arm.Tcp().translation() - goal.translation()).norm(), 1e-4);
    EXPECT_LT(Turn(arm.Tcp().linear(), goal.linear()).norm(), 1e-3);
    // No faster than the limits allow: the time taken covers the way at full speed.
    const double way = (goal.translation() - start.translation()).norm();
    const double turn = Turn(start.linear(), goal.linear()).norm();
    EXPECT_GE(steps * kDt, std::max(way / c.linear_vel, turn / c.angular_vel));
    // Held there, at rest.
    const Eigen::VectorXd there = arm.q;
    EXPECT_EQ(arm.Step(), CartesianOutcome::kReached);
    EXPECT_EQ(arm.q, there);
    EXPECT_TRUE(arm.dq.isZero());
  }
}

TEST(CartesianFollowerTest, RealTimeFollowsEachTargetOfAPathAtOnce) {
  Arm arm(Pellan4());
  const Eigen::Isometry3d start = arm.Tcp();
  // 8 cm along a slant and a fifth of a radian about a tilted axis in 0.8 s.
  const Eigen::Vector3d way(0.05, -0.04, 0.045);
  const Eigen::Vector3d axis = Eigen::Vector3d(0.3, 1.0, -0.5).normalized();
  for (int k = 1; k <= 80; ++k) {
    const double s = k / 80.0;
    CartesianTarget target;
    target.real_time = true;
    target.pose = Eigen::Translation3d(start.translation() + s * way) *
                  Eigen::AngleAxisd(0.2 * s, axis) * Eigen::Quaterniond(start.linear());
    arm.follower.SetTarget(target);
    arm.Step();
    ASSERT_LT((arm.Tcp().translation() - target.pose.translation()).norm(), 2e-4) << k;
    ASSERT_LT(Turn(arm.Tcp().linear(), target.pose.linear()).norm(), 2e-3) << k;
  }
}

TEST(CartesianFollowerTest, TargetOutOfReachLeavesTheArmAtTheNearestPosition) {
  struct Case {
    const char* name;
    bool real_time;
    Eigen::Vector3d position;
  };
  const Case cases[] = {
      {"far out in front", false, {2.5, 0.4, 0.6}},
      {"high above", false, {0.1, -0.2, 3.0}},
      {"far out in real time", true, {-1.5, 2.0, 0.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arm arm(Pellan4());
    CartesianTarget target;
    target.real_time = c.real_time;
    target.pose = Eigen::Translation3d(c.position) * Eigen::Quaterniond(arm.Tcp().linear());
    if (!c.real_time) {
      target = NonRealTime(target.pose, 0.5, 1.0, 2.0, 5.0);
    }
    arm.follower.SetTarget(target);
    CartesianOutcome outcome = CartesianOutcome::kMoving;
    for (int steps = 0; steps < 5000 && outcome == CartesianOutcome::kMoving; ++steps) {
      outcome = arm.Step();
      ASSERT_TRUE((arm.q.array() >= arm.limits.q_min.array()).all());
      ASSERT_TRUE((arm.q.array() <= arm.limits.q_max.array()).all());
    }
    ASSERT_EQ(outcome, CartesianOutcome::kStoppedShort);
    EXPECT_TRUE(arm.dq.isZero());
    // Said once; the arm stays where it stopped.
    const Eigen::VectorXd stop = arm.q;
    EXPECT_EQ(arm.Step(), CartesianOutcome::kIdle);
    EXPECT_EQ(arm.q, stop);

    // No joint moved a little either way, within its range, brings the TCP
    // nearer.
    const double nearest = (arm.Tcp().translation() - c.position).norm();
    EXPECT_GT(nearest, 0.5);
    for (Eigen::Index j = 0; j < stop.size(); ++j) {
      for (const double nudge : {-0.05, 0.05}) {
        Eigen::VectorXd q = stop;
        q[j] += nudge;
        if (q[j] < arm.limits.q_min[j] || q[j] > arm.limits.q_max[j]) {
          continue;
        }
        const double distance =
            (arm.kinematics.Evaluate(q, Tool()).tcp.translation() - c.position).norm();
        EXPECT_GT(distance, nearest - 3e-3) << "joint " << j << " by " << nudge;
      }
    }
  }
}

// With the elbow all but stretched, a centimetre down takes the arm over
// three seconds and its last millimetre more than the quarter second in
// which it must otherwise come a millimetre nearer: closing half of what is
// left is headway there, and the arm arrives.
TEST(CartesianFollowerTest, TheLastMillimetreNextToASingularConfigurationIsNotGivenUp) {
  const ControllerModel model = Pellan4();
  const ArmKinematics kinematics(korvan::sim::RobotDescriptionXml(model.model_name, 7));
  const JointLimits limits = korvan::sim::LimitsOf(model, 7);
  const Eigen::Isometry3d flange = Eigen::Isometry3d::Identity();
  Eigen::VectorXd q = Vector({-0.2681, 0.1049, 0.01026, 0.15, 0.8506, 1.711, 0.6046});
  Eigen::VectorXd dq;
  Eigen::Isometry3d goal = kinematics.Evaluate(q, flange).tcp;
  goal.translation().z() -= 0.01;
  CartesianFollower follower;
  follower.SetTarget(NonRealTime(goal, 0.1, 0.5, 0.5, 2.0));
  CartesianOutcome outcome = CartesianOutcome::kMoving;
  int steps = 0;
  for (; steps < 20000 && outcome == CartesianOutcome::kMoving; ++steps) {
    outcome = follower.Step(kinematics, flange, limits, q, dq, 0.001);
  }
  EXPECT_GT(steps, 3000);
  ASSERT_EQ(outcome, CartesianOutcome::kReached) << "after " << steps << " ms";
  EXPECT_LT((kinematics.Evaluate(q, flange).tcp.translation() - goal.translation()).norm(), 1e-4);
}

TEST(CartesianFollowerTest, AReachedTargetOfARealTimePathEndsTheStopThatWasSaid) {
  Arm arm(Pellan4());
  const Eigen::Isometry3d home = arm.Tcp();
  CartesianTarget far;
  far.real_time = true;
  far.pose = Eigen::Translation3d(3, 0, 0) * Eigen::Quaterniond(home.linear());
  const auto run = [&](const CartesianTarget& target) {
    arm.follower.SetTarget(target);
    CartesianOutcome outcome = CartesianOutcome::kMoving;
    for (int steps = 0; steps < 5000 && outcome == CartesianOutcome::kMoving; ++steps) {
      outcome = arm.Step();
    }
    return outcome;
  };
  EXPECT_EQ(run(far), CartesianOutcome::kStoppedShort);
  // The same path goes on out of reach: stopped again, not said again.
  EXPECT_EQ(run(far), CartesianOutcome::kIdle);
  CartesianTarget back = far;
  back.pose = home;
  EXPECT_EQ(run(back), CartesianOutcome::kReached);
  EXPECT_EQ(run(far), CartesianOutcome::kStoppedShort);
}

// The rotation of a reported pose, read as x, y, z, then w, x, y, z.
Eigen::Quaterniond Orientation(const std::array<float, 7>& pose) {
  return {pose[3], pose[4], pose[5], pose[6]};
}

Eigen::Vector3d Head(const std::array<float, 7>& pose) { return {pose[0], pose[1], pose[2]}; }

template <std::size_t N>
Eigen::Vector3d Part(const std::array<float, N>& values, std::size_t first) {
  return {values[first], values[first + 1], values[first + 2]};
}

TEST(CartesianStatesTest, SamplesReportThePosesOfTheJointsAndTheWrenchInTheTcpFrame) {
  struct Case {
    const char* serial;
    bool tool;
  };
  const Case cases[] = {{"Pellan4-STATES", false}, {"QuorinL-STATES", true}};
  const Eigen::VectorXd q = Vector({0.3, -0.5, 0.8, 1.2, -0.7, 1.0, 0.4});
  const Eigen::VectorXd dq = Vector({0.2, -0.1, 0.3, 0.05, -0.4, 0.25, 0.6});
  const Eigen::Vector3d force(3.0, -1.5, 12.0), moment(0.4, 0.2, -0.9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    ControllerModel model = korvan::sim::MakeControllerModel(c.serial);
    const Eigen::Isometry3d tcp = c.tool ? Tool() : Eigen::Isometry3d::Identity();
    if (c.tool) {
      const Eigen::Quaterniond r(Tool().linear());
      const Eigen::Vector3d p = Tool().translation();
      model.link.tools["Gripper"].tcp_location = {float(p.x()), float(p.y()), float(p.z()),
                                                  float(r.w()), float(r.x()), float(r.y()),
                                                  float(r.z())};
      model.link.active_tool = "Gripper";
    }
    auto& joints = model.state.joint_data[0]; // until a group is added
    for (std::size_t i = 0; i < 7; ++i) {
      joints.link_position[i] = static_cast<float>(q[static_cast<Eigen::Index>(i)]);
      joints.link_velocity[i] = static_cast<float>(dq[static_cast<Eigen::Index>(i)]);
    }
    model.arm.external_wrench = {3.0f, -1.5f, 12.0f, 0.4f, 0.2f, -0.9f};
    // A second group of another joint count keeps what it was given.
    korvan::sim::CartesianData given = korvan::sim::RestingCartesian();
    given.tcp_wrench_local = {1, 2, 3, 4, 5, 6};
    korvan::sim::JointData two;
    two.link_position = {0.5f, 0.5f};
    korvan::sim::AddGroup(model.state, 3, two, given);

    korvan::sim::UpdateCartesianStates(model);

    const ArmKinematics kinematics(korvan::sim::RobotDescriptionXml(model.model_name, 7));
    const auto& reported = model.state.joint_data[0].link_position;
    const Eigen::VectorXd reported_q =
        Eigen::Map<const Eigen::VectorXf>(reported.data(), 7).cast<double>();
    const ArmPose pose = kinematics.Evaluate(reported_q, tcp);
    const auto& out = model.state.cartesian_data[0];
    EXPECT_TRUE(Head(out.flange_pose).isApprox(pose.flange.translation(), 1e-6));
    EXPECT_TRUE(Head(out.tcp_pose).isApprox(pose.tcp.translation(), 1e-6));
    EXPECT_LT(
        Orientation(out.flange_pose).angularDistance(Eigen::Quaterniond(pose.flange.linear())),
        1e-6);
    EXPECT_LT(Orientation(out.tcp_pose).angularDistance(Eigen::Quaterniond(pose.tcp.linear())),
              1e-6);
    EXPECT_NEAR(Orientation(out.tcp_pose).norm(), 1.0, 1e-6);

    // The twist is how fast the TCP pose changes at these joint speeds.
    constexpr double h = 1e-6;
    const ArmPose ahead = kinematics.Evaluate(reported_q + h * dq, tcp);
    const ArmPose behind = kinematics.Evaluate(reported_q - h * dq, tcp);
    EXPECT_TRUE(
        Part(out.tcp_twist, 0)
            .isApprox((ahead.tcp.translation() - behind.tcp.translation()) / (2 * h), 1e-4));
    EXPECT_TRUE(Part(out.tcp_twist, 3)
                    .isApprox(Turn(behind.tcp.linear(), ahead.tcp.linear()) / (2 * h), 1e-4));

    // Turned back into the world by the reported orientation, the local
    // wrench is the external one.
    const Eigen::Quaterniond world = Orientation(out.tcp_pose).normalized();
    EXPECT_TRUE((world * Part(out.tcp_wrench_local, 0)).isApprox(force, 1e-5));
    EXPECT_TRUE((world * Part(out.tcp_wrench_local, 3)).isApprox(moment, 1e-5));
    EXPECT_FALSE(Part(out.tcp_wrench_local, 0).isApprox(force, 1e-2)); // it was turned
    EXPECT_EQ(out.raw_tcp_wrench_local, out.tcp_wrench_local);
    if (model.info.has_FT_sensor) {
      // The flange's sensor feels the force and its moment about the flange.
      const Eigen::Quaterniond flange = Orientation(out.flange_pose).normalized();
      const Eigen::Vector3d lever = Head(out.tcp_pose) - Head(out.flange_pose);
      EXPECT_TRUE((flange * Part(out.raw_ft_sensor, 0)).isApprox(force, 1e-5));
      EXPECT_TRUE(
          (flange * Part(out.raw_ft_sensor, 3)).isApprox(moment + lever.cross(force), 1e-5));
    } else {
      EXPECT_EQ(out.raw_ft_sensor, (std::array<float, 6>{}));
    }
    EXPECT_EQ(model.state.cartesian_data[1], given);
  }
}

} // namespace
