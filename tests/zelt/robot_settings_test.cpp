// Impedance, force-control and null-space settings through the public Robot,
// as the simulated controller records the remote calls: the procedure and the
// exact argument layout of each, the mode each needs, the group passed on as
// given, and a call the controller refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "korvan/zelt/robot.h"
#include "motion_fixture.h"
#include "protocol/procedures.h"

namespace {

using namespace korvan::zelt;
using korvan::protocol::Number;
using korvan::testing::Error;
using korvan::testing::MotionSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using Proc = korvan::protocol::Procedure;

// Checks the Robot setters for impedance, force control and null space against what the simulated
// controller records. Settings() turns the connected robot's RobotInfo into a table of calls with
// their expected requests, and the first two tests run every row, once in a mode that accepts it
// and once in a mode that refuses it. The fixture keeps a count of requests already looked at, so
// each test switches mode, moves that count forward, makes the call and then reads the new
// request. The last two tests call setters directly, for a group the controller lacks and for
// robots whose nominal stiffness list does not match their joint count.
struct Setting {
  const char* name;
  Mode mode;       // one the setting runs in
  Mode wrong_mode; // one it refuses
  std::uint16_t procedure;
  // Takes the group as a parameter so that one row serves both the accepted call with ARMS and the
  // refused one with UNKNOWN.
  std::function<void(Robot&, JointGroup)> call;
  // Booleans are expected here as 1 or 0; the request has no separate list for them.
  std::vector<int> int_args;
  std::vector<float> float_args;
  std::vector<std::string> string_args;
};

// The lambdas capture by value because the table outlives this function's vectors; a capture by
// reference would dangle when a test makes the call.
std::vector<Setting> Settings(const RobotInfo& info) {
  // Within the simulated Pellan4's limits, and not all exact floats.
  std::vector<double> k_q, tau, posture;
  std::vector<float> k_q_f, tau_f, posture_f;
  for (std::size_t i = 0; i < info.DoF; ++i) {
    k_q.push_back(info.K_q_nom[i] / 3);
    tau.push_back(info.tau_max[i] / 3);
    posture.push_back(info.q_min[i] + 0.1);
    // Narrowing the very double that is passed to the setter gives the float the request must
    // carry, so the tests can compare exactly, without a tolerance.
    k_q_f.push_back(static_cast<float>(k_q.back()));
    tau_f.push_back(static_cast<float>(tau.back()));
    posture_f.push_back(static_cast<float>(posture.back()));
  }
  std::vector<float> impedance_f = k_q_f;
  // Stiffness for all joints comes first, then damping for all joints. The call in the table
  // leaves damping out, so 0.7 is the setter's default; with seven joints the request holds 14
  // floats, damping from index 7 on.
  impedance_f.insert(impedance_f.end(), info.DoF, 0.7f);
  const std::vector<double> scales(info.DoF, 0.8);
  const std::vector<float> scales_f(info.DoF, 0.8f);
  std::array<double, kCartDoF> k_x{};
  std::vector<float> cart_f;
  for (std::size_t i = 0; i < kCartDoF; ++i) {
    k_x[i] = info.K_x_nom[i] / 7;
    cart_f.push_back(static_cast<float>(k_x[i]));
  }
  // Same layout as for the joints: the Cartesian stiffness values, then the default damping ratio
  // for each axis.
  cart_f.insert(cart_f.end(), kCartDoF, 0.7f);

  const Mode joint = Mode::NRT_JOINT_IMPEDANCE;
  const Mode cart = Mode::RT_CARTESIAN_MOTION_FORCE;
  // Rows pair an accepted mode with a refused one. SetPassiveForceControl is the row that needs
  // IDLE, which is why the second test expects another message for it.
  return {
      {"SetJointImpedance",
       Mode::RT_JOINT_IMPEDANCE,
       cart,
       Number(Proc::kSetJointImpedance),
       [=](Robot& r, JointGroup g) { r.SetJointImpedance(g, k_q); },
       {},
       impedance_f,
       {}},
      {"SetJointInertiaScale",
       joint,
       Mode::RT_JOINT_POSITION,
       Number(Proc::kSetJointInertiaScale),
       [=](Robot& r, JointGroup g) { r.SetJointInertiaScale(g, scales); },
       {},
       scales_f,
       {}},
      {"SetMaxContactTorque",
       joint,
       Mode::IDLE,
       Number(Proc::kSetMaxContactTorque),
       [=](Robot& r, JointGroup g) { r.SetMaxContactTorque(g, tau); },
       {},
       tau_f,
       {}},
      {"SetCartesianImpedance",
       cart,
       joint,
       Number(Proc::kSetCartesianImpedance),
       [=](Robot& r, JointGroup g) { r.SetCartesianImpedance(g, k_x); },
       {},
       cart_f,
       {}},
      {"SetMaxContactWrench",
       Mode::NRT_SUPER_PRIMITIVE,
       joint,
       Number(Proc::kSetMaxContactWrench),
       [](Robot& r, JointGroup g) { r.SetMaxContactWrench(g, {0, 1e30, 0.1, 2, 3, 4}); },
       {},
       {0, 1e30f, 0.1f, 2, 3, 4},
       {}},
      {"SetNullSpacePosture",
       Mode::NRT_CARTESIAN_MOTION_FORCE,
       joint,
       Number(Proc::kSetNullSpacePosture),
       [=](Robot& r, JointGroup g) { r.SetNullSpacePosture(g, posture); },
       {},
       posture_f,
       {}},
      {"SetNullSpaceObjectives",
       cart,
       joint,
       Number(Proc::kSetNullSpaceObjectives),
       [](Robot& r, JointGroup g) { r.SetNullSpaceObjectives(g); },
       {},
       {0, 0, 0.5f},
       {}},
      {"SetForceControlAxis",
       cart,
       joint,
       Number(Proc::kSetForceControlAxis),
       [](Robot& r, JointGroup g) {
         // One call fills two lists: the axis flags become the ints 1, 0, 1, 0, 0, 0 and the three
         // limits become floats.
         r.SetForceControlAxis(g, {true, false, true, false, false, false}, {0.005, 2.0, 0.1});
       },
       {1, 0, 1, 0, 0, 0},
       {0.005f, 2.0f, 0.1f},
       {}},
      {"SetForceControlFrame",
       cart,
       Mode::IDLE,
       Number(Proc::kSetForceControlFrame),
       [](Robot& r, JointGroup g) {
         // The coordinate type travels as the string "TCP", apart from the seven pose numbers,
         // which stay in the order given.
         r.SetForceControlFrame(g, CoordType::TCP, {0.1, 0.2, 0.3, 0, 1, 0, 0});
       },
       {},
       {0.1f, 0.2f, 0.3f, 0, 1, 0, 0},
       {"TCP"}},
      {"SetPassiveForceControl",
       Mode::IDLE,
       cart,
       Number(Proc::kSetPassiveForceControl),
       [](Robot& r, JointGroup g) { r.SetPassiveForceControl(g, true); },
       {1},
       {},
       {}},
  };
}

class RobotSettingsTest : public MotionSimTest {
protected:
  // The last request the controller received, once there is one beyond `seen`.
  korvan::sim::ReceivedRequest NextRequest() {
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_TRUE(WaitFor([&] { return sim_->Requests().size() > seen_; }));
    // One snapshot serves both the count and the result, so a request arriving in between cannot
    // make them disagree.
    const auto requests = sim_->Requests();
    seen_ = requests.size();
    return requests.back();
  }
  // Call it after Switch and right before the call under test; otherwise a request recorded
  // earlier could be taken for the setting's own.
  void Skip() { seen_ = sim_->Requests().size(); }

  // A count, not an index. Comparing it with the current number of requests also shows that a
  // refused call sent nothing.
  std::size_t seen_ = 0;
};

TEST_F(RobotSettingsTest, EachSettingSendsItsProcedureWithItsArgumentLayout) {
  for (const auto& s : Settings(Ready().info())) {
    SCOPED_TRACE(s.name);
    Switch(s.mode);
    Skip();
    s.call(*robot_, JointGroup::ARMS);
    const auto r = NextRequest();
    EXPECT_EQ(r.service, korvan::sim::Service::kOperations);
    EXPECT_EQ(r.number, s.procedure);
    // ARMS is sent as group number 2, which is also the key of the stored setting below.
    EXPECT_EQ(r.joint_groups, (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(r.long_string_args.empty());
    EXPECT_EQ(r.int_args, s.int_args);
    EXPECT_EQ(r.float_args, s.float_args);
    EXPECT_EQ(r.string_args, s.string_args);
    // The controller took it as the setting of that group.
    const auto held = sim_->Model().settings;
    // Fatal checks, since the at() calls that follow would throw on a missing key.
    ASSERT_EQ(held.count(s.procedure), 1u);
    ASSERT_EQ(held.at(s.procedure).count(2), 1u);
    EXPECT_EQ(held.at(s.procedure).at(2).floats, s.float_args);
  }
}

TEST_F(RobotSettingsTest, ModeFirstThenTheGroupGoesToTheController) {
  for (const auto& s : Settings(Ready().info())) {
    SCOPED_TRACE(s.name);
    Switch(s.wrong_mode);
    Skip();
    const std::string prefix = std::string("[korvan::zelt::Robot::") + s.name + "] ";
    // Both the mode and the group are wrong here. Getting the mode message shows that the mode is
    // checked before the group matters.
    EXPECT_EQ(Thrown([&] { s.call(*robot_, JointGroup::UNKNOWN); }),
              Error("logic_error", prefix + (s.mode == Mode::IDLE
                                                 ? "Robot is not in IDLE mode"
                                                 : "Robot is not in an applicable control mode")));
    EXPECT_EQ(sim_->Requests().size(), seen_);
    // In its mode the setting sends whatever group it was given; the
    // controller refuses one it does not have.
    Switch(s.mode);
    Skip();
    EXPECT_EQ(Thrown([&] { s.call(*robot_, JointGroup::UNKNOWN); }),
              Error("runtime_error", prefix + "Failed to deliver the request"));
    // The controller records a request even when it refuses it, so the arguments can still be
    // inspected; UNKNOWN arrives as group 0.
    const auto r = NextRequest();
    EXPECT_EQ(r.number, s.procedure);
    EXPECT_EQ(r.joint_groups, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(r.float_args, s.float_args);
  }
}

TEST_F(RobotSettingsTest, ARefusedCallIsReportedAsUndelivered) {
  Ready();
  Switch(Mode::RT_CARTESIAN_MOTION_FORCE);
  // A valid group name, but the single-arm controller has no ARM_1 and
  // refuses the call.
  try {
    robot_->SetMaxContactWrench(JointGroup::ARM_1, {});
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "[korvan::zelt::Robot::SetMaxContactWrench] Failed to deliver the request");
  }
  // A refused call must leave no stored setting behind, not even an empty entry.
  EXPECT_TRUE(sim_->Model().settings.empty());
}

TEST_F(RobotSettingsTest, StiffnessIsRefusedOnlyForJointsWithoutANominalValue) {
  const std::string range =
      "[korvan::zelt::Robot::SetJointImpedance] Input parameter [K_q] contains value outside "
      "the valid range";
  // A nominal list shorter than DoF (an external axis of a family whose list
  // stands alone) and one longer (six arm joints of a seven-joint family).
  const struct {
    const char* model;
    int dof_e;
    int dof_m;
  } robots[] = {{"QuorinH", 1, 7}, {"Pellan4", 0, 6}};
  for (const auto& r : robots) {
    SCOPED_TRACE(r.model);
    // The robot of the previous round is closed before StartSim brings up the next controller.
    robot_.reset();
    StartSim(r.model);
    // The model is changed before ConnectEnabled, so that the robot is built with the new joint
    // counts.
    Update([&](korvan::sim::ControllerModel& m) {
      m.info.DoF_e = r.dof_e;
      m.info.DoF_m = r.dof_m;
      // Every limit list must match the new DoF, external axes first. For QuorinH, seven arm
      // values plus one copy of the first in front make 8; for Pellan4 the list is cut to six and
      // nothing is inserted.
      for (auto* limits : {&m.info.q_min, &m.info.q_max, &m.info.dq_max, &m.info.tau_max}) {
        limits->resize(static_cast<std::size_t>(r.dof_m));
        limits->insert(limits->begin(), static_cast<std::size_t>(r.dof_e), limits->front());
      }
    });
    ConnectEnabled();
    Switch(Mode::NRT_JOINT_IMPEDANCE);
    const RobotInfo info = robot_->info();
    ASSERT_EQ(info.DoF, static_cast<std::size_t>(r.dof_e + r.dof_m));
    std::vector<double> k_q, damping(info.DoF, 0.5), tau;
    for (std::size_t i = 0; i < info.DoF; ++i) {
      // Half the nominal value is acceptable. A joint beyond the list has nothing to be measured
      // against, so 1.0 only fills the place.
      k_q.push_back(i < info.K_q_nom.size() ? info.K_q_nom[i] / 2 : 1.0);
      tau.push_back(info.tau_max[i] / 2);
    }
    // The other joint settings are unaffected.
    Skip();
    robot_->SetMaxContactTorque(JointGroup::ARMS, tau);
    EXPECT_EQ(NextRequest().number, Number(Proc::kSetMaxContactTorque));

    // The number of joints whose stiffness can be checked: DoF when the list is longer, the list's
    // length when it is shorter.
    const std::size_t with_nominal = std::min(info.DoF, info.K_q_nom.size());
    if (with_nominal < info.DoF) {
      // The joints with a nominal value are checked first: a damping error of
      // the last of them comes before the stiffness of the joint without one.
      damping[with_nominal - 1] = 0.9;
      EXPECT_EQ(Thrown([&] { robot_->SetJointImpedance(JointGroup::ARMS, k_q, damping); }),
                Error("invalid_argument", "[korvan::zelt::Robot::SetJointImpedance] Input "
                                          "parameter [Z_q] contains value outside the valid "
                                          "range"));
      // With valid damping again, the stiffness of the joint without a nominal value is the only
      // error left.
      damping[with_nominal - 1] = 0.5;
      EXPECT_EQ(Thrown([&] { robot_->SetJointImpedance(JointGroup::ARMS, k_q, damping); }),
                Error("invalid_argument", range));
      // Neither refusal reached the controller; the last request seen is still the contact torque.
      EXPECT_EQ(sim_->Requests().size(), seen_);
      continue;
    }
    robot_->SetJointImpedance(JointGroup::ARMS, k_q, damping);
    EXPECT_EQ(NextRequest().float_args.size(), 2 * info.DoF);
    // Indexed by DoF, not by the end of the list, which is longer here: the sixth joint uses entry
    // 5. Twice the nominal value is out of range.
    k_q.back() = info.K_q_nom[info.DoF - 1] * 2;
    EXPECT_EQ(Thrown([&] { robot_->SetJointImpedance(JointGroup::ARMS, k_q, damping); }),
              Error("invalid_argument", range));
  }
}

} // namespace
