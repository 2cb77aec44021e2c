// The arm's settings, state and commands over the control protocol.

#include <gtest/gtest.h>

#include <string>

#include "sim/control_protocol.h"
#include "sim/sim_controller.h"
#include "support/quiet_sim.h"

namespace {

using korvan::sim::ControlSession;
using korvan::sim::Json;
using korvan::sim::SimController;
using korvan::sim::SimOptions;

// Each test gets its own fixture object, so settings and state changed in one test do not reach
// the next. The session is built from the controller and talks to it, so sim_ has to stay declared
// before session_: members are constructed in order of declaration and destroyed in reverse.
class ArmCommandsTest : public ::testing::Test {
protected:
  // Sends one request line through the session, with no socket between, and parses the answer. An
  // answer that is not valid JSON throws here and fails the test.
  Json Ask(const std::string& line) { return Json::parse(session_.Handle(line)); }
  Json State() { return Ask(R"({"cmd":"get"})")["state"]; }

  SimController sim_{korvan::testing::QuietSimOptions("Pellan4M-ARMCOMMANDS")};
  ControlSession session_{sim_};
};

TEST_F(ArmCommandsTest, SettingsStateAndCommands) {
  auto arm = Ask(R"({"cmd":"arm"})");
  ASSERT_TRUE(arm["ok"].get<bool>()) << arm.dump();
  EXPECT_EQ(arm["arm"]["stop_deceleration"].get<double>(), 5.0);
  EXPECT_EQ(arm["arm"]["digital_outputs"].size(), 24u);
  EXPECT_FALSE(arm["arm"]["external_axes_locked"].get<bool>());

  // Two settings change in one request. The -1 also serves as the marker that the refused requests
  // below must leave in place.
  arm = Ask(R"({"cmd":"arm","set":{"stop_deceleration":2.5,"fault_clear_ms":-1}})");
  ASSERT_TRUE(arm["ok"].get<bool>()) << arm.dump();
  EXPECT_EQ(arm["arm"]["stop_deceleration"].get<double>(), 2.5);
  EXPECT_EQ(arm["arm"]["fault_clear_ms"].get<int>(), -1);

  // A refused setting changes none of them.
  for (const char* refused :
       {R"({"cmd":"arm","set":{"fault_clear_ms":0,"stop_deceleration":-1}})",
        R"({"cmd":"arm","set":{"fault_clear_ms":0,"speed":1}})",
        R"({"cmd":"arm","set":{"fault_clear_ms":1e12}})", R"({"cmd":"arm","set":[1]})"}) {
    const auto answer = Ask(refused);
    EXPECT_FALSE(answer["ok"].get<bool>()) << refused;
    EXPECT_TRUE(answer["error"].is_string());
  }
  // The first two refused requests carry a valid-looking fault_clear_ms of 0 beside a bad entry,
  // so settings applied one by one would leave 0 here instead of -1.
  EXPECT_EQ(Ask(R"({"cmd":"arm"})")["arm"]["fault_clear_ms"].get<int>(), -1);

  EXPECT_TRUE(Ask(R"({"cmd":"fault"})")["ok"].get<bool>());
  EXPECT_EQ(State()["system_state"].get<int>(), 15);

  EXPECT_TRUE(Ask(R"({"cmd":"estop","engaged":true})")["ok"].get<bool>());
  auto state = State();
  EXPECT_EQ(state["safety_state"].get<int>(), 72);
  // Input 7 follows the emergency stop both ways: true while engaged, false again after the
  // release below.
  EXPECT_TRUE(state["safety_inputs"][7].get<bool>());
  EXPECT_TRUE(Ask(R"({"cmd":"estop","engaged":false})")["ok"].get<bool>());
  EXPECT_FALSE(State()["safety_inputs"][7].get<bool>());
  // The engaged field has to be present and a JSON boolean; the number 1 is not taken for true.
  EXPECT_FALSE(Ask(R"({"cmd":"estop"})")["ok"].get<bool>());
  EXPECT_FALSE(Ask(R"({"cmd":"estop","engaged":1})")["ok"].get<bool>());
}

// The wrench on the TCP is set in the world; the poses and the wrenches at the
// TCP are the controller's to compute for a group its kinematics fit.
TEST_F(ArmCommandsTest, ExternalWrenchIsSetAndTheComputedCartesianDataIsNot) {
  auto arm = Ask(R"({"cmd":"arm","set":{"external_wrench":[0,0,-20,0,1.5,0]}})");
  ASSERT_TRUE(arm["ok"].get<bool>()) << arm.dump();
  EXPECT_EQ(arm["arm"]["external_wrench"], Json::parse("[0,0,-20,0,1.5,0]"));
  const auto group = State()["joint_groups"][0];
  // Checks only that the wrench reached the group's computed data. The exact numbers depend on how
  // the TCP is turned.
  EXPECT_NE(group["tcp_wrench_local"], Json::parse("[0,0,0,0,0,0]"));
  // One wrench has three numbers instead of six; the other has 1e39, beyond the largest float of
  // about 3.4e38.
  for (const char* refused : {R"({"cmd":"arm","set":{"external_wrench":[0,0,1]}})",
                              R"({"cmd":"arm","set":{"external_wrench":[0,0,1e39,0,0,0]}})"}) {
    EXPECT_FALSE(Ask(refused)["ok"].get<bool>()) << refused;
  }

  const Json before = State();
  for (const char* field : {"flange_pose", "tcp_pose", "tcp_twist", "tcp_wrench_local",
                            "raw_tcp_wrench_local", "raw_ft_sensor"}) {
    // Poses take seven numbers and the other fields six, so the values have the right shape and
    // the refusal comes from the field being computed, as the error text confirms.
    const std::string values =
        std::string(field).find("pose") != std::string::npos ? "[1,2,3,1,0,0,0]" : "[1,2,3,4,5,6]";
    // For tcp_pose the fields become {"ctrl_mode":4,"joint_groups.0.tcp_pose":[1,2,3,1,0,0,0]}.
    // The writable ctrl_mode comes along to show whether a refused request is applied in part.
    const auto answer = Ask(R"({"cmd":"set","fields":{"ctrl_mode":4,"joint_groups.0.)" +
                            std::string(field) + R"(":)" + values + "}}");
    EXPECT_FALSE(answer["ok"].get<bool>()) << field;
    EXPECT_NE(answer["error"].get<std::string>().find("computes it"), std::string::npos);
  }
  EXPECT_EQ(State()["ctrl_mode"], before["ctrl_mode"]);

  // New joint positions show in the poses of the same answer's state.
  ASSERT_TRUE(
      Ask(R"({"cmd":"set","fields":{"joint_groups.0.link_position":[0.5,0,0,0,0,0,0]}})")["ok"]
          .get<bool>());
  const Json turned = State()["joint_groups"][0];
  EXPECT_NE(turned["flange_pose"], before["joint_groups"][0]["flange_pose"]);
  // Joint 1 turns about the base's vertical: the flange keeps its height.
  EXPECT_NEAR(turned["flange_pose"][2].get<double>(),
              before["joint_groups"][0]["flange_pose"][2].get<double>(), 1e-6);
}

} // namespace
