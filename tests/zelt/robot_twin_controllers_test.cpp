// Two simulated controllers, each a process of its own, answering one serial
// number: construction refuses them, and a robot that sees a second one
// arrive refuses every remote call and counts every streamed command as
// failed until the second has gone.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "korvan/zelt/gripper.h"
#include "korvan/zelt/robot.h"
#include "motion_fixture.h"
#include "support/log_capture.h"
#include "support/sim_process.h"

namespace {

using namespace korvan::zelt;
using korvan::testing::Error;
using korvan::testing::LogCapture;
using korvan::testing::MotionSimTest;
using korvan::testing::SimProcess;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

std::string TwinsText(const std::string& serial) {
  return "[korvan::zelt::Robot] More than one controller answers to serial number [" + serial +
         "]; no request is sent until only one remains. Please check that no other robot or "
         "simulator on the network uses this serial number";
}

// The "published" count of a pause or resume answer, or -1.
long PublishedCount(const std::string& answer) {
  const std::string key = "\"published\":";
  const auto at = answer.find(key);
  return at == std::string::npos ? -1 : std::stol(answer.substr(at + key.size()));
}

// A simulated controller process for the serial number, once it is up.
std::unique_ptr<SimProcess> StartProcess(const std::string& serial) {
  auto sim = std::make_unique<SimProcess>(
      std::vector<std::string>{"--serial", serial, "--rt-hz", "200", "--stream-hz", "100"});
  EXPECT_NE(sim->ReadLine().find("\"ready\":true"), std::string::npos);
  return sim;
}

TEST(RobotTwinControllersTest, ConstructionRefusesTwoControllersOfOneSerialNumber) {
  const std::string serial = korvan::testing::RobotSerial("Pellan4");
  const auto first = StartProcess(serial);
  const auto second = StartProcess(serial);
  for (const bool lite : {false, true}) {
    SCOPED_TRACE(lite);
    EXPECT_EQ(Thrown([&] { Robot robot(serial, {}, false, lite); }),
              Error("runtime_error", TwinsText(serial)));
  }
}

class RobotTwinArrivalTest : public MotionSimTest {};

TEST_F(RobotTwinArrivalTest, ASecondControllerIsRefusedUntilItLeaves) {
  LogCapture log;
  Robot& robot = Ready();
  Gripper gripper(robot);
  Switch(Mode::RT_JOINT_POSITION);
  const std::vector<double> q(7, 0.0);
  const std::map<JointGroup, RtJointPositionCmd> cmds{{JointGroup::ARMS, {q, q, q}}};
  robot.StreamJointPosition(cmds);
  ASSERT_EQ(robot.motion_publish_failures(), 0u);
  const std::string text = TwinsText(serial());
  EXPECT_EQ(log.Count(spdlog::level::err, text), 0u);

  // The twin reports the first one's mode, states and groups (its own state
  // stream held at that sample), so the robot's preconditions pass whichever
  // of the two it heard last and only the link can tell them apart.
  auto twin = StartProcess(serial());
  const auto model = Sim().Model();
  const auto& status = model.state.system_status;
  std::string groups;
  std::string entries;
  for (const auto group : model.state.joint_groups) {
    groups += (groups.empty() ? "" : ",") + std::to_string(group);
    entries += entries.empty() ? "{}" : ",{}";
  }
  for (const std::string& command :
       {R"({"cmd":"set","fields":{"ctrl_mode":)" + std::to_string(model.ctrl_mode) + "}}",
        R"({"cmd":"inject","sample":{"system_state":)" + std::to_string(status.system_state) +
            R"(,"safety_state":)" + std::to_string(status.safety_state) + R"(,"joint_groups":[)" +
            groups + R"(],"joint_data":[)" + entries + R"(],"cartesian_data":[)" + entries +
            "]}}"}) {
    const std::string answer = twin->Command(command);
    ASSERT_NE(answer.find("\"ok\":true"), std::string::npos) << command << " -> " << answer;
  }
  // Samples of the twin's own state already on their way must be past.
  for (const char* stream : {"rt_states", "state_stream"}) {
    const auto published = [&] {
      return PublishedCount(
          twin->Command(std::string(R"({"cmd":"resume","stream":")") + stream + "\"}"));
    };
    const long after_change = published();
    ASSERT_GE(after_change, 0) << stream;
    ASSERT_TRUE(WaitFor([&] { return published() >= after_change + 2; })) << stream;
  }
  ASSERT_TRUE(WaitFor([&] { return log.Count(spdlog::level::err, text) > 0; }));

  const auto commands_before = Sim().MotionCommandCount();
  const auto requests_before = Sim().Requests().size();
  EXPECT_EQ(Thrown([&] { robot.plan_list(); }), Error("runtime_error", text));
  EXPECT_EQ(Thrown([&] { robot.Stop(); }), Error("runtime_error", text));
  // A service that words link failures its own way passes this one on.
  EXPECT_EQ(Thrown([&] { gripper.Enable("ParallelGripper"); }), Error("runtime_error", text));
  for (int i = 0; i < 3; ++i) {
    robot.StreamJointPosition(cmds); // refused, counted, never thrown
  }
  EXPECT_EQ(robot.motion_publish_failures(), 3u);
  EXPECT_EQ(Sim().Requests().size(), requests_before);
  EXPECT_EQ(Sim().MotionCommandCount(), commands_before);
  EXPECT_EQ(log.Count(spdlog::level::err, text), 1u);

  // A clean leave unmatches at once; calls work again.
  EXPECT_NE(twin->Command(R"({"cmd":"quit"})").find("\"ok\":true"), std::string::npos);
  // Ended; a sanitized simulator exits with its sanitizer's status instead of 0.
  EXPECT_NE(twin->Wait(10s), -1);
  EXPECT_TRUE(WaitFor([&] { return Thrown([&] { robot.plan_list(); }).first == "nothing"; }));
  EXPECT_EQ(log.Count(spdlog::level::info, "[korvan::zelt::Robot] Only one controller answers "
                                           "to serial number [" +
                                               serial() + "] again"),
            1u);
  taken_ = Sim().MotionCommandCount();
  robot.StreamJointPosition(cmds);
  EXPECT_EQ(NextCommand().sequence_num, 5u);
  EXPECT_EQ(robot.motion_publish_failures(), 3u);
  EXPECT_EQ(log.Count(spdlog::level::err, text), 1u);
}

} // namespace
