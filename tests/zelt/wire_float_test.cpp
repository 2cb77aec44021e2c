// Every remote call that sends numbers as the wire's 32-bit floats refuses a
// finite double beyond the float range, which would reach the controller as
// infinity, exactly as it refuses that infinity, and before any request: the
// robot's settings, the safety limits, tools, work coordinates, the gripper,
// device commands and the reachability query. Where a range has no upper end
// (here an external axis's stiffness and the gripper's force, and always the
// contact wrench, the torque regulator, poses and device values) such a value
// passed every check before.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "korvan/zelt/device.h"
#include "korvan/zelt/gripper.h"
#include "korvan/zelt/model.h"
#include "korvan/zelt/robot.h"
#include "korvan/zelt/safety.h"
#include "korvan/zelt/tool.h"
#include "korvan/zelt/work_coord.h"
#include "service_fixture.h"
#include "sim/robot_description.h"
#include "support/non_finite.h"

namespace {

using namespace korvan::zelt;
using korvan::sim::ControllerModel;
using korvan::testing::Error;
using korvan::testing::kInf;
using korvan::testing::kNaN;
using korvan::testing::ServiceSimTest;
using korvan::testing::Thrown;

// The largest float is about 3.4e38. Both values are ordinary finite doubles, so a test for
// finiteness made before the narrowing would let them pass.
constexpr double kBeyond = 1e39;     // narrows to +inf
constexpr double kFarBelow = -1e300; // narrows to -inf
const std::string kGripperName = "ParallelGripper";

// One call with `bad` in one place, in a mode it runs in, and its refusal.
struct Row {
  const char* call;
  // Has to suit the call, or the refusal would be about the mode and not about the value.
  Mode mode;
  double bad;
  std::function<void(double)> send;
  std::string text;
};

std::string Text(const char* owner_and_op, const std::string& text) {
  return std::string("[korvan::zelt::") + owner_and_op + "] " + text;
}
// Text() adds the owner, this function the parameter, and Range() and NotFinite() the two usual
// endings, so Range("Robot::SetJointImpedance", "K_q") gives
// [korvan::zelt::Robot::SetJointImpedance] Input parameter [K_q] contains value outside the valid
// range.
std::string Element(const char* owner_and_op, const char* name, const char* what) {
  return Text(owner_and_op, std::string("Input parameter [") + name + "] " + what);
}
std::string Range(const char* owner_and_op, const char* name) {
  return Element(owner_and_op, name, "contains value outside the valid range");
}
std::string NotFinite(const char* owner_and_op, const char* name) {
  return Element(owner_and_op, name, "contains non-finite value");
}

// Takes the values by copy and returns the spoiled copy, so the good inputs shared by the rows
// stay good. It serves vectors and arrays alike and does not check the index.
template <typename Values>
Values With(Values values, std::size_t i, double v) {
  values[i] = v;
  return values;
}

// Cuts the list to its first n values; a shorter list would be filled up with zeros.
std::vector<double> First(std::vector<double> values, std::size_t n) {
  values.resize(n);
  return values;
}

class WireFloatTest : public ServiceSimTest {
protected:
  // A robot whose first joint is an external axis, infinitely stiff, with a
  // description of all its joints, on a controller whose gripper has no upper
  // force limit.
  Robot& StartUnbounded() {
    // The model is changed between StartSim() and Connect(), so the client meets the altered
    // controller from the start.
    StartSim();
    Update([](ControllerModel& m) {
      // One external joint and six arm joints make seven, the number the description below is
      // generated for.
      m.info.DoF_e = 1;
      m.info.DoF_m = 6;
      const std::string description = korvan::sim::RobotDescriptionXml(m.model_name, 7);
      m.link.descriptions[m.serial_number + ".urdf"] = {description.begin(), description.end()};
      // The binding is a reference; a copy would leave the force limit in the model as it was.
      for (auto& [key, param] : m.link.devices.at(kGripperName).params) {
        if (key == "maxForce") {
          param.floats = {std::numeric_limits<float>::infinity()};
        }
      }
    });
    return Connect();
  }
};

TEST_F(WireFloatTest, ValuesBeyondTheFloatRangeAreRefusedAsInfinityBeforeAnyRequest) {
  Robot& robot = StartUnbounded();
  const RobotInfo info = robot.info();
  // A precondition of the first row: with a finite nominal stiffness an ordinary upper bound could
  // already refuse 1e39, and the row would show nothing about floats.
  ASSERT_EQ(info.K_q_nom.at(0), kInf);
  Safety safety(robot, "tondri");
  Tool tools(robot);
  WorkCoord coords(robot);
  Device device(robot);
  Gripper gripper(robot);
  gripper.Enable(kGripperName);
  // Asserted for the same reason as the stiffness: the two force rows need a range without an
  // upper end.
  ASSERT_EQ(gripper.params().max_force, kInf);
  Model model(robot);

  // Values every call accepts, one of which each row spoils.
  std::vector<double> k_q, tau, posture;
  for (std::size_t i = 0; i < info.DoF; ++i) {
    // Half of the nominal value serves for the other joints, but half of infinity is still
    // infinity, so the external axis gets a finite 1e6.
    k_q.push_back(i == 0 ? 1e6 : info.K_q_nom[i] / 2);
    tau.push_back(info.tau_max[i] / 2);
    posture.push_back((info.q_min[i] + info.q_max[i]) / 2);
  }
  const std::vector<double> scales(info.DoF, 0.8);
  const std::array<double, kCartDoF> k_x{100, 100, 100, 10, 10, 10};
  const std::array<double, kCartDoF> wrench{10, 10, 10, 1, 1, 1};
  const std::array<double, kPoseSize> pose{0.3, 0, 0.4, 1, 0, 0, 0};
  // The arm's joints only; the defaults name the family's.
  const std::vector<double> q_min = First(safety.default_limits().q_min, info.DoF_m);
  const std::vector<double> q_max = First(safety.default_limits().q_max, info.DoF_m);
  const std::vector<double> velocities(info.DoF_m, 1.0);
  ToolParams tool{};
  tool.mass = 0.5;
  // Left at zeros, the TCP would have no rotation, so it takes the pose with the unit quaternion
  // 1, 0, 0, 0.
  tool.tcp_location = pose;

  const Mode joint = Mode::NRT_JOINT_IMPEDANCE;
  const Mode cart = Mode::NRT_CARTESIAN_MOTION_FORCE;
  const Mode idle = Mode::IDLE;
  const JointGroup g = JointGroup::ARMS;
  // The rows capture by reference, so the objects and inputs above have to outlive the loop. The
  // expected text is the one each call gives for infinity: a range text for some, a finiteness
  // text for others, and for the torque regulator the words "is not positive", even though 1e39 is
  // positive. The spoiled position varies; the seed is spoiled at info.DoF - 1, its last joint.
  const std::vector<Row> rows{
      {"SetJointImpedance on the external axis", joint, kBeyond,
       [&](double v) { robot.SetJointImpedance(g, With(k_q, 0, v)); },
       Range("Robot::SetJointImpedance", "K_q")},
      {"SetJointInertiaScale", joint, kFarBelow,
       [&](double v) { robot.SetJointInertiaScale(g, With(scales, 3, v)); },
       Range("Robot::SetJointInertiaScale", "inertia_scales")},
      {"SetMaxContactTorque", joint, kBeyond,
       [&](double v) { robot.SetMaxContactTorque(g, With(tau, 0, v)); },
       Range("Robot::SetMaxContactTorque", "max_torques")},
      {"SetCartesianImpedance", cart, kBeyond,
       [&](double v) { robot.SetCartesianImpedance(g, With(k_x, 0, v)); },
       Range("Robot::SetCartesianImpedance", "K_x")},
      {"SetMaxContactWrench", cart, kBeyond,
       [&](double v) { robot.SetMaxContactWrench(g, With(wrench, 2, v)); },
       NotFinite("Robot::SetMaxContactWrench", "max_wrench")},
      {"SetNullSpacePosture", cart, kFarBelow,
       [&](double v) { robot.SetNullSpacePosture(g, With(posture, 0, v)); },
       Range("Robot::SetNullSpacePosture", "ref_positions")},
      {"SetNullSpaceObjectives", cart, kBeyond,
       [&](double v) { robot.SetNullSpaceObjectives(g, v); },
       Element("Robot::SetNullSpaceObjectives", "linear_manipulability",
               "is outside the valid range")},
      {"SetForceControlAxis", cart, kBeyond,
       [&](double v) { robot.SetForceControlAxis(g, {true}, {1, v, 1}); },
       Range("Robot::SetForceControlAxis", "max_linear_vel")},
      {"SetForceControlFrame", cart, kBeyond,
       [&](double v) { robot.SetForceControlFrame(g, CoordType::TCP, With(pose, 3, v)); },
       NotFinite("Robot::SetForceControlFrame", "T_in_root")},
      {"SetForceControlFrame with NaN", cart, kNaN,
       [&](double v) { robot.SetForceControlFrame(g, CoordType::WORLD, With(pose, 0, v)); },
       NotFinite("Robot::SetForceControlFrame", "T_in_root")},
      {"SetJointPositionLimits", idle, kFarBelow,
       [&](double v) { safety.SetJointPositionLimits(With(q_min, 0, v), q_max); },
       Range("Safety::SetJointPositionLimits", "min_positions")},
      {"SetJointVelocityNormalLimits", idle, kBeyond,
       [&](double v) { safety.SetJointVelocityNormalLimits(With(velocities, 1, v)); },
       Range("Safety::SetJointVelocityNormalLimits", "max_velocities")},
      {"SetJointVelocityReducedLimits", idle, kBeyond,
       [&](double v) { safety.SetJointVelocityReducedLimits(With(velocities, 5, v)); },
       Range("Safety::SetJointVelocityReducedLimits", "max_velocities")},
      {"SetJointOutputTorqueRegulator", idle, kBeyond,
       [&](double v) { safety.SetJointOutputTorqueRegulator(v, 10); },
       Element("Safety::SetJointOutputTorqueRegulator", "limiting_factor", "is not positive")},
      {"Tool::Add", idle, kBeyond,
       [&](double v) {
         // A copy, so the bad mass does not reach the next row.
         ToolParams p = tool;
         p.mass = v;
         tools.Add("Probe", p);
       },
       Element("Tool::Add", "mass", "is not finite")},
      {"Tool::Update", idle, kFarBelow,
       [&](double v) {
         ToolParams p = tool;
         p.inertia[4] = v;
         tools.Update("Flange", p);
       },
       NotFinite("Tool::Update", "inertia")},
      {"WorkCoord::Add", idle, kBeyond, [&](double v) { coords.Add("Bench", With(pose, 1, v)); },
       NotFinite("WorkCoord::Add", "pose")},
      {"WorkCoord::Update", idle, kFarBelow,
       [&](double v) { coords.Update("Table", With(pose, 5, v)); },
       NotFinite("WorkCoord::Update", "pose")},
      {"Gripper::Grasp without an upper force limit", idle, kBeyond,
       [&](double v) { gripper.Grasp(v); },
       Element("Gripper::Grasp", "force", "is outside the valid range")},
      {"Gripper::Move without an upper force limit", idle, kBeyond,
       [&](double v) { gripper.Move(0.04, 0.05, v); },
       Element("Gripper::Move", "force_limit", "is outside the valid range")},
      {"Device::Command", idle, kFarBelow,
       [&](double v) {
         // The bad force sits between a flag and a good speed. The call is refused as a whole, and
         // the text names commands, not targetForce.
         device.Command(kGripperName, {{"isInit", true}, {"targetForce", v}, {"targetVel", 0.05}});
       },
       NotFinite("Device::Command", "commands")},
      {"Model::reachable pose", idle, kBeyond,
       [&](double v) { model.reachable(With(pose, 2, v), posture, false); },
       NotFinite("Model::reachable", "pose")},
      {"Model::reachable seed", idle, kFarBelow,
       [&](double v) { model.reachable(pose, With(posture, info.DoF - 1, v), true); },
       NotFinite("Model::reachable", "seed_positions")},
  };
  for (const Row& r : rows) {
    SetMode(r.mode);
    // Each row runs twice, with its own value and with the infinity of the same sign: 1e39 and
    // then inf, -1e300 and then -inf. Both have to give the same text. The NaN row runs with NaN
    // and then with an infinity.
    for (const double v : {r.bad, std::copysign(kInf, r.bad)}) {
      std::ostringstream trace;
      trace << r.call << " with " << v;
      SCOPED_TRACE(trace.str());
      // Comes after SetMode(), so only requests of the call under test count.
      Mark();
      EXPECT_EQ(Thrown([&] { r.send(v); }), Error("invalid_argument", r.text));
      // No request at all, so calls that take a name, such as Tool::Update, refuse the number
      // before they ask whether the name exists.
      EXPECT_EQ(SentNumbers(), std::vector<int>{});
    }
  }
}

} // namespace
