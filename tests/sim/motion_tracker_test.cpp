// The simulated controller's view of motion commands: losses and reordering
// from the sequence numbers, lateness into the timeliness counter, joint
// positions that follow their targets at the joints' speed limits in real
// time and within the command's limits out of it, TCP poses
// followed in the Cartesian modes with the ones out of reach counted, and
// commands with a value that is not finite refused.

#include "sim/motion_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "sim/arm_cartesian.h"
#include "sim/controller_model.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::MotionTracker;
using namespace std::chrono_literals;

// Without q_d the message carries a sequence number and no joint record, which is all that the
// loss and lateness tests need. With q_d it holds one group and one record, at the same index of
// the two lists.
zelt_msgs::msg::MotionCommands Command(std::uint64_t seq, std::vector<float> q_d = {}) {
  zelt_msgs::msg::MotionCommands m;
  m.sequence_num = seq;
  if (!q_d.empty()) {
    m.joint_groups = {2};
    zelt_msgs::msg::JointCommands j;
    j.q_d = std::move(q_d);
    m.joint_commands = {j};
  }
  return m;
}

// A model with two joints in group 2, both at rest at 0 rad. The unequal speed limits make the
// joints distinguishable: in 40 ms joint 0 can travel 0.02 rad and joint 1 can travel 0.08 rad.
ControllerModel TwoJointModel(std::uint16_t mode) {
  ControllerModel model;
  model.ctrl_mode = mode;
  model.info.dq_max = {0.5f, 2.0f};
  korvan::sim::JointData arms;
  for (auto* v :
       {&arms.link_position, &arms.motor_position, &arms.link_velocity, &arms.motor_velocity}) {
    // Each vector needs one entry per joint before the group is added, as the tests index and
    // compare them right away.
    v->assign(2, 0.0f);
  }
  korvan::sim::AddGroup(model.state, 2, arms);
  return model;
}

// Each case gets a new tracker and replays its numbers 1 ms apart. In {1, 2, 4, 3, 5} the late 3
// fills the gap that 4 opened, so it ends as one reordered and none lost. In {1, 3, 1, 2} the
// second 1 begins a new run and the missing 2 of the first stays lost. A run first seen at 7 has
// lost 1 to 6, hence 6.
TEST(MotionTrackerTest, SequenceNumbersTellLossAndReorderingPerRun) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sequence;
    std::uint64_t lost, reordered;
  };
  const Case cases[] = {
      {"in order", {1, 2, 3, 4}, 0, 0},
      {"one skipped", {1, 2, 4, 5}, 1, 0},
      {"one late and out of order", {1, 2, 4, 3, 5}, 0, 1},
      {"a mode switch starts again at 1", {1, 2, 3, 1, 2}, 0, 0},
      {"a loss before a mode switch stays counted", {1, 3, 1, 2}, 1, 0},
      {"first seen in the middle of a run", {7, 8, 9}, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionTracker tracker;
    ControllerModel model = TwoJointModel(1);
    auto t = MotionTracker::Clock::now();
    for (const auto seq : c.sequence) {
      tracker.OnCommand(Command(seq), t += 1ms, model);
    }
    const auto summary = tracker.Summary();
    EXPECT_EQ(summary.received, c.sequence.size());
    EXPECT_EQ(summary.lost, c.lost);
    EXPECT_EQ(summary.reordered, c.reordered);
    // The arrival log keeps one entry per command in order of arrival, not of sequence number, so
    // its last entry is the last one sent with its own time.
    const auto arrivals = tracker.Arrivals();
    ASSERT_EQ(arrivals.size(), c.sequence.size());
    EXPECT_EQ(arrivals.back().sequence_num, c.sequence.back());
    EXPECT_EQ(arrivals.back().arrived_at, t);
  }
}

// Lateness is the gap between one arrival and the next, judged against the limit in force. After
// the limit of 2 ms is set the gaps are 2, 3, 1 and 5 ms, so commands 4 and 6 are late. The gaps
// of 10 ms before and 50 ms after go uncounted.
TEST(MotionTrackerTest, LateCommandsCountOnlyWhileALimitIsSet) {
  MotionTracker tracker;
  ControllerModel model = TwoJointModel(5);
  auto t = MotionTracker::Clock::now();
  tracker.OnCommand(Command(1), t, model);
  tracker.OnCommand(Command(2), t += 10ms, model);
  EXPECT_EQ(model.timeliness_failures, 0u);

  tracker.SetLatenessLimit(std::chrono::nanoseconds(2ms));
  tracker.OnCommand(Command(3), t += 2ms, model); // exactly at the limit: in time
  tracker.OnCommand(Command(4), t += 3ms, model);
  tracker.OnCommand(Command(5), t += 1ms, model);
  tracker.OnCommand(Command(6), t += 5ms, model);
  EXPECT_EQ(model.timeliness_failures, 2u);
  EXPECT_EQ(tracker.Summary().late, 2u);

  tracker.SetLatenessLimit(std::nullopt);
  tracker.OnCommand(Command(7), t += 50ms, model);
  EXPECT_EQ(model.timeliness_failures, 2u);
}

TEST(MotionTrackerTest, JointsFollowTheirTargetAtTheirSpeedLimitsInJointModes) {
  MotionTracker tracker;
  ControllerModel model = TwoJointModel(5); // RT_JOINT_POSITION
  auto t = MotionTracker::Clock::now();
  // This step and the command share the time t, so the next step covers exactly 40 ms and the
  // distances below can be worked out from the speed limits.
  tracker.Step(model, t);
  tracker.OnCommand(Command(1, {1.0f, -0.1f}), t, model);
  tracker.Step(model, t += 40ms);
  // A reference, not a copy: every later Step shows through it.
  const auto& arms = model.state.joint_data[0];
  EXPECT_NEAR(arms.link_position[0], 0.02f, 1e-6);  // 0.5 rad/s for 40 ms
  EXPECT_NEAR(arms.link_position[1], -0.08f, 1e-6); // 2 rad/s for 40 ms
  EXPECT_NEAR(arms.motor_velocity[0], 0.5f, 1e-4);
  EXPECT_NEAR(arms.link_velocity[1], -2.0f, 1e-4);
  EXPECT_EQ(arms.motor_position, arms.link_position);

  // Joint 1 has 0.02 rad left and could travel 0.08 rad, so it must land on the target instead of
  // passing it. The exact comparisons check that it neither overshoots nor swings around the
  // target.
  tracker.Step(model, t += 40ms); // joint 1 arrives
  EXPECT_EQ(arms.link_position[1], -0.1f);
  tracker.Step(model, t += 40ms); // and stays
  EXPECT_EQ(arms.link_position[1], -0.1f);
  // The velocity drops to 0 in the step after the arrival, while joint 0 is still on its way.
  EXPECT_EQ(arms.motor_velocity[1], 0.0f);
  EXPECT_GT(arms.motor_velocity[0], 0.0f);

  // Joint 0 needs 50 steps of 0.02 rad for its 1 rad. Three are done, so 60 more leave some to
  // spare, and both joints must then stand exactly on their targets with no velocity.
  for (int i = 0; i < 60; ++i) {
    tracker.Step(model, t += 40ms);
  }
  EXPECT_EQ(arms.link_position, (std::vector<float>{1.0f, -0.1f}));
  EXPECT_EQ(arms.motor_velocity, (std::vector<float>{0.0f, 0.0f}));
}

// A command for group 2 that moves joint 1 from 0 to 0.3 rad, with limits.
zelt_msgs::msg::MotionCommands LimitedCommand(std::uint64_t seq, std::vector<float> max_vel,
                                              std::vector<float> max_acc) {
  // Joint 0 is told to stay at 0, so the time to arrive depends on joint 1 alone. The limits are
  // passed on unchecked, which lets the cases send vectors of the wrong size or with useless
  // values.
  auto m = Command(seq, {0.0f, 0.3f});
  m.joint_commands[0].max_vel = std::move(max_vel);
  m.joint_commands[0].max_acc = std::move(max_acc);
  return m;
}

// The controller's own loop: steps of 10 ms, the command repeated every
// `resend` steps (never when 0), until joint 1 stands on 0.3 rad; -1 when it
// never does. A loop `late_at_first` takes steps of 50 ms over the first
// half second, as on a busy host, then of 1 ms.
double SecondsToArrive(std::uint16_t mode, const std::vector<float>& max_vel,
                       const std::vector<float>& max_acc, int resend, bool late_at_first = false) {
  MotionTracker tracker;
  ControllerModel model = TwoJointModel(mode);
  auto t = MotionTracker::Clock::now();
  tracker.Step(model, t);
  std::uint64_t seq = 1;
  tracker.OnCommand(LimitedCommand(seq, max_vel, max_acc), t, model);
  const auto& arms = model.state.joint_data[0];
  std::chrono::microseconds elapsed{0};
  // Simulated time bounds the loop, so a joint that never moves ends it after 5 s with -1 and
  // without real waiting.
  for (int step = 1; elapsed < 5s; ++step) {
    const std::chrono::microseconds length = !late_at_first ? 10ms : elapsed < 500ms ? 50ms : 1ms;
    tracker.Step(model, t += length);
    EXPECT_EQ(arms.motor_position, arms.link_position);
    EXPECT_EQ(arms.motor_velocity, arms.link_velocity);
    // Position and velocity must both match exactly, since a joint that passes 0.3 rad at speed
    // has not arrived. The time returned leaves out the step that arrived, so it can be short by
    // up to one step; the ranges of the cases allow for that.
    if (arms.link_position[1] == 0.3f && arms.link_velocity[1] == 0.0f) {
      return std::chrono::duration<double>(elapsed).count();
    }
    elapsed += length;
    // A repeat carries the next sequence number and the same target and limits, so a planner that
    // started over on each command would arrive late or not at all.
    if (resend > 0 && step % resend == 0) {
      tracker.OnCommand(LimitedCommand(++seq, max_vel, max_acc), t, model);
    }
  }
  return -1;
}

// With 0.5 rad/s and 1 rad/s², speeding up and braking take 0.5 s and 0.125 rad each. The 0.05 rad
// between them takes 0.1 s, so the move lasts 1.1 s. In real-time mode 5 the same message takes
// 0.3 / 2 = 0.15 s, because its limits are not applied there.
TEST(MotionTrackerTest, NonRealTimeJointCommandsArePlannedWithinTheirLimits) {
  const struct {
    const char* name;
    std::uint16_t mode;
    std::vector<float> max_vel, max_acc;
    int resend;
    double low, high; // seconds to arrive; below 0: never moves
    bool late_at_first = false;
  } cases[] = {
      // 0.5 s to speed up over 0.125 rad, 0.05 rad at speed, 0.5 s braking.
      {"joint position", 6, {0.5f, 0.5f}, {1.0f, 1.0f}, 0, 1.08, 1.12},
      {"joint impedance", 4, {0.5f, 0.5f}, {1.0f, 1.0f}, 0, 1.08, 1.12},
      {"the same command again does not restart the move",
       6,
       {0.5f, 0.5f},
       {1.0f, 1.0f},
       7,
       1.08,
       1.12},
      // Long steps while speeding up must not let the joint outrun its limits.
      {"a loop late at first", 6, {0.5f, 0.5f}, {1.0f, 1.0f}, 0, 1.09, 1.12, true},
      // In real time the set-points are followed at the joint's own 2 rad/s.
      {"real-time joint position", 5, {0.5f, 0.5f}, {1.0f, 1.0f}, 0, 0.14, 0.16},
      {"limits of the wrong size", 6, {0.5f}, {1.0f}, 0, -1, -1},
      {"no limits", 6, {}, {}, 0, -1, -1},
      {"a speed limit of 0", 6, {0.5f, 0.0f}, {1.0f, 1.0f}, 0, -1, -1},
      {"an acceleration limit below 0", 6, {0.5f, 0.5f}, {1.0f, -1.0f}, 0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double seconds = SecondsToArrive(c.mode, c.max_vel, c.max_acc, c.resend, c.late_at_first);
    // A negative low asks for the -1 that SecondsToArrive gives when joint 1 has not arrived
    // within 5 s.
    if (c.low < 0) {
      EXPECT_LT(seconds, 0.0);
    } else {
      EXPECT_GE(seconds, c.low);
      EXPECT_LE(seconds, c.high);
    }
  }
}

TEST(MotionTrackerTest, OtherModesNeitherTakeTargetsNorKeepThem) {
  MotionTracker tracker;
  ControllerModel model = TwoJointModel(1); // IDLE
  auto t = MotionTracker::Clock::now();
  tracker.Step(model, t);
  // The command comes in while the mode is 1, so its target must be dropped and not kept for a
  // later mode.
  tracker.OnCommand(Command(1, {1.0f, 1.0f}), t, model);
  tracker.Step(model, t += 40ms);
  EXPECT_EQ(model.state.joint_data[0].link_position, (std::vector<float>{0.0f, 0.0f}));

  // A velocity set from outside stays while there is no target.
  model.state.joint_data[0].motor_velocity = {0.3f, 0.0f};
  tracker.Step(model, t += 40ms);
  EXPECT_EQ(model.state.joint_data[0].motor_velocity[0], 0.3f);

  model.ctrl_mode = 3; // RT_JOINT_IMPEDANCE
  // One step in the new mode comes before the command, and the sequence starts again at 1 as after
  // any mode switch.
  tracker.Step(model, t += 1ms);
  tracker.OnCommand(Command(1, {1.0f, 1.0f}), t, model);
  tracker.Step(model, t += 40ms);
  EXPECT_GT(model.state.joint_data[0].link_position[0], 0.0f);
  // A copy, so the steps after the switch cannot change what they are compared with.
  const auto held = model.state.joint_data[0].link_position;
  model.ctrl_mode = 1; // switched away: the arm stops where it is
  // Here, unlike with the velocity set from outside, the tracker itself had the joints moving, so
  // leaving the mode must bring their velocities to 0 as well as hold the positions.
  tracker.Step(model, t += 40ms);
  tracker.Step(model, t += 40ms);
  EXPECT_EQ(model.state.joint_data[0].link_position, held);
  EXPECT_EQ(model.state.joint_data[0].motor_velocity, (std::vector<float>{0.0f, 0.0f}));
}

// Every field of a joint and a Cartesian record filled, all finite, with a
// joint target of {1, -1}.
zelt_msgs::msg::MotionCommands FullCommand(std::uint64_t seq) {
  // Joint 1 is sent to -1, against the sign of the earlier command's 0.5, so its direction of
  // travel tells which of the two commands is being followed.
  auto m = Command(seq, {1.0f, -1.0f});
  auto& j = m.joint_commands[0];
  j.tau_d = j.dq_d = j.ddq_d = {0.0f, 0.0f};
  j.max_vel = j.max_acc = {1.0f, 1.0f};
  zelt_msgs::msg::CartesianCommands c;
  c.pose_d = {0.4f, 0, 0.5f, 1, 0, 0, 0};
  c.max_linear_vel = c.max_angular_vel = c.max_linear_acc = c.max_angular_acc = 1.0f;
  m.cartesian_commands = {c};
  return m;
}

TEST(MotionTrackerTest, ACommandWithAValueThatIsNotFiniteIsCountedAndNeverFollowed) {
  using Message = zelt_msgs::msg::MotionCommands;
  // Takes a pointer to a member and returns the function that spoils that field. It overwrites the
  // second element, so a check that looked at the first alone would fail the test. The auto
  // parameter lets one lambda serve fields of different types.
  const auto joint = [](auto field) {
    return [field](Message& m, float bad) { (m.joint_commands[0].*field)[1] = bad; };
  };
  const auto cartesian = [](auto field) {
    return [field](Message& m, float bad) { (m.cartesian_commands[0].*field)[0] = bad; };
  };
  // These limits are single floats, so there is no element to index.
  const auto limit = [](float zelt_msgs::msg::CartesianCommands::* field) {
    return [field](Message& m, float bad) { m.cartesian_commands[0].*field = bad; };
  };
  using J = zelt_msgs::msg::JointCommands;
  using C = zelt_msgs::msg::CartesianCommands;
  // One row per field, so a field that the finiteness check forgets fails under its own name. The
  // row "none" spoils nothing and proves that the full command is otherwise accepted; without it,
  // a tracker that refused every such command would pass.
  const struct {
    const char* field;
    std::function<void(Message&, float)> spoil;
  } cases[] = {
      {"none", [](Message&, float) {}},
      {"tau_d", joint(&J::tau_d)},
      {"q_d", joint(&J::q_d)},
      {"dq_d", joint(&J::dq_d)},
      {"ddq_d", joint(&J::ddq_d)},
      {"max_vel", joint(&J::max_vel)},
      {"max_acc", joint(&J::max_acc)},
      {"pose_d", cartesian(&C::pose_d)},
      {"wrench_d", cartesian(&C::wrench_d)},
      {"twist_d", cartesian(&C::twist_d)},
      {"acc_d", cartesian(&C::acc_d)},
      {"max_linear_vel", limit(&C::max_linear_vel)},
      {"max_angular_vel", limit(&C::max_angular_vel)},
      {"max_linear_acc", limit(&C::max_linear_acc)},
      {"max_angular_acc", limit(&C::max_angular_acc)},
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const auto& c : cases) {
    for (const float bad : {kNaN, kInf, -kInf}) {
      SCOPED_TRACE(std::string(c.field) + " = " + std::to_string(bad));
      MotionTracker tracker;
      ControllerModel model = TwoJointModel(5); // RT_JOINT_POSITION
      auto t = MotionTracker::Clock::now();
      tracker.Step(model, t);
      // A good command first, so that there is a target to keep when the second one is refused.
      ASSERT_TRUE(tracker.OnCommand(Command(1, {0.5f, 0.5f}), t, model));
      auto spoiled = FullCommand(2);
      c.spoil(spoiled, bad);
      const bool finite = std::string(c.field) == "none";
      EXPECT_EQ(tracker.OnCommand(spoiled, t, model), finite);
      // Joint 0 moves 0.02 rad either way. Joint 1 goes to -0.08 when the second command was taken
      // and to 0.08 when the first still holds. The mode is a joint mode, yet a bad value in the
      // Cartesian record refuses the whole message.
      tracker.Step(model, t += 40ms);
      // 40 ms at 0.5 and 2 rad/s toward the last command taken.
      const std::vector<float> expected =
          finite ? std::vector<float>{0.02f, -0.08f} : std::vector<float>{0.02f, 0.08f};
      const auto& arms = model.state.joint_data[0];
      for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(arms.link_position[i], expected[i], 1e-6);
      }
      // A refused command still counts as received and its number as seen, so 2 leaves no gap in
      // the sequence.
      const auto summary = tracker.Summary();
      EXPECT_EQ(summary.received, 2u);
      EXPECT_EQ(summary.refused, finite ? 0u : 1u);
      EXPECT_EQ(summary.lost, 0u); // refused, not lost
    }
  }
}

// One Cartesian record for group 2 (ARMS) with the default non-real-time limits.
zelt_msgs::msg::MotionCommands CartesianCommand(std::uint64_t seq, std::array<float, 7> pose,
                                                std::uint16_t group = 2) {
  zelt_msgs::msg::MotionCommands m;
  m.sequence_num = seq;
  m.joint_groups = {group};
  zelt_msgs::msg::CartesianCommands c;
  c.pose_d = pose;
  c.max_linear_vel = 0.5f;
  c.max_angular_vel = 1.0f;
  c.max_linear_acc = 2.0f;
  c.max_angular_acc = 5.0f;
  m.cartesian_commands = {c};
  return m;
}

// The Pellan4 at rest in a bent posture, in `mode`.
ControllerModel BentArm(std::uint16_t mode) {
  // The pose is worked out from the joints, so UpdateCartesianStates has to come after the posture
  // is set. Tests build their targets from tcp_pose and would otherwise start from a pose the arm
  // is not in.
  ControllerModel model = korvan::sim::MakeControllerModel("Pellan4-TRACKER");
  model.state.joint_data[0].link_position = {0.2f, -0.4f, 0.1f, 1.1f, 0.3f, 0.9f, -0.2f};
  model.ctrl_mode = mode;
  korvan::sim::UpdateCartesianStates(model);
  return model;
}

// Steps the tracker `count` times 10 ms apart, the poses following.
void StepFor(MotionTracker& tracker, ControllerModel& model, MotionTracker::Clock::time_point& t,
             int count) {
  // The time is taken by reference and runs on from one call to the next. Step moves the joints
  // and the update then derives the poses from them; without it tcp_pose would stay at its old
  // value.
  for (int i = 0; i < count; ++i) {
    tracker.Step(model, t += 10ms);
    korvan::sim::UpdateCartesianStates(model);
  }
}

// Moves the position, the first three values, and keeps the quaternion in the last four. The pose
// is taken by value, so the caller's stays as it was.
std::array<float, 7> Shifted(std::array<float, 7> pose, float dx, float dy, float dz) {
  pose[0] += dx;
  pose[1] += dy;
  pose[2] += dz;
  return pose;
}

TEST(MotionTrackerTest, CartesianModesMoveTheTcpAndCountTheTargetsOutOfReach) {
  MotionTracker tracker;
  ControllerModel model = BentArm(10); // NRT_CARTESIAN_MOTION_FORCE
  auto t = MotionTracker::Clock::now();
  tracker.Step(model, t);
  // A copy of the pose at rest, from which all targets of this test are measured, also after the
  // arm has moved.
  const auto start = model.state.cartesian_data[0].tcp_pose;
  const auto target = Shifted(start, 0.03f, 0.02f, -0.02f);
  ASSERT_TRUE(tracker.OnCommand(CartesianCommand(1, target), t, model));
  // The target is about 4 cm away, which the limits allow in roughly 0.3 s. After 50 ms the arm is
  // therefore still moving, and the 2 s that follow are ample for it to settle.
  StepFor(tracker, model, t, 5);
  const auto& moving = model.state.joint_data[0];
  EXPECT_GT(Eigen::Map<const Eigen::VectorXf>(moving.link_velocity.data(), 7).norm(), 0.0f);
  EXPECT_EQ(moving.motor_velocity, moving.link_velocity);
  StepFor(tracker, model, t, 200);
  const auto& reached = model.state.cartesian_data[0].tcp_pose;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(reached[i], target[i], 2e-4) << i;
  }
  EXPECT_EQ(moving.link_velocity, std::vector<float>(7, 0.0f));
  EXPECT_EQ(tracker.Summary().unreachable, 0u);

  // Each non-real-time target out of reach is said once.
  const std::array<float, 7> far = Shifted(start, 2.5f, 0, 0);
  ASSERT_TRUE(tracker.OnCommand(CartesianCommand(2, far), t, model));
  // At 0.5 m/s the 2.5 m would take a little over 5 s, so 15 s lets the planned path run out and
  // the arm stay short of it for long. The count must still be 1, not one per step; the same
  // target in a new command counts again.
  StepFor(tracker, model, t, 1500);
  EXPECT_EQ(tracker.Summary().unreachable, 1u);
  ASSERT_TRUE(tracker.OnCommand(CartesianCommand(3, far), t, model));
  StepFor(tracker, model, t, 500);
  EXPECT_EQ(tracker.Summary().unreachable, 2u);

  // A real-time path that stays out of reach is said once.
  model.ctrl_mode = 9; // RT_CARTESIAN_MOTION_FORCE
  // Three commands out of reach add just one to the count, from 2 to 3, because in real time they
  // form one path that never comes back within reach.
  for (std::uint64_t seq = 1; seq <= 3; ++seq) {
    ASSERT_TRUE(tracker.OnCommand(CartesianCommand(seq, Shifted(start, 0, -2.5f, 0)), t, model));
    StepFor(tracker, model, t, 1500);
  }
  EXPECT_EQ(tracker.Summary().unreachable, 3u);
}

TEST(MotionTrackerTest, CartesianRecordsThatAskForNoPoseMoveNothing) {
  using Message = zelt_msgs::msg::MotionCommands;
  // Each of the first five rows breaks one thing in a good command. The last two leave the command
  // good and use a mode that takes no Cartesian target.
  const struct {
    const char* name;
    std::uint16_t mode;
    std::function<void(Message&)> spoil;
  } cases[] = {
      {"a quaternion of zeros", 10,
       [](Message& m) { std::fill_n(m.cartesian_commands[0].pose_d.begin() + 3, 4, 0.0f); }},
      {"a speed limit of zero", 10, [](Message& m) { m.cartesian_commands[0].max_linear_vel = 0; }},
      {"an acceleration limit below zero", 11,
       [](Message& m) { m.cartesian_commands[0].max_angular_acc = -1; }},
      {"a group the robot does not have", 10, [](Message& m) { m.joint_groups = {3}; }},
      {"a pose that is not finite", 9,
       [](Message& m) { m.cartesian_commands[0].pose_d[1] = std::nanf(""); }},
      {"a joint mode", 6, [](Message&) {}},
      {"IDLE", 1, [](Message&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionTracker tracker;
    ControllerModel model = BentArm(c.mode);
    auto t = MotionTracker::Clock::now();
    tracker.Step(model, t);
    const auto before = model.state.joint_data[0].link_position;
    auto command =
        CartesianCommand(1, Shifted(model.state.cartesian_data[0].tcp_pose, 0.05f, 0, 0));
    c.spoil(command);
    // The answer is not checked, as it makes no difference here whether a command is refused or
    // taken and ignored: the joints must stay exactly where they were.
    tracker.OnCommand(command, t, model);
    StepFor(tracker, model, t, 20);
    EXPECT_EQ(model.state.joint_data[0].link_position, before);
  }
}

TEST(MotionTrackerTest, LeavingACartesianModeStopsTheArmWhereItIs) {
  MotionTracker tracker;
  ControllerModel model = BentArm(10);
  auto t = MotionTracker::Clock::now();
  tracker.Step(model, t);
  ASSERT_TRUE(tracker.OnCommand(
      CartesianCommand(1, Shifted(model.state.cartesian_data[0].tcp_pose, 0.2f, 0, 0)), t, model));
  // The 0.2 m need about 0.65 s at these limits, so after 0.1 s the arm is in the middle of its
  // move. The check of the velocity below makes sure of it, since stopping an arm at rest would
  // prove nothing.
  StepFor(tracker, model, t, 10);
  ASSERT_NE(model.state.joint_data[0].link_velocity, std::vector<float>(7, 0.0f));
  const auto moved = model.state.joint_data[0].link_position;
  model.ctrl_mode = 1; // IDLE
  StepFor(tracker, model, t, 20);
  EXPECT_EQ(model.state.joint_data[0].link_position, moved);
  EXPECT_EQ(model.state.joint_data[0].link_velocity, std::vector<float>(7, 0.0f));
}

} // namespace
