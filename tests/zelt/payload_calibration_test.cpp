// Payload calibration against the simulated controller's identification
// plans: the result, a fault during the plan, a plan without a result, the
// link lost while waiting, the deadline, and lite robots refused.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "korvan/zelt/tool.h"
#include "service_fixture.h"
#include "zelt/robot/robot_seams.h"
#include "zelt/services/payload_calibration.h"

namespace {

using korvan::sim::CalibrationOutcome;
using korvan::sim::ControllerModel;
using korvan::testing::Error;
using korvan::testing::ServiceSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::Mode;
using korvan::zelt::Tool;
using korvan::zelt::ToolParams;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kPayloadCalibrationLog = "[korvan::zelt::Tool::CalibratePayloadParams] ";

class PayloadCalibrationTest : public ServiceSimTest {
protected:
  // An enabled robot whose identification plans run `run_time` and end so.
  korvan::zelt::Robot& StartCalibrating(CalibrationOutcome outcome,
                                        std::chrono::milliseconds run_time = 300ms) {
    StartSim();
    Update([&](ControllerModel& m) {
      m.services.calibration.outcome = outcome;
      m.services.calibration.run_time = run_time;
    });
    auto& robot = ConnectEnabled();
    Mark();
    return robot;
  }
};

TEST_F(PayloadCalibrationTest, TheMeasuredPayloadComesBackInIdle) {
  auto& robot = StartCalibrating(CalibrationOutcome::kResult);
  Tool tools(robot);
  const auto measured = sim_->Model().services.calibration;
  for (const bool mounted : {true, false}) {
    SCOPED_TRACE(mounted);
    const ToolParams result = tools.CalibratePayloadParams(mounted);
    const auto& expected = mounted ? measured.with_tool : measured.without_tool;
    EXPECT_EQ(result.mass, static_cast<double>(expected.mass));
    EXPECT_EQ(result.CoM[2], static_cast<double>(expected.CoM[2]));
    EXPECT_EQ(result.inertia[0], static_cast<double>(expected.inertia[0]));
    EXPECT_EQ(result.tcp_location, (std::array<double, 7>{})); // whatever the active tool's TCP
    // The switch back is a request: the mode shows with the controller's next state sample.
    EXPECT_TRUE(WaitFor([&] { return robot.mode() == Mode::IDLE; }));

    const auto sent = Sent();
    std::vector<int> numbers;
    for (const auto& r : sent) {
      numbers.push_back(r.number);
    }
    EXPECT_EQ(numbers, (std::vector<int>{7, 22, 37, 7}));
    EXPECT_EQ(sent[1].string_args,
              std::vector<std::string>{mounted ? "PLAN-ToolDynCaliWithTool-ZELT"
                                               : "PLAN-ToolDynCaliNoTool-ZELT"});
    EXPECT_EQ(sent[1].int_args, std::vector<std::int32_t>{0});
    EXPECT_EQ(sent[3].int_args, std::vector<std::int32_t>{1});
  }
  EXPECT_EQ(tools.name(), "Flange"); // no tool update of its own
}

// The client switches back to IDLE only after a result: no mode request follows.
TEST_F(PayloadCalibrationTest, FaultsAndMissingResultsSwitchNoMode) {
  const struct {
    CalibrationOutcome outcome;
    std::string text;
    std::vector<int> sent;
  } cases[] = {
      {CalibrationOutcome::kFault,
       kPayloadCalibrationLog + "Fault occurred during the calibration",
       {7, 22}},
      {CalibrationOutcome::kNoResult,
       kPayloadCalibrationLog + "Failed to get the calibration result",
       {7, 22, 37}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    auto& robot = StartCalibrating(c.outcome);
    Tool tools(robot);
    EXPECT_EQ(Thrown([&] { tools.CalibratePayloadParams(true); }), Error("runtime_error", c.text));
    EXPECT_EQ(SentNumbers(), c.sent);
  }
  EXPECT_EQ(robot_->mode(), Mode::NRT_PLAN_EXECUTION); // after the plan without a result
}

// The plan's end and the fault that ended it come on two streams; a fault
// that arrives after the end is still the calibration's fault.
TEST_F(PayloadCalibrationTest, AFaultTrailingThePlanEndIsStillSeen) {
  auto& robot = StartCalibrating(CalibrationOutcome::kFault, 500ms);
  auto& link = korvan::zelt::seams::Link(robot);
  auto calibrating = std::async(std::launch::async, [&] {
    return Thrown(
        [&] { korvan::zelt::calibration::CalibratePayload(robot, link, true, {20ms, 10min, 5s}); });
  });
  ASSERT_TRUE(WaitFor([&] { return robot.busy(); }));
  sim_->Pause(korvan::sim::Stream::kStateStream, true);
  EXPECT_TRUE(WaitFor([&] { return !robot.busy(); }));
  std::this_thread::sleep_for(300ms); // the client has seen the end by now
  EXPECT_FALSE(robot.fault());
  sim_->Pause(korvan::sim::Stream::kStateStream, false);
  ASSERT_EQ(calibrating.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(calibrating.get(), Error("runtime_error", kPayloadCalibrationLog +
                                                          "Fault occurred during the calibration"));
}

TEST_F(PayloadCalibrationTest, ALostLinkEndsTheWaitPromptly) {
  auto& robot = StartCalibrating(CalibrationOutcome::kResult, 120s);
  Tool tools(robot);
  auto calibrating = std::async(
      std::launch::async, [&] { return Thrown([&] { tools.CalibratePayloadParams(true); }); });
  ASSERT_TRUE(WaitFor([&] { return robot.busy(); }));
  const auto lost = Clock::now();
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
  // The link notices within a second, the next look a second later.
  ASSERT_EQ(calibrating.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(calibrating.get(),
            Error("runtime_error",
                  kPayloadCalibrationLog + "Lost connection to the robot during the calibration"));
  EXPECT_LT(Clock::now() - lost, 5s);
}

TEST_F(PayloadCalibrationTest, APlanThatNeverEndsRunsIntoTheDeadline) {
  auto& robot = StartCalibrating(CalibrationOutcome::kResult, 120s);
  auto& link = korvan::zelt::seams::Link(robot);
  const auto start = Clock::now();
  EXPECT_EQ(
      Thrown(
          [&] { korvan::zelt::calibration::CalibratePayload(robot, link, false, {50ms, 1500ms}); }),
      Error("runtime_error", kPayloadCalibrationLog + "Calibration did not finish within 1.5 s"));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 1500ms);
  EXPECT_LT(waited, 6s);
  EXPECT_TRUE(robot.busy());
}

TEST_F(PayloadCalibrationTest, LiteRobotsAreRefused) {
  StartSim();
  auto& robot = Connect(true);
  Tool tools(robot);
  Mark();
  EXPECT_EQ(
      Thrown([&] { tools.CalibratePayloadParams(true); }),
      Error("logic_error", kPayloadCalibrationLog +
                               "Not available in lite mode: the robot's faults cannot be seen"));
  EXPECT_TRUE(Sent().empty());
}

} // namespace
