// The controller's programs over the control protocol: reported, replaced
// all or nothing, and used by the controller's own services afterwards.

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

class ProgramCommandsTest : public ::testing::Test {
protected:
  // Goes through the text of the protocol both ways, so the tests see what a client would see.
  Json Ask(const std::string& line) { return Json::parse(session_.Handle(line)); }
  Json Programs() { return Ask(R"({"cmd":"programs"})")["programs"]; }

  // Members are initialised in the order of declaration, and the session is built on the
  // simulator, so sim_ has to stay first.
  SimController sim_{korvan::testing::QuietSimOptions("Pellan4-PROGRAMCOMMANDS")};
  ControlSession session_{sim_};
};

TEST_F(ProgramCommandsTest, ReportsTheStoresAsTheControllerHoldsThem) {
  const auto programs = Programs();
  // Asserted, because the lines below index into the plans.
  ASSERT_EQ(programs["plans"].size(), sim_.Model().programs.plans.size());
  EXPECT_EQ(programs["plans"][0]["name"], "PLAN-Home");
  EXPECT_EQ(programs["plans"][0]["nodes"][1]["primitive"], "MoveJ");
  EXPECT_EQ(programs["running_plan"], "");
  EXPECT_EQ(programs["velocity_scale"], 100);
  // Variables and states are written as arrays of two-element arrays, not as objects, which would
  // lose their order.
  EXPECT_EQ(programs["global_variables"][3], Json::array({"station", "station 2"}));
  EXPECT_EQ(programs["primitive_states"]["Hold"], Json::parse(R"([["reachedTarget","1"]])"));
}

TEST_F(ProgramCommandsTest, SetsEverythingGivenOrNothing) {
  // Sets several stores in one request. The answer is asserted first, since the checks on the
  // model mean nothing if the request was refused.
  auto answer = Ask(R"({"cmd":"programs","set":{
      "plans":[{"name":"PLAN-A","nodes":[{"name":"N1","primitive":"MoveL"}]}],
      "global_variables":[["z","1"],["a","x y"]],
      "primitive_states":{"MoveL":[["reachedTarget","1"],["timePeriod","2"]]},
      "idle_primitive":"Rest","corrupt_state_replies":3}})");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  const auto model = sim_.Model().programs;
  ASSERT_EQ(model.plans.size(), 1u);
  EXPECT_EQ(model.plans[0].nodes[0].primitive, "MoveL");
  // The controller's listing order is kept, not sorted.
  EXPECT_EQ(model.global_variables, (korvan::sim::Assignments{{"z", "1"}, {"a", "x y"}}));
  // One entry, so the new states replace the old ones, such as that of Hold, instead of being
  // merged with them.
  EXPECT_EQ(model.primitive_states.size(), 1u);
  EXPECT_EQ(model.idle_primitive, "Rest");
  EXPECT_EQ(model.corrupt_state_replies, 3);

  // Five of the six requests pair a good idle_primitive with something bad, and the last is not an
  // object. Had any of them been applied in part, the name would now be "X" instead of the "Rest"
  // set above.
  for (const char* refused :
       {R"({"cmd":"programs","set":{"idle_primitive":"X","corrupt_state_replies":-1}})",
        R"({"cmd":"programs","set":{"idle_primitive":"X","plans":[{"name":"P","nodes":[]}]}})",
        R"({"cmd":"programs","set":{"idle_primitive":"X","global_variables":[["","1"]]}})",
        R"({"cmd":"programs","set":{"idle_primitive":"X","global_variables":[["a"]]}})",
        R"({"cmd":"programs","set":{"idle_primitive":"X","speed":1}})",
        R"({"cmd":"programs","set":[1]})"}) {
    const auto refusal = Ask(refused);
    EXPECT_FALSE(refusal["ok"].get<bool>()) << refused;
    EXPECT_TRUE(refusal["error"].is_string()) << refused;
  }
  EXPECT_EQ(Programs()["idle_primitive"], "Rest");
}

TEST_F(ProgramCommandsTest, NewPlansEndTheRunningOne) {
  // Puts the model in the middle of a plan directly, without starting one through the controller.
  sim_.UpdateModel([](korvan::sim::ControllerModel& m) {
    m.programs.run.plan = "PLAN-PickAndPlace";
    m.programs.run.node = 3;
    m.program_running = true;
  });
  ASSERT_TRUE(
      Ask(R"({"cmd":"programs","set":{"plans":[{"name":"P","nodes":[{"name":"N","primitive":"Hold"}]}]}})")
          ["ok"]
              .get<bool>());
  // The run pointed to a plan that the new list no longer holds, so its name has to be cleared
  // together with the running flag.
  const auto model = sim_.Model();
  EXPECT_TRUE(model.programs.run.plan.empty());
  EXPECT_FALSE(model.program_running);
}

} // namespace
