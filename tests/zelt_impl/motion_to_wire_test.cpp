// Checked command records into the motion-commands message: field mapping,
// narrowing, ascending group order, the other kind's records left alone and
// reuse of the message between batches.

#include "zelt_impl/public_to_wire.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace {

using namespace korvan::zelt;
using korvan::zelt_impl::ToMessage;
using korvan::zelt_impl::ToRecoveryMessage;
using zelt_msgs::msg::CartesianCommands;
using zelt_msgs::msg::JointCommands;
using zelt_msgs::msg::MotionCommands;

// Matches the length of the vectors below. ToMessage receives it separately, because a command
// does not say how many joints the robot has.
constexpr std::size_t kDoF = 3;

// Values a float cannot hold exactly, so narrowing shows.
const std::vector<double> kQ{0.1, -1.0000000001, 2.718281828459045};
const std::vector<double> kDq{0.3, 0.0, -0.7};
// The first value is tiny but must not become zero; the other two are exact in a float.
const std::vector<double> kDdq{1e-9, 5.5, -2.25};
// Whole numbers are exact in a float. The same list serves as velocity and as acceleration limits
// where a test does not need to tell them apart.
const std::vector<double> kLimits{1.0, 2.0, 3.0};

// Expected values go through the same double-to-float cast that the message needs, so records can
// be compared with exact equality instead of a tolerance.
std::vector<float> F(const std::vector<double>& v) {
  std::vector<float> out;
  for (const double x : v) {
    out.push_back(static_cast<float>(x));
  }
  return out;
}

// The same narrowing for fixed-size poses, wrenches, twists and accelerations; the size stays part
// of the type, so the result can be assigned straight to the message field.
template <std::size_t N>
std::array<float, N> F(const std::array<double, N>& v) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = static_cast<float>(v[i]);
  }
  return out;
}

// A fresh message with one batch in it.
template <typename Cmd>
MotionCommands Filled(const std::map<JointGroup, Cmd>& cmds) {
  // Starting from an empty message means that a field the conversion does not write keeps its
  // default, and comparing whole records then shows any field written by mistake.
  MotionCommands message;
  ToMessage(cmds, kDoF, message);
  return message;
}

TEST(MotionToWireTest, JointRecordsCarryTheirKindsFieldsNarrowedAndNothingElse) {
  // The builder is a function because the rows use different command types, which need different
  // instantiations of Filled, yet all yield a JointCommands. It also makes the conversion run
  // inside the loop, under the row's trace.
  struct Case {
    const char* name;
    std::function<JointCommands()> build;
    JointCommands expected;
  };
  JointCommands torque;
  torque.tau_d = F(kQ);
  JointCommands torque_no_limits = torque;
  // The command's flags say what stays on, the message's flags say what is switched off, so the
  // conversion inverts them: a false in the command arrives as true here.
  torque_no_limits.disable_gravity_comp = true;
  torque_no_limits.disable_soft_limit = true;
  JointCommands rt_position;
  // The command is built from position, velocity and acceleration alone; the message must still
  // carry a zero torque for the three joints, not an empty list.
  rt_position.tau_d = {0.0f, 0.0f, 0.0f};
  rt_position.q_d = F(kQ);
  rt_position.dq_d = F(kDq);
  rt_position.ddq_d = F(kDdq);
  JointCommands nrt_position;
  // Unlike the real-time record, this one has neither torque nor target acceleration. Both lists
  // must stay empty.
  nrt_position.q_d = F(kQ);
  nrt_position.dq_d = F(kDq);
  nrt_position.max_vel = F(kLimits);
  // Differs from the velocity limits, so swapping the two lists would fail the comparison.
  nrt_position.max_acc = {4.0f, 5.0f, 6.0f};
  const Case cases[] = {
      {"torque with defaults",
       [] { return Filled<RtJointTorqueCmd>({{JointGroup::ARM_1, {kQ}}}).joint_commands.at(0); },
       torque},
      {"torque without gravity compensation and soft limits",
       [] {
         return Filled<RtJointTorqueCmd>({{JointGroup::ARM_1, {kQ, false, false}}})
             .joint_commands.at(0);
       },
       torque_no_limits},
      {"real-time position",
       [] {
         return Filled<RtJointPositionCmd>({{JointGroup::ARMS, {kQ, kDq, kDdq}}})
             .joint_commands.at(0);
       },
       rt_position},
      {"non-real-time position",
       [] {
         return Filled<NrtJointPositionCmd>({{JointGroup::ARMS, {kQ, kDq, kLimits, {4, 5, 6}}}})
             .joint_commands.at(0);
       },
       nrt_position},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(), c.expected);
  }
  // Only one flag off: each flag follows its own field.
  const auto one = Filled<RtJointTorqueCmd>({{JointGroup::ARM_1, {kQ, true, false}}});
  // Gravity compensation stays on and the soft limit goes off, so the message must hold false and
  // true. Swapped flags would pass the row above that turns both off, but not this one.
  EXPECT_FALSE(one.joint_commands[0].disable_gravity_comp);
  EXPECT_TRUE(one.joint_commands[0].disable_soft_limit);
}

TEST(MotionToWireTest, CartesianRecordsCarryTheirKindsFieldsNarrowed) {
  const std::array<double, kPoseSize> pose{0.1, 0.2, 0.3, 0.7071067811865476, 0, 0.7071067811865476,
                                           0};
  const std::array<double, kCartDoF> wrench{1.1, 2.2, 3.3, 0.01, 0.02, 0.03};
  // One third and 0.1 have no exact float, so narrowing shows here too.
  const std::array<double, kCartDoF> twist{-0.1, 0, 0.1, 0.5, -0.5, 1.0 / 3};
  const std::array<double, kCartDoF> acc{9, 8, 7, 6, 5, 4};

  CartesianCommands rt;
  rt.pose_d = F(pose);
  rt.wrench_d = F(wrench);
  rt.twist_d = F(twist);
  rt.acc_d = F(acc);
  EXPECT_EQ(Filled<RtCartesianCmd>({{JointGroup::ARMS, {pose, wrench, twist, acc}}})
                .cartesian_commands.at(0),
            rt);

  CartesianCommands nrt;
  nrt.pose_d = F(pose);
  nrt.wrench_d = F(wrench);
  nrt.twist_d = F(twist);
  // The limits a command gets when it is built from pose, wrench and twist alone, as the
  // three-argument constructor below does.
  nrt.max_linear_vel = 0.5f;
  nrt.max_angular_vel = 1.0f;
  nrt.max_linear_acc = 2.0f;
  nrt.max_angular_acc = 5.0f;
  NrtCartesianCmd defaults(pose, wrench, twist);
  EXPECT_EQ(Filled<NrtCartesianCmd>({{JointGroup::ARMS, defaults}}).cartesian_commands.at(0), nrt);
  // The four explicit limits differ from the defaults and from one another, so a limit that is
  // ignored or lands in the wrong field shows up.
  nrt.max_linear_vel = 0.25f;
  nrt.max_angular_vel = 0.1f;
  nrt.max_linear_acc = static_cast<float>(1.0 / 3);
  nrt.max_angular_acc = 7.0f;
  EXPECT_EQ(
      Filled<NrtCartesianCmd>({{JointGroup::ARMS, {pose, wrench, twist, 0.25, 0.1, 1.0 / 3, 7.0}}})
          .cartesian_commands.at(0),
      nrt);
}

// The map sorts by group, so ARM_1 comes out first although ARM_2 is listed first. Groups and
// records are parallel lists: entry i of one belongs to entry i of the other. The torques repeat
// the group numbers 3 and 4 to make a mismatch visible.
TEST(MotionToWireTest, GroupsGoInAscendingOrderWithTheirRecords) {
  const auto message = Filled<RtJointTorqueCmd>(
      {{JointGroup::ARM_2, {{4, 4, 4}}}, {JointGroup::ARM_1, {{3, 3, 3}}}});
  EXPECT_EQ(message.joint_groups, (std::vector<std::uint16_t>{3, 4}));
  ASSERT_EQ(message.joint_commands.size(), 2u);
  EXPECT_EQ(message.joint_commands[0].tau_d, (std::vector<float>{3, 3, 3}));
  EXPECT_EQ(message.joint_commands[1].tau_d, (std::vector<float>{4, 4, 4}));

  // An empty batch is valid and gives two empty lists.
  const auto empty = Filled<RtJointTorqueCmd>({});
  EXPECT_TRUE(empty.joint_groups.empty());
  EXPECT_TRUE(empty.joint_commands.empty());
}

TEST(MotionToWireTest, ABatchReplacesItsOwnKindAndGroupsAndLeavesTheOtherKind) {
  MotionCommands message;
  message.sequence_num = 7;
  ToMessage(std::map<JointGroup, RtCartesianCmd>{{JointGroup::ARM_1, {}}}, kDoF, message);
  // A copy, not a reference, because the calls below write into the same message.
  const CartesianCommands cartesian = message.cartesian_commands.at(0);
  // Two joint groups first and then one, so the record list has to shrink; a leftover second
  // record would no longer have a group beside it.
  ToMessage(
      std::map<JointGroup, RtJointTorqueCmd>{{JointGroup::ARMS, {kQ}}, {JointGroup::ARM_2, {kDq}}},
      kDoF, message);
  ToMessage(std::map<JointGroup, RtJointTorqueCmd>{{JointGroup::ARM_2, {kDdq}}}, kDoF, message);

  EXPECT_EQ(message.sequence_num, 7u); // the publisher numbers the message
  // The group list follows the latest batch alone, even though the Cartesian record of the earlier
  // batch is still in the message.
  EXPECT_EQ(message.joint_groups, std::vector<std::uint16_t>{4});
  ASSERT_EQ(message.joint_commands.size(), 1u);
  EXPECT_EQ(message.joint_commands[0].tau_d, F(kDdq));
  ASSERT_EQ(message.cartesian_commands.size(), 1u);
  EXPECT_EQ(message.cartesian_commands[0], cartesian);
}

// The message is reused, so a conversion has to reset the fields its own kind does not use. Here
// the position batch fills targets and limits, and the torque batch after it must leave them
// empty.
TEST(MotionToWireTest, ARecordReusedForAnotherKindKeepsNoFieldOfTheFormer) {
  MotionCommands message;
  ToMessage(
      std::map<JointGroup, NrtJointPositionCmd>{{JointGroup::ARMS, {kQ, kDq, kLimits, kLimits}}},
      kDoF, message);
  ToMessage(std::map<JointGroup, RtJointTorqueCmd>{{JointGroup::ARMS, {kDq, false, true}}}, kDoF,
            message);
  JointCommands expected;
  expected.tau_d = F(kDq);
  expected.disable_gravity_comp = true;
  ASSERT_EQ(message.joint_commands.size(), 1u);
  EXPECT_EQ(message.joint_commands[0], expected);

  // The same for Cartesian records, in both directions: first an acceleration must not survive
  // into a non-real-time record, then the four limits must not survive into a real-time one.
  const std::array<double, kCartDoF> acc{9, 8, 7, 6, 5, 4};
  ToMessage(std::map<JointGroup, RtCartesianCmd>{{JointGroup::ARMS, {{}, {}, {}, acc}}}, kDoF,
            message);
  ToMessage(std::map<JointGroup, NrtCartesianCmd>{{JointGroup::ARMS, {{}, {}, {}, 0.5, 1, 2, 5}}},
            kDoF, message);
  ASSERT_EQ(message.cartesian_commands.size(), 1u);
  EXPECT_EQ(message.cartesian_commands[0].acc_d, (std::array<float, kCartDoF>{}));
  ToMessage(std::map<JointGroup, RtCartesianCmd>{{JointGroup::ARMS, {}}}, kDoF, message);
  ASSERT_EQ(message.cartesian_commands.size(), 1u);
  EXPECT_EQ(message.cartesian_commands[0].max_linear_vel, 0.0f);
  EXPECT_EQ(message.cartesian_commands[0].max_angular_vel, 0.0f);
  EXPECT_EQ(message.cartesian_commands[0].max_linear_acc, 0.0f);
  EXPECT_EQ(message.cartesian_commands[0].max_angular_acc, 0.0f);
}

TEST(MotionToWireTest, RecoveryCommandsAlsoCarryAZeroAccelerationForEveryJoint) {
  MotionCommands message;
  // A group may report fewer joints than the robot has: its targets stay as
  // many as it reported, everything else goes for every joint.
  ToRecoveryMessage({{JointGroup::ARM_2, {{0.5, -0.25}, {0, 0, 0}, kLimits, kDdq}},
                     {JointGroup::ARM_1, {kQ, kDq, kLimits, kLimits}}},
                    kDoF, message);
  // No acceleration is passed in, so the three zeros have to come from the conversion. ARM_1 is
  // expected first although it was listed second, as in an ordinary batch.
  JointCommands arm1;
  arm1.q_d = F(kQ);
  arm1.dq_d = F(kDq);
  arm1.ddq_d = {0.0f, 0.0f, 0.0f};
  arm1.max_vel = F(kLimits);
  arm1.max_acc = F(kLimits);
  JointCommands arm2;
  // Two targets go in and two come out: they are not padded to three joints, while the zero
  // acceleration still has three entries.
  arm2.q_d = {0.5f, -0.25f};
  arm2.dq_d = {0.0f, 0.0f, 0.0f};
  arm2.ddq_d = {0.0f, 0.0f, 0.0f};
  arm2.max_vel = F(kLimits);
  arm2.max_acc = F(kDdq);
  EXPECT_EQ(message.joint_groups, (std::vector<std::uint16_t>{3, 4}));
  EXPECT_EQ(message.joint_commands, (std::vector<JointCommands>{arm1, arm2}));
}

} // namespace
