// The whole link against the simulated controller: start-up in both modes,
// the connection wait, the connection and timeliness monitors, the heartbeat,
// the real-time states snapshot and the motion commands.

#include "zelt_impl/zelt_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/topic_names.h"
#include "sim/sim_controller.h"
#include "support/log_capture.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"

namespace {

using korvan::sim::SimController;
using korvan::sim::Stream;
using korvan::testing::LogCapture;
using korvan::testing::RobotSerial;
using korvan::testing::WaitFor;
using korvan::zelt_impl::ZELTClient;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using korvan::testing::SimSerial;

// The controller of that serial number, its real-time states at 200 Hz.
std::unique_ptr<SimController> StartController(const std::string& serial) {
  // At 200 Hz a sample leaves every 5 ms, the period on which the lower time bound of the
  // lost-connection test rests.
  korvan::sim::SimOptions options;
  options.serial_number = serial;
  options.realtime_states_hz = 200;
  options.state_stream_hz = 0;
  return std::make_unique<SimController>(options);
}

// The order in which the link announced its endpoints.
std::vector<std::string> CreatedTopics(const LogCapture& log) {
  // Rebuilds the order from the captured log: a line that starts with one of the three prefixes
  // gives the rest of its text as the topic. Changing the wording of those log lines therefore
  // breaks the start-up tests.
  std::vector<std::string> topics;
  for (const auto& line : log.Lines()) {
    for (const char* prefix : {"[korvan::zelt::Robot] Creating publisher on topic: ",
                               "[korvan::zelt::Robot] Creating subscriber on topic: ",
                               "[korvan::zelt::Robot] Creating RPC client on topic: "}) {
      if (line.text.starts_with(prefix)) {
        topics.push_back(line.text.substr(std::string(prefix).size()));
      }
    }
  }
  return topics;
}

TEST(ZeltClientTest, FullStartUpConnectsAndStopsInOrder) {
  LogCapture log;
  // The hyphen and underscore are there for the topic suffix: the last check of this test expects
  // "-x_y" to appear in it as "_x_y".
  const std::string serial = SimSerial("-x_y");
  const std::string suffix = korvan::protocol::TopicSuffix(serial);
  const auto controller = StartController(serial);
  {
    // The client lives in its own block so that its destructor has run before the exit lines are
    // counted. The capture is created earlier and outlives it.
    ZELTClient client({}, true);
    client.Init(serial, false);
    EXPECT_TRUE(client.connected.load());
    EXPECT_FALSE(client.timeliness_degraded.load());
    // The whole list is compared, so an extra, missing or reordered endpoint fails the test.
    EXPECT_EQ(CreatedTopics(log),
              (std::vector<std::string>{
                  "korvan_zelt/motion_commands/" + suffix, "korvan_zelt/rt_states/" + suffix,
                  "korvan_zelt/RPC/" + suffix, "korvan_hivo/basic_stream_data/" + suffix,
                  "korvan_hivo/robot_log/" + suffix, "korvan_hivo/non_stream_rpc/" + suffix}));
    EXPECT_EQ(log.Count(spdlog::level::debug,
                        "[korvan::zelt::Robot] Middleware topic suffix: [" + suffix + "]"),
              1u);
    EXPECT_EQ(
        log.Count(spdlog::level::info, "[korvan::zelt::Robot] Searching for [" + serial + "] ..."),
        1u);
    EXPECT_EQ(log.Count(spdlog::level::info, "[korvan::zelt::Robot] Connected to the robot"), 1u);
  }
  EXPECT_EQ(log.Count(spdlog::level::debug, "Connection monitor thread exited"), 1u);
  EXPECT_EQ(log.Count(spdlog::level::debug, "Timeliness monitor thread exited"), 1u);
  EXPECT_EQ(log.Count(spdlog::level::info, ">>>>> Korvan ZELT exited <<<<<"), 1u);
  ASSERT_NE(suffix.find("_x_y"), std::string::npos);
}

// Names of this process's threads, as tools like top and perf show them.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  // Linux keeps one directory per thread here. A thread that ends between the listing and the read
  // gives an empty name, which does no harm to the counts.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST(ZeltClientTest, MonitorThreadsCarryTheirNames) {
  const std::string serial = SimSerial();
  const auto controller = StartController(serial);
  // Counting, instead of just searching, also catches a monitor that was started twice.
  const auto count = [](const std::vector<std::string>& names, const std::string& name) {
    return std::count(names.begin(), names.end(), name);
  };
  {
    ZELTClient client({}, false);
    client.Init(serial, false);
    const auto names = ThreadNames();
    // The kernel keeps at most 15 characters of a thread name, and both of these names are exactly
    // 15 long; a longer one would not be found here in full.
    EXPECT_EQ(count(names, "zelt.connection"), 1);
    EXPECT_EQ(count(names, "zelt.timeliness"), 1);
  }
  // Read straight after the destructor with no wait, so the destructor has to join both threads
  // and not merely ask them to stop.
  const auto after = ThreadNames();
  EXPECT_EQ(count(after, "zelt.connection"), 0);
  EXPECT_EQ(count(after, "zelt.timeliness"), 0);
}

// Lite mode waits for nothing but the request/reply services, and only as
// long as the connection wait would; without a controller it still returns.
TEST(ZeltClientTest, LiteStartUpOpensThreeEndpointsAndWaitsForNothing) {
  LogCapture log;
  const std::string serial = RobotSerial("T");
  const std::string suffix = korvan::protocol::TopicSuffix(serial);
  {
    ZELTClient client({}, false);
    client.Init(serial, true); // no controller at all: returns without throwing
    EXPECT_EQ(
        CreatedTopics(log),
        (std::vector<std::string>{"korvan_zelt/rt_states/" + suffix, "korvan_zelt/RPC/" + suffix,
                                  "korvan_hivo/non_stream_rpc/" + suffix}));
    EXPECT_FALSE(client.connected.load());
    // Lite mode starts neither monitor, which is also why no "thread exited" line may appear after
    // the client is gone.
    EXPECT_FALSE(client.connection_monitor.joinable());
    EXPECT_FALSE(client.timeliness_monitor.joinable());
    EXPECT_EQ(client.heartbeat_pub, nullptr);
    // Nothing to publish on in lite mode.
    EXPECT_EQ(client.motion_commands_pub.Publish().code, 300000);
    // One failed Publish gives exactly one error line, along with the error code returned to the
    // caller.
    EXPECT_EQ(log.Count(spdlog::level::err,
                        "[korvan::zelt::Robot] Failed to publish motion commands message"),
              1u);
  }
  EXPECT_EQ(log.CountContaining("thread exited"), 0u);
  // Not verbose: neither the search line nor the banner.
  EXPECT_EQ(log.CountContaining("Searching for"), 0u);
  EXPECT_EQ(log.CountContaining("Korvan ZELT exited"), 0u);
}

TEST(ZeltClientTest, NoControllerFailsAfterTwoSeconds) {
  LogCapture log;
  const std::string serial = RobotSerial("T", "A");
  // Held by pointer and declared outside the try block so that the client survives the exception.
  // Its state after a failed Init can then be checked, and its destruction triggered on purpose.
  std::unique_ptr<ZELTClient> client =
      std::make_unique<ZELTClient>(std::vector<std::string>{}, true);
  try {
    client->Init(serial, false);
    FAIL() << "Init returned without a controller";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "[korvan::zelt::Robot] Failed to connect to [" + serial +
                  "]. Please check that: a) Remote mode (Ethernet) is enabled on the target "
                  "robot; b) Ethernet connection with the target robot is established; c) The "
                  "specified serial number of the target robot is correct; d) No firewall is "
                  "active or this ZELT program is whitelisted; e) ZELT version is compatible with "
                  "the target robot's software version");
  }
  // Ten waits of 200 ms after the search began.
  const auto thrown = Clock::now();
  const auto lines = log.Lines();
  const auto search = std::ranges::find_if(lines, [](const auto& l) {
    return l.text.starts_with("[korvan::zelt::Robot] Searching for");
  });
  // Fatal when the line is absent, because the iterator is dereferenced next.
  ASSERT_NE(search, lines.end());
  // Timed from the log line's own timestamp and not from the call to Init, so creating the
  // endpoints before the search does not count towards the two seconds.
  const double seconds = Seconds(thrown - search->at);
  EXPECT_GT(seconds, 1.95);
  EXPECT_LT(seconds, 2.6);
  // The monitor is already running when Init throws, and Init does not stop it. Destroying the
  // client has to end both monitors, as the two exit lines below confirm.
  EXPECT_TRUE(client->connection_monitor.joinable());
  client.reset();
  EXPECT_EQ(log.Count(spdlog::level::debug, "Connection monitor thread exited"), 1u);
  EXPECT_EQ(log.Count(spdlog::level::debug, "Timeliness monitor thread exited"), 1u);
  EXPECT_EQ(log.CountContaining("Connected to the robot"), 0u);
}

TEST(ZeltClientTest, LostAboutOneSecondAfterTheStatesStopAndBackWhenTheyReturn) {
  LogCapture log;
  const std::string serial = SimSerial();
  const auto controller = StartController(serial);
  ZELTClient client({}, true);
  client.Init(serial, false);
  ASSERT_TRUE(client.connected.load());

  // The last sample left at most one 5 ms period before the pause.
  const auto paused = Clock::now();
  controller->Pause(Stream::kRealtimeStates, true);
  ASSERT_TRUE(WaitFor([&] { return !client.connected.load(); }, 5s));
  const double lost_after = Seconds(Clock::now() - paused);
  // 21 cycles of a 50 ms sleep plus their work, stretched on a loaded machine.
  EXPECT_GT(lost_after, 0.995);
  EXPECT_LT(lost_after, 1.6);
  // The warning belongs to the change of state, not to each monitor cycle that finds the robot
  // missing, so it is counted once.
  EXPECT_EQ(log.Count(spdlog::level::warn, "[korvan::zelt::Robot] Disconnected from the robot, "
                                           "waiting for reconnection ..."),
            1u);

  controller->Pause(Stream::kRealtimeStates, false);
  const auto resumed = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 5s));
  // Four monitor cycles of 50 ms are allowed for noticing the returned stream.
  EXPECT_LT(Seconds(Clock::now() - resumed), 0.2);
  // One line comes from Init and the second from the reconnection.
  EXPECT_EQ(log.Count(spdlog::level::info, "[korvan::zelt::Robot] Connected to the robot"), 2u);
  EXPECT_EQ(log.CountContaining("Disconnected"), 1u);
}

TEST(ZeltClientTest, HeartbeatEveryFiftyMilliseconds) {
  const std::string serial = SimSerial();
  const auto controller = StartController(serial);
  ZELTClient client({}, false);
  client.Init(serial, false);
  const auto from = Clock::now();
  const std::uint64_t at_start = controller->HeartbeatCount();
  // Used as a two-second sleep: the condition is only the elapsed time, and the 5 s timeout is not
  // expected to be reached.
  ASSERT_TRUE(WaitFor([&] { return Clock::now() - from >= 2s; }, 5s));
  const auto in_window = static_cast<std::size_t>(controller->HeartbeatCount() - at_start);
  // 50 ms sleeps plus the cycle's work: a little under 20 a second, less on a
  // loaded machine.
  RecordProperty("heartbeats_in_two_seconds", static_cast<int>(in_window));
  // Two seconds hold 40 sleeps of 50 ms, and one more heartbeat may fall on the edge of the
  // window, hence 41. The lower bound of 30 tolerates cycles of about 66 ms.
  EXPECT_GE(in_window, 30u);
  EXPECT_LE(in_window, 41u);
}

// Watches the degraded flag for a while after the controller's count moved.
bool EverDegraded(const ZELTClient& client, std::chrono::milliseconds span) {
  // Returns as soon as the flag is seen, so only a false result costs the whole span. The callers
  // pass 1200 ms, which covers the one-second window with some margin.
  return WaitFor([&] { return client.timeliness_degraded.load(); }, span);
}

// One step of the controller's failure count, from one value to another, and whether it must raise
// the flag. The limit allows ten failures per unit within a second: 2.0 tolerates 20 and trips at
// 21, 100.0 tolerates 1000 and trips at 1001.
struct TimelinessCase {
  const char* name;
  double limit;
  std::uint64_t from;
  std::uint64_t to;
  bool degraded;
};

class TimelinessTest : public ::testing::TestWithParam<TimelinessCase> {};

TEST_P(TimelinessTest, LateCommandsWithinOneSecond) {
  const TimelinessCase& c = GetParam();
  const std::string serial = SimSerial();
  const auto controller = StartController(serial);
  const auto set_failures = [&](std::uint64_t failures) {
    controller->UpdateModel([failures](auto& m) { m.timeliness_failures = failures; });
  };
  // The starting count is in place before the client exists, so it is the first value the client
  // can receive.
  set_failures(c.from);
  ZELTClient client({}, false);
  // Stored before Init, which starts the monitor that uses it.
  client.timeliness_failure_limit.store(c.limit);
  client.Init(serial, false);
  ASSERT_TRUE(WaitFor([&] { return client.rt_states_sub.TimelinessFailures() == c.from; }));
  // The first count received must serve as a baseline and not as a step from zero; otherwise 100
  // at a limit of 2.0 would already raise the flag. The wait also lets start-up readings leave the
  // one-second window before the real step.
  ASSERT_FALSE(EverDegraded(client, 1200ms));

  set_failures(c.to);
  // Waits for the new count to reach the client first, so that the time spent watching the flag is
  // not used up by delivery.
  ASSERT_TRUE(WaitFor([&] { return client.rt_states_sub.TimelinessFailures() == c.to; }));
  EXPECT_EQ(EverDegraded(client, 1200ms), c.degraded);
  if (c.degraded) {
    // The step leaves the window after a second.
    EXPECT_TRUE(WaitFor([&] { return !client.timeliness_degraded.load(); }, 3s));
  }
}

// Pairs sit on either side of the limit, and a zero limit trips on a single failure. In the last
// case the count falls from 500 to 0; an unsigned difference would wrap to a huge number, yet a
// fall must not be taken for failures.
INSTANTIATE_TEST_SUITE_P(
    Limits, TimelinessTest,
    ::testing::Values(TimelinessCase{"Twenty", 2.0, 100, 120, false},
                      TimelinessCase{"TwentyOne", 2.0, 100, 121, true},
                      TimelinessCase{"ZeroLimitOne", 0.0, 5, 6, true},
                      TimelinessCase{"HundredLimitThousand", 100.0, 0, 1000, false},
                      TimelinessCase{"HundredLimitThousandOne", 100.0, 0, 1001, true},
                      TimelinessCase{"ControllerRestart", 2.0, 500, 0, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ZeltClientTest, RealtimeStatesSnapshot) {
  const std::string serial = SimSerial();
  const auto controller = StartController(serial);
  // Paused before the client starts, so the values checked first are those the client reports with
  // no sample received.
  controller->Pause(Stream::kRealtimeStates, true);
  ZELTClient client({}, false);
  // Lite mode is needed here: a full start-up would wait for the silent states stream and throw.
  client.Init(serial, true);
  EXPECT_EQ(client.rt_states_sub.CurrExtCtrlMode(), kzo::ExtCtrlMode::UNKNOWN);
  EXPECT_FALSE(client.rt_states_sub.ProgramRunning());

  // All fields change while the stream is paused, so the first sample to arrive carries them
  // together. Waiting for ProgramRunning alone is then enough before reading the rest.
  controller->UpdateModel([](auto& m) {
    m.ctrl_mode = 7;
    m.program_running = true;
    m.timeliness_failures = 42;
    m.gripper_width = 0.05F;
    m.gripper_force = 12.5F;
    m.gripper_is_moving = true;
  });
  controller->Pause(Stream::kRealtimeStates, false);
  ASSERT_TRUE(WaitFor([&] { return client.rt_states_sub.ProgramRunning(); }));
  EXPECT_EQ(client.rt_states_sub.CurrExtCtrlMode(), kzo::ExtCtrlMode::NRT_PLAN_EXECUTION);
  EXPECT_EQ(client.rt_states_sub.TimelinessFailures(), 42u);
  const auto gripper = client.rt_states_sub.GripperStates();
  // The nearest float to 0.05 is not the nearest double, so comparing with a plain 0.05 would
  // fail. The force 12.5 is exact in both types and needs no cast.
  EXPECT_EQ(gripper.width, static_cast<double>(0.05F)); // widened exactly
  EXPECT_EQ(gripper.force, 12.5);
  EXPECT_TRUE(gripper.is_moving);

  const std::uint64_t seen = client.rt_states_sub.ReceivedCount();
  // Eleven more samples take about 55 ms at 200 Hz, which shows that the count follows the stream
  // and does not stop at the first sample.
  EXPECT_TRUE(WaitFor([&] { return client.rt_states_sub.ReceivedCount() > seen + 10; }));
  // An unknown mode is passed on as it came.
  controller->UpdateModel([](auto& m) { m.ctrl_mode = 99; });
  // Compared as a number, since 99 must reach the caller unchanged and not be turned into UNKNOWN.
  EXPECT_TRUE(
      WaitFor([&] { return static_cast<int>(client.rt_states_sub.CurrExtCtrlMode()) == 99; }));
}

TEST(ZeltClientTest, MotionCommandsCarryWhatWasLastSet) {
  const std::string serial = SimSerial();
  const auto controller = StartController(serial);
  ZELTClient client({}, false);
  client.Init(serial, false);
  auto& pub = client.motion_commands_pub;

  zelt_msgs::msg::JointCommands joint;
  joint.q_d = {0.1F, 0.2F};
  joint.disable_soft_limit = true;
  zelt_msgs::msg::CartesianCommands cart;
  cart.pose_d[3] = 1.0F;
  cart.max_linear_vel = 0.5F;

  // Three calls show what each setter replaces. The second drops both earlier joint commands and
  // leaves one. The third sets the Cartesian commands but keeps that joint command, while its
  // group list {3} and sequence number 3 replace {2} and 2, because both setters share those two
  // fields.
  pub.SetJointCommands({joint, joint}, {3, 4}, 1);
  pub.SetJointCommands({joint}, {2}, 2);
  pub.SetCartesianCommands({cart}, {3}, 3);
  // Best effort: write until one arrives.
  ASSERT_TRUE(WaitFor([&] {
    EXPECT_EQ(pub.Publish().code, 100000);
    return !controller->MotionCommands().empty();
  }));
  // The loop may have published several times, but with the same content each time, so the latest
  // arrival stands for them all.
  const auto got = controller->MotionCommands().back();
  EXPECT_EQ(got.sequence_num, 3u);
  EXPECT_EQ(got.joint_groups, std::vector<std::uint16_t>{3});
  ASSERT_EQ(got.joint_commands.size(), 1u);
  EXPECT_EQ(got.joint_commands[0], joint);
  ASSERT_EQ(got.cartesian_commands.size(), 1u);
  EXPECT_EQ(got.cartesian_commands[0], cart);

  pub.Clear();
  const std::size_t before = controller->MotionCommandCount();
  ASSERT_TRUE(WaitFor([&] {
    pub.Publish();
    return controller->MotionCommandCount() > before;
  }));
  // Equality with a default message means that Clear resets the sequence number and the groups as
  // well as both command lists.
  EXPECT_EQ(controller->MotionCommands().back(), zelt_msgs::msg::MotionCommands{});
}

} // namespace
