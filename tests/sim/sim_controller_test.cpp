// The simulated controller's model, streams and listeners, seen from a DDS
// peer in the same process, and its control protocol driven in-process.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/EventLogPubSubTypes.hpp"
#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"
#include "sim/control_protocol.h"
#include "sim/json_read.h"
#include "sim/sim_controller.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "support/wait_for.h"
#include "zelt_msgs/msg/MotionCommandsPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

namespace {

using namespace korvan::middleware;
using namespace korvan::protocol;
using korvan::sim::ControlSession;
using korvan::sim::Json;
using korvan::sim::SimController;
using korvan::sim::SimOptions;
using korvan::sim::Stream;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

// Checks how a model is built from a serial number, then runs a live simulator and watches it from
// a second DDS participant. Most tests steer it through UpdateModel or ControlSession lines and
// look for the effect in published samples, in counters or in Model(). The simulator publishes and
// receives on its own, so effects are polled with WaitFor before details are compared. Topic names
// come from the serial number, which the fixture makes different for each test so that
// neighbouring tests do not hear one another.
TEST(ControllerModelTest, ModelFollowsTheSerialNumbersPrefix) {
  const struct {
    const char* serial;
    std::int32_t dof;
    bool ft;
  } cases[] = {{"Pellan4-SIM0001", 7, false},
               {"Pellan4s-1", 7, true},
               {"Pellan10s-X", 7, true},
               {"Brisel-7", 3, false},
               {"QuorinH-2", 7, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    const auto m = korvan::sim::MakeControllerModel(c.serial);
    EXPECT_EQ(m.info.DoF_m, c.dof);
    EXPECT_EQ(m.info.has_FT_sensor, c.ft);
    EXPECT_EQ(m.info.q_max.size(), static_cast<std::size_t>(c.dof));
    // Stops the case here if there is no group, since the next line indexes the first one.
    ASSERT_EQ(korvan::sim::GroupCount(m.state), 1u);
    EXPECT_EQ(m.state.joint_data[0].link_position.size(), static_cast<std::size_t>(c.dof));
    for (std::size_t j = 0; j < m.info.q_max.size(); ++j) {
      EXPECT_LT(m.info.q_min[j], m.info.q_max[j]);
      EXPECT_GT(m.info.dq_max[j], 0.0f);
      EXPECT_GT(m.info.tau_max[j], 0.0f);
    }
  }
  // The prefix has to match exactly: a lower-case initial, a missing model number and an empty
  // serial are all refused by an exception.
  for (const char* bad : {"pellan4-1", "Pellan-1", "Unknown-1", ""}) {
    EXPECT_THROW(korvan::sim::MakeControllerModel(bad), std::invalid_argument) << bad;
  }
}

// Keeps the latest sample of one topic and counts the samples.
template <typename Adapter>
class Latest {
public:
  using Message = typename Adapter::type;

  // The subscriber fills buffer_ and then runs Keep, which copies it to last_ under the lock.
  // Other threads read last_ and never the buffer that is being filled.
  Latest(eprosima::fastdds::dds::DomainParticipant* participant, const std::string& topic)
      : sub_(participant, topic, [this] { Keep(); }, &buffer_, 1) {
    sub_.InitializeRealtimeSocketProfile();
  }

  // Returns a copy, which is a default message until the first sample has come. Two calls in a row
  // may return two different samples, so related fields are best read from one copy.
  Message Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  // The count goes up after last_ is stored, both under the lock, so a reader that sees a count
  // above 0 gets a real sample from Get.
  int count() const { return count_.load(); }

private:
  void Keep() {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = buffer_;
    ++count_;
  }

  Message buffer_;
  std::mutex mutex_;
  Message last_;
  std::atomic<int> count_{0};
  FastDDSSubscriber<Adapter> sub_; // last: its reader goes before the members it fills
};

class SimControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The prefix before the dash selects the seven-joint model; the test's name after it keeps
    // this simulator's topics its own.
    options_.serial_number =
        std::string("Pellan4-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A period of 5 ms for the real-time states and 10 ms for the state stream; the waiting times
    // in the tests are chosen against these.
    options_.realtime_states_hz = 200;
    options_.state_stream_hz = 100;
    sim_ = std::make_unique<SimController>(options_);
    // Two peers, because the topics differ in delivery: this one serves the real-time topics, the
    // other the event log.
    node_ = std::make_unique<RealtimeUdpNode>("sim_test_peer", 10, std::vector<std::string>{});
    reliable_ = std::make_unique<DefaultNode>("sim_test_peer", 0, 10, std::vector<std::string>{});
  }

  // Both ends of the motion topic matched: the simulator's reader matching
  // first is not enough, as a best-effort sample written before the writer
  // knows the reader goes nowhere.
  bool MotionMatched(const FastDDSPublisher<zelt_msgs::msg::MotionCommandsPubSubType>& motion) {
    // The writer's status is read into this and counts only if the call returned RETCODE_OK, which
    // the order of the conditions ensures.
    eprosima::fastdds::dds::PublicationMatchedStatus written;
    return sim_->MotionWriterMatched() &&
           motion.writer->get_publication_matched_status(written) ==
               eprosima::fastdds::dds::RETCODE_OK &&
           written.current_count > 0;
  }

  SimOptions options_;
  // Members are destroyed in reverse order, so both peers go before the simulator they talk to.
  std::unique_ptr<SimController> sim_;
  std::unique_ptr<RealtimeUdpNode> node_;
  std::unique_ptr<DefaultNode> reliable_;
};

TEST_F(SimControllerTest, PublishesRealtimeStatesFromItsModel) {
  Latest<zelt_msgs::msg::RealtimeStatesPubSubType> states(
      node_->participant, RealtimeStatesTopic(options_.serial_number));
  // Until a sample has arrived, Get would return a default message and the mode check would say
  // nothing about the simulator.
  ASSERT_TRUE(WaitFor([&] { return states.count() > 0; }));
  EXPECT_EQ(states.Get().system_status.ctrl_mode, 1); // IDLE

  // All three fields change in one update, so once mode 5 shows up in a sample the other two are
  // expected without a further wait.
  sim_->UpdateModel([](auto& model) {
    model.ctrl_mode = 5;
    model.timeliness_failures = 12;
    model.gripper_width = 0.05f;
  });
  ASSERT_TRUE(WaitFor([&] { return states.Get().system_status.ctrl_mode == 5; }));
  EXPECT_EQ(states.Get().system_status.timeliness_failures, 12u);
  EXPECT_EQ(states.Get().gripper_states.width, 0.05f);

  // A paused stream sends nothing more; resumed, it goes on.
  ControlSession session(*sim_);
  const Json paused = Json::parse(session.Handle(R"({"cmd":"pause","stream":"rt_states"})"));
  ASSERT_TRUE(paused["ok"].get<bool>());
  const auto published = sim_->Published(Stream::kRealtimeStates);
  std::this_thread::sleep_for(50ms); // ten periods in which nothing may go out
  // One more is allowed, for a sample already on its way when the pause was answered. An unpaused
  // stream would have sent about ten in 50 ms.
  EXPECT_LE(sim_->Published(Stream::kRealtimeStates), published + 1);
  ASSERT_TRUE(
      Json::parse(session.Handle(R"({"cmd":"resume","stream":"rt_states"})"))["ok"].get<bool>());
  // Six new samples are more than a single straggler could account for, so the stream is really
  // running again.
  EXPECT_TRUE(WaitFor([&] { return sim_->Published(Stream::kRealtimeStates) > published + 5; }));
}

TEST_F(SimControllerTest, PublishesTheStateStream) {
  Latest<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType> stream(
      node_->participant, StateStreamTopic(options_.serial_number));

  ControlSession session(*sim_);
  // A dotted name reaches into a group by its index: joint_groups.0 is the first group, whatever
  // its group number.
  const Json set = Json::parse(session.Handle(
      R"({"cmd":"set","fields":{"system_state":13,"safety_state":-1,"joint_groups.0.link_position":[0.5,1,1.5,2,2.5,1,0.5]}})"));
  ASSERT_TRUE(set["ok"].get<bool>()) << set.dump();
  // The fields were set by one command, so a sample with state 13 is expected to carry the others
  // too.
  ASSERT_TRUE(WaitFor([&] { return stream.Get().system_status.system_state == 13; }));
  // One copy for all the checks below, so they look at the same sample.
  const auto last = stream.Get();
  EXPECT_EQ(last.system_status.safety_state, -1);
  EXPECT_EQ(last.joint_groups, (std::vector<std::uint16_t>{2}));
  ASSERT_EQ(last.joint_data.size(), 1u);
  EXPECT_EQ(last.joint_data[0].link_position,
            (std::vector<float>{0.5f, 1, 1.5f, 2, 2.5f, 1, 0.5f}));
  EXPECT_EQ(last.cartesian_data.size(), 1u);
  // The time was not set above, so the simulator has to stamp the sample itself.
  EXPECT_GT(last.server_time.sec, 0);

  // A group added over the protocol goes out at rest, with what was set.
  ASSERT_TRUE(Json::parse(session.Handle(
      R"({"cmd":"set","fields":{"joint_group_count":2,"joint_groups.1.joint_group":3,)"
      R"("joint_groups.1.torque":[4,5],"joint_groups.1.tcp_pose":[1,2,3,0,1,0,0]}})"))["ok"]
                  .get<bool>());
  ASSERT_TRUE(WaitFor([&] { return stream.Get().joint_groups.size() == 2; }));
  const auto grown = stream.Get();
  EXPECT_EQ(grown.joint_groups, (std::vector<std::uint16_t>{2, 3}));
  // Sizes are asserted first because the checks below index the second entry.
  ASSERT_EQ(grown.joint_data.size(), 2u);
  ASSERT_EQ(grown.cartesian_data.size(), 2u);
  // Growing the list must not disturb what was set for the first group.
  EXPECT_EQ(grown.joint_data[0].link_position, last.joint_data[0].link_position);
  EXPECT_EQ(grown.joint_data[1].torque, (std::vector<float>{4, 5}));
  // Only torque was set for the new group, so its other joint lists go out empty and are not
  // filled up to the joint count.
  EXPECT_TRUE(grown.joint_data[1].link_position.empty());
  EXPECT_EQ(grown.cartesian_data[1].tcp_pose, (std::array<float, 7>{1, 2, 3, 0, 1, 0, 0}));
  // The flange pose is not derived from the tool pose that was set: it stays at zero position with
  // the identity quaternion 1, 0, 0, 0.
  EXPECT_EQ(grown.cartesian_data[1].flange_pose, (std::array<float, 7>{0, 0, 0, 1, 0, 0, 0}));
}

// A state stream whose loop cannot keep its rate (it runs back to back, as a
// loaded host's does) leaves the real-time states their turn at the model:
// 100 samples at 200 Hz are half a second.
TEST_F(SimControllerTest, RealtimeStatesGoOutWhileTheStateStreamFallsBehind) {
  // The fixture's simulator has to go first. Assigning the new one directly would build it while
  // the old one still published on the same topics.
  sim_.reset();
  // A period of one microsecond, which the loop cannot keep, so it never gets to rest between two
  // samples.
  options_.state_stream_hz = 1e6;
  sim_ = std::make_unique<SimController>(options_);
  Latest<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType> stream(
      node_->participant, StateStreamTopic(options_.serial_number));
  // The fast stream must be well under way before the count is taken, or the real-time states
  // might run up their samples without any competition.
  ASSERT_TRUE(WaitFor([&] { return stream.count() > 100; }));
  const auto published = sim_->Published(Stream::kRealtimeStates);
  EXPECT_TRUE(WaitFor([&] { return sim_->Published(Stream::kRealtimeStates) >= published + 100; }))
      << sim_->Published(Stream::kRealtimeStates) - published << " real-time states beside "
      << stream.count() << " of the stream";
}

// An injected sample is published as it is, whatever the controller's own
// state; null goes back to that state.
TEST_F(SimControllerTest, InjectedStateStreamSamplesReplaceTheControllersOwn) {
  Latest<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType> stream(
      node_->participant, StateStreamTopic(options_.serial_number));
  ControlSession session(*sim_);
  const Json injected = Json::parse(session.Handle(
      R"({"cmd":"inject","sample":{"system_state":14,"safety_state":-3,"joint_groups":[3,1],)"
      R"("joint_data":[{"link_position":[1,2]},{"torque":[5]}],"cartesian_data":[{"tcp_pose":[1,2,3,1,0,0,0]}],)"
      R"("server_sec":12,"server_nanosec":500}})"));
  ASSERT_TRUE(injected["ok"].get<bool>()) << injected.dump();
  // State 14 occurs only in the injected sample, so it marks the switch from the controller's own
  // samples.
  ASSERT_TRUE(WaitFor([&] { return stream.Get().system_status.system_state == 14; }));
  const auto sample = stream.Get();
  EXPECT_EQ(sample.system_status.safety_state, -3);
  EXPECT_EQ(sample.joint_groups, (std::vector<std::uint16_t>{3, 1}));
  ASSERT_EQ(sample.joint_data.size(), 2u);
  EXPECT_EQ(sample.joint_data[0].link_position, (std::vector<float>{1, 2}));
  // A field left out of an injected sample is empty; it is not filled from the controller's own
  // state.
  EXPECT_TRUE(sample.joint_data[0].torque.empty());
  EXPECT_EQ(sample.joint_data[1].torque, std::vector<float>{5});
  ASSERT_EQ(sample.cartesian_data.size(), 1u);
  EXPECT_EQ(sample.cartesian_data[0].tcp_pose[2], 3.0f);
  // The injected time is sent as given and not replaced by the clock.
  EXPECT_EQ(sample.server_time.sec, 12);
  EXPECT_EQ(sample.server_time.nanosec, 500u);
  // The controller's own state is untouched meanwhile.
  EXPECT_EQ(sim_->Model().state.system_status.system_state, 4);

  // A refused sample changes nothing.
  EXPECT_FALSE(
      Json::parse(session.Handle(R"({"cmd":"inject","sample":{"joint_groups":[70000]}})"))["ok"]
          .get<bool>());
  // Waiting for three further samples rules out that the one checked was already under way when
  // the bad line was refused. Its group number 70000 does not fit the 16-bit field.
  const int count = stream.count();
  ASSERT_TRUE(WaitFor([&] { return stream.count() > count + 2; }));
  EXPECT_EQ(stream.Get().system_status.system_state, 14);

  ASSERT_TRUE(Json::parse(session.Handle(R"({"cmd":"inject","sample":null})"))["ok"].get<bool>());
  // Back to 4, the value the model held all along.
  ASSERT_TRUE(WaitFor([&] { return stream.Get().system_status.system_state == 4; }));
  EXPECT_EQ(stream.Get().joint_groups, (std::vector<std::uint16_t>{2}));
}

TEST_F(SimControllerTest, HearsHeartbeatsAndDecodesMotionCommands) {
  FastDDSPublisher<std_msgs::msg::BoolPubSubType> heartbeat(node_->participant,
                                                            HeartbeatTopic(options_.serial_number));
  heartbeat.InitializeRealtimeSocketProfile(false);
  FastDDSPublisher<zelt_msgs::msg::MotionCommandsPubSubType> motion(
      node_->participant, MotionCommandsTopic(options_.serial_number));
  motion.InitializeRealtimeSocketProfile(true);

  std_msgs::msg::Bool beat;
  // The write is repeated inside the wait, since a heartbeat sent before the two ends have found
  // each other is lost.
  ASSERT_TRUE(WaitFor([&] {
    heartbeat.writer->write(&beat);
    return sim_->HeartbeatCount() > 0;
  }));
  // A default Bool is false, and the optional tells a heard false from nothing heard.
  EXPECT_EQ(sim_->LastHeartbeat(), std::optional<bool>(false));

  zelt_msgs::msg::MotionCommands command;
  command.sequence_num = 5;
  command.joint_groups = {2};
  command.joint_commands.resize(1);
  command.joint_commands[0].tau_d = {1, 2, 3, 4, 5, 6, 7};
  // The same command may go out several times before the first is counted, so the checks below
  // look at the last one and ask for at least one.
  ASSERT_TRUE(WaitFor([&] {
    motion.writer->write(&command);
    return sim_->MotionCommandCount() > 0;
  }));
  const auto received = sim_->MotionCommands();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().sequence_num, 5u);
  EXPECT_EQ(received.back().joint_commands.at(0).tau_d, command.joint_commands[0].tau_d);

  ControlSession session(*sim_);
  const Json listed = Json::parse(session.Handle(R"({"cmd":"motion_commands"})"));
  EXPECT_GE(listed["count"].get<std::int64_t>(), 1);
  // The floats survive the trip through JSON unchanged, so they compare equal to what was sent.
  EXPECT_EQ(listed["commands"].back()["joint_commands"][0]["tau_d"].get<std::vector<float>>(),
            command.joint_commands[0].tau_d);
  EXPECT_GE(Json::parse(session.Handle(R"({"cmd":"heartbeats"})"))["count"].get<std::int64_t>(), 1);
}

TEST_F(SimControllerTest, TracksMotionCommandsAndFollowsJointPositionsInAJointMode) {
  FastDDSPublisher<zelt_msgs::msg::MotionCommandsPubSubType> motion(
      node_->participant, MotionCommandsTopic(options_.serial_number));
  motion.InitializeRealtimeSocketProfile(true);
  // Each number below is written exactly once, so a sample lost to an unfinished match would spoil
  // the counts.
  ASSERT_TRUE(WaitFor([&] { return MotionMatched(motion); }));
  sim_->UpdateModel([](korvan::sim::ControllerModel& m) { m.ctrl_mode = 5; });
  ControlSession session(*sim_);
  // With a limit of 0 any gap between two arrivals counts as late, which makes the number
  // independent of timing.
  ASSERT_TRUE(Json::parse(session.Handle(R"({"cmd":"lateness","limit_us":0})"))["ok"].get<bool>());
  EXPECT_FALSE(
      Json::parse(session.Handle(R"({"cmd":"lateness","limit_us":-1})"))["ok"].get<bool>());

  // Numbers 1, 2, 4, 3: one out of order, none lost in the end.
  zelt_msgs::msg::MotionCommands command;
  command.joint_groups = {2};
  command.joint_commands.resize(1);
  command.joint_commands[0].q_d.assign(7, 0.05f);
  for (const std::uint64_t seq : {1, 2, 4, 3}) {
    command.sequence_num = seq;
    motion.writer->write(&command);
    // Waiting for each number before sending the next fixes the order of arrival. The total and
    // the list are fetched by separate calls, so they must also agree.
    ASSERT_TRUE(WaitFor([&] {
      const auto arrivals = sim_->MotionArrivals();
      return sim_->MotionCommandCount() == arrivals.size() && !arrivals.empty() &&
             arrivals.back().sequence_num == seq;
    }));
  }
  const Json summary = Json::parse(session.Handle(R"({"cmd":"motion_summary"})"));
  EXPECT_EQ(summary["received"].get<std::int64_t>(), 4);
  // When 4 follows 2, number 3 is missing; its arrival afterwards settles that, leaving nothing
  // lost and one command reordered.
  EXPECT_EQ(summary["lost"].get<std::int64_t>(), 0);
  EXPECT_EQ(summary["reordered"].get<std::int64_t>(), 1);
  EXPECT_EQ(summary["late"].get<std::int64_t>(), 3); // every one after the first, with a limit of 0
  // Late commands also raise the model's own failure counter, the one the real-time states report.
  EXPECT_EQ(sim_->Model().timeliness_failures, 3u);

  // The arm reaches the commanded positions, and the state stream says so.
  ASSERT_TRUE(WaitFor([&] {
    return sim_->Model().state.joint_data.at(0).link_position == std::vector<float>(7, 0.05f);
  }));
}

TEST_F(SimControllerTest, RefusesMotionCommandsWithValuesThatAreNotFiniteInEveryMode) {
  FastDDSPublisher<zelt_msgs::msg::MotionCommandsPubSubType> motion(
      node_->participant, MotionCommandsTopic(options_.serial_number));
  motion.InitializeRealtimeSocketProfile(true);
  ASSERT_TRUE(WaitFor([&] { return MotionMatched(motion); }));
  ControlSession session(*sim_);
  // Taken before any command is sent, as the position the arm must still hold after the refusals.
  const auto start = sim_->Model().state.joint_data.at(0).link_position;

  zelt_msgs::msg::MotionCommands command;
  command.joint_groups = {2};
  command.joint_commands.resize(1);
  command.joint_commands[0].q_d.assign(7, 0.05f);
  command.joint_commands[0].max_vel.assign(7, 1.0f);
  std::uint64_t seq = 0;
  // Sends the command under a new number and waits until it is counted. Refused commands are
  // counted as well, so this also works for the NaN ones.
  const auto send = [&] {
    command.sequence_num = ++seq;
    const auto before = sim_->MotionCommandCount();
    motion.writer->write(&command);
    return WaitFor([&] { return sim_->MotionCommandCount() > before; });
  };
  // A joint position mode, then the recovery mode of an arm beyond its limits
  // (9: the safety board's recovery state): neither follows a NaN joint.
  command.joint_commands[0].q_d[3] = std::numeric_limits<float>::quiet_NaN();
  // Mode 12 needs safety state 9 with it; for mode 5 the state stays as it was.
  for (const std::uint16_t mode : {5, 12}) {
    sim_->UpdateModel([mode](korvan::sim::ControllerModel& m) {
      m.ctrl_mode = mode;
      m.state.system_status.safety_state = mode == 12 ? 9 : m.state.system_status.safety_state;
    });
    ASSERT_TRUE(send());
  }
  std::this_thread::sleep_for(100ms); // steps of the state loop that must not move the arm
  auto model = sim_->Model();
  // No recovery target may remain from the refused command, or the arm would start moving at a
  // later step.
  EXPECT_TRUE(model.arm.recovery.empty());
  // Six of the seven joints had a finite target of 0.05, so equality shows that the whole command
  // was dropped and not just the NaN joint.
  EXPECT_EQ(model.state.joint_data.at(0).link_position, start);
  Json summary = Json::parse(session.Handle(R"({"cmd":"motion_summary"})"));
  EXPECT_EQ(summary["received"].get<std::int64_t>(), 2);
  EXPECT_EQ(summary["refused"].get<std::int64_t>(), 2);

  // The same command with a number in place is taken: the arm moves back.
  command.joint_commands[0].q_d[3] = 0.05f;
  // Still in mode 12 from the loop above, so this drives the arm through the recovery path.
  ASSERT_TRUE(send());
  EXPECT_TRUE(WaitFor([&] {
    return sim_->Model().state.joint_data.at(0).link_position == std::vector<float>(7, 0.05f);
  }));
  summary = Json::parse(session.Handle(R"({"cmd":"motion_summary"})"));
  // Still two, so the accepted command was not counted as refused.
  EXPECT_EQ(summary["refused"].get<std::int64_t>(), 2);
}

TEST_F(SimControllerTest, PublishesEvents) {
  // The buffer, mutex and list come before the subscriber, so they outlive it and its callback.
  korvan_hivo_msgs::msg::EventLog buffer;
  std::mutex m;
  std::vector<korvan_hivo_msgs::msg::EventLog> events;
  FastDDSSubscriber<korvan_hivo_msgs::msg::EventLogPubSubType> sub(
      reliable_->participant, EventLogTopic(options_.serial_number),
      [&] {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(buffer);
      },
      &buffer, 1);
  sub.InitializeDefaultProfile(10);

  // The event writer is volatile: publish until one reaches our reader. The
  // lock is not held while publishing, since delivery inside one process may
  // run our callback on this very thread.
  ControlSession session(*sim_);
  // Takes the lock only for the look at the list and releases it before the caller publishes.
  const auto received = [&] {
    std::lock_guard<std::mutex> lock(m);
    return !events.empty();
  };
  ASSERT_TRUE(WaitFor([&] {
    if (!received()) {
      session.Handle(
          R"({"cmd":"event","level":3,"id":17,"description":"Joint 3 over temperature","recommended_actions":"Let it cool"})");
    }
    return received();
  }));
  std::lock_guard<std::mutex> lock(m);
  // Several copies may have been published before the first arrived, but they are all alike, so
  // the first will do.
  EXPECT_EQ(events[0].level, 3);
  EXPECT_EQ(events[0].id, 17);
  EXPECT_EQ(events[0].description, "Joint 3 over temperature");
  EXPECT_EQ(events[0].recommended_actions, "Let it cool");
  // A text left out of the command arrives as an empty string.
  EXPECT_TRUE(events[0].consequences.empty());
}

// A command added to a table runs with the session's simulator and gets "ok";
// one that throws is refused, and the quit command ends the session.
TEST_F(SimControllerTest, CommandTableRunsAddedCommands) {
  // The session gets this table, so it knows the model commands and the added one; script is not
  // among them and is refused further down.
  korvan::sim::CommandTable table;
  korvan::sim::AddModelCommands(table);
  table.Add("double_mode",
            [](korvan::sim::CommandContext& c) {
              // Throws on a string, before the model is touched. The name passed along is what the
              // error message mentions.
              const auto factor =
                  korvan::sim::Read<int>(korvan::sim::Member(c.command, "factor"), "factor");
              c.sim.UpdateModel(
                  [&](auto& m) { m.ctrl_mode = static_cast<std::uint16_t>(m.ctrl_mode * factor); });
              return Json{{"mode", c.sim.Model().ctrl_mode}};
            },
            {"factor"});
  ControlSession session(*sim_, table);

  const Json doubled = Json::parse(session.Handle(R"({"cmd":"double_mode","factor":3})"));
  // The model starts in mode 1, so a factor of 3 gives 3. The session adds "ok" to the object that
  // the command returns.
  EXPECT_EQ(doubled, (Json{{"ok", true}, {"mode", 3}}));
  const Json refused = Json::parse(session.Handle(R"({"cmd":"double_mode","factor":"x"})"));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("factor"), std::string::npos);
  EXPECT_EQ(Json::parse(session.Handle(R"({"cmd":"script","procedure":3})"))["ok"], false);
  // Only the fields the command was added with are taken.
  const Json misspelt =
      Json::parse(session.Handle(R"({"cmd":"double_mode","factor":3,"factr":2})"));
  EXPECT_EQ(misspelt["ok"], false);
  EXPECT_NE(misspelt["error"].get<std::string>().find("[factr]"), std::string::npos);
  // Had the misspelt line run despite its extra field, the mode would be 9 by now.
  EXPECT_EQ(sim_->Model().ctrl_mode, 3);

  EXPECT_FALSE(session.quit());
  EXPECT_EQ(Json::parse(session.Handle(R"({"cmd":"quit"})"))["ok"], true);
  EXPECT_TRUE(session.quit());
}

} // namespace
