// The controller's side of the auxiliary services, without a network: what
// its safety settings, device commands, gripper and identification plans
// take and refuse, and the control protocol's view of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/control_protocol.h"
#include "sim/service_procedures.h"
#include "sim/sim_controller.h"
#include "support/quiet_sim.h"

namespace {

using korvan::protocol::Procedure;
using korvan::sim::CalibrationOutcome;
using korvan::sim::ControllerModel;
using korvan::sim::ControlSession;
using korvan::sim::Json;
using korvan::sim::SimController;
using korvan::sim::SimOptions;
using Request = zelt_msgs::msg::RPCRequest;
using Reply = zelt_msgs::msg::RPCReply;

// Judges requests by the reply's success flag and then by what the model holds. There are two
// separate paths: Accepts dispatches straight onto model_, a copy of the simulator's model, while
// Ask sends a protocol line to session_, which acts on sim_ itself. A change made on one path does
// not show on the other, so the protocol test reads sim_.Model() again after setting something. On
// the copy, gripper travel and plan endings come from the tests' own AdvanceServices calls, so no
// test waits for real time to pass.
class ServiceProceduresTest : public ::testing::Test {
protected:
  // Whether the controller accepts the request, on the model of this test.
  bool Accepts(Procedure procedure, const Request& request) {
    Reply reply;
    // Starts as true, so a false result must have been written while the request was dispatched.
    reply.success = true;
    sim_.operations().Dispatch(korvan::protocol::Number(procedure), request, reply, model_);
    return reply.success;
  }

  // The device name travels in long_string_args and the keys in string_args. The int and float
  // lists run parallel to the keys, with a filler in the list that a key's type does not use.
  static Request Command(const std::string& device, std::vector<std::string> keys,
                         std::vector<std::int32_t> ints, std::vector<float> floats) {
    Request r;
    r.long_string_args.push_back(device);
    r.string_args = std::move(keys);
    r.int_args = std::move(ints);
    r.float_args = std::move(floats);
    return r;
  }

  Json Ask(const std::string& line) { return Json::parse(session_.Handle(line)); }

  // Members are built in this order: session_ and model_ both take sim_ in their initialisers, so
  // it has to stay first. It is also destroyed last, after the session that uses it.
  SimController sim_{korvan::testing::QuietSimOptions("Pellan4-SERVICEPROCEDURES")};
  ControlSession session_{sim_};
  ControllerModel model_ = sim_.Model();
};

TEST_F(ServiceProceduresTest, SafetySettingsStayWithinTheFactoryBoundsAndIdle) {
  const auto& factory = model_.services.safety;
  // The layout is all lower limits, then all upper ones: for seven joints, indices 0 to 6 and 7 to
  // 13. The factory limits themselves must pass, so the bounds are inclusive.
  Request positions;
  positions.float_args = factory.factory_q_min;
  positions.float_args.insert(positions.float_args.end(), factory.factory_q_max.begin(),
                              factory.factory_q_max.end());
  EXPECT_TRUE(Accepts(Procedure::kSetJointPositionLimits, positions));

  Request beyond = positions;
  // Index 13 is the last joint's upper limit. A factor of 1.001 leaves the factory range only
  // because that limit is positive; a negative one would move inwards.
  beyond.float_args[13] *= 1.001f;
  Request reversed = positions;
  // Index 0 is the first joint's lower limit and 7 its upper one. Both values are still factory
  // limits, so only their order is wrong.
  std::swap(reversed.float_args[0], reversed.float_args[7]);
  Request short_list = positions;
  short_list.float_args.pop_back();
  for (const auto* refused : {&beyond, &reversed, &short_list}) {
    EXPECT_FALSE(Accepts(Procedure::kSetJointPositionLimits, *refused));
  }

  Request velocities;
  velocities.float_args.assign(7, 0.872665f);
  EXPECT_TRUE(Accepts(Procedure::kSetJointVelocityReducedLimits, velocities));
  // NaN compares false with any bound, so a plain "greater than the limit" test would let it
  // through. One such joint among seven is enough to refuse the list.
  velocities.float_args[2] = std::nanf("");
  EXPECT_FALSE(Accepts(Procedure::kSetJointVelocityNormalLimits, velocities));

  Request regulator;
  regulator.int_args = {20};
  regulator.float_args = {1.1f};
  // The same request is refused in mode 3 and taken in mode 1, so the mode alone decides.
  model_.ctrl_mode = 3;
  EXPECT_FALSE(Accepts(Procedure::kSetJointOutputTorqueRegulator, regulator));
  model_.ctrl_mode = 1;
  EXPECT_TRUE(Accepts(Procedure::kSetJointOutputTorqueRegulator, regulator));
  EXPECT_EQ(model_.services.safety.torque_error_threshold, 20);
  // The controller is still idle and the float is unchanged, so the zero threshold is what gets
  // refused.
  regulator.int_args = {0};
  EXPECT_FALSE(Accepts(Procedure::kSetJointOutputTorqueRegulator, regulator));
}

// A key's suffix picks the list its value is read from, at the key's own position:
// targetWidth<double> with int 0 and float 0.05 means 0.05.
TEST_F(ServiceProceduresTest, DeviceCommandsAreReadByTheirTypeSuffix) {
  const std::string gripper = "ParallelGripper";
  // Not enabled yet.
  EXPECT_FALSE(Accepts(Procedure::kDeviceCommand, Command(gripper, {"isInit<bool>"}, {1}, {0})));
  // From here on the device is enabled, so each refusal in the table comes from the command
  // itself.
  model_.link.devices.at(gripper).enabled = true;
  const struct {
    const char* what;
    Request request;
  } refused[] = {
      {"no type", Command(gripper, {"isInit"}, {1}, {0})},
      {"a suffix alone", Command(gripper, {"<int>"}, {1}, {0})},
      {"a bool of 2", Command(gripper, {"isInit<bool>"}, {2}, {0})},
      {"lists of other lengths", Command(gripper, {"a<int>", "b<int>"}, {1, 2}, {0})},
      {"a key twice", Command(gripper, {"a<int>", "a<double>"}, {1, 0}, {0, 1})},
      {"an unknown device", Command("Vacuum", {"a<int>"}, {1}, {0})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Accepts(Procedure::kDeviceCommand, c.request));
  }
  // Refused commands must leave nothing behind, not even the good first key of a pair such as
  // a<int> followed by a<double>.
  EXPECT_TRUE(model_.services.device_commands.empty());

  ASSERT_TRUE(Accepts(
      Procedure::kDeviceCommand,
      Command(gripper, {"targetWidth<double>", "targetVel<double>"}, {0, 0}, {0.05f, 0.1f})));
  // The fingers move at the commanded speed: 0.1 m/s for 0.2 s.
  korvan::sim::AdvanceServices(model_, {}, 0.2);
  // 0.1 m/s for 0.2 s gives 0.02 m from closed fingers, with 0.03 m still to go, so they count as
  // moving.
  EXPECT_FLOAT_EQ(model_.gripper_width, 0.02f);
  EXPECT_TRUE(model_.gripper_is_moving);
  // A full second would cover 0.1 m, but only 0.03 m remain: the width stops at the target instead
  // of passing it, and the moving flag drops.
  korvan::sim::AdvanceServices(model_, {}, 1.0);
  EXPECT_FLOAT_EQ(model_.gripper_width, 0.05f);
  EXPECT_FALSE(model_.gripper_is_moving);
}

TEST_F(ServiceProceduresTest, IdentificationPlansEndWithTheirOutcome) {
  // The plan's end is judged by the time handed to AdvanceServices, so seconds of running can be
  // skipped by adding them to this point.
  const auto start = korvan::sim::SimClock::now();
  model_.ctrl_mode = 7;
  Request run;
  run.string_args = {"PLAN-ToolDynCaliNoTool-ZELT"};
  run.int_args = {0};
  ASSERT_TRUE(Accepts(Procedure::kExecutePlan, run));
  ASSERT_TRUE(model_.program_running);
  // Set after the plan has started and still effective, so the outcome is read when the run ends
  // and not when it begins.
  model_.services.calibration.outcome = CalibrationOutcome::kNoResult;
  korvan::sim::AdvanceServices(model_, start, 0.0); // not yet
  EXPECT_TRUE(model_.program_running);
  korvan::sim::AdvanceServices(model_, start + std::chrono::seconds(5), 0.0);
  EXPECT_FALSE(model_.program_running);
  // The run is over but produced no result, so there is nothing for the calibration to take over.
  EXPECT_FALSE(Accepts(Procedure::kToolPayloadCalibration, {}));

  model_.services.calibration.outcome = CalibrationOutcome::kResult;
  ASSERT_TRUE(Accepts(Procedure::kExecutePlan, run));
  korvan::sim::AdvanceServices(model_, start + std::chrono::seconds(10), 0.0);
  EXPECT_TRUE(Accepts(Procedure::kToolPayloadCalibration, {}));
  // The plan without a tool yields the without_tool payload, which ends up unchanged in the link.
  EXPECT_EQ(model_.link.payload.mass, model_.services.calibration.without_tool.mass);
}

TEST_F(ServiceProceduresTest, TheControlProtocolReportsAndSetsTheStores) {
  auto answer = Ask(R"({"cmd":"services"})");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(answer["services"]["calibration"]["outcome"], "result");
  EXPECT_EQ(answer["services"]["safety"]["q_max"].size(), 7u);

  answer = Ask(R"({"cmd":"services","set":{"calibration_outcome":"fault",)"
               R"("calibration_run_ms":50,"gripper_object_width":0.02}})");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(answer["services"]["calibration"]["outcome"], "fault");
  // Read from the simulator's model, so the value is known to be stored and not merely echoed in
  // the answer.
  EXPECT_EQ(sim_.Model().services.calibration.run_time, std::chrono::milliseconds(50));
  EXPECT_FLOAT_EQ(sim_.Model().services.gripper.object_width, 0.02f);

  // The second and fourth lines pair a good field with a bad one, which tells whether a set is
  // checked as a whole before any of it is applied.
  for (const char* refused :
       {R"({"cmd":"services","set":{"calibration_outcome":"maybe"}})",
        R"({"cmd":"services","set":{"calibration_run_ms":10,"calibration_run_ms_x":1}})",
        R"({"cmd":"services","set":{"gripper_object_width":-1}})",
        R"({"cmd":"services","set":{"calibration_outcome":"result","calibration_run_ms":-5}})"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(Ask(refused)["ok"].get<bool>());
  }
  // Applied field by field, the second line would have left 10 ms here and the fourth the outcome
  // "result".
  EXPECT_EQ(sim_.Model().services.calibration.outcome, CalibrationOutcome::kFault);
  EXPECT_EQ(sim_.Model().services.calibration.run_time, std::chrono::milliseconds(50));
}

} // namespace
