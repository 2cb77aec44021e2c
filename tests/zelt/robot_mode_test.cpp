// Mode switching against the simulated controller: the requests each switch
// sends, the wait for the arm to stop, the refusals and what a switch resets.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvan/zelt/robot.h"
#include "sim/arm_behaviour.h"
#include "support/log_capture.h"
#include "support/robot_sim.h"
#include "zelt/robot/robot_seams.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::sim::ReceivedRequest;
using korvan::sim::Script;
using korvan::sim::Service;
using korvan::testing::Error;
using korvan::testing::LogCapture;
using korvan::testing::RobotSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::Mode;

const std::string kSwitchWhere = "[korvan::zelt::Robot::SwitchMode] ";

// The text of a switch whose states never showed the mode `shown` ("[IDLE]").
std::string NeverShown(const std::string& shown) {
  return kSwitchWhere + "The controller accepted the switch to " + shown +
         ", but its states did not show the mode within 500 ms";
}

// The mode each recorded request asked for, in order; anything else as -procedure.
std::vector<int> ModeRequests(const std::vector<ReceivedRequest>& requests) {
  std::vector<int> out;
  for (const auto& r : requests) {
    out.push_back(r.number == 7 && r.int_args.size() == 1 ? r.int_args[0] : -r.number);
  }
  return out;
}

// The stop wait the last switch reported, in ms; -1 when none was logged.
int ReportedStopWait(const LogCapture& log) {
  static const std::regex pattern(
      R"(\[korvan::zelt::Robot\] Time taken to decelerate and stop the robot: (\d+) ms)");
  int ms = -1;
  for (const auto& line : log.Lines()) {
    std::smatch m;
    if (line.level == spdlog::level::debug && std::regex_match(line.text, m, pattern)) {
      ms = std::stoi(m[1]);
    }
  }
  return ms;
}

class RobotModeTest : public RobotSimTest {
protected:
  // Puts the controller in `mode` by the robot's own switch.
  void Enter(Mode mode) {
    ASSERT_EQ(Thrown([&] { robot_->SwitchMode(mode); }), Error("nothing", ""));
    ASSERT_EQ(robot_->mode(), mode);
  }
};

TEST_F(RobotModeTest, EverySwitchPassesThroughIdle) {
  StartSim();
  auto& robot = ConnectEnabled();
  const struct {
    Mode from;
    Mode to;
    std::vector<int> sent;
  } cases[] = {
      {Mode::IDLE, Mode::IDLE, {}},
      {Mode::IDLE, Mode::NRT_PLAN_EXECUTION, {7}},
      {Mode::NRT_PLAN_EXECUTION, Mode::NRT_PLAN_EXECUTION, {1, 7}},
      {Mode::NRT_JOINT_POSITION, Mode::RT_CARTESIAN_MOTION_FORCE, {1, 9}},
      {Mode::NRT_SUPER_PRIMITIVE, Mode::IDLE, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(korvan::zelt::kModeNames.at(c.from) + " to " + korvan::zelt::kModeNames.at(c.to));
    if (c.from != Mode::IDLE) {
      Enter(Mode::IDLE);
      Enter(c.from);
    }
    const std::size_t mark = RequestCount();
    robot.SwitchMode(c.to);
    EXPECT_EQ(ModeRequests(OperationsSince(mark)), c.sent);
    EXPECT_EQ(robot.mode(), c.to) << "the states show the mode once the switch returns";
  }
}

TEST_F(RobotModeTest, AutomaticRecoveryModeIsLeftThroughIdleToo) {
  StartSim();
  auto& robot = ConnectEnabled();
  ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { m.ctrl_mode = 12; },
                            [&] { return static_cast<int>(robot.mode()) == 12; }));
  const std::size_t mark = RequestCount();
  robot.SwitchMode(Mode::NRT_PRIMITIVE_EXECUTION);
  EXPECT_EQ(ModeRequests(OperationsSince(mark)), (std::vector<int>{1, 8}));
  EXPECT_EQ(robot.mode(), Mode::NRT_PRIMITIVE_EXECUTION);
}

TEST_F(RobotModeTest, StopWaitEndsWhenTheArmIsStillOrAfter700Ms) {
  StartSim();
  auto& robot = ConnectEnabled();
  LogCapture log;
  const struct {
    const char* what;
    float speed;         // motor speed of joint 3 when the switch starts
    double deceleration; // of the controller's stop, rad/s²
    int min_ms, max_ms;
  } cases[] = {
      {"already still", 0.0f, 5.0, 10, 10},
      // A loaded machine stretches each 10 ms poll, so the count may fall
      // well short of the 200 ms the arm takes; it still takes more than one.
      {"stops in time", 1.0f, 5.0, 20, 690},
      {"never stops", 1.0f, 0.0, 700, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Enter(Mode::IDLE);
    Enter(Mode::NRT_JOINT_POSITION);
    ASSERT_TRUE(UpdateAndWait(
        [&](ControllerModel& m) {
          m.arm.stop_deceleration = c.deceleration;
          m.state.joint_data[0].motor_velocity[3] = c.speed;
        },
        [&] { return robot.states().begin()->second.dtheta[3] == c.speed; }));
    log.Clear();
    const std::size_t mark = RequestCount();
    robot.SwitchMode(Mode::NRT_PLAN_EXECUTION);
    const int ms = ReportedStopWait(log);
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.max_ms);
    EXPECT_EQ(ms % 10, 0) << ms;
    if (c.max_ms < 700) {
      EXPECT_TRUE(robot.all_stopped()) << "the wait ended before the arm stopped";
    }
    // A slow stop does not hold up the switch.
    EXPECT_EQ(ModeRequests(OperationsSince(mark)), (std::vector<int>{1, 7}));
    EXPECT_TRUE(WaitFor([&] { return robot.mode() == Mode::NRT_PLAN_EXECUTION; }));
    Update([](ControllerModel& m) { m.state.joint_data[0].motor_velocity[3] = 0.0f; });
  }
}

TEST_F(RobotModeTest, RefusalsNameTheirCauseAndSendNothing) {
  StartSim("Brisel");
  auto& robot = ConnectEnabled();
  const std::string where = "[korvan::zelt::Robot::SwitchMode] ";
  const auto in_fault = [](ControllerModel& m) { m.state.system_status.system_state = 15; };
  const auto mode_raw = [](std::uint16_t raw) {
    return [raw](ControllerModel& m) { m.ctrl_mode = raw; };
  };
  const struct {
    const char* what;
    std::function<void(ControllerModel&)> state;
    std::function<bool()> seen;
    Mode target;
    std::string kind;
    std::string message;
  } cases[] = {
      {"mode 0", nullptr, nullptr, Mode::UNKNOWN, "invalid_argument", "Invalid control mode input"},
      {"mode 12", nullptr, nullptr, static_cast<Mode>(12), "invalid_argument",
       "Invalid control mode input"},
      {"mode -1 even in a fault", in_fault, [&] { return robot.fault(); }, static_cast<Mode>(-1),
       "invalid_argument", "Invalid control mode input"},
      {"joint position on a Brisel", nullptr, nullptr, Mode::NRT_JOINT_POSITION, "invalid_argument",
       "Control mode [NRT_JOINT_POSITION] is not yet supported on Brisel"},
      {"joint torque on a Brisel in a fault", in_fault, [&] { return robot.fault(); },
       Mode::RT_JOINT_TORQUE, "invalid_argument",
       "Control mode [RT_JOINT_TORQUE] is not yet supported on Brisel"},
      {"controller mode 0", mode_raw(0), [&] { return robot.mode() == Mode::UNKNOWN; }, Mode::IDLE,
       "logic_error", "Robot is in an unknown control mode"},
      {"controller mode 13", mode_raw(13), [&] { return robot.mode() == Mode::UNKNOWN; },
       Mode::NRT_PLAN_EXECUTION, "logic_error", "Robot is in an unknown control mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(UpdateAndWait(
        [](ControllerModel& m) {
          m.state.system_status.system_state = 4;
          m.ctrl_mode = 1;
        },
        [&] { return robot.operational() && robot.mode() == Mode::IDLE; }));
    if (c.state) {
      ASSERT_TRUE(UpdateAndWait(c.state, c.seen));
    }
    const std::size_t mark = RequestCount();
    EXPECT_EQ(Thrown([&] { robot.SwitchMode(c.target); }), Error(c.kind, where + c.message));
    EXPECT_EQ(RequestCount(), mark);
  }
  // What a Brisel does take.
  Update([](ControllerModel& m) { m.ctrl_mode = 1; });
  ASSERT_TRUE(WaitFor([&] { return robot.mode() == Mode::IDLE; }));
  robot.SwitchMode(Mode::NRT_CARTESIAN_MOTION_FORCE);
  EXPECT_EQ(robot.mode(), Mode::NRT_CARTESIAN_MOTION_FORCE);
}

TEST_F(RobotModeTest, ControllerRefusalsAreRuntimeErrors) {
  StartSim();
  auto& robot = ConnectEnabled();
  Enter(Mode::NRT_PLAN_EXECUTION);
  Script refuse;
  refuse.fault = Fault::kFail;
  refuse.count = 1;
  sim_->SetScript(Service::kOperations, 7, refuse);
  EXPECT_EQ(Thrown([&] { robot.SwitchMode(Mode::NRT_JOINT_POSITION); }),
            Error("runtime_error",
                  "[korvan::zelt::Robot::SwitchMode] Failed to switch control mode to IDLE"));
  // A reduced robot in a fault passes the robot's operational check, but the
  // controller takes no motion mode then: the robot ends in IDLE.
  ASSERT_TRUE(UpdateAndWait(
      [](ControllerModel& m) {
        m.state.system_status.safety_state = 10;
        m.state.system_status.system_state = 15;
      },
      [&] { return robot.reduced() && robot.fault() && robot.operational(); }));
  EXPECT_EQ(Thrown([&] { robot.SwitchMode(Mode::NRT_JOINT_POSITION); }),
            Error("runtime_error",
                  "[korvan::zelt::Robot::SwitchMode] Failed to switch control mode to "
                  "[NRT_JOINT_POSITION]"));
  EXPECT_TRUE(WaitFor([&] { return robot.mode() == Mode::IDLE; }));
}

TEST_F(RobotModeTest, LiteSkipsTheOperationalCheck) {
  StartSim();
  Update([](ControllerModel& m) {
    m.state.system_status.safety_state = 12;
  }); // enabled at the pendant
  auto& robot = Connect(true);
  ASSERT_FALSE(robot.operational());
  ASSERT_TRUE(WaitFor([&] { return robot.mode() == Mode::IDLE; }));
  const std::size_t mark = RequestCount();
  robot.SwitchMode(Mode::NRT_PLAN_EXECUTION);
  EXPECT_EQ(ModeRequests(OperationsSince(mark)), (std::vector<int>{7}));
}

TEST_F(RobotModeTest, SwitchEmptiesTheCommandsAndLogsWhenVerbose) {
  StartSim();
  Connect(false, true);
  auto& robot = *robot_;
  robot.Enable();
  ASSERT_TRUE(WaitFor([&] { return robot.operational(); }));
  korvan::zelt::seams::StoreCartesianBatch(robot, 2, 41);
  LogCapture log;
  robot.SwitchMode(Mode::NRT_CARTESIAN_MOTION_FORCE);
  const auto stored = korvan::zelt::seams::StoredMotionBatch(robot);
  EXPECT_EQ(stored.sequence_num, 0u);
  EXPECT_TRUE(stored.joint_groups.empty());
  EXPECT_EQ(stored.cartesian_commands, 0u);
  EXPECT_EQ(
      log.Count(spdlog::level::info,
                "[korvan::zelt::Robot] Control mode switched to [NRT_CARTESIAN_MOTION_FORCE]"),
      1u);
  robot.Stop();
  EXPECT_EQ(log.Count(spdlog::level::info, "[korvan::zelt::Robot] Control mode switched to [IDLE]"),
            1u);
  EXPECT_TRUE(WaitFor([&] { return robot.mode() == Mode::IDLE; }));
}

// A controller whose states trail its replies, as every controller's do by a
// sample period or more: what a switch confirmed holds for the very next call.
TEST_F(RobotModeTest, TheNextCallSeesTheModeASwitchConfirmed) {
  StartSim();
  auto& robot = ConnectEnabled();
  Update([](ControllerModel& m) { m.realtime_states_lag_ms = 10; });
  const auto q = robot.states().at(korvan::zelt::JointGroup::ARMS).q;
  const std::size_t dof = q.size();
  const std::map<korvan::zelt::JointGroup, korvan::zelt::NrtJointPositionCmd> hold = {
      {korvan::zelt::JointGroup::ARMS,
       {q, std::vector<double>(dof, 0.0), std::vector<double>(dof, 0.5),
        std::vector<double>(dof, 1.0)}}};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(Thrown([&] { robot.SwitchMode(Mode::NRT_JOINT_POSITION); }), Error("nothing", ""));
    ASSERT_EQ(Thrown([&] { robot.SendJointPosition(hold); }), Error("nothing", ""));
    ASSERT_EQ(Thrown([&] { robot.Stop(); }), Error("nothing", ""));
    ASSERT_EQ(sim_->Model().ctrl_mode, 1) << "the controller left in a motion mode";
    ASSERT_EQ(robot.mode(), Mode::IDLE);
  }
  // Where the states and the robot's own last switch agree on IDLE, a stop
  // asks the controller nothing.
  const std::size_t mark = RequestCount();
  robot.Stop();
  EXPECT_EQ(RequestCount(), mark);
}

// The switch is bounded by the states showing the mode: a controller that
// accepts it and never shows it ends the call with a text that says so.
TEST_F(RobotModeTest, AModeTheStatesNeverShowEndsTheSwitch) {
  StartSim();
  auto& robot = ConnectEnabled();
  const struct {
    Mode from;
    Mode target;
    std::vector<int> sent;
    std::string shown;
  } cases[] = {
      {Mode::IDLE, Mode::NRT_PLAN_EXECUTION, {7}, "[NRT_PLAN_EXECUTION]"},
      {Mode::NRT_PLAN_EXECUTION, Mode::IDLE, {1}, "[IDLE]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(korvan::zelt::kModeNames.at(c.target));
    sim_->Pause(korvan::sim::Stream::kRealtimeStates, false);
    Enter(Mode::IDLE);
    if (c.from != Mode::IDLE) {
      Enter(c.from);
    }
    sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
    const std::size_t mark = RequestCount();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Thrown([&] { robot.SwitchMode(c.target); }),
              Error("runtime_error", NeverShown(c.shown)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(ModeRequests(OperationsSince(mark)), c.sent);
  }
  // Once the states come back, the robot goes on from what they show.
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, false);
  robot.SwitchMode(Mode::NRT_JOINT_POSITION);
  EXPECT_EQ(robot.mode(), Mode::NRT_JOINT_POSITION);
}

// The controller leaves a mode by itself (a fault, the e-stop, another
// program) after this robot's switch into it was shown: the states are fresh
// and say IDLE, and the next call does exactly what a robot in IDLE does.
TEST_F(RobotModeTest, AModeTheControllerLeftByItselfIsTakenAsTheStatesShowIt) {
  StartSim();
  auto& robot = ConnectEnabled();
  korvan::zelt::Robot other_program(serial(), {}, false, true);
  const struct {
    const char* what;
    std::function<void()> drop; // returns once the robot may switch again
  } drops[] = {
      {"a fault, then cleared",
       [&] {
         ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { korvan::sim::RaiseFault(m); },
                                   [&] { return robot.fault(); }));
         ASSERT_TRUE(robot.ClearFault(5));
       }},
      {"the e-stop, then released and enabled",
       [&] {
         ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { korvan::sim::SetEstop(m, true); },
                                   [&] { return !robot.estop_released(); }));
         ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { korvan::sim::SetEstop(m, false); },
                                   [&] { return robot.estop_released(); }));
         robot.Enable();
       }},
      {"another program's stop, once it saw the mode",
       [&] {
         ASSERT_TRUE(WaitFor([&] { return other_program.mode() == Mode::NRT_JOINT_POSITION; }));
         other_program.Stop();
       }},
  };
  const std::string plan_failed =
      kSwitchWhere + "Failed to switch control mode to [NRT_PLAN_EXECUTION]";
  const struct {
    const char* what;
    std::function<void()> call;
    bool refused; // the controller refuses its next switch request
    std::vector<int> sent;
    std::pair<std::string, std::string> thrown;
  } next_calls[] = {
      {"Stop", [&] { robot.Stop(); }, false, {}, Error("nothing", "")},
      {"a switch",
       [&] { robot.SwitchMode(Mode::NRT_PLAN_EXECUTION); },
       false,
       {7},
       Error("nothing", "")},
      {"a switch the controller refuses",
       [&] { robot.SwitchMode(Mode::NRT_PLAN_EXECUTION); },
       true,
       {7},
       Error("runtime_error", plan_failed)},
  };
  for (const auto& drop : drops) {
    for (const auto& next : next_calls) {
      SCOPED_TRACE(std::string(drop.what) + ", then " + next.what);
      Enter(Mode::IDLE);
      Enter(Mode::NRT_JOINT_POSITION);
      drop.drop();
      ASSERT_TRUE(WaitFor([&] { return robot.operational() && robot.mode() == Mode::IDLE; }));
      ASSERT_EQ(sim_->Model().ctrl_mode, 1);
      if (next.refused) {
        // Refused as such: the controller stays where it is.
        korvan::sim::ScriptedReply refusal;
        refusal.success = false;
        Script refuse;
        refuse.reply = refusal;
        refuse.count = 1;
        sim_->SetScript(Service::kOperations, 7, refuse);
      }
      const std::size_t mark = RequestCount();
      EXPECT_EQ(Thrown(next.call), next.thrown);
      EXPECT_EQ(ModeRequests(OperationsSince(mark)), next.sent);
    }
  }
}

// States that lag so far behind that they have not yet shown this robot's
// last accepted mode still show an older one: a Stop asks for IDLE whatever
// they say, and once they caught up, trusts them again.
TEST_F(RobotModeTest, UntilTheStatesShowTheLastAcceptedModeAStopAsksForIdle) {
  StartSim();
  auto& robot = ConnectEnabled();
  const struct {
    const char* what;
    std::function<void()> accept; // a mode the controller accepts from the robot
  } cases[] = {
      {"a switch whose wait ran out",
       [&] {
         EXPECT_EQ(Thrown([&] { robot.SwitchMode(Mode::NRT_PLAN_EXECUTION); }),
                   Error("runtime_error", NeverShown("[NRT_PLAN_EXECUTION]")));
       }},
      {"automatic recovery, its state then left",
       [&] {
         ASSERT_TRUE(
             UpdateAndWait([](ControllerModel& m) { m.state.system_status.safety_state = 9; },
                           [&] { return robot.recovery(); }));
         robot.RunAutoRecovery();
         ASSERT_TRUE(
             UpdateAndWait([](ControllerModel& m) { m.state.system_status.safety_state = 12; },
                           [&] { return robot.operational(); }));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Samples go out seconds after the controller's state changed; the robot
    // hears from it again once the first delayed sample is due.
    Update([](ControllerModel& m) { m.realtime_states_lag_ms = 3000; });
    const auto published = sim_->Published(korvan::sim::Stream::kRealtimeStates);
    ASSERT_TRUE(WaitFor([&] {
      return sim_->Published(korvan::sim::Stream::kRealtimeStates) > published + 10 &&
             robot.connected();
    }));
    c.accept();
    ASSERT_NE(sim_->Model().ctrl_mode, 1);
    ASSERT_EQ(robot.mode(), Mode::IDLE) << "the states show the mode from before";
    std::size_t mark = RequestCount();
    EXPECT_EQ(Thrown([&] { robot.Stop(); }), Error("nothing", ""));
    EXPECT_EQ(ModeRequests(OperationsSince(mark)), (std::vector<int>{1}));
    EXPECT_EQ(sim_->Model().ctrl_mode, 1);

    Update([](ControllerModel& m) { m.realtime_states_lag_ms = 0; });
    ASSERT_TRUE(WaitFor([&] { return robot.mode() == Mode::IDLE; }));
    mark = RequestCount();
    robot.Stop();
    EXPECT_EQ(RequestCount(), mark);
  }
}

// A watchdog stops the robot from a thread of its own while the program
// switches modes: each call either switches or says which mode its states
// never showed (the other thread's switch overtook it), and the robot ends
// where the last Stop left it.
TEST_F(RobotModeTest, AWatchdogMayStopTheRobotWhileTheProgramSwitches) {
  StartSim();
  auto& robot = ConnectEnabled();
  const std::set<std::string> overtaken = {NeverShown("[NRT_JOINT_POSITION]"),
                                           NeverShown("[IDLE]")};
  std::atomic<bool> program_done{false};
  std::vector<std::string> watchdog_errors;
  int watchdog_stops = 0;
  std::thread watchdog([&] {
    while (!program_done.load()) {
      const auto [kind, text] = Thrown([&] { robot.Stop(); });
      if (kind != "nothing") {
        watchdog_errors.push_back(text);
      }
      ++watchdog_stops;
      std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a watchdog's pace
    }
  });
  std::vector<std::string> program_errors;
  for (int round = 0; round < 30; ++round) {
    for (const Mode mode : {Mode::NRT_JOINT_POSITION, Mode::IDLE}) {
      const auto [kind, text] = Thrown([&] { robot.SwitchMode(mode); });
      if (kind != "nothing") {
        program_errors.push_back(text);
      }
    }
  }
  program_done.store(true);
  watchdog.join();
  EXPECT_GT(watchdog_stops, 0);
  for (const auto& errors : {program_errors, watchdog_errors}) {
    for (const auto& text : errors) {
      EXPECT_TRUE(overtaken.contains(text)) << text;
    }
  }

  robot.Stop();
  EXPECT_EQ(sim_->Model().ctrl_mode, 1);
  EXPECT_EQ(robot.mode(), Mode::IDLE);
  const std::size_t mark = RequestCount();
  robot.Stop();
  EXPECT_EQ(RequestCount(), mark);
}

} // namespace
