// Automatic recovery end to end: the controller holds an arm with joints
// beyond their limits in its recovery state, the robot drives them back, and
// every wait is bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvan/zelt/robot.h"
#include "support/log_capture.h"
#include "support/robot_sim.h"
#include "zelt/robot/robot_seams.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::Script;
using korvan::sim::ScriptedReply;
using korvan::sim::Service;
using korvan::testing::LogCapture;
using korvan::testing::RobotSimTest;
using korvan::testing::SecondsSince;
using korvan::testing::WaitFor;
using korvan::zelt::Mode;
using Clock = std::chrono::steady_clock;

const std::string kRecoveryLog = "[korvan::zelt::Robot::RunAutoRecovery] ";

class RobotRecoveryTest : public RobotSimTest {
protected:
  // Moves joints of the first group to the given positions; the controller
  // then enters its recovery state.
  void PlaceJoints(const std::map<std::size_t, float>& positions) {
    ASSERT_TRUE(UpdateAndWait(
        [&](ControllerModel& m) {
          for (const auto& [joint, q] : positions) {
            m.state.joint_data[0].link_position[joint] = q;
            m.state.joint_data[0].motor_position[joint] = q;
          }
        },
        [&] { return robot_->recovery(); }));
  }

  // Runs the recovery and returns its error text, or "" when it finished.
  std::string Recover() {
    try {
      robot_->RunAutoRecovery();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(RobotRecoveryTest, NothingToDoOutsideTheRecoveryState) {
  StartSim();
  auto& robot = ConnectEnabled();
  LogCapture log;
  const std::size_t mark = RequestCount();
  robot.RunAutoRecovery();
  EXPECT_EQ(RequestCount(), mark);
  EXPECT_EQ(sim_->MotionCommandCount(), 0u);
  EXPECT_EQ(log.Count(spdlog::level::debug,
                      kRecoveryLog + "Robot system is not in recovery state, nothing to be done"),
            1u);
}

TEST_F(RobotRecoveryTest, JointsBeyondTheirLimitsAreDrivenBackInside) {
  StartSim();
  Connect(false, true);
  auto& robot = *robot_;
  const auto info = robot.info();
  // Left over from before: must not ride along with the recovery commands.
  korvan::zelt::seams::StoreCartesianBatch(robot, 2, 57);

  const auto f = [](double v) { return static_cast<float>(v); };
  PlaceJoints({{1, f(info.q_max[1] + 0.05)}, {4, f(info.q_min[4] - 0.1)}, {6, f(info.q_max[6])}});
  const auto measured = robot.states().begin()->second.q;
  LogCapture log;
  const std::size_t mark = RequestCount();
  EXPECT_EQ(Recover(), "");

  // One switch into automatic recovery, then one command batch.
  const auto requests = OperationsSince(mark);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].number, 7);
  EXPECT_EQ(requests[0].int_args, std::vector<std::int32_t>{12});
  const auto commands = sim_->MotionCommands();
  ASSERT_EQ(commands.size(), 1u);
  const auto& batch = commands[0];
  EXPECT_EQ(batch.sequence_num, 1u);
  EXPECT_EQ(batch.joint_groups, std::vector<std::uint16_t>{2});
  EXPECT_TRUE(batch.cartesian_commands.empty());
  ASSERT_EQ(batch.joint_commands.size(), 1u);
  const auto& cmd = batch.joint_commands[0];
  std::vector<float> targets(measured.begin(), measured.end());
  targets[1] = f(info.q_max[1] - 0.18);
  targets[4] = f(info.q_min[4] + 0.18);
  EXPECT_EQ(cmd.q_d, targets);
  EXPECT_EQ(cmd.dq_d, std::vector<float>(info.DoF, 0.0f));
  EXPECT_EQ(cmd.ddq_d, std::vector<float>(info.DoF, 0.0f));
  EXPECT_EQ(cmd.max_vel, std::vector<float>(info.DoF, 0.18f));
  EXPECT_EQ(cmd.max_acc, std::vector<float>(info.DoF, 0.5f));
  EXPECT_TRUE(cmd.tau_d.empty());
  EXPECT_FALSE(cmd.disable_gravity_comp);
  EXPECT_FALSE(cmd.disable_soft_limit);

  // The arm came back and stopped; the robot stays in recovery mode.
  EXPECT_TRUE(robot.all_stopped());
  const auto q = sim_->Model().state.joint_data[0].link_position;
  EXPECT_EQ(q, targets);
  EXPECT_TRUE(WaitFor([&] { return static_cast<int>(robot.mode()) == 12; }));
  EXPECT_EQ(log.Count(spdlog::level::info, kRecoveryLog + "Automatic recovery in progress ..."),
            1u);
  EXPECT_EQ(log.Count(spdlog::level::info,
                      kRecoveryLog + "Automatic recovery complete, please reboot the robot"),
            1u);
}

TEST_F(RobotRecoveryTest, ALostLinkEndsTheWait) {
  StartSim();
  auto& robot = Connect();
  // Far out: the way back takes several seconds.
  PlaceJoints({{0, static_cast<float>(robot.info().q_max[0] + 1.0)}});
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
  const auto start = Clock::now();
  EXPECT_EQ(Recover(), kRecoveryLog + "Lost connection to the robot during automatic recovery");
  EXPECT_LT(SecondsSince(start), 4.0);
  EXPECT_EQ(sim_->MotionCommandCount(), 1u);
}

TEST_F(RobotRecoveryTest, AnArmThatNeverStopsEndsTheWaitAtTheDeadline) {
  StartSim();
  auto& robot = Connect();
  // A controller that acknowledges the switch but stays where it is, with a
  // joint that keeps moving.
  Script ignore;
  ignore.reply = ScriptedReply{};
  sim_->SetScript(Service::kOperations, 7, ignore);
  ASSERT_TRUE(UpdateAndWait(
      [](ControllerModel& m) {
        m.state.system_status.safety_state = 9;
        m.arm.stop_deceleration = 0.0;
        m.state.joint_data[0].motor_velocity[2] = 0.4f;
      },
      [&] { return robot.recovery() && !robot.all_stopped(); }));
  const auto start = Clock::now();
  // Nothing to travel: 3 s and twice the two speed ramps of 0.72 s.
  EXPECT_EQ(Recover(), kRecoveryLog + "Robot did not stop within 4.4 s of automatic recovery");
  const double took = SecondsSince(start);
  EXPECT_GE(took, 4.4);
  EXPECT_LT(took, 6.5);
}

TEST_F(RobotRecoveryTest, FailuresBeforeAnythingMoves) {
  StartSim();
  auto& robot = Connect();
  // More joints than the robot has limits for.
  ASSERT_TRUE(UpdateAndWait(
      [](ControllerModel& m) {
        m.state.system_status.safety_state = 9;
        auto& g = m.state.joint_data[0];
        for (auto* v :
             {&g.link_position, &g.motor_position, &g.link_velocity, &g.motor_velocity, &g.torque,
              &g.torque_dot, &g.torque_ext, &g.torque_interact, &g.torque_des, &g.temperature}) {
          v->resize(8, 0.0f);
        }
      },
      [&] { return robot.recovery() && robot.states().begin()->second.q.size() == 8; }));
  EXPECT_EQ(Recover(),
            kRecoveryLog + "Joint group [ARMS] reports 8 joints, more than the robot's 7");
  EXPECT_TRUE(korvan::zelt::seams::StoredMotionBatch(robot).joint_groups.empty());

  // The controller refuses the recovery mode.
  Script refuse;
  refuse.fault = korvan::sim::Fault::kFail;
  sim_->SetScript(Service::kOperations, 7, refuse);
  EXPECT_EQ(Recover(), kRecoveryLog + "Failed to enter automatic recovery mode");
  EXPECT_TRUE(korvan::zelt::seams::StoredMotionBatch(robot).joint_groups.empty());
}

TEST_F(RobotRecoveryTest, ACommandThatCannotBeWrittenEndsTheRecoveryAtOnce) {
  StartSim();
  auto& robot = Connect();
  PlaceJoints({{0, static_cast<float>(robot.info().q_max[0] + 0.5)}});
  // From now on the middleware refuses every write of this link.
  korvan::zelt::seams::CloseMotionWriter(robot);
  const auto start = Clock::now();
  EXPECT_EQ(Recover(), kRecoveryLog + "Failed to send the recovery commands");
  // No wait for an arm that was never told to move.
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(sim_->MotionCommandCount(), 0u);
  EXPECT_EQ(static_cast<int>(sim_->Model().ctrl_mode), 12);
}

} // namespace
