// Command records to wire records: checks in their order, field mapping,
// narrowing, ascending group order and reuse of a batch between calls.

#include "support/non_finite.h"
#include "zelt/motion_batch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace korvan::zelt;
using namespace korvan::zelt::motion;
using zelt_msgs::msg::CartesianCommands;
using zelt_msgs::msg::JointCommands;

constexpr std::size_t kBatchDoF = 3;
using korvan::testing::kInf;
using korvan::testing::kNaN;

// Values a float cannot hold exactly, so narrowing shows.
const std::vector<double> kQ{0.1, -1.0000000001, 2.718281828459045};
const std::vector<double> kDq{0.3, 0.0, -0.7};
const std::vector<double> kDdq{1e-9, 5.5, -2.25};
const std::vector<double> kLimits{1.0, 2.0, 3.0};

std::vector<float> F(const std::vector<double>& v) {
  std::vector<float> out;
  for (const double x : v) {
    out.push_back(static_cast<float>(x));
  }
  return out;
}

template <std::size_t N>
std::array<float, N> F(const std::array<double, N>& v) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = static_cast<float>(v[i]);
  }
  return out;
}

template <typename Op>
std::string ErrorOf(const std::map<JointGroup, typename Op::Cmd>& cmds) {
  Batch<typename Op::Wire> batch;
  try {
    BuildBatch<Op>(cmds, kBatchDoF, batch);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

template <typename Op>
Batch<typename Op::Wire> Built(const std::map<JointGroup, typename Op::Cmd>& cmds) {
  Batch<typename Op::Wire> batch;
  BuildBatch<Op>(cmds, kBatchDoF, batch);
  return batch;
}

TEST(MotionBatchTest, JointRecordsCarryTheirKindsFieldsNarrowedAndNothingElse) {
  struct Case {
    const char* name;
    std::function<JointCommands()> build;
    JointCommands expected;
  };
  JointCommands torque;
  torque.tau_d = F(kQ);
  JointCommands torque_no_limits = torque;
  torque_no_limits.disable_gravity_comp = true;
  torque_no_limits.disable_soft_limit = true;
  JointCommands rt_position;
  rt_position.tau_d = {0.0f, 0.0f, 0.0f};
  rt_position.q_d = F(kQ);
  rt_position.dq_d = F(kDq);
  rt_position.ddq_d = F(kDdq);
  JointCommands nrt_position;
  nrt_position.q_d = F(kQ);
  nrt_position.dq_d = F(kDq);
  nrt_position.max_vel = F(kLimits);
  nrt_position.max_acc = {4.0f, 5.0f, 6.0f};
  const Case cases[] = {
      {"torque with defaults",
       [] { return Built<StreamJointTorqueOp>({{JointGroup::ARM_1, {kQ}}}).commands.at(0); },
       torque},
      {"torque without gravity compensation and soft limits",
       [] {
         return Built<StreamJointTorqueOp>({{JointGroup::ARM_1, {kQ, false, false}}})
             .commands.at(0);
       },
       torque_no_limits},
      {"real-time position",
       [] {
         return Built<StreamJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, kDdq}}}).commands.at(0);
       },
       rt_position},
      {"non-real-time position",
       [] {
         return Built<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, kLimits, {4, 5, 6}}}})
             .commands.at(0);
       },
       nrt_position},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(), c.expected);
  }
  // Only one flag off: each flag follows its own field.
  const auto one = Built<StreamJointTorqueOp>({{JointGroup::ARM_1, {kQ, true, false}}});
  EXPECT_FALSE(one.commands[0].disable_gravity_comp);
  EXPECT_TRUE(one.commands[0].disable_soft_limit);
}

TEST(MotionBatchTest, CartesianRecordsCarryTheirKindsFieldsNarrowed) {
  const std::array<double, kPoseSize> pose{0.1, 0.2, 0.3, 0.7071067811865476, 0, 0.7071067811865476,
                                           0};
  const std::array<double, kCartDoF> wrench{1.1, 2.2, 3.3, 0.01, 0.02, 0.03};
  const std::array<double, kCartDoF> twist{-0.1, 0, 0.1, 0.5, -0.5, 1.0 / 3};
  const std::array<double, kCartDoF> acc{9, 8, 7, 6, 5, 4};

  CartesianCommands rt;
  rt.pose_d = F(pose);
  rt.wrench_d = F(wrench);
  rt.twist_d = F(twist);
  rt.acc_d = F(acc);
  EXPECT_EQ(Built<StreamCartesianMotionForceOp>({{JointGroup::ARMS, {pose, wrench, twist, acc}}})
                .commands.at(0),
            rt);

  CartesianCommands nrt;
  nrt.pose_d = F(pose);
  nrt.wrench_d = F(wrench);
  nrt.twist_d = F(twist);
  nrt.max_linear_vel = 0.5f;
  nrt.max_angular_vel = 1.0f;
  nrt.max_linear_acc = 2.0f;
  nrt.max_angular_acc = 5.0f;
  NrtCartesianCmd defaults(pose, wrench, twist);
  EXPECT_EQ(Built<SendCartesianMotionForceOp>({{JointGroup::ARMS, defaults}}).commands.at(0), nrt);
  nrt.max_linear_vel = 0.25f;
  nrt.max_angular_vel = 0.1f;
  nrt.max_linear_acc = static_cast<float>(1.0 / 3);
  nrt.max_angular_acc = 7.0f;
  EXPECT_EQ(Built<SendCartesianMotionForceOp>(
                {{JointGroup::ARMS, {pose, wrench, twist, 0.25, 0.1, 1.0 / 3, 7.0}}})
                .commands.at(0),
            nrt);
}

TEST(MotionBatchTest, GroupsGoInAscendingOrderWithTheirRecords) {
  const auto batch = Built<StreamJointTorqueOp>(
      {{JointGroup::ARM_2, {{4, 4, 4}}}, {JointGroup::ARM_1, {{3, 3, 3}}}});
  EXPECT_EQ(batch.groups, (std::vector<std::uint16_t>{3, 4}));
  ASSERT_EQ(batch.commands.size(), 2u);
  EXPECT_EQ(batch.commands[0].tau_d, (std::vector<float>{3, 3, 3}));
  EXPECT_EQ(batch.commands[1].tau_d, (std::vector<float>{4, 4, 4}));

  const auto empty = Built<StreamJointTorqueOp>({});
  EXPECT_TRUE(empty.groups.empty());
  EXPECT_TRUE(empty.commands.empty());
}

TEST(MotionBatchTest, ChecksRunInTheirOrderAndRefuseNonFiniteLimits) {
  const std::string torque_size =
      "[korvan::zelt::Robot::StreamJointTorque] Size of input vector [tau_d] does not match robot "
      "DoF";
  const auto rt_size = [](const char* field) {
    return std::string("[korvan::zelt::Robot::StreamJointPosition] Size of input vector [") +
           field + "] does not match robot DoF";
  };
  const auto nrt_size = [](const char* field) {
    return std::string("[korvan::zelt::Robot::SendJointPosition] Size of input vector [") + field +
           "] does not match robot DoF";
  };
  const std::string nrt_limit = "[korvan::zelt::Robot::SendJointPosition] Input parameters "
                                "[dq_max] and [ddq_max] must be greater than 0";
  const std::string cart_limit =
      "[korvan::zelt::Robot::SendCartesianMotionForce] Input parameters [max_linear_vel, "
      "max_angular_vel, max_linear_acc, max_angular_acc] must be greater than 0";
  const std::vector<double> four{1, 1, 1, 1};
  const double below = std::nextafter(DBL_EPSILON, 0.0);
  RtCartesianCmd nan_pose;
  nan_pose.pose_d[0] = kNaN;

  struct Case {
    const char* name;
    std::string error;
    std::string expected;
  };
  const Case cases[] = {
      {"torque of DoF values", ErrorOf<StreamJointTorqueOp>({{JointGroup::ARMS, {kQ}}}), ""},
      {"torque too long", ErrorOf<StreamJointTorqueOp>({{JointGroup::ARMS, {four}}}), torque_size},
      {"torque empty", ErrorOf<StreamJointTorqueOp>({{JointGroup::ARMS, {{}}}}), torque_size},
      {"position q_d before the rest",
       ErrorOf<StreamJointPositionOp>({{JointGroup::ARMS, {four, {}, {}}}}), rt_size("q_d")},
      {"position dq_d", ErrorOf<StreamJointPositionOp>({{JointGroup::ARMS, {kQ, four, {}}}}),
       rt_size("dq_d")},
      {"position ddq_d", ErrorOf<StreamJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, four}}}),
       rt_size("ddq_d")},
      {"nrt q_d", ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {four, kDq, kLimits, {}}}}),
       nrt_size("q_d")},
      {"nrt dq_d", ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, {}, kLimits, {}}}}),
       nrt_size("dq_d")},
      {"nrt dq_max", ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, four, {}}}}),
       nrt_size("dq_max")},
      {"nrt ddq_max size before any limit value",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {0, 0, 0}, four}}}),
       nrt_size("ddq_max")},
      {"nrt dq_max of 0",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {1, 0, 1}, kLimits}}}),
       nrt_limit},
      {"nrt ddq_max just below epsilon",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, kLimits, {1, 1, below}}}}),
       nrt_limit},
      {"nrt limits of exactly epsilon",
       ErrorOf<SendJointPositionOp>(
           {{JointGroup::ARMS,
             {kQ, kDq, {DBL_EPSILON, DBL_EPSILON, DBL_EPSILON}, {DBL_EPSILON, 1, 1}}}}),
       ""},
      {"nrt NaN limit",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {1, kNaN, 1}, kLimits}}}),
       nrt_limit},
      {"nrt infinite limit",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, kLimits, {1, kInf, 1}}}}),
       nrt_limit},
      {"cartesian stream has no checks",
       ErrorOf<StreamCartesianMotionForceOp>({{JointGroup::ARMS, nan_pose}}), ""},
      {"cartesian defaults", ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {}}}), ""},
      {"cartesian angular acc 0",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, 0.5, 1, 2, 0}}}),
       cart_limit},
      {"cartesian linear vel NaN",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, kNaN, 1, 2, 5}}}),
       cart_limit},
      {"cartesian angular vel +inf",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, 0.5, kInf, 2, 5}}}),
       cart_limit},
      {"cartesian limits of exactly epsilon",
       ErrorOf<SendCartesianMotionForceOp>(
           {{JointGroup::ARMS, {{}, {}, {}, DBL_EPSILON, DBL_EPSILON, DBL_EPSILON, DBL_EPSILON}}}),
       ""},
      {"a later group's error after an earlier group passed",
       ErrorOf<StreamJointTorqueOp>({{JointGroup::ARM_1, {kQ}}, {JointGroup::ARM_2, {four}}}),
       torque_size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, c.expected);
  }
}

TEST(MotionBatchTest, ABatchReusedForAnotherKindLeavesNoFieldOfTheFormerBehind) {
  Batch<JointCommands> batch;
  BuildBatch<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, kLimits, kLimits}}}, kBatchDoF,
                                  batch);
  BuildBatch<StreamJointTorqueOp>({{JointGroup::ARMS, {kDq, false, true}}}, kBatchDoF, batch);
  JointCommands expected;
  expected.tau_d = F(kDq);
  expected.disable_gravity_comp = true;
  ASSERT_EQ(batch.commands.size(), 1u);
  EXPECT_EQ(batch.commands[0], expected);
}

TEST(MotionBatchTest, OperationsRunOnlyInTheirModes) {
  const Mode all[] = {Mode::UNKNOWN,
                      Mode::IDLE,
                      Mode::RT_JOINT_TORQUE,
                      Mode::RT_JOINT_IMPEDANCE,
                      Mode::NRT_JOINT_IMPEDANCE,
                      Mode::RT_JOINT_POSITION,
                      Mode::NRT_JOINT_POSITION,
                      Mode::NRT_PLAN_EXECUTION,
                      Mode::NRT_PRIMITIVE_EXECUTION,
                      Mode::RT_CARTESIAN_MOTION_FORCE,
                      Mode::NRT_CARTESIAN_MOTION_FORCE,
                      Mode::NRT_SUPER_PRIMITIVE,
                      static_cast<Mode>(12)};
  const auto accepted = [&](auto op) {
    std::vector<int> modes;
    for (const Mode m : all) {
      if (InApplicableMode<decltype(op)>(m)) {
        modes.push_back(static_cast<int>(m));
      }
    }
    return modes;
  };
  EXPECT_EQ(accepted(StreamJointTorqueOp{}), (std::vector<int>{2}));
  EXPECT_EQ(accepted(StreamJointPositionOp{}), (std::vector<int>{3, 5}));
  EXPECT_EQ(accepted(SendJointPositionOp{}), (std::vector<int>{4, 6}));
  EXPECT_EQ(accepted(StreamCartesianMotionForceOp{}), (std::vector<int>{9}));
  EXPECT_EQ(accepted(SendCartesianMotionForceOp{}), (std::vector<int>{10, 11}));
}

} // namespace
