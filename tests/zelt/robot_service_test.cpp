// Enabling, fault clearing, brakes, external axes, positioner and digital
// outputs against the simulated controller: what each sends and what the
// controller makes of it.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvan/zelt/robot.h"
#include "sim/arm_behaviour.h"
#include "support/robot_sim.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::sim::ReceivedRequest;
using korvan::sim::Script;
using korvan::sim::Service;
using korvan::testing::Error;
using korvan::testing::RobotSimTest;
using korvan::testing::SecondsSince;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::JointGroup;
using korvan::zelt::Mode;
using korvan::zelt::OperationalStatus;
using Clock = std::chrono::steady_clock;

// What arrived: the procedure, its joint groups and its integers.
struct Sent {
  // The request number, such as 1 for enabling, 2 for clearing a fault or 9 for the brakes.
  int procedure;
  // Stays empty for operations that address no joint group.
  std::vector<std::int32_t> groups;
  std::vector<std::int32_t> ints;
  // Lets EXPECT_EQ compare whole vectors of Sent, so number, order and content of the requests are
  // checked in one go.
  bool operator==(const Sent&) const = default;
};

// Reduces the received requests to what the tests compare, keeping their order.
std::vector<Sent> Summary(const std::vector<ReceivedRequest>& requests) {
  std::vector<Sent> out;
  for (const auto& r : requests) {
    // Sent has no room for these arguments, so they are required to be empty here; otherwise a
    // stray one would go unnoticed.
    EXPECT_TRUE(r.float_args.empty() && r.string_args.empty() && r.long_string_args.empty());
    out.push_back({r.number, r.joint_groups, r.int_args});
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Sent.
// Without it a mismatch would be printed as raw bytes.
void PrintTo(const Sent& s, std::ostream* os) {
  *os << "{" << s.procedure << ", groups " << ::testing::PrintToString(s.groups) << ", ints "
      << ::testing::PrintToString(s.ints) << "}";
}

class RobotServiceTest : public RobotSimTest {};

// Shows both ends of Enable(): a request the controller takes, and one that passes the robot's own
// checks but is refused by the controller.
TEST_F(RobotServiceTest, EnableBringsTheRobotIntoService) {
  StartSim();
  auto& robot = Connect();
  EXPECT_EQ(robot.operational_status(), OperationalStatus::NOT_ENABLED);
  const std::size_t mark = RequestCount();
  robot.Enable();
  // Exactly one request, with neither groups nor integers.
  EXPECT_EQ(Summary(OperationsSince(mark)), (std::vector<Sent>{{1, {}, {}}}));
  EXPECT_TRUE(WaitFor([&] { return robot.operational_status() == OperationalStatus::READY; }));

  // A controller in a fault does not enable: the request was not taken.
  ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { korvan::sim::RaiseFault(m); },
                            [&] { return robot.fault(); }));
  // A runtime_error about delivery and not a logic_error: the fault is not among the things
  // Enable() checks beforehand.
  EXPECT_EQ(Thrown([&] { robot.Enable(); }),
            Error("runtime_error", "[korvan::zelt::Robot::Enable] Failed to deliver the request"));
}

// ClearFault() sends one request and then looks at the fault once a second until the timeout. With
// the fault gone at 1.5 s and a timeout of 2, the look at 1 s still finds it and the look at 2 s
// does not, so the call returns true after about two seconds.
TEST_F(RobotServiceTest, ClearFaultLooksOnceASecond) {
  StartSim();
  auto& robot = ConnectEnabled();
  const struct {
    const char* what;
    int clear_after_ms; // negative: never
    unsigned timeout_sec;
    bool cleared;
    // Bounds on the duration of the call: slightly under the whole second at which it should
    // return, and 0.9 s above it for a slow machine.
    double min_s, max_s;
  } cases[] = {
      {"gone at 1.5 s, looked at after two seconds", 1500, 2, true, 1.95, 2.9},
      {"never gone", -1, 2, false, 1.95, 2.9},
      {"no time to look", 200, 0, false, 0.0, 0.9},
      {"gone before the first look", 200, 30, true, 0.95, 1.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(UpdateAndWait(
        [&](ControllerModel& m) {
          // Set in the same update as the fault, so the fault never exists with the previous row's
          // delay.
          m.arm.fault_clear_delay = std::chrono::milliseconds(c.clear_after_ms);
          korvan::sim::RaiseFault(m);
        },
        [&] { return robot.fault(); }));
    const std::size_t mark = RequestCount();
    const auto start = Clock::now();
    EXPECT_EQ(robot.ClearFault(c.timeout_sec), c.cleared);
    const double took = SecondsSince(start);
    EXPECT_GE(took, c.min_s);
    EXPECT_LE(took, c.max_s);
    // One request however often the robot looked: waiting does not repeat it.
    EXPECT_EQ(Summary(OperationsSince(mark)), (std::vector<Sent>{{2, {}, {}}}));
    // Whatever the answer, the controller clears in its own time.
    Update([](ControllerModel& m) { m.arm.fault_clear_delay = std::chrono::milliseconds(0); });
    // Clean-up for the next row. A timeout of 0 sends the request without looking, so the answer
    // says nothing and is ignored; the wait below confirms that the fault is gone.
    robot.ClearFault(0);
    ASSERT_TRUE(WaitFor([&] { return !robot.fault(); }));
    EXPECT_EQ(robot.operational_status(), OperationalStatus::READY);
  }
  // Comes after the table because the rows need their clear requests to be taken.
  Script refuse;
  refuse.fault = Fault::kFail;
  sim_->SetScript(Service::kOperations, 2, refuse);
  EXPECT_EQ(
      Thrown([&] { robot.ClearFault(); }),
      Error("runtime_error", "[korvan::zelt::Robot::ClearFault] Failed to deliver the request"));
}

TEST_F(RobotServiceTest, DigitalOutputsSendAllTwentyFourPorts) {
  StartSim();
  auto& robot = ConnectEnabled();
  // -1 marks a port the caller did not mention, as opposed to 0 for low and 1 for high.
  std::vector<std::int32_t> none(24, -1);
  // Builds the expected integers from the few ports that are set: {5, 1} puts 1 at index 5 and
  // leaves -1 elsewhere.
  const auto with = [&](std::initializer_list<std::pair<int, int>> set) {
    auto v = none;
    for (auto [port, level] : set) {
      v[static_cast<std::size_t>(port)] = level;
    }
    return v;
  };
  const struct {
    std::map<unsigned, bool> outputs;
    std::vector<std::int32_t> sent;
  } cases[] = {
      {{{0, true}, {23, false}}, with({{0, 1}, {23, 0}})},
      {{}, none},
      {{{5, true}, {6, false}, {7, true}}, with({{5, 1}, {6, 0}, {7, 1}})},
      {{{0, false}}, with({{0, 0}})},
  };
  // Carried over from row to row, since unmentioned ports must keep their level. Port 0, raised by
  // the first row, stays high through the next two until the last one lowers it.
  std::array<bool, 24> expected{};
  for (const auto& c : cases) {
    const std::size_t mark = RequestCount();
    robot.SetDigitalOutputs(c.outputs);
    EXPECT_EQ(Summary(OperationsSince(mark)), (std::vector<Sent>{{8, {}, c.sent}}));
    for (const auto& [port, level] : c.outputs) {
      expected[port] = level;
    }
    EXPECT_EQ(sim_->Model().arm.digital_outputs, expected);
  }
  const std::size_t mark = RequestCount();
  // 24 is the first index past the end. Port 3 is valid, yet it is not sent either: one bad port
  // refuses the whole map.
  EXPECT_EQ(Thrown([&] { robot.SetDigitalOutputs({{3, true}, {24, true}}); }),
            Error("invalid_argument",
                  "[korvan::zelt::Robot::SetDigitalOutputs] Input map contains port "
                  "index outside the valid range"));
  EXPECT_EQ(RequestCount(), mark);
}

TEST_F(RobotServiceTest, ExternalAxesAndPositioner) {
  StartSim("Pellan10");
  auto& robot = ConnectEnabled();
  const std::size_t mark = RequestCount();
  // Locking requires IDLE mode, so these calls come before the mode switch further down.
  robot.LockExternalAxes(true);
  // Read without waiting: the model has already changed when the call returns.
  EXPECT_TRUE(sim_->Model().arm.external_axes_locked);
  robot.SyncWithPositioner(true);
  EXPECT_TRUE(sim_->Model().arm.positioner_synced);
  robot.LockExternalAxes(false);
  robot.SyncWithPositioner(false);
  EXPECT_FALSE(sim_->Model().arm.external_axes_locked);
  EXPECT_FALSE(sim_->Model().arm.positioner_synced);
  // All four requests in call order; the single integer is the on/off argument.
  EXPECT_EQ(Summary(OperationsSince(mark)),
            (std::vector<Sent>{{13, {}, {1}}, {14, {}, {1}}, {13, {}, {0}}, {14, {}, {0}}}));

  // Synchronising needs no particular mode.
  robot.SwitchMode(Mode::NRT_JOINT_POSITION);
  robot.SyncWithPositioner(true);
  Script refuse;
  refuse.fault = Fault::kFail;
  sim_->SetScript(Service::kOperations, 14, refuse);
  EXPECT_EQ(Thrown([&] { robot.SyncWithPositioner(false); }),
            Error("runtime_error",
                  "[korvan::zelt::Robot::SyncWithPositioner] Failed to deliver the request"));
}

TEST_F(RobotServiceTest, BrakesOnTheMedicalModel) {
  StartSim("Pellan4M");
  auto& robot = ConnectEnabled();
  const std::size_t mark = RequestCount();
  // Without a list the call covers the robot's own groups, which here is just ARMS, sent as 2.
  robot.Brake(true);
  EXPECT_EQ(sim_->Model().arm.brakes_engaged, (std::map<std::uint16_t, bool>{{2, true}}));
  robot.Brake(false, {JointGroup::ARMS});
  EXPECT_EQ(sim_->Model().arm.brakes_engaged, (std::map<std::uint16_t, bool>{{2, false}}));
  // An explicitly empty list is not the same as leaving it out: it is sent on as no groups at all.
  robot.Brake(true, {});
  EXPECT_EQ(Summary(OperationsSince(mark)),
            (std::vector<Sent>{{9, {2}, {1}}, {9, {2}, {0}}, {9, {}, {1}}}));

  const std::string where = "[korvan::zelt::Robot::Brake] ";
  // A moving arm is refused here, a group the robot lacks by name.
  ASSERT_TRUE(
      UpdateAndWait([](ControllerModel& m) { m.state.joint_data[0].motor_velocity[6] = -0.3f; },
                    [&] { return !robot.all_stopped(); }));
  // Neither refusal below may add to this count.
  const std::size_t before = RequestCount();
  EXPECT_EQ(Thrown([&] { robot.Brake(true); }),
            Error("logic_error", where + "The specified joint group(s) are not fully stopped"));
  // ARMS is still moving, but the unknown group is what gets reported, and as an out_of_range.
  EXPECT_EQ(
      Thrown([&] { robot.Brake(true, {JointGroup::ARM_2, JointGroup::ARMS}); }),
      Error("out_of_range", where + "Joint group [ARM_2] is not among the robot's current states"));
  EXPECT_EQ(RequestCount(), before);

  // The controller has the last word.
  ASSERT_TRUE(
      UpdateAndWait([](ControllerModel& m) { m.state.joint_data[0].motor_velocity[6] = 0.0f; },
                    [&] { return robot.all_stopped(); }));
  Script refuse;
  refuse.fault = Fault::kFail;
  sim_->SetScript(Service::kOperations, 9, refuse);
  // Both directions, because the text names the action that failed.
  for (bool engage : {true, false}) {
    EXPECT_EQ(Thrown([&] { robot.Brake(engage); }),
              Error("runtime_error",
                    where + "Failed to " + (engage ? "engage" : "release") + " the robot brakes"));
  }
}

TEST_F(RobotServiceTest, BrakesOnOtherModelsAreRefusedFirst) {
  StartSim("Pellan4");
  auto& robot = ConnectEnabled();
  // Moving, and asked for a group it lacks: the model is still looked at first.
  ASSERT_TRUE(
      UpdateAndWait([](ControllerModel& m) { m.state.joint_data[0].motor_velocity[0] = 1.0f; },
                    [&] { return !robot.all_stopped(); }));
  // Covers the refusal below, which has to come from the robot without asking the controller.
  const std::size_t mark = RequestCount();
  // A missing group alone would be an out_of_range and a moving arm has a text of its own, so this
  // message shows that the model check ran first.
  EXPECT_EQ(
      Thrown([&] { robot.Brake(true, {JointGroup::ARM_1}); }),
      Error("logic_error",
            "[korvan::zelt::Robot::Brake] This function is only available to medical robots"));
  EXPECT_EQ(RequestCount(), mark);
  // The controller would not have it either.
  EXPECT_TRUE(sim_->Model().arm.brakes_engaged.empty());
}

} // namespace
