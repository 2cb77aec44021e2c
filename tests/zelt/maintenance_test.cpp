// The joint torque sensor calibration against the simulated controller, whose
// MoveJ drives its arm to the target it parses from the call text and whose
// calibration primitive measures at rest and holds the result until it is
// asked to store it. Most cases poll faster than the library does, through
// the sequence's own function.

#include "korvan/zelt/maintenance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "korvan/zelt/robot.h"
#include "support/robot_sim.h"
#include "zelt/services/torque_calibration.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::PrimitiveOutcome;
using korvan::testing::Error;
using korvan::testing::RobotSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::JointGroup;
using korvan::zelt::Maintenance;
using korvan::zelt::Mode;
namespace calibration = korvan::zelt::calibration;
using namespace std::chrono_literals;

// Each error text of the calibration starts with this prefix, trailing space included; the tests
// add only the reason.
const std::string kTorqueCalibrationLog =
    "[korvan::zelt::Maintenance::CalibrateJointTorqueSensors] ";
// Compared character for character with the text the controller accepted.
const std::string kCalibrationCall = "caliJointStaticTorqueChannelOffset(waitTime = 5)";

// Start brings up a controller and a connected robot, Calibrate runs the sequence on the calling
// thread, and Calls and Procedures then show what reached the controller. Tests that loop over
// cases end each one with TearDown, so that the next Start begins afresh.
class MaintenanceTest : public RobotSimTest {
protected:
  // A controller whose calibration takes a twentieth of its wait time.
  void Start(const std::string& model = "Pellan4", int external_axes = 0) {
    StartSim(model);
    Update([&](ControllerModel& m) {
      // The call asks for a wait of 5 s, so at this scale the calibration takes about 0.25 s.
      m.primitives.calibration_time_scale = 0.05;
      m.primitives.move_speed = 2.0;
      m.info.DoF_e = external_axes;
      for (int i = 0; i < external_axes; ++i) {
        // External axes come first in the robot's joint order.
        for (auto* limits : {&m.info.q_min, &m.info.q_max, &m.info.dq_max, &m.info.tau_max}) {
          // Inserting at the front moves the arm's limits back. With two axes q_min begins -1, -1
          // and the other three begin 1, 1, so each external axis may range from -1 to 1.
          limits->insert(limits->begin(), limits == &m.info.q_min ? -1.0f : 1.0f);
        }
      }
    });
    // The model is changed before this, so the robot connects to a controller that already reports
    // its external axes.
    ConnectEnabled();
    // Taken last, so the requests made while connecting and enabling are not counted by
    // Procedures.
    mark_ = RequestCount();
  }

  // An empty posture stands for the model's default one. This calls the sequence's own function,
  // since that one takes the timing.
  void Calibrate(const std::vector<double>& posture = {}, calibration::Timing timing = Fast()) {
    calibration::Calibrate(*robot_, JointGroup::ARMS, posture, calibration::DefaultPosture(*robot_),
                           timing);
  }

  // In order: the time between polls, the deadline for reaching the posture and the deadline for
  // the calibration.
  static calibration::Timing Fast() { return {50ms, 30000ms, 30000ms}; }

  // The call texts the controller accepted, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> texts;
    for (const auto& call : sim_->Model().programs.primitive_calls) {
      texts.push_back(call.text);
    }
    return texts;
  }

  // Operations procedure numbers since the test's start, without the mode
  // switches' and the polls' own.
  std::vector<int> Procedures() const {
    // A full run reads 21, 21, 110: a 21 for each of the two primitive calls, then the 110 that
    // stores the result.
    std::vector<int> numbers;
    for (const auto& r : OperationsSince(mark_)) {
      if (r.number == 21 || r.number == 110) {
        numbers.push_back(r.number);
      }
    }
    return numbers;
  }

  std::size_t mark_ = 0;
};

TEST_F(MaintenanceTest, DefaultPostureIsReachedCalibratedAndStored) {
  Start();
  // The simulated sensors read these values at rest, so the same seven must come back as the
  // stored offsets.
  const std::vector<float> torque = {0.5f, -1.25f, 2.0f, 0.0f, 0.75f, -0.5f, 0.125f};
  Update([&](ControllerModel& m) { m.state.joint_data[0].torque = torque; });
  Maintenance maintenance(*robot_);
  // The public entry point, with the library's own polling pace instead of Fast.
  maintenance.CalibrateJointTorqueSensors(JointGroup::ARMS);
  // The target has 13 numbers in degrees, 7 for the arm and 6 for external axes. The sixth,
  // 19.9258 degrees, is the 0.34777 rad looked for in the arm's position below.
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"MoveJ(target = 0 0 0 0 0 19.92575324126464 0 0 0 0 0 0 0)",
                                      kCalibrationCall}));
  EXPECT_EQ(Procedures(), (std::vector<int>{21, 21, 110}));
  const auto model = sim_->Model();
  EXPECT_EQ(model.primitives.stores, 1);
  EXPECT_EQ(model.primitives.stored_offsets, torque);
  EXPECT_NEAR(model.state.joint_data[0].link_position[5], 0.34777, 1e-4);
  // The mode may come back to IDLE only after the call has returned, so this waits for it.
  EXPECT_TRUE(WaitFor([&] { return robot_->mode() == Mode::IDLE; }));
}

TEST_F(MaintenanceTest, DefaultPostureOfAThreeJointModel) {
  Start("Brisel");
  Calibrate();
  // The target keeps its 13 places whatever the model; those the arm does not use are zero.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"MoveJ(target = 0 0 0 0 0 0 0 0 0 0 0 0 0)",
                                               kCalibrationCall}));
  EXPECT_EQ(sim_->Model().primitives.stores, 1);
}

TEST_F(MaintenanceTest, GivenPostureFillsExternalAxesFirst) {
  // 0.1, -0.2, ... 0.7 rad in degrees, shortest round-trip texts.
  const std::string kArmDegrees = "5.729577951308232 -11.459155902616464 17.188733853924695 "
                                  "22.91831180523293 28.64788975654116 34.37746770784939 "
                                  "40.10704565915763";
  // A posture lists external axes first, but the target text puts the arm first. In the second
  // case 0.5 and -0.25 rad lead the posture and appear as 28.65 and -14.32 degrees after the seven
  // arm values, with four zeros to fill up.
  const struct {
    int external_axes;
    std::vector<double> posture;
    std::string target;
  } cases[] = {
      {0, {0.1, -0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, kArmDegrees + " 0 0 0 0 0 0"},
      {2,
       {0.5, -0.25, 0.1, -0.2, 0.3, 0.4, 0.5, 0.6, 0.7},
       kArmDegrees + " 28.64788975654116 -14.32394487827058 0 0 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.external_axes);
    Start("Pellan4", c.external_axes);
    // Stops here if the added axes did not reach the robot's info, since the posture would then be
    // refused for its size.
    ASSERT_EQ(robot_->info().DoF, c.posture.size());
    Calibrate(c.posture);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"MoveJ(target = " + c.target + ")", kCalibrationCall}));
    // The controller's arm stands where the last seven values put it.
    const auto q = sim_->Model().state.joint_data[0].link_position;
    for (std::size_t i = 0; i < 7; ++i) {
      // Skips the external axes: with nine values, i = 0 reads index 2, which is 0.1.
      EXPECT_NEAR(q[i], c.posture[c.posture.size() - 7 + i], 1e-4);
    }
    TearDown();
  }
}

TEST_F(MaintenanceTest, RefusedBeforeTheRobotIsTouched) {
  Start();
  // The next double above the limit, so the range check has to work without any slack.
  const double above = std::nextafter(robot_->info().q_max[3], 10.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string range = "Input parameter [cali_posture] contains value outside the valid range";
  const struct {
    const char* what;
    std::vector<double> posture;
    std::string text;
  } cases[] = {
      {"one value fewer",
       {0, 0, 0, 0, 0, 0},
       "Size of input vector [cali_posture] does not match robot DoF"},
      {"one value more",
       {0, 0, 0, 0, 0, 0, 0, 0},
       "Size of input vector [cali_posture] does not match robot DoF"},
      {"just above q_max", {0, 0, 0, above, 0, 0, 0}, range},
      {"NaN", {0, 0, nan, 0, 0, 0, 0}, range},
      {"infinite", {0, 0, 0, 0, 0, 0, -inf}, range},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the exception's type and its full text have to match.
    EXPECT_EQ(Thrown([&] { Calibrate(c.posture); }),
              Error("invalid_argument", kTorqueCalibrationLog + c.text));
  }
  // Outside IDLE the mode is what is wrong, whatever the posture.
  robot_->SwitchMode(Mode::NRT_JOINT_POSITION);
  // Two values are the wrong size as well, so getting the mode error shows that the mode is
  // checked before the posture.
  EXPECT_EQ(Thrown([&] { Calibrate({1, 2}); }),
            Error("logic_error", kTorqueCalibrationLog + "Robot is not in IDLE mode"));
  EXPECT_TRUE(Calls().empty());
  // The switch to NRT_JOINT_POSITION above does not show here, because Procedures keeps only 21
  // and 110.
  EXPECT_TRUE(Procedures().empty());
}

TEST_F(MaintenanceTest, ARobotWhoseJointsDoNotFitOneTargetIsRefused) {
  // Seven external axes are one more than the target has room for. The posture has the right 14
  // values, all in range, so only the robot's shape can be refused.
  Start("Pellan4", 7);
  const std::vector<double> posture(14, 0.0);
  EXPECT_EQ(Thrown([&] { Calibrate(posture); }),
            Error("invalid_argument", kTorqueCalibrationLog +
                                          "Robot DoF does not fit one joint target (at most "
                                          "7 arm joints and 6 external axes)"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(MaintenanceTest, LiteRobotIsRefused) {
  StartSim();
  // Start would connect a full instance, so this test connects by itself. Maintenance can be built
  // on a lite robot; the refusal comes with the call.
  Connect(/*lite=*/true);
  Maintenance maintenance(*robot_);
  EXPECT_EQ(
      Thrown([&] { maintenance.CalibrateJointTorqueSensors(JointGroup::ARMS); }),
      Error("logic_error", kTorqueCalibrationLog + "Not available for a lite robot instance"));
  EXPECT_TRUE(sim_->Model().programs.primitive_calls.empty());
}

TEST_F(MaintenanceTest, EndsWithTheErrorWhenTheSequenceGoesWrong) {
  // The list sent shows how far the sequence got: one 21 if it ended in the move, two if it got to
  // the calibration, and no 110 in any case.
  const struct {
    const char* what;
    PrimitiveOutcome move, calibration;
    bool lose_link;
    std::string text;
    std::vector<int> sent;
  } cases[] = {
      {"fault during the move",
       PrimitiveOutcome::kFault,
       PrimitiveOutcome::kFinish,
       false,
       "Fault occurred during the calibration",
       {21}},
      {"posture never reached",
       PrimitiveOutcome::kNever,
       PrimitiveOutcome::kFinish,
       false,
       "Robot did not reach the calibration posture within 0.6 s",
       {21}},
      {"link lost during the move",
       PrimitiveOutcome::kNever,
       PrimitiveOutcome::kFinish,
       true,
       "Lost connection to the robot during the calibration",
       {21}},
      {"fault during the calibration",
       PrimitiveOutcome::kFinish,
       PrimitiveOutcome::kFault,
       false,
       "Fault occurred during the calibration",
       {21, 21}},
      {"calibration never ends",
       PrimitiveOutcome::kFinish,
       PrimitiveOutcome::kNever,
       false,
       "Calibration did not end within 0.6 s",
       {21, 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Update([&](ControllerModel& m) {
      m.primitives.move_outcome = c.move;
      m.primitives.calibration_outcome = c.calibration;
      m.primitives.move_speed = 0.2;
    });
    // Short deadlines only where the sequence would otherwise wait for ever:
    // a lost link is noticed by the connection check, not the deadline.
    const bool stalls = c.move == PrimitiveOutcome::kNever && !c.lose_link;
    // The 600 ms deadline is what the messages report as 0.6 s. Where no stall is expected, 30 s
    // keeps the deadline from hiding the error being tested.
    const calibration::Timing timing{50ms, stalls ? 600ms : 30000ms,
                                     c.calibration == PrimitiveOutcome::kNever ? 600ms : 30000ms};
    std::thread cut;
    if (c.lose_link) {
      // Calibrate blocks this thread, so another one has to cut the link. It waits until the arm
      // has a motion under way, then stops both state streams, so the loss falls within the move.
      cut = std::thread([&] {
        WaitFor([&] { return sim_->Model().primitives.motion.has_value(); });
        sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
        sim_->Pause(korvan::sim::Stream::kStateStream, true);
      });
    }
    EXPECT_EQ(Thrown([&] { Calibrate({}, timing); }),
              Error("runtime_error", kTorqueCalibrationLog + c.text));
    // A std::thread destroyed while still joinable ends the program, and this one uses sim_, so it
    // must be finished before TearDown.
    if (cut.joinable()) {
      cut.join();
    }
    EXPECT_EQ(Procedures(), c.sent);
    // After any of these errors, no result may have been stored.
    EXPECT_EQ(sim_->Model().primitives.stores, 0);
    TearDown();
  }
}

TEST_F(MaintenanceTest, ResultTheControllerWillNotStoreIsAnError) {
  Start();
  // Makes the controller fail the store request alone; the move and the calibration before it run
  // as usual.
  sim_->SetScript(korvan::sim::Service::kOperations, 110,
                  {korvan::sim::Fault::kFail, 0ms, -1, std::nullopt});
  EXPECT_EQ(
      Thrown([&] { Calibrate(); }),
      Error("runtime_error", kTorqueCalibrationLog + "Failed to save the calibration result"));
  EXPECT_EQ(Procedures(), (std::vector<int>{21, 21, 110}));
  // No stop after a failure: the robot stays where the sequence left it.
  EXPECT_EQ(robot_->mode(), Mode::NRT_PRIMITIVE_EXECUTION);
}

} // namespace
