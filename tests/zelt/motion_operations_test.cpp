// The checks of command records, in their order (sizes, then limits, then
// values the wire's floats cannot carry) and in ascending group order, and the
// modes each operation runs in.

#include "support/non_finite.h"
#include "zelt/robot/motion_operations.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace korvan::zelt;
using namespace korvan::zelt::motion;

// Feeds hand-built commands to CheckBatch and compares the whole error text, then asks
// InApplicableMode about a list of modes; no robot or controller is started. In the first test
// ErrorOf turns a refusal into its message and acceptance into an empty string, so one table can
// hold both outcomes. The second test collects the accepted modes as numbers. Commands are sized
// against the three joints set here, so a vector of three passes the size check and one of four or
// none fails it.
constexpr std::size_t kBatchDoF = 3;
using korvan::testing::kInf;
using korvan::testing::kNaN;

// A float can only approximate these doubles. The batch that uses them as torques is accepted, so
// values are refused for their range and not for lost precision.
const std::vector<double> kQ{0.1, -1.0000000001, 2.718281828459045};
// Zero and negative entries are valid in a target velocity, while the same values in dq_max or
// ddq_max are refused.
const std::vector<double> kDq{0.3, 0.0, -0.7};
const std::vector<double> kLimits{1.0, 2.0, 3.0};

// Op has to be named at the call, because the compiler cannot deduce it from Op::Cmd. Naming it
// lets the table pass plain braces, which take their type from that operation's command.
template <typename Op>
std::string ErrorOf(const std::map<JointGroup, typename Op::Cmd>& cmds) {
  try {
    // Only std::invalid_argument becomes text. Another exception type leaves this function and
    // ends the test while the table is still being built, before a single case is compared.
    CheckBatch<Op>(cmds, kBatchDoF);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

// Many cases carry two faults, and the expected text shows which check came first. With {nan3,
// kDq, {0, 0, 0}, kLimits} the sizes are all 3 and pass, then the zero limit is reported, and the
// NaN in q_d is not reached.
TEST(MotionOperationsTest, ChecksRunInTheirOrderAndRefuseWhatTheWireCannotCarry) {
  const std::string torque_size =
      "[korvan::zelt::Robot::StreamJointTorque] Size of input vector [tau_d] does not match robot "
      "DoF";
  // The field name tells which vector was measured first: {four, {}, {}} has three wrong sizes and
  // must name q_d.
  const auto rt_size = [](const char* field) {
    return std::string("[korvan::zelt::Robot::StreamJointPosition] Size of input vector [") +
           field + "] does not match robot DoF";
  };
  const auto nrt_size = [](const char* field) {
    return std::string("[korvan::zelt::Robot::SendJointPosition] Size of input vector [") + field +
           "] does not match robot DoF";
  };
  // One text covers both limit vectors, so it does not tell which of them held the bad value. The
  // range message built by beyond does name the field.
  const std::string nrt_limit = "[korvan::zelt::Robot::SendJointPosition] Input parameters "
                                "[dq_max] and [ddq_max] must be greater than 0";
  const std::string cart_limit =
      "[korvan::zelt::Robot::SendCartesianMotionForce] Input parameters [max_linear_vel, "
      "max_angular_vel, max_linear_acc, max_angular_acc] must be greater than 0";
  // The last argument is "contains value" for the joint limit vectors and "is" for the single
  // Cartesian limits.
  const auto beyond = [](const char* op, const char* field, const char* what) {
    return std::string("[korvan::zelt::Robot::") + op + "] Input parameter [" + field + "] " +
           what + " beyond the float range";
  };
  // Targets that are finite as doubles get this text too: 1e39 in dq_d and -1e300 in acc_d are
  // reported as non-finite, since a float reaches only about 3.4e38.
  const auto not_finite = [](const char* op, const char* field) {
    return std::string("[korvan::zelt::Robot::") + op + "] Input parameter [" + field +
           "] contains non-finite value";
  };
  const std::vector<double> four{1, 1, 1, 1};
  // The bad value sits in the middle here and at the end in inf3, so a check that looked only at
  // the first entry would not pass.
  const std::vector<double> nan3{0, kNaN, 0};
  const std::vector<double> inf3{0, 0, -kInf};
  // The largest double under DBL_EPSILON. It is refused as a limit while DBL_EPSILON itself
  // passes, so the threshold behind the words "greater than 0" is epsilon, inclusive.
  const double below = std::nextafter(DBL_EPSILON, 0.0);
  // The largest double a float carries, and the next one, which narrows to
  // infinity.
  const double fmax = std::numeric_limits<float>::max();
  // fmax itself passes as a limit and, with either sign, as a torque, while this value is refused,
  // so the range bound is inclusive.
  const double past_fmax = std::nextafter(fmax, kInf);
  // The Cartesian records start from defaults that the checks accept, so only the values set here
  // can cause an error.
  RtCartesianCmd nan_pose;
  nan_pose.pose_d[0] = kNaN;
  RtCartesianCmd far_acc;
  far_acc.acc_d[5] = -1e300;
  NrtCartesianCmd nan_pose_no_acc;
  nan_pose_no_acc.pose_d[6] = kNaN;
  // The record now has both a NaN pose and a zero limit. The zero must be the one reported.
  nan_pose_no_acc.max_angular_acc = 0;
  NrtCartesianCmd far_twist;
  far_twist.twist_d[2] = past_fmax;

  struct Case {
    const char* name;
    std::string error;
    std::string expected;
  };
  // Limits are judged value by value, each against both bounds before the next is read. {1, 0,
  // kInf} stops at the 0 with the greater-than-0 text, and kInf in dq_max stops with the range
  // text before the NaN in ddq_max is reached. A NaN limit must get the greater-than-0 text, so a
  // plain "value < epsilon" test, which is false for NaN, would not do. Commands are filled by
  // position, so reordering a command's fields changes what a case tests.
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
      {"nrt NaN limit is no limit above 0",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {1, kNaN, 1}, kLimits}}}),
       nrt_limit},
      {"nrt infinite limit",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, kLimits, {1, kInf, 1}}}}),
       beyond("SendJointPosition", "ddq_max", "contains value")},
      {"nrt limit just beyond the float range",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {1, 1, past_fmax}, kLimits}}}),
       beyond("SendJointPosition", "dq_max", "contains value")},
      {"nrt negative infinite limit is below 0",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {1, -kInf, 1}, kLimits}}}),
       nrt_limit},
      {"nrt the first bad limit decides: 0 before infinity",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {1, 0, kInf}, kLimits}}}),
       nrt_limit},
      {"nrt the first bad limit decides: infinity before NaN",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {kInf, 1, 1}, {kNaN, 1, 1}}}}),
       beyond("SendJointPosition", "dq_max", "contains value")},
      {"nrt limits of the largest float",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, kDq, {fmax, 1, 1}, {1, 1, fmax}}}}),
       ""},
      {"every size before any value",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {nan3, kDq, kLimits, four}}}),
       nrt_size("ddq_max")},
      {"values in field order",
       ErrorOf<StreamJointPositionOp>({{JointGroup::ARMS, {kQ, nan3, inf3}}}),
       not_finite("StreamJointPosition", "dq_d")},
      {"the limits before an earlier field's value",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {nan3, kDq, {0, 0, 0}, kLimits}}}),
       nrt_limit},
      {"a target's value once the limits pass",
       ErrorOf<SendJointPositionOp>({{JointGroup::ARMS, {kQ, {0, 1e39, 0}, kLimits, kLimits}}}),
       not_finite("SendJointPosition", "dq_d")},
      {"negative infinite torque", ErrorOf<StreamJointTorqueOp>({{JointGroup::ARMS, {inf3}}}),
       not_finite("StreamJointTorque", "tau_d")},
      {"torque beyond the float range",
       ErrorOf<StreamJointTorqueOp>({{JointGroup::ARMS, {{0, -past_fmax, 0}}}}),
       not_finite("StreamJointTorque", "tau_d")},
      {"torques of the largest float",
       ErrorOf<StreamJointTorqueOp>({{JointGroup::ARMS, {{fmax, -fmax, 0}}}}), ""},
      {"cartesian stream of zeros", ErrorOf<StreamCartesianMotionForceOp>({{JointGroup::ARMS, {}}}),
       ""},
      {"cartesian stream NaN pose",
       ErrorOf<StreamCartesianMotionForceOp>({{JointGroup::ARMS, nan_pose}}),
       not_finite("StreamCartesianMotionForce", "pose_d")},
      {"cartesian stream acceleration beyond the float range",
       ErrorOf<StreamCartesianMotionForceOp>({{JointGroup::ARMS, far_acc}}),
       not_finite("StreamCartesianMotionForce", "acc_d")},
      {"cartesian limits before the target",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, nan_pose_no_acc}}), cart_limit},
      {"cartesian target once the limits pass",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, far_twist}}),
       not_finite("SendCartesianMotionForce", "twist_d")},
      {"cartesian defaults", ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {}}}), ""},
      {"cartesian angular acc 0",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, 0.5, 1, 2, 0}}}),
       cart_limit},
      {"cartesian linear vel NaN",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, kNaN, 1, 2, 5}}}),
       cart_limit},
      {"cartesian angular vel +inf",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, 0.5, kInf, 2, 5}}}),
       beyond("SendCartesianMotionForce", "max_angular_vel", "is")},
      {"cartesian 0 before a later infinity",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, 0, kInf, 2, 5}}}),
       cart_limit},
      {"cartesian linear acc -inf",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, 0.5, 1, -kInf, 5}}}),
       cart_limit},
      {"cartesian limit beyond the float range",
       ErrorOf<SendCartesianMotionForceOp>({{JointGroup::ARMS, {{}, {}, {}, 0.5, 1, 2, 1e39}}}),
       beyond("SendCartesianMotionForce", "max_angular_acc", "is")},
      {"cartesian limits of the largest float",
       ErrorOf<SendCartesianMotionForceOp>(
           {{JointGroup::ARMS, {{}, {}, {}, fmax, fmax, fmax, fmax}}}),
       ""},
      {"cartesian limits of exactly epsilon",
       ErrorOf<SendCartesianMotionForceOp>(
           {{JointGroup::ARMS, {{}, {}, {}, DBL_EPSILON, DBL_EPSILON, DBL_EPSILON, DBL_EPSILON}}}),
       ""},
      {"a later group's error after an earlier group passed",
       ErrorOf<StreamJointTorqueOp>({{JointGroup::ARM_1, {kQ}}, {JointGroup::ARM_2, {four}}}),
       torque_size},
  };
  // The checks already ran while the table was filled; this loop only compares texts. EXPECT_EQ
  // lets the remaining cases report after a mismatch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, c.expected);
  }
}

TEST(MotionOperationsTest, OperationsRunOnlyInTheirModes) {
  // The cast adds a value with no name in this list, and none of the expected vectors below
  // contains 12.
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
  // The argument is passed only for its type. Modes are collected in the order of the list above,
  // so an expected vector must follow that order as well.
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
  // The streamed and the sent joint position share no mode, so going from one operation to the
  // other needs a mode switch.
  EXPECT_EQ(accepted(StreamJointPositionOp{}), (std::vector<int>{3, 5}));
  EXPECT_EQ(accepted(SendJointPositionOp{}), (std::vector<int>{4, 6}));
  EXPECT_EQ(accepted(StreamCartesianMotionForceOp{}), (std::vector<int>{9}));
  // The Cartesian stream runs in 9 alone, and this operation does not accept 9.
  EXPECT_EQ(accepted(SendCartesianMotionForceOp{}), (std::vector<int>{10, 11}));
}

} // namespace
