// Plans, primitives and global variables through the public Robot against the
// simulated controller: what each call does to the controller's programs, and
// the checks that read the robot's own state (operational status, lite mode,
// control mode).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "korvan/zelt/robot.h"
#include "support/data_value_text.h"
#include "support/robot_sim.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::StoredPlan;
using korvan::testing::DescribeValue;
using korvan::testing::Error;
using korvan::testing::RobotSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::DataValue;
using korvan::zelt::JointGroup;
using korvan::zelt::JPos;
using korvan::zelt::Mode;
using korvan::zelt::PrimitiveArgs;
using korvan::zelt::Robot;
using namespace std::chrono_literals;

const std::vector<StoredPlan> kPlans = {
    {"PLAN-Weld", {{"Approach", "MoveL"}, {"Seam", "MoveL"}}},
    {"PLAN-Inspect", {{"Look", "MoveJ"}, {"Scan", "MoveL"}, {"Retreat", "MoveJ"}}},
    {"PLAN-Park", {{"Park", "MoveJ"}}}};

class RobotProgramsTest : public RobotSimTest {
protected:
  // An enabled robot in `mode`, switched by the robot itself.
  Robot& EnabledIn(Mode mode) {
    Robot& robot = ConnectEnabled();
    robot.SwitchMode(mode);
    EXPECT_EQ(robot.mode(), mode);
    return robot;
  }

  korvan::sim::ProgramStores Programs() const { return sim_->Model().programs; }
};

TEST_F(RobotProgramsTest, PlanRunsPausesStepsAndStopsOnTheController) {
  StartSim();
  Update([](ControllerModel& m) { m.programs.plans = kPlans; });
  Robot& robot = EnabledIn(Mode::NRT_PLAN_EXECUTION);

  EXPECT_EQ(robot.plan_list(),
            (std::vector<std::string>{"PLAN-Weld", "PLAN-Inspect", "PLAN-Park"}));

  // By index: the second of the controller's list, returning at once.
  robot.ExecutePlan(1u, false, false);
  EXPECT_EQ(Programs().run.plan, "PLAN-Inspect");
  EXPECT_TRUE(WaitFor([&] { return robot.busy(); }));

  robot.SetVelocityScale(35);
  robot.SetBreakpointMode(true);
  auto info = robot.plan_info();
  EXPECT_EQ(info.assigned_plan_name, "PLAN-Inspect");
  EXPECT_EQ(info.node_name, "Look");
  EXPECT_EQ(info.velocity_scale, 35.0);

  // Waiting at its node until stepped.
  robot.ExecutePlan("PLAN-Inspect", false, false);
  EXPECT_TRUE(robot.plan_info().waiting_for_step);
  robot.StepBreakpoint();
  info = robot.plan_info();
  EXPECT_EQ(info.node_name, "Scan");
  EXPECT_EQ(info.pt_name, "MoveL");

  robot.PausePlan(true);
  EXPECT_TRUE(WaitFor([&] { return !robot.busy(); }));
  EXPECT_TRUE(Programs().run.paused);
  robot.PausePlan(false);
  EXPECT_TRUE(WaitFor([&] { return robot.busy(); }));

  robot.StopPlan();
  EXPECT_TRUE(Programs().run.plan.empty());
  EXPECT_TRUE(WaitFor([&] { return !robot.busy(); }));
  // Stopping a plan leaves the control mode alone.
  EXPECT_EQ(robot.mode(), Mode::NRT_PLAN_EXECUTION);
}

TEST_F(RobotProgramsTest, BlockingStartReturnsAfterTheRequestAndItsWait) {
  StartSim();
  Robot& robot = EnabledIn(Mode::NRT_PLAN_EXECUTION);
  const auto start = std::chrono::steady_clock::now();
  robot.ExecutePlan("PLAN-Home");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(Programs().run.plan, "PLAN-Home");
}

// The checks read the robot's own state: its operational status unless lite,
// and the control mode in either case; the index is looked at before both.
TEST_F(RobotProgramsTest, ChecksFollowTheRobotsStatusAndMode) {
  StartSim();
  Update([](ControllerModel& m) { m.programs.plans = kPlans; });
  Robot& robot = Connect(); // powered up: not enabled, IDLE
  const std::string where = "[korvan::zelt::Robot::";
  const std::string not_operational = "Robot is not operational: Not enabled";
  const std::string wrong_mode = "Robot is not in an applicable control mode";
  const struct {
    const char* what;
    std::function<void()> call;
    std::pair<std::string, std::string> error;
  } cases[] = {
      {"index beyond the list", [&] { robot.ExecutePlan(3u); },
       Error("invalid_argument",
             where + "ExecutePlan] Input parameter [index] is outside the valid range")},
      {"plan by index", [&] { robot.ExecutePlan(0u); },
       Error("runtime_error", where + "ExecutePlan] " + not_operational)},
      {"plan by name", [&] { robot.ExecutePlan("PLAN-Home"); },
       Error("runtime_error", where + "ExecutePlan] " + not_operational)},
      {"primitive", [&] { robot.ExecutePrimitive({{JointGroup::ARMS, {"Hold", {}}}}); },
       Error("runtime_error", where + "ExecutePrimitive] " + not_operational)},
      {"pause", [&] { robot.PausePlan(true); },
       Error("logic_error", where + "PausePlan] " + wrong_mode)},
      {"stop", [&] { robot.StopPlan(); }, Error("logic_error", where + "StopPlan] " + wrong_mode)},
      {"information", [&] { robot.plan_info(); },
       Error("logic_error", where + "plan_info] " + wrong_mode)},
      {"breakpoints", [&] { robot.SetBreakpointMode(true); },
       Error("logic_error", where + "SetBreakpointMode] " + wrong_mode)},
      {"step", [&] { robot.StepBreakpoint(); },
       Error("logic_error", where + "StepBreakpoint] " + wrong_mode)},
      {"scale", [&] { robot.SetVelocityScale(50); },
       Error("logic_error", where + "SetVelocityScale] " + wrong_mode)},
  };
  const std::size_t before = RequestCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Thrown(c.call), c.error);
  }
  // Only the two plan-list fetches of the index overload went out.
  EXPECT_EQ(OperationsSince(before).size(), 2u);
  EXPECT_TRUE(Programs().run.plan.empty());
}

TEST_F(RobotProgramsTest, LiteRobotSkipsTheStatusButNotTheMode) {
  StartSim();
  Robot& robot = Connect(/*lite=*/true); // the controller is not enabled
  EXPECT_EQ(Thrown([&] { robot.ExecutePlan("PLAN-Home", false, false); }),
            Error("logic_error",
                  "[korvan::zelt::Robot::ExecutePlan] Robot is not in an applicable control mode"));
  EXPECT_EQ(Thrown([&] { robot.ExecutePrimitive({}, false); }),
            Error("logic_error", "[korvan::zelt::Robot::ExecutePrimitive] Robot is not in an "
                                 "applicable control mode"));
  // In the right mode the lite robot starts the plan without asking for a
  // status it does not read.
  ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { m.ctrl_mode = 7; },
                            [&] { return robot.mode() == Mode::NRT_PLAN_EXECUTION; }));
  robot.ExecutePlan("PLAN-Home", false, false);
  EXPECT_EQ(Programs().run.plan, "PLAN-Home");
}

TEST_F(RobotProgramsTest, PrimitiveRunsOnTheControllerAndReportsItsStates) {
  StartSim();
  Update([](ControllerModel& m) {
    m.programs.primitive_states["MoveJ"] = {{"reachedTarget", "0"}, {"timePeriod", "1.5"}};
  });
  Robot& robot = EnabledIn(Mode::NRT_PRIMITIVE_EXECUTION);
  // Degrees, as the controller reads a joint target.
  const JPos target({0, 0.5, 0, 1, 0, 0.2, 0});
  robot.ExecutePrimitive({{JointGroup::ARMS, PrimitiveArgs("MoveJ", {{"target", DataValue(target)},
                                                                     {"vel", DataValue(0.5)}})}},
                         false);

  const auto calls = Programs().primitive_calls;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].joint_group, static_cast<std::uint16_t>(JointGroup::ARMS));
  EXPECT_EQ(calls[0].text, "MoveJ(target = 0 0.5 0 1 0 0.2 0 0 0 0 0 0 0, vel = 0.5)");
  EXPECT_EQ(calls[0].call.name, "MoveJ");

  // The controller drives the arm there and then reports the target reached.
  const auto reached = [&] {
    const auto states = robot.primitive_states();
    const auto& arms = states.at(JointGroup::ARMS);
    EXPECT_EQ(arms.pt_name, "MoveJ");
    EXPECT_EQ(DescribeValue(arms.names_and_values.at("timePeriod")), DescribeValue(DataValue(1.5)));
    return DescribeValue(arms.names_and_values.at("reachedTarget")) == DescribeValue(DataValue(1));
  };
  ASSERT_TRUE(WaitFor(reached));
  // The real-time states are a stream of their own: they show the arm there
  // soon after, not necessarily in the same instant.
  const auto at_target = [&] {
    const auto q = robot.states().at(JointGroup::ARMS).q;
    return std::abs(q[1] - 0.5 * 3.141592653589793 / 180.0) < 1e-4 &&
           std::abs(q[3] - 1.0 * 3.141592653589793 / 180.0) < 1e-4;
  };
  EXPECT_TRUE(WaitFor(at_target)) << "arms at " << robot.states().at(JointGroup::ARMS).q[1] << ", "
                                  << robot.states().at(JointGroup::ARMS).q[3];

  // A refused call text reaches nothing on the controller.
  EXPECT_EQ(Thrown([&] {
              robot.ExecutePrimitive({{JointGroup::ARMS, {"MoveL", {{"x", DataValue("a, b")}}}}},
                                     false);
            }).first,
            "invalid_argument");
  EXPECT_EQ(Programs().primitive_calls.size(), 1u);
}

TEST_F(RobotProgramsTest, GlobalVariablesAreReadAndSetInTheControllersStore) {
  StartSim();
  Update([](ControllerModel& m) {
    m.programs.global_variables = {{"count", "7"}, {"gain", "0.25"}, {"label", "bay 3"}};
  });
  Robot& robot = Connect(); // no status or mode needed
  auto vars = robot.global_variables();
  EXPECT_EQ(DescribeValue(vars.at("count")), DescribeValue(DataValue(7)));
  EXPECT_EQ(DescribeValue(vars.at("gain")), DescribeValue(DataValue(0.25)));
  // A word and a number fit no typed shape: the text as it came.
  EXPECT_EQ(DescribeValue(vars.at("label")), DescribeValue(DataValue(std::string("bay 3"))));

  robot.SetGlobalVariables({{"count", DataValue(8)}, {"gain", DataValue(1234567.0)}});
  const auto stored = Programs().global_variables;
  EXPECT_EQ(stored,
            (korvan::sim::Assignments{{"count", "8"}, {"gain", "1234567"}, {"label", "bay 3"}}));
  vars = robot.global_variables();
  EXPECT_EQ(DescribeValue(vars.at("count")), DescribeValue(DataValue(8)));
  EXPECT_EQ(DescribeValue(vars.at("gain")), DescribeValue(DataValue(1234567)));

  // An unknown name sends nothing and changes nothing.
  EXPECT_EQ(
      Thrown([&] { robot.SetGlobalVariables({{"count", DataValue(9)}, {"zzz", DataValue(1)}}); }),
      Error("invalid_argument", "[korvan::zelt::Robot::SetGlobalVariables] The specified "
                                "global variable [zzz] does not exist"));
  EXPECT_EQ(Programs().global_variables, stored);
}

} // namespace
