// Motion commands through the public Robot, as the simulated controller
// receives and decodes them: field mapping, narrowing, group order and
// sequence numbers per operation; the refusals and their order; the
// timeliness warning; and what a failed write does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "korvan/zelt/robot.h"
#include "motion_fixture.h"
#include "support/log_capture.h"
#include "support/non_finite.h"
#include "zelt/robot/robot_seams.h"

namespace {

using namespace korvan::zelt;
using korvan::testing::Error;
using korvan::testing::LogCapture;
using korvan::testing::MotionSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using zelt_msgs::msg::CartesianCommands;
using zelt_msgs::msg::JointCommands;
using namespace std::chrono_literals;

constexpr std::size_t kDoF = 7; // the simulated Pellan4

std::vector<double> Joints(double first, double step) {
  std::vector<double> v;
  for (std::size_t i = 0; i < kDoF; ++i) {
    v.push_back(first + step * static_cast<double>(i));
  }
  return v;
}
std::vector<float> Floats(double first, double step) {
  std::vector<float> v;
  for (std::size_t i = 0; i < kDoF; ++i) {
    v.push_back(static_cast<float>(first + step * static_cast<double>(i)));
  }
  return v;
}

// One operation as a user calls it: a valid batch for ARM_2 and ARM_1 (in
// that order), an invalid one where the operation checks anything, and the
// records the controller must receive for the valid batch, ARM_1 first.
struct Operation {
  const char* name;
  Mode mode;
  std::function<void(Robot&)> send;
  std::function<void(Robot&)> send_invalid; // empty: nothing to check
  std::vector<JointCommands> joints;
  std::vector<CartesianCommands> cartesian;
};

std::vector<Operation> Operations() {
  // Values chosen so that narrowing shows: 0.1 and 1/3 are not floats.
  const auto a1 = Joints(0.1, 1.0 / 3);
  const auto a2 = Joints(-0.2, 0.01);
  const auto v = Joints(0.5, 0.25);

  JointCommands torque1, torque2;
  torque1.tau_d = Floats(0.1, 1.0 / 3);
  torque2.tau_d = Floats(-0.2, 0.01);
  torque2.disable_gravity_comp = true;
  torque2.disable_soft_limit = true;

  JointCommands rt1, rt2;
  rt1.tau_d = rt2.tau_d = std::vector<float>(kDoF, 0.0f);
  rt1.q_d = Floats(0.1, 1.0 / 3);
  rt1.dq_d = rt2.dq_d = Floats(0.5, 0.25);
  rt1.ddq_d = Floats(-0.2, 0.01);
  rt2.q_d = Floats(-0.2, 0.01);
  rt2.ddq_d = Floats(0.1, 1.0 / 3);

  JointCommands nrt1, nrt2;
  nrt1.q_d = Floats(0.1, 1.0 / 3);
  nrt2.q_d = Floats(-0.2, 0.01);
  nrt1.dq_d = nrt2.dq_d = Floats(0.5, 0.25);
  nrt1.max_vel = nrt2.max_vel = Floats(1.0, 0.1);
  nrt1.max_acc = nrt2.max_acc = Floats(2.0, 0.2);

  const std::array<double, kPoseSize> pose{0.1, 0.2, 0.3, 1.0 / 3, 0.0, 0.0, 0.9428090415820634};
  const std::array<double, kCartDoF> wrench{1.1, 0, 0, 0, 0, -0.3};
  const std::array<double, kCartDoF> twist{0, 0.01, 0, 0, 0, 0};
  const std::array<double, kCartDoF> acc{0, 0, 0.7, 0, 0, 0};
  CartesianCommands rtc;
  rtc.pose_d = {0.1f,
                0.2f,
                0.3f,
                static_cast<float>(1.0 / 3),
                0.0f,
                0.0f,
                static_cast<float>(0.9428090415820634)};
  rtc.wrench_d = {1.1f, 0, 0, 0, 0, -0.3f};
  rtc.twist_d = {0, 0.01f, 0, 0, 0, 0};
  rtc.acc_d = {0, 0, 0.7f, 0, 0, 0};
  CartesianCommands nrtc = rtc;
  nrtc.acc_d = {};
  nrtc.max_linear_vel = 0.5f;
  nrtc.max_angular_vel = 1.0f;
  nrtc.max_linear_acc = 2.0f;
  nrtc.max_angular_acc = 5.0f;
  CartesianCommands nrtc2 = nrtc;
  nrtc2.max_linear_vel = 0.25f;
  nrtc2.max_angular_vel = static_cast<float>(1.0 / 3);
  nrtc2.max_linear_acc = 1.0f;
  nrtc2.max_angular_acc = 3.0f;

  return {
      {"StreamJointTorque",
       Mode::RT_JOINT_TORQUE,
       [=](Robot& r) {
         r.StreamJointTorque({{JointGroup::ARM_2, {a2, false, false}}, {JointGroup::ARM_1, {a1}}});
       },
       [=](Robot& r) {
         r.StreamJointTorque({{JointGroup::ARM_1, {Joints(0, 0)}}, {JointGroup::ARM_2, {{1.0}}}});
       },
       {torque1, torque2},
       {}},
      {"StreamJointPosition",
       Mode::RT_JOINT_POSITION,
       [=](Robot& r) {
         r.StreamJointPosition(
             {{JointGroup::ARM_2, {a2, v, a1}}, {JointGroup::ARM_1, {a1, v, a2}}});
       },
       [=](Robot& r) { r.StreamJointPosition({{JointGroup::ARM_1, {a1, v, {}}}}); },
       {rt1, rt2},
       {}},
      {"SendJointPosition",
       Mode::NRT_JOINT_POSITION,
       [=](Robot& r) {
         const auto vmax = Joints(1.0, 0.1);
         const auto amax = Joints(2.0, 0.2);
         r.SendJointPosition(
             {{JointGroup::ARM_2, {a2, v, vmax, amax}}, {JointGroup::ARM_1, {a1, v, vmax, amax}}});
       },
       [=](Robot& r) {
         auto vmax = Joints(1.0, 0.1);
         vmax[3] = 0.0;
         r.SendJointPosition({{JointGroup::ARM_1, {a1, v, vmax, Joints(2.0, 0.2)}}});
       },
       {nrt1, nrt2},
       {}},
      {"StreamCartesianMotionForce",
       Mode::RT_CARTESIAN_MOTION_FORCE,
       [=](Robot& r) {
         r.StreamCartesianMotionForce({{JointGroup::ARM_2, {pose, wrench, twist, acc}},
                                       {JointGroup::ARM_1, {pose, wrench, twist, acc}}});
       },
       {},
       {},
       {rtc, rtc}},
      {"SendCartesianMotionForce",
       Mode::NRT_CARTESIAN_MOTION_FORCE,
       [=](Robot& r) {
         r.SendCartesianMotionForce(
             {{JointGroup::ARM_2, {pose, wrench, twist, 0.25, 1.0 / 3, 1, 3}},
              {JointGroup::ARM_1, {pose, wrench, twist}}});
       },
       [=](Robot& r) {
         r.SendCartesianMotionForce({{JointGroup::ARM_1, {pose, wrench, twist, 0.5, 1, 2, 0}}});
       },
       {},
       {nrtc, nrtc2}},
  };
}

using RobotMotionTest = MotionSimTest;

TEST_F(RobotMotionTest, EachOperationSendsItsRecordsInGroupOrderNumberedFromOnePerMode) {
  Robot& robot = Ready();
  for (const auto& op : Operations()) {
    SCOPED_TRACE(op.name);
    Switch(op.mode);
    op.send(robot);
    auto m = NextCommand();
    EXPECT_EQ(m.sequence_num, 1u);
    EXPECT_EQ(m.joint_groups, (std::vector<std::uint16_t>{3, 4}));
    EXPECT_EQ(m.joint_commands, op.joints);
    EXPECT_EQ(m.cartesian_commands, op.cartesian);

    op.send(robot);
    EXPECT_EQ(NextCommand().sequence_num, 2u);
    if (op.send_invalid) {
      const auto before = sim_->MotionCommandCount();
      EXPECT_THROW(op.send_invalid(robot), std::invalid_argument);
      // Nor does it touch the message the link writes next.
      const auto stored = korvan::zelt::seams::StoredMotionBatch(robot);
      EXPECT_EQ(stored.sequence_num, 2u);
      EXPECT_EQ(stored.joint_groups, (std::vector<std::uint16_t>{3, 4}));
      // A refused batch neither goes out nor uses up a number.
      op.send(robot);
      EXPECT_EQ(NextCommand().sequence_num, 3u);
      EXPECT_EQ(sim_->MotionCommandCount(), before + 1);
    }
  }
}

TEST_F(RobotMotionTest, AnEmptyBatchStillGoesOutWithTheNextNumber) {
  Robot& robot = Ready();
  Switch(Mode::RT_JOINT_TORQUE);
  robot.StreamJointTorque({});
  const auto m = NextCommand();
  EXPECT_EQ(m.sequence_num, 1u);
  EXPECT_TRUE(m.joint_groups.empty());
  EXPECT_TRUE(m.joint_commands.empty());
  EXPECT_TRUE(m.cartesian_commands.empty());
}

// The error kind and text `send` throws; "sent" when it returned.
std::string Refusal(const std::function<void()>& send) {
  try {
    send();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  } catch (const std::logic_error& e) {
    return std::string("logic_error: ") + e.what();
  }
  return "sent";
}

TEST_F(RobotMotionTest, RefusalsComeOperationalFirstThenModeAndSendNothing) {
  const auto not_applicable = [](const std::string& op) {
    return "logic_error: [korvan::zelt::Robot::" + op +
           "] Robot is not in an applicable control mode";
  };
  const auto not_operational = [](const std::string& op, const std::string& status) {
    return "runtime_error: [korvan::zelt::Robot::" + op + "] Robot is not operational: " + status;
  };
  Robot& robot = Ready();
  const auto before = sim_->MotionCommandCount();

  Switch(Mode::IDLE);
  for (const auto& op : Operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(Refusal([&] { op.send(robot); }), not_applicable(op.name));
  }
  // Another operation's mode is no better than IDLE.
  Switch(Mode::NRT_PLAN_EXECUTION);
  for (const auto& op : Operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(Refusal([&] { op.send(robot); }), not_applicable(op.name));
  }
  // Not operational comes first, whatever the mode: here the operation's own.
  Switch(Mode::RT_JOINT_POSITION);
  ASSERT_TRUE(
      UpdateAndWait([](korvan::sim::ControllerModel& m) { m.state.system_status.system_state = 2; },
                    [&] { return !robot.operational(); }));
  for (const auto& op : Operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(Refusal([&] { op.send(robot); }), not_operational(op.name, "In Manual mode"));
  }
  // A lite robot never reads the safety state, so it is never operational.
  Robot lite(serial(), {}, false, true);
  for (const auto& op : Operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(Refusal([&] { op.send(lite); })
                  .rfind("runtime_error: [korvan::zelt::Robot::" + std::string(op.name) +
                             "] Robot is not operational: ",
                         0),
              0u);
  }

  // Whatever was refused never went out: the next command the controller
  // receives is the first after all of them.
  ASSERT_TRUE(
      UpdateAndWait([](korvan::sim::ControllerModel& m) { m.state.system_status.system_state = 4; },
                    [&] { return robot.operational(); }));
  const std::vector<double> q(kDoF, 0.0);
  robot.StreamJointPosition({{JointGroup::ARMS, {q, q, q}}});
  EXPECT_EQ(NextCommand().sequence_num, 1u);
  EXPECT_EQ(sim_->MotionCommandCount(), before + 1);
}

// One field of one operation's record: where its value sits and, if the field
// is a limit, the texts of the check that refuses it: one for a value above
// the float range, one for any other.
template <typename Cmd>
struct Field {
  const char* name;
  std::function<double&(Cmd&)> at;
  std::string limit_text{};
  std::string beyond_text{};
};

// A call with a valid ARM_1 entry and an ARM_2 entry whose field holds `bad`.
struct NonFiniteCase {
  const char* op;
  Mode mode;
  const char* field;
  std::string text;        // of the refusal
  std::string beyond_text; // of the refusal of a value above the float range
  std::function<void(Robot&, double)> send;
  std::function<void(Robot&)> send_valid;
};

template <typename Cmd>
void AddNonFinite(std::vector<NonFiniteCase>& out, const char* op, Mode mode,
                  void (Robot::*send)(const std::map<JointGroup, Cmd>&), const Cmd& valid,
                  std::initializer_list<Field<Cmd>> fields) {
  for (const auto& f : fields) {
    const std::string tag = std::string("[korvan::zelt::Robot::") + op + "] ";
    const std::string text =
        tag + (!f.limit_text.empty()
                   ? f.limit_text
                   : "Input parameter [" + std::string(f.name) + "] contains non-finite value");
    const auto at = f.at;
    out.push_back({op, mode, f.name, text, f.beyond_text.empty() ? text : tag + f.beyond_text,
                   [=](Robot& r, double bad) {
                     Cmd cmd = valid;
                     at(cmd) = bad;
                     (r.*send)({{JointGroup::ARM_1, valid}, {JointGroup::ARM_2, cmd}});
                   },
                   [=](Robot& r) { (r.*send)({{JointGroup::ARM_1, valid}}); }});
  }
}

std::vector<NonFiniteCase> NonFiniteCases() {
  const auto q = Joints(0.1, 0.1);
  const auto v = Joints(0.0, 0.0);
  const auto limits = Joints(1.0, 0.1);
  const std::array<double, kPoseSize> pose{0.4, 0.0, 0.5, 0.0, 1.0, 0.0, 0.0};
  const std::array<double, kCartDoF> small{0.1, 0, 0, 0, 0, 0.1};
  const std::string joint_limits = "Input parameters [dq_max] and [ddq_max] must be greater than 0";
  const std::string cartesian_limits = "Input parameters [max_linear_vel, max_angular_vel, "
                                       "max_linear_acc, max_angular_acc] must be greater than 0";
  const auto beyond = [](const char* name, const char* what) {
    return "Input parameter [" + std::string(name) + "] " + what + " beyond the float range";
  };
  std::vector<NonFiniteCase> cases;
  AddNonFinite<RtJointTorqueCmd>(cases, "StreamJointTorque", Mode::RT_JOINT_TORQUE,
                                 &Robot::StreamJointTorque, {q},
                                 {{"tau_d", [](auto& c) -> double& { return c.tau_d[6]; }}});
  AddNonFinite<RtJointPositionCmd>(cases, "StreamJointPosition", Mode::RT_JOINT_POSITION,
                                   &Robot::StreamJointPosition, {q, v, v},
                                   {{"q_d", [](auto& c) -> double& { return c.q_d[0]; }},
                                    {"dq_d", [](auto& c) -> double& { return c.dq_d[3]; }},
                                    {"ddq_d", [](auto& c) -> double& { return c.ddq_d[6]; }}});
  AddNonFinite<NrtJointPositionCmd>(cases, "SendJointPosition", Mode::NRT_JOINT_POSITION,
                                    &Robot::SendJointPosition, {q, v, limits, limits},
                                    {{"q_d", [](auto& c) -> double& { return c.q_d[1]; }},
                                     {"dq_d", [](auto& c) -> double& { return c.dq_d[0]; }},
                                     {"dq_max", [](auto& c) -> double& { return c.dq_max[6]; },
                                      joint_limits, beyond("dq_max", "contains value")},
                                     {"ddq_max", [](auto& c) -> double& { return c.ddq_max[2]; },
                                      joint_limits, beyond("ddq_max", "contains value")}});
  AddNonFinite<RtCartesianCmd>(cases, "StreamCartesianMotionForce", Mode::RT_CARTESIAN_MOTION_FORCE,
                               &Robot::StreamCartesianMotionForce, {pose, small, small, small},
                               {{"pose_d", [](auto& c) -> double& { return c.pose_d[3]; }},
                                {"wrench_d", [](auto& c) -> double& { return c.wrench_d[0]; }},
                                {"twist_d", [](auto& c) -> double& { return c.twist_d[5]; }},
                                {"acc_d", [](auto& c) -> double& { return c.acc_d[2]; }}});
  AddNonFinite<NrtCartesianCmd>(
      cases, "SendCartesianMotionForce", Mode::NRT_CARTESIAN_MOTION_FORCE,
      &Robot::SendCartesianMotionForce, {pose, small, small},
      {{"pose_d", [](auto& c) -> double& { return c.pose_d[6]; }},
       {"wrench_d", [](auto& c) -> double& { return c.wrench_d[4]; }},
       {"twist_d", [](auto& c) -> double& { return c.twist_d[1]; }},
       {"max_linear_vel", [](auto& c) -> double& { return c.max_linear_vel; }, cartesian_limits,
        beyond("max_linear_vel", "is")},
       {"max_angular_vel", [](auto& c) -> double& { return c.max_angular_vel; }, cartesian_limits,
        beyond("max_angular_vel", "is")},
       {"max_linear_acc", [](auto& c) -> double& { return c.max_linear_acc; }, cartesian_limits,
        beyond("max_linear_acc", "is")},
       {"max_angular_acc", [](auto& c) -> double& { return c.max_angular_acc; }, cartesian_limits,
        beyond("max_angular_acc", "is")}});
  return cases;
}

// NaN, the infinities and finite values beyond the float range, which would
// reach the controller as infinities, are refused alike, but for a limit too
// large, which is told so.
TEST_F(RobotMotionTest, EveryFieldOfEveryOperationRefusesValuesTheWireCannotCarrySendingNothing) {
  using korvan::testing::kInf;
  using korvan::testing::kNaN;
  Robot& robot = Ready();
  const auto cases = NonFiniteCases();
  for (auto c = cases.begin(); c != cases.end();) {
    SCOPED_TRACE(c->op);
    Switch(c->mode);
    const auto before = sim_->MotionCommandCount();
    c->send_valid(robot);
    EXPECT_EQ(NextCommand().sequence_num, 1u);
    const auto op_end =
        std::find_if(c, cases.end(), [&](const NonFiniteCase& o) { return o.mode != c->mode; });
    for (; c != op_end; ++c) {
      for (const double bad : {kNaN, kInf, -kInf, 1e39, -1e300}) {
        SCOPED_TRACE(std::string(c->field) + " = " + std::to_string(bad));
        const bool too_large = bad > std::numeric_limits<float>::max();
        EXPECT_EQ(Thrown([&] { c->send(robot, bad); }),
                  Error("invalid_argument", too_large ? c->beyond_text : c->text));
      }
    }
    // Nothing stored, numbered or sent: the next good batch is number 2.
    const auto stored = korvan::zelt::seams::StoredMotionBatch(robot);
    EXPECT_EQ(stored.sequence_num, 1u);
    EXPECT_EQ(stored.joint_groups, (std::vector<std::uint16_t>{3}));
    std::prev(op_end)->send_valid(robot);
    EXPECT_EQ(NextCommand().sequence_num, 2u);
    EXPECT_EQ(sim_->MotionCommandCount(), before + 2);
  }
}

std::string TimelinessWarning(const char* op) {
  return std::string("[korvan::zelt::Robot::") + op +
         "] Timeliness failure: the number of commands that failed to arrive the robot in real "
         "time has reached the specified limit. Performance degradation and unexpected behavior "
         "may occur, please use with caution!";
}

// A streaming robot the controller finds late on every command from now on:
// how many timeliness warnings three more calls log.
std::size_t WarningsWhenDegraded(MotionSimTest& test, Robot& robot,
                                 const std::map<JointGroup, RtJointPositionCmd>& cmds) {
  // Any late command within the last second degrades it. At the default
  // limit a loop that a busy host slows hovers at the threshold, and the
  // state may clear between the calls counted.
  robot.SetTimelinessFailureLimit(0.0);
  test.Sim().SetLatenessLimit(0ns);
  EXPECT_TRUE(WaitFor([&] {
    robot.StreamJointPosition(cmds);
    std::this_thread::sleep_for(1ms); // the loop's own pace, not a wait for a result
    return robot.reached_timeliness_failure_limit();
  }));
  LogCapture log;
  const auto before = test.Sim().MotionCommandCount();
  for (int i = 0; i < 3; ++i) {
    robot.StreamJointPosition(cmds);
  }
  EXPECT_TRUE(robot.reached_timeliness_failure_limit());
  // Degraded or not, the commands go out.
  EXPECT_TRUE(WaitFor([&] { return test.Sim().MotionCommandCount() >= before + 3; }));
  return log.Count(spdlog::level::warn, TimelinessWarning("StreamJointPosition"));
}

TEST_F(RobotMotionTest, TimelinessWarningOnEveryStreamingCallWhenVerboseAndDegraded) {
  Robot& robot = Ready(/*verbose=*/true);
  Switch(Mode::RT_JOINT_POSITION);
  const std::vector<double> q(kDoF, 0.0);
  const std::map<JointGroup, RtJointPositionCmd> cmds{{JointGroup::ARMS, {q, q, q}}};
  {
    LogCapture log;
    robot.StreamJointPosition(cmds);
    EXPECT_EQ(log.CountContaining("Timeliness failure"), 0u) << "not degraded yet";
  }
  EXPECT_EQ(WarningsWhenDegraded(*this, robot, cmds), 3u);
}

TEST_F(RobotMotionTest, NoTimelinessWarningFromAQuietRobot) {
  Robot& robot = Ready(/*verbose=*/false);
  Switch(Mode::RT_JOINT_POSITION);
  const std::vector<double> q(kDoF, 0.0);
  EXPECT_EQ(WarningsWhenDegraded(*this, robot, {{JointGroup::ARMS, {q, q, q}}}), 0u);
}

TEST_F(RobotMotionTest, NonRealTimeCommandsNeverWarnAboutTimeliness) {
  Robot& robot = Ready(true);
  Switch(Mode::NRT_JOINT_POSITION);
  ASSERT_TRUE(UpdateAndWait([](korvan::sim::ControllerModel& m) { m.timeliness_failures += 1000; },
                            [&] { return robot.reached_timeliness_failure_limit(); }));
  LogCapture log;
  const auto q = Joints(0.0, 0.0);
  const auto limits = Joints(1.0, 0.0);
  robot.SendJointPosition({{JointGroup::ARMS, {q, q, limits, limits}}});
  ASSERT_TRUE(robot.reached_timeliness_failure_limit());
  EXPECT_EQ(log.CountContaining("Timeliness failure"), 0u);
  EXPECT_EQ(NextCommand().sequence_num, 1u);
}

TEST_F(RobotMotionTest,
       AFailedWriteThrowsForNonRealTimeAndIsCountedAndLoggedOnceASecondWhenStreaming) {
  Robot& robot = Ready();
  const auto q = Joints(0.0, 0.0);
  const auto limits = Joints(1.0, 0.0);

  Switch(Mode::NRT_JOINT_POSITION);
  korvan::zelt::seams::CloseMotionWriter(robot); // from now on the middleware refuses every write
  {
    LogCapture log;
    EXPECT_EQ(
        Refusal([&] { robot.SendJointPosition({{JointGroup::ARMS, {q, q, limits, limits}}}); }),
        "runtime_error: [korvan::zelt::Robot::SendJointPosition] Failed to deliver the request");
    EXPECT_EQ(log.Count(spdlog::level::err,
                        "[korvan::zelt::Robot] Failed to publish motion commands message"),
              1u);
  }

  Switch(Mode::RT_JOINT_POSITION);
  const std::map<JointGroup, RtJointPositionCmd> cmds{{JointGroup::ARMS, {q, q, q}}};
  LogCapture log;
  EXPECT_EQ(robot.motion_publish_failures(), 0u);
  for (int i = 0; i < 50; ++i) {
    robot.StreamJointPosition(cmds); // no exception on the real-time path
  }
  EXPECT_EQ(robot.motion_publish_failures(), 50u);
  EXPECT_EQ(log.CountContaining("Failed to publish motion commands message"), 1u);
  // A failed command keeps its number: the controller would see the gap.
  EXPECT_EQ(korvan::zelt::seams::StoredMotionBatch(robot).sequence_num, 50u);
  // A second later the next failure is reported again, with the count since.
  std::this_thread::sleep_for(1100ms);
  robot.StreamJointPosition(cmds);
  EXPECT_EQ(log.CountContaining("Failed to publish motion commands message"), 2u);
  EXPECT_EQ(log.CountContaining("(50 failed since the last report, 51 in all)"), 1u);
  EXPECT_EQ(robot.motion_publish_failures(), 51u);
  EXPECT_EQ(sim_->MotionCommandCount(), 0u);
}

} // namespace
