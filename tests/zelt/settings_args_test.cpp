// Argument checks and call arguments of the impedance, force-control and
// null-space settings: every bound with its inclusive ends and the values just
// outside, NaN, infinities and values beyond the float range, the order of the
// checks and the defaults.

#include "support/non_finite.h"
#include "zelt/robot/settings_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace korvan::zelt;
using namespace korvan::zelt::settings;

using korvan::testing::kInf;
using korvan::testing::kNaN;
// The smallest step a double can take upwards. Above(100) becomes 100 again once narrowed to
// float, so cases using it also show that the bounds are checked on the doubles, before narrowing.
double Above(double v) { return std::nextafter(v, kInf); }
// Below(0) is a tiny negative number that would narrow to a float zero; it must still be refused
// as negative.
double Below(double v) { return std::nextafter(v, -kInf); }
// The largest double a float carries; anything above narrows to infinity.
constexpr double kFloatMax = std::numeric_limits<float>::max();
// Float form of the same value, for the expected lists, which hold what the call arguments carry
// after narrowing.
constexpr float kFloatMaxF = std::numeric_limits<float>::max();

// Three joints, the last an external axis without a stiffness bound.
RobotInfo Info() {
  // The bounds differ from joint to joint, so a check that used the wrong joint's bound would
  // show. 20 is a legal torque for the second joint but twice the limit of the first.
  RobotInfo info;
  info.DoF = 3;
  info.DoF_m = 2;
  info.DoF_e = 1;
  // With an infinite bound, "not above nominal" holds even for an infinite stiffness, so the last
  // joint needs a check of its own that the value fits a float. Several cases below aim at it.
  info.K_q_nom = {100.0, 50.0, kInf};
  // Three linear entries followed by three angular ones, with limits ten times apart, so that a
  // mix-up of the two halves is noticed.
  info.K_x_nom = {1000, 1000, 1000, 100, 100, 100};
  info.q_min = {-1.0, -2.0, -0.5};
  info.q_max = {1.0, 2.0, 0.5};
  info.tau_max = {10.0, 20.0, 5.0};
  return info;
}

// Lists left out are expected to be empty: a case that names just floats also claims that no ints
// and no strings are passed.
struct Expected {
  std::vector<float> floats;
  std::vector<int> ints = {};
  std::vector<std::string> strings = {};
};

// One row of a table. The call is stored and not run while the table is built, so that what it
// throws is caught in RunCases() under the row's name.
struct Case {
  std::string name;
  std::function<GeneralCallArgs()> call;
  std::string error;                 // empty: passes
  // Left empty on a passing row, just the group and the absence of long strings are checked.
  std::optional<Expected> args = {}; // checked when given
  // Must repeat the group given to the call; it is compared when the call passes and ignored when
  // it throws.
  JointGroup group = JointGroup::ARM_1;
};

// The texts name the public Robot method, not the argument function that throws, since that is the
// name a user has called.
std::string Text(const char* op, const std::string& text) {
  return std::string("[korvan::zelt::Robot::") + op + "] " + text;
}
// For vectors. The text names the parameter but not the index, so cases about the order of checks
// tell joints apart by which parameter is blamed.
std::string Range(const char* op, const char* name) {
  return Text(op,
              std::string("Input parameter [") + name + "] contains value outside the valid range");
}
std::string Size(const char* op, const char* name) {
  return Text(op, std::string("Size of input vector [") + name + "] does not match robot DoF");
}
// Objectives are single numbers, so the wording is "is outside" and not "contains value outside"
// as in Range().
std::string Objective(const char* name) {
  return Text("SetNullSpaceObjectives",
              std::string("Input parameter [") + name + "] is outside the valid range");
}

// Checks both directions. A call that passes where an error was expected fails on the comparison
// with the empty text, and one that throws where none was expected fails in the handler. An
// exception of another type leaves the function and fails the test.
void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const GeneralCallArgs args = c.call();
      EXPECT_EQ(c.error, "") << "passed";
      // The group is passed on as its plain number in a list of one, even for values that the
      // enumeration does not name.
      EXPECT_EQ(args.joint_groups, std::vector<int>{static_cast<int>(c.group)});
      EXPECT_TRUE(args.long_string_args.empty());
      if (c.args) {
        EXPECT_EQ(args.float_args, c.args->floats);
        EXPECT_EQ(args.int_args, c.args->ints);
        EXPECT_EQ(args.string_args, c.args->strings);
      }
    } catch (const std::invalid_argument& e) {
      // Comparing with a std::string compares the characters, not the pointer from what().
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(SettingsArgsTest, JointImpedance) {
  const RobotInfo info = Info();
  const char* op = "SetJointImpedance";
  // Two steps: the outer lambda takes the arguments, the inner one makes the call later. The inner
  // one captures by copy because k, z and g are gone by the time RunCases() invokes it.
  const auto call = [&](std::vector<double> k, std::vector<double> z,
                        JointGroup g = JointGroup::ARM_1) {
    return [=] { return JointImpedanceArgs(info, g, k, z); };
  };
  // Sizes come first, stiffness before damping. Then the joints are walked one by one, stiffness
  // before damping at each: with stiffness 1, 51, 1 and damping 0.81, 0.5, 0.5 the first joint's
  // 0.81, above 0.8, is reported although 51 exceeds the second joint's 50. An accepted call
  // carries the stiffness values followed by the damping values in one float list.
  RunCases({
      {"bounds at their ends", call({100, 0, 1e6}, {0.3, 0.8, 0.5}), "",
       Expected{{100, 0, 1e6f, 0.3f, 0.8f, 0.5f}}},
      {"empty damping takes the default per joint", call({1, 2, 3}, {}), "",
       Expected{{1, 2, 3, 0.7f, 0.7f, 0.7f}}},
      {"short damping is refused, not defaulted", call({1, 2, 3}, {0.5, 0.5}), Size(op, "Z_q")},
      {"stiffness size before damping size", call({1, 2}, {0.5, 0.5}), Size(op, "K_q")},
      {"stiffness just above nominal", call({Above(100), 0, 0}, {0.5, 0.5, 0.5}), Range(op, "K_q")},
      {"stiffness just below zero", call({1, Below(0), 0}, {0.5, 0.5, 0.5}), Range(op, "K_q")},
      {"stiffness NaN", call({1, kNaN, 0}, {0.5, 0.5, 0.5}), Range(op, "K_q")},
      {"stiffness +inf on the unbounded axis", call({1, 1, kInf}, {0.5, 0.5, 0.5}),
       Range(op, "K_q")},
      {"stiffness beyond the float range on the unbounded axis",
       call({1, 1, Above(kFloatMax)}, {0.5, 0.5, 0.5}), Range(op, "K_q")},
      {"stiffness of the largest float on the unbounded axis",
       call({1, 1, kFloatMax}, {0.5, 0.5, 0.5}), "",
       Expected{{1, 1, kFloatMaxF, 0.5f, 0.5f, 0.5f}}},
      {"damping just above the upper end", call({1, 1, 1}, {0.5, Above(0.8), 0.5}),
       Range(op, "Z_q")},
      {"damping just below the lower end", call({1, 1, 1}, {Below(0.3), 0.5, 0.5}),
       Range(op, "Z_q")},
      {"damping NaN", call({1, 1, 1}, {0.5, 0.5, kNaN}), Range(op, "Z_q")},
      {"a joint's stiffness before its damping", call({101, 1, 1}, {0.9, 0.5, 0.5}),
       Range(op, "K_q")},
      {"an earlier joint's damping before a later joint's stiffness",
       call({1, 51, 1}, {0.81, 0.5, 0.5}), Range(op, "Z_q")},
      {"any group: the arguments decide", call({1}, {}, JointGroup::UNKNOWN), Size(op, "K_q")},
      {"group outside the enumeration passes through",
       call({1, 1, 1}, {}, static_cast<JointGroup>(5)), "", std::nullopt,
       static_cast<JointGroup>(5)},
      {"unknown group passes through", call({1, 1, 1}, {}, JointGroup::UNKNOWN), "", std::nullopt,
       JointGroup::UNKNOWN},
      {"every real group", call({1, 1, 1}, {}, JointGroup::ARMS), "", std::nullopt,
       JointGroup::ARMS},
      {"every real group", call({1, 1, 1}, {}, JointGroup::ARM_2), "", std::nullopt,
       JointGroup::ARM_2},
  });
}

TEST(SettingsArgsTest, JointVectorsWithinFixedOrPerJointBounds) {
  const RobotInfo info = Info();
  // Fixed bounds for each joint, 0.75 to 1.0; the robot's info matters for the number of joints.
  const auto inertia = [&](std::vector<double> v) {
    return [=] { return JointInertiaScaleArgs(info, JointGroup::ARM_1, v); };
  };
  // From zero up to the joint's own tau_max.
  const auto torque = [&](std::vector<double> v) {
    return [=] { return MaxContactTorqueArgs(info, JointGroup::ARM_1, v); };
  };
  // Between the joint's own q_min and q_max, so negative values are legal here, unlike in the two
  // above.
  const auto posture = [&](std::vector<double> v) {
    return [=] { return NullSpacePostureArgs(info, JointGroup::ARM_1, v); };
  };
  // An empty list is a size error for these three, not a request for defaults as it is with joint
  // damping. Rows with the unknown group fail on their arguments, which shows that the group
  // itself is not what gets refused.
  RunCases({
      {"inertia at its ends", inertia({0.75, 1.0, 0.8}), "", Expected{{0.75f, 1.0f, 0.8f}}},
      {"inertia 0.74", inertia({0.74, 1, 1}), Range("SetJointInertiaScale", "inertia_scales")},
      {"inertia 1.01", inertia({1, 1, 1.01}), Range("SetJointInertiaScale", "inertia_scales")},
      {"inertia just outside", inertia({1, Above(1.0), 1}),
       Range("SetJointInertiaScale", "inertia_scales")},
      {"inertia -inf", inertia({1, -kInf, 1}), Range("SetJointInertiaScale", "inertia_scales")},
      {"inertia size", inertia({1, 1}), Size("SetJointInertiaScale", "inertia_scales")},
      {"torque at its ends", torque({0, 20, 5}), "", Expected{{0, 20, 5}}},
      {"torque negative", torque({-0.1, 1, 1}), Range("SetMaxContactTorque", "max_torques")},
      {"torque just above", torque({1, 1, Above(5)}), Range("SetMaxContactTorque", "max_torques")},
      {"torque NaN", torque({kNaN, 1, 1}), Range("SetMaxContactTorque", "max_torques")},
      {"torque size", torque({1, 1, 1, 1}), Size("SetMaxContactTorque", "max_torques")},
      {"posture at its ends", posture({-1, 2, 0.5}), "", Expected{{-1, 2, 0.5f}}},
      {"posture just below", posture({Below(-1), 0, 0}),
       Range("SetNullSpacePosture", "ref_positions")},
      {"posture just above", posture({0, 0, Above(0.5)}),
       Range("SetNullSpacePosture", "ref_positions")},
      {"posture +inf", posture({0, kInf, 0}), Range("SetNullSpacePosture", "ref_positions")},
      {"posture size", posture({}), Size("SetNullSpacePosture", "ref_positions")},
      {"any group: the arguments decide",
       [&] { return NullSpacePostureArgs(info, JointGroup::UNKNOWN, {}); },
       Size("SetNullSpacePosture", "ref_positions")},
      {"any group: the arguments decide",
       [&] { return MaxContactTorqueArgs(info, JointGroup::UNKNOWN, {}); },
       Size("SetMaxContactTorque", "max_torques")},
      {"any group: the arguments decide",
       [&] { return JointInertiaScaleArgs(info, JointGroup::UNKNOWN, {}); },
       Size("SetJointInertiaScale", "inertia_scales")},
  });
}

TEST(SettingsArgsTest, CartesianImpedanceAndContactWrench) {
  const RobotInfo info = Info();
  using A6 = std::array<double, kCartDoF>;
  // Damping well inside 0.3 to 0.8, for rows that are about stiffness.
  const A6 seven{0.7, 0.7, 0.7, 0.7, 0.7, 0.7};
  // The arrays have a fixed size, so there is no size error to test; entries left out in braces
  // are zero. {0.9} is therefore 0.9 and five zeros, and an empty wrench is six zeros.
  const auto impedance = [&](A6 k, A6 z) {
    return [=] { return CartesianImpedanceArgs(info, JointGroup::ARM_1, k, z); };
  };
  // Takes no robot info: the wrench has no upper bound from the robot, just the need to be finite
  // as a float.
  const auto wrench = [&](A6 w) {
    return [=] { return MaxContactWrenchArgs(JointGroup::ARM_1, w); };
  };
  const char* op = "SetCartesianImpedance";
  const std::string negative =
      Text("SetMaxContactWrench", "Input parameter [max_wrench] contains negative value");
  // Raised for values that pass the sign check but do not fit. NaN is not less than zero, so it
  // ends up here, while minus infinity is caught as negative.
  const std::string not_finite =
      Text("SetMaxContactWrench", "Input parameter [max_wrench] contains non-finite value");
  // Impedance is checked axis by axis, so damping 0.9 on the first axis is told before stiffness
  // 2000 on the second. The wrench is scanned for negative values in full before it is checked for
  // finite ones: NaN in entry 0 and -0.1 in entry 5 give the negative text.
  RunCases({
      {"default damping", impedance({1, 2, 3, 4, 5, 6}, seven), "",
       Expected{{1, 2, 3, 4, 5, 6, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}}},
      {"ends", impedance({0, 1000, 0, 100, 0, 100}, {0.3, 0.8, 0.3, 0.8, 0.3, 0.8}), "",
       Expected{{0, 1000, 0, 100, 0, 100, 0.3f, 0.8f, 0.3f, 0.8f, 0.3f, 0.8f}}},
      {"angular stiffness just above", impedance({0, 0, 0, Above(100), 0, 0}, seven),
       Range(op, "K_x")},
      {"stiffness NaN", impedance({kNaN, 0, 0, 0, 0, 0}, seven), Range(op, "K_x")},
      {"damping just below", impedance({0, 0, 0, 0, 0, 0}, {0.7, 0.7, Below(0.3), 0.7, 0.7, 0.7}),
       Range(op, "Z_x")},
      {"earlier damping before later stiffness", impedance({0, 2000, 0, 0, 0, 0}, {0.9}),
       Range(op, "Z_x")},
      {"wrench zeros", wrench({}), "", Expected{{0, 0, 0, 0, 0, 0}}},
      {"wrench large", wrench({1e30, 1, 1, 1, 1, 1e30}), "", Expected{{1e30f, 1, 1, 1, 1, 1e30f}}},
      {"wrench -0.1", wrench({1, 1, 1, 1, 1, -0.1}), negative},
      {"wrench -inf", wrench({1, 1, -kInf, 1, 1, 1}), negative},
      {"wrench +inf", wrench({1, 1, kInf, 1, 1, 1}), not_finite},
      {"wrench NaN", wrench({kNaN, 1, 1, 1, 1, 1}), not_finite},
      {"wrench beyond the float range, as +inf", wrench({1, 1, 1, 1, Above(kFloatMax), 1}),
       not_finite},
      {"a negative value is told before a later NaN", wrench({kNaN, 1, 1, 1, 1, -0.1}), negative},
      {"wrench of the largest float", wrench({kFloatMax, 0, 0, 0, 0, 0}), "",
       Expected{{kFloatMaxF, 0, 0, 0, 0, 0}}},
      {"any group: the arguments decide",
       [&] { return MaxContactWrenchArgs(JointGroup::UNKNOWN, {-1}); }, negative},
      {"any group: the arguments decide",
       [&] { return CartesianImpedanceArgs(info, JointGroup::UNKNOWN, {-1}, {}); },
       Range(op, "K_x")},
  });
}

TEST(SettingsArgsTest, NullSpaceObjectivesAndForceControl) {
  // Checked in the order of the parameters. With -0.1, 2 and 0.5 both of the first two are bad and
  // the linear one is named. Tracking starts at 0.1, whereas the other two may be zero.
  const auto objectives = [](double lin, double ang, double track) {
    return [=] { return NullSpaceObjectivesArgs(JointGroup::ARM_1, lin, ang, track); };
  };
  // The speeds go out as floats and the flags as ints of 0 or 1, in separate lists. Speeds from
  // 0.005 to 2.0 pass; an empty speed array means zeros and is refused.
  const auto axis = [](std::array<bool, 6> flags, std::array<double, 3> speeds) {
    return [=] { return ForceControlAxisArgs(JointGroup::ARM_1, flags, speeds); };
  };
  // The coordinate type travels as text, "TCP" or "WORLD", next to the seven numbers of the pose.
  const auto frame = [](CoordType c, std::array<double, 7> pose) {
    return [=] { return ForceControlFrameArgs(JointGroup::ARM_1, c, pose); };
  };
  const std::string speed = Range("SetForceControlAxis", "max_linear_vel");
  // The pose is checked for finite values and nothing more: a fourth entry of 5 is passed on
  // unchanged, not normalized. 1e39 is finite as a double but above the largest float, about
  // 3.4e38, so it counts as non-finite.
  const std::string frame_pose =
      Text("SetForceControlFrame", "Input parameter [T_in_root] contains non-finite value");
  // Not the same when reversed, so the row on the flag layout would notice a wrong order.
  const std::array<bool, 6> some{true, false, true, false, false, false};
  // A type outside the two known ones is refused before the pose is looked at, as the row with
  // both a bad type and a NaN shows. The passive switch is a single int with no floats, and it
  // goes through even for the unknown group.
  RunCases({
      {"objective defaults", objectives(0.0, 0.0, 0.5), "", Expected{{0, 0, 0.5f}}},
      {"objective ends", objectives(1.0, 1.0, 0.1), "", Expected{{1, 1, 0.1f}}},
      {"tracking 0.05", objectives(0, 0, 0.05), Objective("ref_positions_tracking")},
      {"tracking just above 1", objectives(0, 0, Above(1)), Objective("ref_positions_tracking")},
      {"linear before angular", objectives(-0.1, 2, 0.5), Objective("linear_manipulability")},
      {"angular NaN", objectives(0, kNaN, 0.5), Objective("angular_manipulability")},
      {"linear +inf", objectives(kInf, 0, 0.5), Objective("linear_manipulability")},
      {"axis ends and flag layout", axis(some, {0.005, 2.0, 1.0}), "",
       Expected{{0.005f, 2.0f, 1.0f}, {1, 0, 1, 0, 0, 0}}},
      {"axis defaults", axis({}, {1, 1, 1}), "", Expected{{1, 1, 1}, {0, 0, 0, 0, 0, 0}}},
      {"speed 0.004", axis(some, {1, 0.004, 1}), speed},
      {"speed 2.1", axis(some, {1, 1, 2.1}), speed},
      {"speed NaN", axis(some, {kNaN, 1, 1}), speed},
      {"frame TCP", frame(CoordType::TCP, {0.1, 0.2, 0.3, 0, 1, 0, 0}), "",
       Expected{{0.1f, 0.2f, 0.3f, 0, 1, 0, 0}, {}, {"TCP"}}},
      {"frame WORLD, identity", frame(CoordType::WORLD, {0, 0, 0, 1, 0, 0, 0}), "",
       Expected{{0, 0, 0, 1, 0, 0, 0}, {}, {"WORLD"}}},
      {"frame pose need not be a unit quaternion", frame(CoordType::WORLD, {0, 0, 0, 5, 0, 0, 0}),
       "", Expected{{0, 0, 0, 5, 0, 0, 0}, {}, {"WORLD"}}},
      {"frame pose NaN", frame(CoordType::WORLD, {kNaN, 0, 0, 1, 0, 0, 0}), frame_pose},
      {"frame pose -inf", frame(CoordType::TCP, {0, 0, 0, 1, 0, 0, -kInf}), frame_pose},
      {"frame pose beyond the float range", frame(CoordType::TCP, {0, 0, 1e39, 1, 0, 0, 0}),
       frame_pose},
      {"frame type before its pose", frame(static_cast<CoordType>(2), {kNaN, 0, 0, 1, 0, 0, 0}),
       Text("SetForceControlFrame", "Input parameter [root_coord] is invalid")},
      {"frame of another type", frame(static_cast<CoordType>(2), {}),
       Text("SetForceControlFrame", "Input parameter [root_coord] is invalid")},
      {"passive on", [] { return PassiveForceControlArgs(JointGroup::ARM_1, true); }, "",
       Expected{{}, {1}}},
      {"passive off", [] { return PassiveForceControlArgs(JointGroup::ARM_1, false); }, "",
       Expected{{}, {0}}},
      {"unknown group passes through",
       [] { return PassiveForceControlArgs(JointGroup::UNKNOWN, true); }, "", Expected{{}, {1}},
       JointGroup::UNKNOWN},
      {"any group: the arguments decide",
       [] { return NullSpaceObjectivesArgs(JointGroup::UNKNOWN, -1, -1, -1); },
       Objective("linear_manipulability")},
      {"any group: the arguments decide",
       [] { return ForceControlAxisArgs(JointGroup::UNKNOWN, {}, {}); }, speed},
      {"any group: the arguments decide",
       [] { return ForceControlFrameArgs(JointGroup::UNKNOWN, static_cast<CoordType>(2), {}); },
       Text("SetForceControlFrame", "Input parameter [root_coord] is invalid")},
  });
}

} // namespace
