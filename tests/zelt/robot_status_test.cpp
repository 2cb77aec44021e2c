// Status queries of a Robot against the simulated controller: operational
// status, the flags it is made of, modes, joint motion, digital inputs, the
// event log, the connection and timeliness flags.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "korvan/zelt/robot.h"
#include "support/robot_sim.h"
#include "zelt/robot/robot_seams.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::testing::Error;
using korvan::testing::RobotSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::JointGroup;
using korvan::zelt::kOpStatusNames;
using korvan::zelt::Mode;
using korvan::zelt::OperationalStatus;
using korvan::zelt::RobotEvent;
using korvan::zelt::seams::LinkGripperStates;
using korvan::zelt::seams::LinkTimelinessFailureLimit;
using S = korvan::zelt::OperationalStatus;
using Clock = std::chrono::steady_clock;

// Changes what the simulated controller publishes and checks what the Robot's status queries make
// of it. Apply and ApplyRealtime write a change together with a fresh marker and return once the
// robot shows that marker, so the expectations after them read the new sample and not an older
// one. Apply serves the system and joint states, ApplyRealtime the real-time states, and both draw
// on one counter. The remaining tests publish events from a second thread, pause a stream, move
// the timeliness limit or connect a lite robot.
class RobotStatusTest : public RobotSimTest {
protected:
  // Applies `change` together with a digital-input pattern of its own and
  // waits until the robot sees the pattern, so the rest of the sample has
  // arrived too.
  void Apply(const std::function<void(ControllerModel&)>& change) {
    // Incremented before use, so the first pattern is 1. A pattern of all false would match a
    // robot that has received nothing yet.
    ++marker_;
    std::array<bool, 24> pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      // Bit i of the marker becomes input i: marker 5 turns on inputs 0 and 2. With 24 inputs,
      // patterns repeat only after 2^24 changes.
      pattern[i] = ((marker_ >> i) & 1u) != 0;
    }
    ASSERT_TRUE(UpdateAndWait(
        [&](ControllerModel& m) {
          // The change runs before the marker is written, so it cannot overwrite the marker.
          change(m);
          m.state.system_status.digital_inputs = pattern;
        },
        [&] { return robot_->digital_inputs() == pattern; }));
  }

  // The same for the real-time states, marked by the gripper width.
  void ApplyRealtime(const std::function<void(ControllerModel&)>& change) {
    // A float holds whole numbers exactly up to 2^24, so the width can be compared for equality.
    const float mark = static_cast<float>(++marker_);
    ASSERT_TRUE(UpdateAndWait(
        [&](ControllerModel& m) {
          change(m);
          m.gripper_width = mark;
        },
        [&] { return LinkGripperStates(*robot_).width == mark; }));
  }

  std::uint32_t marker_ = 0;
};

TEST_F(RobotStatusTest, OperationalStatusAndItsConditions) {
  StartSim();
  auto& robot = Connect();
  // Some rows differ in one input to show what decides. Safety 72 gives ESTOP_NOT_RELEASED with
  // estop set and NOT_ENABLED without it. Safety 10 gives IN_REDUCED_STATE even with system 13,
  // which under safety 12 is MINOR_FAULT, so the safety state is weighed first.
  const struct {
    std::int16_t safety;
    std::uint16_t system;
    bool estop;
    bool enabling;
    S status;
  } cases[] = {
      {0, 4, false, false, S::BOOTING},
      {9, 4, false, false, S::IN_RECOVERY_STATE},
      {10, 13, false, true, S::IN_REDUCED_STATE},
      {24, 4, false, false, S::RELEASING_BRAKE},
      {40, 4, true, false, S::CRITICAL_FAULT},
      {72, 4, true, false, S::ESTOP_NOT_RELEASED},
      {72, 4, false, true, S::NOT_ENABLED},
      {12, 4, false, false, S::READY},
      {12, 5, false, true, S::READY},
      {136, 2, false, false, S::IN_MANUAL_MODE},
      {12, 11, false, false, S::IN_MANUAL_MODE},
      {12, 7, false, false, S::IN_AUTO_MODE},
      {136, 12, false, false, S::IN_AUTO_MODE},
      {12, 13, false, false, S::MINOR_FAULT},
      {136, 15, false, false, S::MINOR_FAULT},
      {12, 8, false, false, S::UNKNOWN},
      {12, 17, false, false, S::UNKNOWN},
      {12, 19, false, false, S::UNKNOWN},
      {8, 4, false, false, S::UNKNOWN},
      {-1, 4, false, false, S::UNKNOWN},
      {14, 4, false, false, S::UNKNOWN},
      {99, 4, false, false, S::UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "safety " << c.safety << " system " << c.system);
    Apply([&](ControllerModel& m) {
      m.state.system_status.safety_state = c.safety;
      m.state.system_status.system_state = c.system;
      // Clears what the previous row set, so that just the two inputs below can be on.
      m.state.system_status.safety_inputs.fill(false);
      m.state.system_status.safety_inputs[7] = c.estop;
      m.state.system_status.safety_inputs[5] = c.enabling;
    });
    EXPECT_EQ(robot.operational_status(), c.status) << kOpStatusNames.at(c.status);
    EXPECT_EQ(robot.operational(), c.status == S::READY || c.status == S::IN_REDUCED_STATE);
    // The flags follow the raw states, not the combined status: the row with safety 10 and system
    // 13 is reduced, operational and in fault at once.
    EXPECT_EQ(robot.fault(), c.system >= 13 && c.system <= 15);
    EXPECT_EQ(robot.reduced(), c.safety == 10);
    EXPECT_EQ(robot.recovery(), c.safety == 9);
    // Input 7 on means the emergency stop is not released, hence the negation.
    EXPECT_EQ(robot.estop_released(), !c.estop);
    EXPECT_EQ(robot.enabling_button_pressed(), c.enabling);
  }
}

TEST_F(RobotStatusTest, ModeAndBusyFromTheRealtimeStates) {
  StartSim();
  auto& robot = Connect();
  // Numbers up to 12 come through as they are. 13, 300 and the largest 16-bit value must read as
  // mode 0 rather than as an enumerator that does not exist.
  const struct {
    std::uint16_t raw;
    int mode;
  } cases[] = {{0, 0}, {1, 1}, {5, 5}, {7, 7}, {11, 11}, {12, 12}, {13, 0}, {300, 0}, {65535, 0}};
  bool running = false;
  for (const auto& c : cases) {
    // Flipped each round, so a busy flag stuck at either value fails on the next case.
    running = !running;
    ApplyRealtime([&](ControllerModel& m) {
      m.ctrl_mode = c.raw;
      m.program_running = running;
    });
    EXPECT_EQ(static_cast<int>(robot.mode()), c.mode) << c.raw;
    EXPECT_EQ(robot.busy(), running);
  }
}

TEST_F(RobotStatusTest, StatesGroupsAndMotion) {
  StartSim();
  auto& robot = Connect();
  // Motor speeds a little below and a little above the threshold, either way.
  const struct {
    std::vector<float> arm1, arm2;
    bool arm1_still, arm2_still;
  } cases[] = {
      {{0.0169f, -0.0169f, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, true, true},
      {{0, 0, 0, 0, 0, 0, 0.0171f}, {0, 0, 0, 0, 0, 0, 0}, false, true},
      {{0, 0, 0, 0, 0, 0, 0}, {-0.0171f, 0, 0, 0, 0, 0, 0}, true, false},
      {{0.5f, 0, 0, 0, 0, 0, 0}, {0, 0, 0, -2.0f, 0, 0, 0}, false, false},
  };
  for (const auto& c : cases) {
    Apply([&](ControllerModel& m) {
      // Back to one group first; otherwise the second group added by the previous case would still
      // be there.
      korvan::sim::ResizeGroups(m.state, 1);
      m.state.joint_groups[0] = 3;
      // The new group starts with the first one's data, so its velocities and positions are set
      // separately below.
      korvan::sim::AddGroup(m.state, 4, m.state.joint_data[0], m.state.cartesian_data[0]);
      m.state.joint_data[0].motor_velocity = c.arm1;
      m.state.joint_data[1].motor_velocity = c.arm2;
      // 0.25 is exact in float and double, and differs from the first arm's data, so a mix-up of
      // the groups would show.
      m.state.joint_data[1].link_position.assign(7, 0.25f);
    });
    EXPECT_EQ(robot.groups(), (std::vector<JointGroup>{JointGroup::ARM_1, JointGroup::ARM_2}));
    const auto states = robot.states();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states.at(JointGroup::ARM_2).q, std::vector<double>(7, 0.25));
    // The expected values are widened from the floats that were sent; 0.0169 written as a double
    // would not be equal to 0.0169f.
    EXPECT_EQ(states.at(JointGroup::ARM_1).dtheta,
              std::vector<double>(c.arm1.begin(), c.arm1.end()));
    const auto stopped = robot.stopped();
    EXPECT_EQ(stopped, (std::map<JointGroup, bool>{{JointGroup::ARM_1, c.arm1_still},
                                                   {JointGroup::ARM_2, c.arm2_still}}));
    EXPECT_EQ(robot.all_stopped(), c.arm1_still && c.arm2_still);
  }

  // Without groups nothing moves.
  Apply([](ControllerModel& m) { korvan::sim::ResizeGroups(m.state, 0); });
  EXPECT_TRUE(robot.states().empty());
  EXPECT_TRUE(robot.groups().empty());
  EXPECT_TRUE(robot.stopped().empty());
  // True for an empty set: no group is moving.
  EXPECT_TRUE(robot.all_stopped());
}

TEST_F(RobotStatusTest, EventLogCopiesAreWholePrefixesWhileEventsArrive) {
  StartSim();
  auto& robot = Connect();
  // Events written before the controller's writer has found the robot's
  // reader reach no one: announce until one arrives.
  korvan_hivo_msgs::msg::EventLog probe;
  // Real events count up from 0, so -1 keeps the probes apart from them. Several probes may arrive
  // before the loop ends.
  probe.id = -1;
  ASSERT_TRUE(WaitFor([&] {
    sim_->PublishEvent(probe);
    return !robot.event_log().empty();
  }));
  constexpr int kEvents = 120;
  // The controller keeps its last ten events for a reader that lags behind;
  // stay within them, so every event arrives.
  std::thread publisher([&] {
    for (int i = 0; i < kEvents; ++i) {
      // Holds event i back until more than i - 5 real events have arrived: event 5 waits for the
      // first one. That leaves at most five on their way, within the controller's ten.
      WaitFor([&] {
        const auto log = robot.event_log();
        // Probes are left out of the count; including them would let the publisher run ahead.
        return std::ranges::count_if(log, [](const RobotEvent& e) { return e.id >= 0; }) + 5 > i;
      });
      korvan_hivo_msgs::msg::EventLog event;
      event.level = static_cast<std::uint16_t>(i % 5);
      event.id = i;
      event.description = "event " + std::to_string(i);
      sim_->PublishEvent(event);
    }
  });
  // Every copy: the probes, then events 0, 1, 2, ... without a gap.
  std::size_t largest = 0;
  bool whole = true;
  // Ends the loop if an event is lost; the final count then fails instead of the test hanging.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (whole && largest < kEvents && Clock::now() < deadline) {
    const auto log = robot.event_log();
    std::size_t i = 0;
    // Probes are accepted only at the front. One found after a real event fails the id check
    // below.
    while (i < log.size() && log[i].id == -1) {
      ++i;
    }
    const std::size_t events = log.size() - i;
    // The log may grow between two copies but must not shrink.
    whole = events >= largest;
    // n is the expected event number and i the position in the log, which starts after the probes.
    // With 3 probes, event 0 is at index 3.
    for (std::size_t n = 0; whole && n < events; ++n, ++i) {
      whole = log[i].id == static_cast<int>(n) &&
              log[i].level == static_cast<RobotEvent::Level>(n % 5) &&
              log[i].description == "event " + std::to_string(n);
    }
    largest = events;
  }
  // Joined before any expectation. Leaving the test with the thread still joinable would end the
  // whole process, so the loop above records its result in a flag instead of asserting.
  publisher.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(largest, static_cast<std::size_t>(kEvents));
}

TEST_F(RobotStatusTest, ConnectionIsLostAboutASecondAfterTheControllerFallsSilent) {
  StartSim();
  auto& robot = Connect();
  ASSERT_TRUE(robot.connected());
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
  const auto silent_from = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return !robot.connected(); }));
  const double after = std::chrono::duration<double>(Clock::now() - silent_from).count();
  // More than 1000 ms without a sample, seen by a 50 ms monitor.
  EXPECT_GE(after, 0.95);
  EXPECT_LE(after, 3.0);
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, false);
  // The same robot recovers by itself once samples flow again; no new connection is made.
  EXPECT_TRUE(WaitFor([&] { return robot.connected(); }));
}

TEST_F(RobotStatusTest, TimelinessLimitDecidesWhenTheLinkIsDegraded) {
  StartSim();
  auto& robot = Connect();
  EXPECT_FALSE(robot.reached_timeliness_failure_limit());
  // 35 late commands within the last second: under 5 % of 1000, over 3 %.
  robot.SetTimelinessFailureLimit(5.0);
  // The counter is cumulative, so the burst is added to it. 35 of 1000 is 3.5 %.
  ApplyRealtime([](ControllerModel& m) { m.timeliness_failures += 35; });
  robot.SetTimelinessFailureLimit(3.0);
  // The wait is shorter than the one-second window, so the flag has to rise while the burst still
  // counts.
  EXPECT_TRUE(WaitFor([&] { return robot.reached_timeliness_failure_limit(); },
                      std::chrono::milliseconds(900)));
  robot.SetTimelinessFailureLimit(4.0);
  // 3.5 % is below 4, so raising the limit is enough to clear the flag, even with the burst still
  // in the window.
  EXPECT_TRUE(WaitFor([&] { return !robot.reached_timeliness_failure_limit(); }));
  // At the default of 2 %, 21 late commands are too many.
  robot.SetTimelinessFailureLimit();
  // 21 of 1000 is 2.1 %, just past the default limit.
  ApplyRealtime([](ControllerModel& m) { m.timeliness_failures += 21; });
  EXPECT_TRUE(WaitFor([&] { return robot.reached_timeliness_failure_limit(); }));
  // The window slides past the burst.
  EXPECT_TRUE(WaitFor([&] { return !robot.reached_timeliness_failure_limit(); }));
}

TEST_F(RobotStatusTest, TimelinessLimitRange) {
  StartSim();
  auto& robot = Connect();
  // Both ends of the range are accepted. 37.5 comes last because the refusals below expect to find
  // it still in place.
  for (double accepted : {0.0, 100.0, 37.5}) {
    robot.SetTimelinessFailureLimit(accepted);
    EXPECT_EQ(LinkTimelinessFailureLimit(robot), accepted);
  }
  // NaN compares false with every number, so a check that only looks for values below 0 or above
  // 100 would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double refused : {-0.1, 100.5, nan, inf, -inf}) {
    EXPECT_EQ(Thrown([&] { robot.SetTimelinessFailureLimit(refused); }),
              Error("invalid_argument",
                    "[korvan::zelt::Robot::SetTimelinessFailureLimit] Input parameter "
                    "[percentage] is outside the valid range"));
    // A refused value leaves the previous limit untouched.
    EXPECT_EQ(LinkTimelinessFailureLimit(robot), 37.5);
  }
}

TEST_F(RobotStatusTest, LiteRobotReadsDefaultsAndNoReleasedEstop) {
  StartSim();
  auto& robot = Connect(true);
  EXPECT_FALSE(robot.connected());
  // A full robot with input 7 off reads as released; a lite robot, without that state, must not
  // claim so.
  EXPECT_FALSE(robot.estop_released());
  // The same status a full robot gives for safety state 0 in the table above.
  EXPECT_EQ(robot.operational_status(), S::BOOTING);
  EXPECT_FALSE(robot.operational());
  EXPECT_TRUE(robot.states().empty());
  EXPECT_TRUE(robot.event_log().empty());
  EXPECT_EQ(robot.digital_inputs(), (std::array<bool, 24>{}));
  // The real-time states do arrive in lite mode.
  EXPECT_TRUE(WaitFor([&] { return robot.mode() == Mode::IDLE; }));
}

} // namespace
