// Every precondition an operation checks, with its exception type and its
// exact text, from one table; an operation refused by its checks sends
// nothing to the controller.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvan/zelt/robot.h"
#include "support/robot_sim.h"
#include "zelt/errors.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::testing::RobotSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::Mode;
using korvan::zelt::Robot;
namespace errors = korvan::zelt::errors;

// Adds nothing to the base fixture. The tests below drive the simulator through sim_ and the
// helpers of RobotSimTest, and read the outcome from a real Robot.
class RobotPreconditionTest : public RobotSimTest {};

// One connection serves the whole table. Each row starts from the same healthy baseline, spoils
// part of it, waits until the robot has noticed, then makes the call and compares exception type,
// text and request count. Rows therefore do not depend on what earlier rows did to the model.
TEST_F(RobotPreconditionTest, EveryCheckWithItsWording) {
  StartSim();
  auto& robot = Connect();
  // Restores the model fields that the rows change. A row that alters another field of the model
  // needs that field reset here too, or the change leaks into the rows after it.
  const auto ready = [](ControllerModel& m) {
    m.state.system_status.safety_state = 12;
    m.state.system_status.system_state = 4;
    // Input 7 is the one the e-stop rows raise; clearing the whole array lets estop_released()
    // become true again.
    m.state.system_status.safety_inputs.fill(false);
    m.ctrl_mode = 1;
  };
  const struct Case {
    const char* what;
    // Applied on top of the baseline, so a row sets only what its refusal needs.
    std::function<void(ControllerModel&)> state;
    // The model changes at once but reaches the robot by a stream. Calling before this holds could
    // run the checks against the previous state.
    std::function<bool(const Robot&)> seen; // the robot has seen the state
    std::function<void()> call;
    // The exception type as Thrown() names it, without the std:: prefix. It is compared exactly,
    // because the same failed check is a logic_error for SwitchMode and a runtime_error for
    // ExecutePlan.
    std::string kind;
    std::string message;
  } cases[] = {
      {"e-stop engaged", [](ControllerModel& m) { m.state.system_status.safety_inputs[7] = true; },
       [](const Robot& r) { return !r.estop_released(); }, [&] { robot.Enable(); }, "logic_error",
       "[korvan::zelt::Robot::Enable] E-stop is not released"},
      {"minor fault stops a mode switch",
       [](ControllerModel& m) { m.state.system_status.system_state = 13; },
       [](const Robot& r) { return r.fault(); },
       [&] { robot.SwitchMode(Mode::NRT_JOINT_POSITION); }, "logic_error",
       "[korvan::zelt::Robot::SwitchMode] Robot is not operational: Minor fault occurred"},
      {"stop is a mode switch", [](ControllerModel& m) { m.state.system_status.safety_state = 40; },
       [](const Robot& r) { return !r.operational(); }, [&] { robot.Stop(); }, "logic_error",
       "[korvan::zelt::Robot::SwitchMode] Robot is not operational: Critical fault occurred"},
      {"operations report it as a runtime error",
       [](ControllerModel& m) { m.state.system_status.safety_state = 72; },
       [](const Robot& r) { return !r.operational(); },
       [&] { errors::RequireOperational(robot, {"Robot", "ExecutePlan"}); }, "runtime_error",
       "[korvan::zelt::Robot::ExecutePlan] Robot is not operational: Not enabled"},
      {"manual mode", [](ControllerModel& m) { m.state.system_status.system_state = 2; },
       [](const Robot& r) { return !r.operational(); },
       [&] { errors::RequireOperational(robot, {"Tool", "CalibratePayload"}); }, "runtime_error",
       "[korvan::zelt::Tool::CalibratePayload] Robot is not operational: In Manual mode"},
      {"mode outside the set", [](ControllerModel& m) { m.ctrl_mode = 6; },
       [](const Robot& r) { return r.mode() == Mode::NRT_JOINT_POSITION; },
       [&] {
         // Two calls that differ only in their set: the robot is in NRT_JOINT_POSITION, which the
         // first set contains and the second leaves out.
         errors::RequireMode(robot, {"Robot", "SendJointPosition"},
                             {Mode::RT_JOINT_POSITION, Mode::NRT_JOINT_POSITION});
         errors::RequireMode(robot, {"Robot", "SendJointPosition"}, {Mode::RT_JOINT_POSITION});
       },
       "logic_error",
       "[korvan::zelt::Robot::SendJointPosition] Robot is not in an applicable control mode"},
      {"not IDLE", [](ControllerModel& m) { m.ctrl_mode = 7; },
       [](const Robot& r) { return r.mode() == Mode::NRT_PLAN_EXECUTION; },
       [&] { robot.LockExternalAxes(true); }, "logic_error",
       "[korvan::zelt::Robot::LockExternalAxes] Robot is not in IDLE mode"},
      {"a service's own name", [](ControllerModel& m) { m.ctrl_mode = 12; },
       [](const Robot& r) { return static_cast<int>(r.mode()) == 12; },
       [&] { errors::RequireIdle(robot, {"WorkCoord", "Remove"}); }, "logic_error",
       "[korvan::zelt::WorkCoord::Remove] Robot is not in IDLE mode"},
      {"connected comes before the e-stop",
       [&](ControllerModel& m) {
         // Two reasons to refuse at once. The expected text names the connection, which pins the
         // order of the checks inside Enable().
         m.state.system_status.safety_inputs[7] = true;
         // The pause belongs to the simulator and not to the model, so the baseline does not lift
         // it. This row has to stay last: one added after it would start with the real-time states
         // still silent.
         sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
       },
       [](const Robot& r) { return !r.connected() && !r.estop_released(); },
       [&] { robot.Enable(); }, "logic_error",
       "[korvan::zelt::Robot::Enable] Robot is not connected"},
  };
  for (const auto& c : cases) {
    // Puts the row's name into the failures reported below, which would otherwise show only the
    // shared loop lines.
    SCOPED_TRACE(c.what);
    // Back to the baseline, and waited for, so that a refusal left over from the previous row
    // cannot be mistaken for this row's own. A failure here ends the test, since later rows would
    // start from an unknown state.
    ASSERT_TRUE(
        UpdateAndWait(ready, [&] { return robot.operational() && robot.estop_released(); }));
    ASSERT_TRUE(UpdateAndWait(c.state, [&] { return c.seen(robot); }));
    // Taken after the state has settled and right before the call, so the difference belongs to
    // the call alone.
    const std::size_t before = RequestCount();
    const auto [kind, message] = Thrown(c.call);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(message, c.message);
    // Counts every request and not just operations: a refused call must not have asked the
    // controller anything on the way.
    EXPECT_EQ(RequestCount(), before);
  }
}

// Construction ends with the real-time states; the state stream that reports
// the safety inputs may come later. Enabling waits for that first report
// within a bound rather than taking an e-stop not yet reported as engaged.
TEST_F(RobotPreconditionTest, EnableRightAfterConstructionWaitsForTheFirstSafetyReport) {
  using namespace std::chrono_literals;
  StartSim();
  // Must come before the robot is constructed; otherwise the first safety report could arrive
  // before the test looks.
  sim_->Pause(korvan::sim::Stream::kStateStream, true);
  robot_ = std::make_unique<Robot>(serial(), std::vector<std::string>{}, false, false);
  // An e-stop not yet reported reads the same as an engaged one. That is why Enable() has to wait
  // before it may refuse.
  ASSERT_FALSE(robot_->estop_released());

  // Never reported: refused once the wait ends, with nothing sent.
  std::size_t before = RequestCount();
  // A steady clock, so an adjustment of the system time cannot distort the measured wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Thrown([&] { robot_->Enable(); }),
            korvan::testing::Error("logic_error",
                                   "[korvan::zelt::Robot::Enable] E-stop is not released"));
  // Only the upper bound is checked: the wait must end by itself, and its exact length is left
  // open.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(RequestCount(), before);

  // Reported while the call waits: the request goes out.
  std::thread report([&] {
    // Enable() blocks the main thread, so the report has to come from another one. The delay gives
    // Enable() time to start waiting before the stream resumes.
    std::this_thread::sleep_for(100ms);
    sim_->Pause(korvan::sim::Stream::kStateStream, false);
  });
  // Counted afresh for the second call; the helper thread only resumes a stream and sends no
  // request.
  before = RequestCount();
  const auto thrown = Thrown([&] { robot_->Enable(); });
  // Joined before any assertion can leave the test, because destroying a std::thread that is still
  // joinable terminates the process. Thrown() returns the exception as a value, so this line is
  // reached even if Enable() is refused.
  report.join();
  EXPECT_EQ(thrown.first, "nothing") << thrown.second;
  const auto sent = OperationsSince(before);
  // An ASSERT, since the next line reads element 0.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, 1); // enable
  // Polled rather than read once: the new status reaches the robot by a stream, possibly after
  // Enable() has returned.
  EXPECT_TRUE(WaitFor([&] { return robot_->operational(); }));
}

// No simulator here: the checks receive a status built by hand, so both outcomes can be tested
// without provoking a transport failure.
TEST(RobotCheckWordingTest, FailedDeliveryAndMissingReply) {
  const auto refused = [] {
    KzoSt status;
    status.code = 300000;
    return status;
  }();
  // The same failed status goes to both checks. Only the wording differs: a request that was not
  // delivered here, a reply that never came below.
  EXPECT_EQ(
      Thrown([&] { errors::RequireDelivered(refused, {"Robot", "Enable"}); }),
      std::make_pair(std::string("runtime_error"),
                     std::string("[korvan::zelt::Robot::Enable] Failed to deliver the request")));
  EXPECT_EQ(
      Thrown([&] { errors::RequireReply(refused, {"Robot", "plan_info"}); }),
      std::make_pair(std::string("runtime_error"),
                     std::string("[korvan::zelt::Robot::plan_info] No reply from the robot")));
  // The other branch: an OK status passes both checks. The operation then needs no method name, as
  // no text is expected.
  const auto ok = _MakeKzoState(KzoGeneralState::OK);
  EXPECT_EQ(Thrown([&] { errors::RequireDelivered(ok, {"x"}); }).first, "nothing");
  EXPECT_EQ(Thrown([&] { errors::RequireReply(ok, {"x"}); }).first, "nothing");
}

// The unit's own texts: how an operation is named, and where a range ends.
TEST(RobotCheckWordingTest, OperationNamesAndArgumentTexts) {
  using Pair = std::pair<std::string, std::string>;
  // Shortens the rows that expect invalid_argument; the others spell out their pair.
  const auto invalid = [](const char* text) { return Pair("invalid_argument", text); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // As an upper bound this means an open range, which still ends at the largest float, as the rows
  // for fmax and past_fmax show.
  const double inf = std::numeric_limits<double>::infinity();
  const double fmax = std::numeric_limits<float>::max();
  // The very next double above the largest float. Under IEEE rounding to nearest it would convert
  // back to fmax, so a check that merely converted and looked for infinity would let it through.
  // The rows require it to be refused.
  const double past_fmax = std::nextafter(fmax, inf);
  // Gives the prefix [korvan::zelt::Tool::Add] that most rows expect.
  const errors::Op tool{"Tool", "Add"};
  // No state to set up or wait for, unlike the table above: these calls work on their arguments
  // alone.
  const struct Case {
    const char* what;
    std::function<void()> call;
    // Type and text together; {"nothing", ""} stands for a call that returns normally.
    Pair thrown;
  } cases[] = {
      {"the class alone",
       [] { throw std::runtime_error(errors::Message({"Device"}, "x")); },
       {"runtime_error", "[korvan::zelt::Device] x"}},
      {"a missing name", [&] { errors::ThrowNameError(tool, "tool", "T1", false); },
       invalid("[korvan::zelt::Tool::Add] The specified tool [T1] does not exist")},
      {"a taken name", [&] { errors::ThrowNameError(tool, "tool", "T1", true); },
       invalid("[korvan::zelt::Tool::Add] The specified tool [T1] already exists")},
      {"lower bound holds",
       [&] { errors::CheckWithin(tool, "v", 0.0, 0.0, 1.0); },
       {"nothing", ""}},
      {"upper bound holds",
       [&] { errors::CheckWithin(tool, "v", 1.0, 0.0, 1.0); },
       {"nothing", ""}},
      {"NaN is outside", [&] { errors::CheckWithin(tool, "v", nan, 0.0, inf); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [v] is outside the valid range")},
      {"infinity is outside an open range", [&] { errors::CheckWithin(tool, "v", inf, 0.0, inf); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [v] is outside the valid range")},
      {"the largest float is inside an open range",
       [&] { errors::CheckWithin(tool, "v", fmax, 0.0, inf); },
       {"nothing", ""}},
      {"beyond the largest float is outside an open range",
       [&] { errors::CheckWithin(tool, "v", past_fmax, 0.0, inf); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [v] is outside the valid range")},
      {"an element", [&] { errors::ThrowElementOutsideRange(tool, "q"); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [q] contains value outside the valid "
               "range")},
      {"the largest float is carried",
       [&] { errors::CheckFitsWire(tool, "mass", -fmax); },
       {"nothing", ""}},
      {"a number that is not finite", [&] { errors::CheckFitsWire(tool, "mass", -inf); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [mass] is not finite")},
      {"a finite number beyond the float range, as infinity",
       [&] { errors::CheckFitsWire(tool, "mass", -past_fmax); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [mass] is not finite")},
      {"the largest double, as infinity",
       [&] { errors::CheckFitsWire(tool, "mass", std::numeric_limits<double>::max()); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [mass] is not finite")},
      {"an element that is not finite",
       [&] { errors::CheckEachFitsWire(tool, "CoM", std::array{0.0, 1.0, nan}); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [CoM] contains non-finite value")},
      {"an element beyond the float range",
       [&] { errors::CheckEachFitsWire(tool, "CoM", std::array{fmax, 1e39, 0.0}); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [CoM] contains non-finite value")},
      {"a name without a NUL", [&] { errors::CheckWireName(tool, "T1 \x7f"); }, {"nothing", ""}},
      {"a NUL at the end of a name",
       [&] { errors::CheckWireName(tool, std::string_view("T1\0", 3)); },
       invalid("[korvan::zelt::Tool::Add] Input parameter [name] contains a NUL byte")},
      {"a size", [&] { errors::CheckSize(errors::RobotOp("Send"), "q_d", 6, 7); },
       invalid("[korvan::zelt::Robot::Send] Size of input vector [q_d] does not match robot DoF")},
      {"a mode outside the list",
       [] {
         // This overload takes the mode itself instead of a robot, so the check can be tried
         // without a connection.
         errors::RequireMode(Mode::IDLE, errors::RobotOp("PausePlan"),
                             {Mode::NRT_PLAN_EXECUTION, Mode::NRT_PRIMITIVE_EXECUTION});
       },
       {"logic_error",
        "[korvan::zelt::Robot::PausePlan] Robot is not in an applicable control mode"}},
      {"a status that is not operational",
       [] {
         // Likewise takes the status directly. The expected text borrows its ending from
         // kOpStatusNames, so this row checks how the message is put together, while the simulator
         // table above spells out the words.
         errors::RequireOperational(korvan::zelt::OperationalStatus::NOT_ENABLED,
                                    errors::RobotOp("ExecutePlan"));
       },
       {"runtime_error",
        "[korvan::zelt::Robot::ExecutePlan] Robot is not operational: " +
            korvan::zelt::kOpStatusNames.at(korvan::zelt::OperationalStatus::NOT_ENABLED)}},
  };
  for (const auto& c : cases) {
    // An EXPECT, so one wrong row does not hide the rest; the row's name is printed with the
    // mismatch.
    EXPECT_EQ(Thrown(c.call), c.thrown) << c.what;
  }
}

} // namespace
