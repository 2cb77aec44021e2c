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

class ArmCommandsTest : public ::testing::Test {
protected:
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
  EXPECT_EQ(Ask(R"({"cmd":"arm"})")["arm"]["fault_clear_ms"].get<int>(), -1);

  EXPECT_TRUE(Ask(R"({"cmd":"fault"})")["ok"].get<bool>());
  EXPECT_EQ(State()["system_state"].get<int>(), 15);

  EXPECT_TRUE(Ask(R"({"cmd":"estop","engaged":true})")["ok"].get<bool>());
  auto state = State();
  EXPECT_EQ(state["safety_state"].get<int>(), 72);
  EXPECT_TRUE(state["safety_inputs"][7].get<bool>());
  EXPECT_TRUE(Ask(R"({"cmd":"estop","engaged":false})")["ok"].get<bool>());
  EXPECT_FALSE(State()["safety_inputs"][7].get<bool>());
  EXPECT_FALSE(Ask(R"({"cmd":"estop"})")["ok"].get<bool>());
  EXPECT_FALSE(Ask(R"({"cmd":"estop","engaged":1})")["ok"].get<bool>());
}

} // namespace
