// The simulated controller's own handling of its arm, step by step on the
// model: enabling, modes only through IDLE, the arm slowing to a stop, faults
// and their clearing, the recovery state and its motion, brakes and outputs.

#include "sim/arm_behaviour.h"

#include <gtest/gtest.h>

#include <chrono>

#include "sim/controller_model.h"

namespace {

using namespace korvan::sim;
using namespace std::chrono_literals;

// Holds one simulated controller and its clock. Time moves when Run is called, so long waits in
// the tests cost no real time and the results do not depend on the machine's load.
class ArmBehaviourTest : public ::testing::Test {
protected:
  ControllerModel model_ = MakeControllerModel("Pellan4M-ARM1");
  SimClock::time_point now_ = SimClock::now();

  // Runs the controller for `seconds` in steps of 10 ms.
  void Run(double seconds) {
    // Adding 0.5 rounds to the nearest step: 0.29 * 100 comes out just below 29, and plain
    // truncation would lose a step.
    for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) {
      // The clock and the step length passed to Advance must agree: 10 ms here and 0.01 s there.
      now_ += 10ms;
      Advance(model_, now_, 0.01);
    }
  }
  // Looks the entry up on every call, so the tests read and write the model itself and not a copy.
  JointData& arm() { return model_.state.joint_data.front(); }
};

TEST_F(ArmBehaviourTest, PowersUpWaitingToBeEnabled) {
  // As the checks below show, safety_state 72 is the arm waiting for Enable and 12 the enabled
  // arm; ctrl_mode 1 is IDLE.
  EXPECT_EQ(model_.state.system_status.safety_state, 72);
  EXPECT_EQ(model_.state.system_status.system_state, 4);
  EXPECT_EQ(model_.ctrl_mode, 1);
  EXPECT_FALSE(SwitchMode(model_, 6)) << "no motion mode before enabling";
  EXPECT_TRUE(Enable(model_));
  EXPECT_EQ(model_.state.system_status.safety_state, 12);
  EXPECT_TRUE(Enable(model_)) << "enabling twice is harmless";

  // The e-stop drops the drives; released, the arm waits to be enabled again.
  EXPECT_TRUE(SwitchMode(model_, 6));
  // A motion mode was entered just before, so the return to mode 1 is an effect of the e-stop.
  // While it is pressed Enable is refused, and releasing it does not enable the arm by itself.
  SetEstop(model_, true);
  EXPECT_EQ(model_.state.system_status.safety_state, 72);
  EXPECT_EQ(model_.ctrl_mode, 1);
  EXPECT_FALSE(Enable(model_));
  SetEstop(model_, false);
  EXPECT_EQ(model_.state.system_status.safety_state, 72);
  EXPECT_TRUE(Enable(model_));

  // The input set directly has the same effect.
  model_.state.system_status.safety_inputs[7] = true;
  // Writing the input directly does nothing until the controller advances, so one step of 10 ms is
  // run.
  Run(0.01);
  EXPECT_EQ(model_.state.system_status.safety_state, 72);
}

TEST_F(ArmBehaviourTest, ModesOnlyThroughIdle) {
  ASSERT_TRUE(Enable(model_));
  // The steps build on one another: each starts in the mode the previous one left. From 7, mode 6
  // is refused, but after going to 1 it is accepted; asking for 1 while in 1 is accepted too.
  const struct {
    std::int32_t target;
    bool accepted;
    std::uint16_t mode_after;
  } steps[] = {
      {7, true, 7}, {6, false, 7}, {12, false, 7}, {0, false, 7}, {13, false, 7}, {1, true, 1},
      {1, true, 1}, {6, true, 6},  {11, false, 6}, {1, true, 1},  {11, true, 11}, {-1, false, 11},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(SwitchMode(model_, s.target), s.accepted) << s.target;
    EXPECT_EQ(model_.ctrl_mode, s.mode_after) << s.target;
  }
}

TEST_F(ArmBehaviourTest, ArmSlowsToAStopUnderIdle) {
  ASSERT_TRUE(Enable(model_));
  ASSERT_TRUE(SwitchMode(model_, 6));
  // Opposite signs check that slowing down works towards zero from both sides.
  arm().motor_velocity[2] = 1.0f;
  arm().link_velocity[2] = -1.0f;
  Run(0.5);
  EXPECT_EQ(arm().motor_velocity[2], 1.0f) << "a motion mode keeps its speed";
  ASSERT_TRUE(SwitchMode(model_, 1));
  Run(0.1); // 5 rad/s² for 0.1 s
  EXPECT_NEAR(arm().motor_velocity[2], 0.5f, 1e-4);
  EXPECT_NEAR(arm().link_velocity[2], -0.5f, 1e-4);
  // 0.5 rad/s is left and 0.2 s could take off 1.0, so the speed must be held at exactly zero and
  // not run on into the other direction.
  Run(0.2);
  EXPECT_EQ(arm().motor_velocity[2], 0.0f);
  EXPECT_EQ(arm().link_velocity[2], 0.0f);

  // Without deceleration the arm never comes to rest.
  ASSERT_TRUE(SwitchMode(model_, 6));
  model_.arm.stop_deceleration = 0.0;
  arm().motor_velocity[0] = 0.3f;
  ASSERT_TRUE(SwitchMode(model_, 1));
  Run(1.0);
  EXPECT_EQ(arm().motor_velocity[0], 0.3f);
}

TEST_F(ArmBehaviourTest, FaultClearsAfterItsDelay) {
  // The fault state depends on the state it strikes in, and clearing does not always lead back
  // there: 5 goes to 15 and then to 4, and 7 goes to 14 and then to 3.
  const struct {
    std::uint16_t system_state;
    std::uint16_t fault_state;
    std::uint16_t cleared_state;
  } cases[] = {{4, 15, 4}, {5, 15, 4}, {2, 13, 2}, {11, 13, 2}, {7, 14, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system_state);
    model_.state.system_status.system_state = c.system_state;
    model_.arm.fault_clear_delay = 300ms;
    RaiseFault(model_);
    EXPECT_EQ(model_.state.system_status.system_state, c.fault_state);
    EXPECT_FALSE(Enable(model_));
    // Longer than the 300 ms delay, to show that the delay counts from the request and not from
    // the fault.
    Run(1.0);
    EXPECT_EQ(model_.state.system_status.system_state, c.fault_state)
        << "no clear without a request";
    EXPECT_TRUE(RequestFaultClear(model_, now_));
    // 0.25 s is short of the 0.3 s delay; the further 0.1 s makes 0.35 s and passes it.
    Run(0.25);
    EXPECT_EQ(model_.state.system_status.system_state, c.fault_state);
    Run(0.1);
    EXPECT_EQ(model_.state.system_status.system_state, c.cleared_state);
  }
  model_.state.system_status.system_state = 4;
  model_.arm.fault_clear_delay = -1ms;
  RaiseFault(model_);
  // The request is accepted even with a negative delay, so a true result does not promise that the
  // fault will clear.
  EXPECT_TRUE(RequestFaultClear(model_, now_));
  Run(5.0);
  EXPECT_EQ(model_.state.system_status.system_state, 15) << "a fault that never clears";
}

TEST_F(ArmBehaviourTest, JointsBeyondLimitsAreRecoveredOnlyUnderRecoveryCommands) {
  ASSERT_TRUE(Enable(model_));
  const float q_max = model_.info.q_max[1];
  // Puts joint 1 beyond its limit by 0.1; the next step notices it and drops the arm from enabled
  // into the recovery state.
  arm().link_position[1] = q_max + 0.1f;
  Run(0.01);
  EXPECT_EQ(model_.state.system_status.safety_state, 9);
  EXPECT_EQ(model_.ctrl_mode, 1);
  EXPECT_FALSE(SwitchMode(model_, 6)) << "no motion mode in recovery";

  zelt_msgs::msg::MotionCommands commands;
  commands.joint_groups = {2};
  zelt_msgs::msg::JointCommands joint;
  // The other joints keep their present positions as targets, so joint 1 is the one that has to
  // move.
  joint.q_d = arm().link_position;
  joint.q_d[1] = q_max - 0.18f;
  joint.max_vel.assign(7, 0.18f);
  commands.joint_commands = {joint};
  OnMotionCommands(model_, commands);
  Run(1.0);
  EXPECT_EQ(arm().link_position[1], q_max + 0.1f) << "ignored outside recovery mode";

  ASSERT_TRUE(SwitchMode(model_, 12));
  // Sent again because the commands given outside recovery mode were dropped, not kept for later.
  OnMotionCommands(model_, commands);
  Run(0.5);
  // 0.5 s at 0.18 rad/s covers 0.09 of the 0.28 rad between the start at q_max + 0.1 and the goal
  // at q_max - 0.18.
  EXPECT_NEAR(arm().link_position[1], q_max + 0.1f - 0.09f, 1e-4);
  EXPECT_FLOAT_EQ(arm().motor_velocity[1], -0.18f);
  Run(1.2); // 0.28 at 0.18 rad/s: 1.56 s in all
  // 1.7 s have been run where 1.56 s suffice, so the joint must stop exactly on its goal instead
  // of passing it.
  EXPECT_EQ(arm().link_position[1], q_max - 0.18f);
  EXPECT_EQ(arm().motor_velocity[1], 0.0f);
  EXPECT_EQ(model_.state.system_status.safety_state, 9)
      << "recovered, the robot waits for a reboot";
}

TEST_F(ArmBehaviourTest, BrakesOutputsAxesAndPositioner) {
  EXPECT_TRUE(Brake(model_, {2}, {1}));
  EXPECT_EQ(model_.arm.brakes_engaged.at(2), true);
  // An empty group list is accepted but releases nothing: group 2 is still engaged when it is
  // checked again below.
  EXPECT_TRUE(Brake(model_, {}, {0}));
  EXPECT_FALSE(Brake(model_, {3}, {1})) << "no such group";
  EXPECT_FALSE(Brake(model_, {2}, {2}));
  // Any release is tested with joint 0 moving, and the refused call must leave the brake engaged.
  arm().motor_velocity[0] = 0.1f;
  EXPECT_FALSE(Brake(model_, {2}, {0})) << "moving";
  EXPECT_EQ(model_.arm.brakes_engaged.at(2), true);
  ControllerModel other = MakeControllerModel("Pellan4-X");
  EXPECT_FALSE(Brake(other, {2}, {1})) << "no brakes to work";

  // A level of -1 leaves that output as it is. The second call therefore switches output 1 on
  // while output 0 keeps its value from the first.
  std::vector<std::int32_t> levels(24, -1);
  levels[0] = 1;
  levels[23] = 0;
  EXPECT_TRUE(SetDigitalOutputs(model_, levels));
  levels.assign(24, -1);
  levels[1] = 1;
  EXPECT_TRUE(SetDigitalOutputs(model_, levels));
  std::array<bool, 24> expected{};
  expected[0] = expected[1] = true;
  EXPECT_EQ(model_.arm.digital_outputs, expected);
  // One level outside the accepted values refuses the whole list, as does a list of 23 entries;
  // the outputs stay as they were.
  levels[2] = 2;
  EXPECT_FALSE(SetDigitalOutputs(model_, levels));
  EXPECT_FALSE(SetDigitalOutputs(model_, std::vector<std::int32_t>(23, 1)));
  EXPECT_EQ(model_.arm.digital_outputs, expected);

  // Accepted before Enable, since the mode is already IDLE; the same function is refused below
  // once mode 6 is active.
  EXPECT_TRUE(LockExternalAxes(model_, {1}));
  EXPECT_TRUE(model_.arm.external_axes_locked);
  ASSERT_TRUE(Enable(model_));
  ASSERT_TRUE(SwitchMode(model_, 6));
  EXPECT_FALSE(LockExternalAxes(model_, {0})) << "only in IDLE";
  // Syncing is accepted in mode 6, unlike locking the axes. An empty list is refused here, whereas
  // Brake accepts an empty group list.
  EXPECT_TRUE(SyncWithPositioner(model_, {1}));
  EXPECT_TRUE(model_.arm.positioner_synced);
  EXPECT_FALSE(SyncWithPositioner(model_, {}));
}

} // namespace
