// The controller's primitives on its own clock, and what its file stores
// refuse to keep.

#include "sim/primitive_runs.h"

#include <gtest/gtest.h>

#include <string>

#include "base/crc32.h"
#include "sim/arm_behaviour.h"
#include "sim/controller_model.h"
#include "sim/sim_controller.h"
#include "support/quiet_sim.h"

namespace {

using namespace korvan::sim;
using namespace std::chrono_literals;

class PrimitiveRunsTest : public ::testing::Test {
protected:
  // Replaces the whole model, so a test can also call it halfway to start afresh. The clock is not
  // reset and simply runs on.
  void SetUp() override {
    model_ = MakeControllerModel("Pellan4-PRIMITIVES");
    model_.ctrl_mode = 8;
    model_.state.system_status.safety_state = 12;
  }

  void Start(const std::string& text) {
    // Text that does not parse fails the test here, so the cases with bad targets are ones that
    // the parser accepts and StartPrimitive has to deal with.
    const auto call = ParsePrimitiveCall(text);
    ASSERT_TRUE(call.has_value()) << text;
    StartPrimitive(model_, 2, *call, now_);
  }

  // Runs the controller's clock for `seconds` in steps of 10 ms.
  void Run(double seconds) {
    // Parts of a step are cut off: 0.05 s gives 5 steps. The clock and the step length handed to
    // Advance must agree, here 10 ms and 0.01 s.
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
      now_ += 10ms;
      Advance(model_, now_, 0.01);
    }
  }

  std::string Reached() {
    // The states are a list of pairs in order, not a map, so the key is searched for. The value is
    // text, "0" or "1", and empty when the key is missing.
    for (const auto& [key, value] : model_.programs.primitive_states.at(kMoveJ)) {
      if (key == "reachedTarget") {
        return value;
      }
    }
    return "";
  }

  ControllerModel model_;
  SimClock::time_point now_ = SimClock::now();
};

TEST_F(PrimitiveRunsTest, MoveJDrivesTheArmToItsTargetInDegrees) {
  // The sixth and seventh values are degrees for the joints at index 5 and 6: 19.9258 becomes
  // 0.347771 rad and -10 becomes -0.174533 rad.
  Start("MoveJ(target = 0 0 0 0 0 19.9258 -10 0 0 0 0 0 0)");
  EXPECT_TRUE(model_.program_running);
  EXPECT_EQ(Reached(), "0");
  // After 50 ms the joint must be between start and target with a velocity, which rules out a jump
  // straight to the end.
  Run(0.05);
  const float partway = model_.state.joint_data[0].link_position[5];
  EXPECT_GT(partway, 0.0f);
  EXPECT_LT(partway, 0.3477f);
  EXPECT_GT(model_.state.joint_data[0].motor_velocity[5], 0.1f);
  Run(5);
  EXPECT_EQ(Reached(), "1");
  EXPECT_FALSE(model_.program_running);
  EXPECT_NEAR(model_.state.joint_data[0].link_position[5], 0.347771, 1e-5);
  EXPECT_NEAR(model_.state.joint_data[0].link_position[6], -0.174533, 1e-5);
  EXPECT_EQ(model_.state.joint_data[0].motor_velocity[5], 0.0f);
}

TEST_F(PrimitiveRunsTest, TargetsItCannotTakeNeverArrive) {
  for (const char* text : {"MoveJ(target = 0 0 0 0 0 500 0 0 0 0 0 0 0)", "MoveJ(target = 0 0)",
                           "MoveJ(target = a b c d e f g 0 0 0 0 0 0)", "MoveJ()"}) {
    SCOPED_TRACE(text);
    Start(text);
    Run(0.5);
    EXPECT_EQ(Reached(), "0");
    // No motion was set up at all, so the state stays "0" and the joints at exactly 0, rather than
    // the arm setting off and being stopped.
    EXPECT_FALSE(model_.primitives.motion.has_value());
    EXPECT_EQ(model_.state.joint_data[0].link_position, std::vector<float>(7, 0.0f));
  }
}

TEST_F(PrimitiveRunsTest, OutcomesOfTheMove) {
  // With kNever the arm stops about halfway, at 0.1745 of the 0.349 rad that 20 degrees make, and
  // the program goes on running without reaching its target.
  model_.primitives.move_outcome = PrimitiveOutcome::kNever;
  Start("MoveJ(target = 0 0 0 0 0 20 0 0 0 0 0 0 0)");
  Run(5);
  EXPECT_EQ(Reached(), "0");
  EXPECT_TRUE(model_.program_running);
  EXPECT_NEAR(model_.state.joint_data[0].link_position[5], 0.1745, 0.02);

  // A new model clears the unfinished move and the outcome set above before the fault is tried.
  SetUp();
  model_.primitives.move_outcome = PrimitiveOutcome::kFault;
  Start("MoveJ(target = 0 0 0 0 0 20 0 0 0 0 0 0 0)");
  Run(5);
  EXPECT_EQ(model_.state.system_status.system_state, 15); // the fault of remote operation
  EXPECT_EQ(model_.ctrl_mode, 1);
  EXPECT_FALSE(model_.program_running);
}

TEST_F(PrimitiveRunsTest, CalibrationMeasuresAtRestAndIsStoredOnce) {
  model_.state.joint_data[0].torque = {1, 2, 3, 4, 5, 6, 7};
  // The wait of 5 s shrinks to 0.5 s, so the calibration is still running after 0.4 s and over
  // after 0.6 s.
  model_.primitives.calibration_time_scale = 0.1;
  EXPECT_FALSE(StoreCalibration(model_));
  Start(kTorqueCalibration + "(waitTime = 5)");
  Run(0.4);
  EXPECT_TRUE(model_.program_running);
  EXPECT_FALSE(StoreCalibration(model_));
  Run(0.2);
  EXPECT_FALSE(model_.program_running);
  ASSERT_TRUE(StoreCalibration(model_));
  EXPECT_EQ(model_.primitives.stored_offsets, (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(model_.primitives.stores, 1);
  // Storing uses up the measurement, so a second call has nothing left to store.
  EXPECT_FALSE(StoreCalibration(model_));

  // Not on a moving arm, and not past a mode change.
  model_.state.joint_data[0].motor_velocity[2] = 0.5f;
  Start(kTorqueCalibration + "(waitTime = 5)");
  EXPECT_FALSE(model_.primitives.calibration.has_value());
  model_.state.joint_data[0].motor_velocity[2] = 0.0f;
  Start(kTorqueCalibration + "(waitTime = 5)");
  // Leaving the mode ends the calibration. The run of 1 s is longer than the wait, so a
  // measurement that had survived the change would be there to store.
  model_.ctrl_mode = 1;
  Run(1);
  EXPECT_FALSE(model_.program_running);
  EXPECT_FALSE(StoreCalibration(model_));

  // A wait whose end the clock cannot hold is not started.
  model_.ctrl_mode = 8;
  // All three read as floating-point numbers, so the refusal has to come from the range of the
  // clock and not from the parser.
  for (const char* wait : {"1e300", "inf", "nan"}) {
    SCOPED_TRACE(wait);
    Start(kTorqueCalibration + "(waitTime = " + wait + ")");
    EXPECT_FALSE(model_.primitives.calibration.has_value());
  }
}

TEST(FileStoreTest, KeepsOnlyPlainNamesOfOneMessageWithTheirChecksum) {
  SimController sim(korvan::testing::QuietSimOptions("Pellan4-FILESTORE"));
  // Sends one file through the controller's own dispatch. The flip is XORed into the checksum: 0
  // leaves it right and 1 changes its lowest bit.
  const auto upload = [&](const std::string& name, std::vector<std::uint8_t> bytes,
                          std::uint32_t crc_flip = 0) {
    zelt_msgs::msg::RPCRequest request;
    zelt_msgs::msg::RPCReply reply;
    request.procedure_id = 61;
    request.string_args = {name};
    // The checksum has to be taken before the next line moves the bytes away. It travels as a
    // signed integer with the same bits.
    request.int_args = {static_cast<std::int32_t>(korvan::base::Crc32(bytes) ^ crc_flip)};
    request.raw_bytes_arg = std::move(bytes);
    // Success is set beforehand, so a refusal shows by the handler clearing it. A procedure
    // without a handler shows in `handled` instead.
    reply.success = true;
    bool handled = false;
    sim.UpdateModel(
        [&](ControllerModel& m) { handled = sim.operations().Dispatch(61, request, reply, m); });
    return handled && reply.success;
  };
  const std::vector<std::uint8_t> small(10, 7);
  EXPECT_TRUE(upload("plain.traj", small));
  // Exactly 1000000 bytes are accepted and one more is refused.
  EXPECT_TRUE(upload("limit.traj", std::vector<std::uint8_t>(1000000, 1)));
  EXPECT_FALSE(upload("over.traj", std::vector<std::uint8_t>(1000001, 1)));
  EXPECT_FALSE(upload("crc.traj", small, 1));
  // The length 3 keeps the zero byte inside the last name; without it the string would end after
  // "a".
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a/b", "/abs", std::string("a\0b", 3)}) {
    EXPECT_FALSE(upload(name, small)) << name;
  }
  // The two accepted files and nothing else: a refused upload leaves no entry behind.
  const auto stored = sim.Model().link.traj_files;
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored.at("plain.traj"), small);
}

} // namespace
