// Two programs on one robot, as a monitoring program beside a control
// program: two Robots in two processes share the controller's reply topics,
// so each sees the other's replies, and every call of both must still get
// its own.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "remote_call_load.h"
#include "support/robot_sim.h"
#include "support/sim_process.h"

namespace {

using korvan::testing::SimProcess;
using namespace std::chrono_literals;

class TwoProgramsTest : public korvan::testing::RobotSimTest {};

TEST_F(TwoProgramsTest, RemoteCallsOfBothProgramsAllGetTheirOwnReplies) {
  constexpr int kRounds = 50; // about 300 calls per program
  StartSim();
  Update([](korvan::sim::ControllerModel& m) {
    m.ctrl_mode = static_cast<std::uint16_t>(korvan::zelt::Mode::NRT_PLAN_EXECUTION);
  });
  auto& robot = Connect();
  ASSERT_TRUE(
      korvan::testing::ReadyForRemoteCallLoad(robot, std::chrono::steady_clock::now() + 10s));

  // Both programs start their calls together, once the other is connected.
  SimProcess other({serial(), std::to_string(kRounds)}, KORVANZELT_REMOTE_CALL_PROGRAM);
  ASSERT_EQ(other.Command("go"), "ready");
  const auto failures = korvan::testing::RunRemoteCallLoad(robot, kRounds);
  for (const auto& failure : failures) {
    ADD_FAILURE() << failure;
  }
  const int status = other.Wait(120s);
  for (std::string line = other.ReadLine(1s); !line.empty(); line = other.ReadLine(1s)) {
    ADD_FAILURE() << "other program: " << line;
  }
  EXPECT_EQ(status, 0);
}

} // namespace
