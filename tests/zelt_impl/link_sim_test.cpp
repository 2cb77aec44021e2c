// The whole link against the simulated controller: start-up, the typed
// requests over its stores, file transfer with its checks, the data service,
// the state stream, events and why a failed call failed.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/crc32.h"
#include "sim/link_services.h"
#include "sim/sim_controller.h"
#include "support/log_capture.h"
#include "support/status_codes.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt_impl/zelt_client.h"

namespace {

using korvan::sim::Fault;
using korvan::sim::FileFault;
using korvan::sim::Script;
using korvan::sim::Service;
using korvan::sim::SimController;
using korvan::sim::SimOptions;
using korvan::testing::LogCapture;
using korvan::testing::WaitFor;
using korvan::zelt::JointGroup;
using korvan::zelt_impl::CallFailureKind;
using korvan::zelt_impl::GeneralCallArgs;
using korvan::zelt_impl::LastCallFailure;
using korvan::zelt_impl::ZELTClient;
using namespace std::chrono_literals;

using korvan::testing::kFault;
using korvan::testing::kOk;

using korvan::testing::SimSerial;

// Each test builds its own simulated controller and a client, tied together by one serial number,
// then drives typed calls through the client and checks both ends: the replies on this side, the
// recorded requests and the model on the controller's. Tests change what the controller serves
// with UpdateModel or make it misbehave with SetScript. States, events and heartbeats arrive on
// their own time, so checks on them wait with WaitFor first, while a call's result can be checked
// as soon as it returns.
class LinkSimTest : public ::testing::Test {
protected:
  // The arguments are only stored here. SetUp runs after construction and reads them, which is how
  // a derived fixture changes the link without overriding SetUp.
  explicit LinkSimTest(bool lite = false, const korvan::zelt_impl::ReplyTimeouts& timeouts = {})
      : lite_(lite), reply_timeouts_(timeouts) {}

  // The controller is created first so that Init has a peer with this serial number to find. The
  // log is cleared last, so the line counts in the tests leave out what start-up logged.
  void SetUp() override {
    SimOptions options;
    options.serial_number = SimSerial();
    options.realtime_states_hz = 200;
    options.state_stream_hz = 100;
    sim_ = std::make_unique<SimController>(options);
    client_ = std::make_unique<ZELTClient>(std::vector<std::string>{}, true, reply_timeouts_);
    client_->Init(options.serial_number, lite_);
    log_.Clear();
  }

  // The client goes before the controller it talks to. The log capture is a plain member, so it
  // outlives both and still takes what they log while closing.
  void TearDown() override {
    client_.reset();
    sim_.reset();
  }

  korvan::zelt_impl::OperationsRPC& ops() { return client_->operations_rpc; }

  // The first request of each service right after Init is answered on its
  // first attempt. One written before the endpoints matched would be lost:
  // the operations call would pay a whole reply time-out before its resend,
  // and the data call (one attempt) would fail.
  void ExpectFirstRequestsAnswered() {
    // The clock starts after Init has returned, so the time spent connecting does not count
    // against the reply time-out.
    const auto start = std::chrono::steady_clock::now();
    std::string version;
    ASSERT_EQ(ops().RequestServerVersion(version).code, kOk) << ZELTClient::LastCallFailureReason();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::duration<double>(korvan::zelt_impl::OperationsRPC::kReplyTimeoutSec));
    EXPECT_EQ(version, korvan::zelt_impl::kClientVersion);
    std::vector<std::string> states;
    ASSERT_EQ(client_->data_rpc.RequestPtStates(states).code, kOk)
        << ZELTClient::LastCallFailureReason();
    // The list must hold exactly these two calls, so the helper has to run before the test makes a
    // request of its own. It also shows that Init left no recorded request. The size is asserted
    // because the lines below index into the list.
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].service, korvan::sim::Service::kOperations);
    EXPECT_EQ(requests[0].number, 3);
    EXPECT_EQ(requests[1].service, korvan::sim::Service::kData);
    EXPECT_EQ(requests[1].number, 2);
  }

  bool lite_;
  korvan::zelt_impl::ReplyTimeouts reply_timeouts_;
  LogCapture log_;
  std::unique_ptr<SimController> sim_;
  std::unique_ptr<ZELTClient> client_;
};

TEST_F(LinkSimTest, ConnectsAndReadsVersionAndRobotInformation) {
  EXPECT_TRUE(client_->connected.load());
  ExpectFirstRequestsAnswered();

  korvan::zelt::RobotInfo info;
  ASSERT_EQ(ops().RequestRobotInfo(info).code, kOk);
  const auto model = sim_->Model();
  EXPECT_EQ(info.software_ver, model.info.software_ver);
  EXPECT_EQ(info.DoF, 7u);
  EXPECT_EQ(info.DoF_m, 7u);
  EXPECT_EQ(info.DoF_e, 0u);
  ASSERT_EQ(info.q_max.size(), 7u);
  // The cast widens the model's value to double, which is exact, so equality holds without a
  // tolerance.
  EXPECT_EQ(info.q_max[3], static_cast<double>(model.info.q_max[3]));
  EXPECT_EQ(info.tau_max[6], static_cast<double>(model.info.tau_max[6]));

  EXPECT_TRUE(WaitFor([&] { return sim_->HeartbeatCount() >= 5; }));
  // Comparing with an optional tells a heartbeat that carried false from no heartbeat at all,
  // which would be nullopt.
  EXPECT_EQ(sim_->LastHeartbeat(), std::optional<bool>(false));
}

TEST_F(LinkSimTest, ModeSwitchShowsInTheRealtimeStates) {
  // IDLE is seen first, so the wait after the switch can only be met by a change of mode.
  ASSERT_TRUE(
      WaitFor([&] { return client_->rt_states_sub.CurrExtCtrlMode() == kzo::ExtCtrlMode::IDLE; }));
  // The controller takes a motion mode only once enabled.
  ASSERT_EQ(ops().SwitchCtrlMode(kzo::ExtCtrlMode::NRT_JOINT_POSITION).code, kFault);
  // Procedure 1 with no arguments enables the robot. The same switch that was refused just before
  // is then accepted.
  ASSERT_EQ(ops().GeneralCall(1, GeneralCallArgs{}).code, kOk);
  ASSERT_EQ(ops().SwitchCtrlMode(kzo::ExtCtrlMode::NRT_JOINT_POSITION).code, kOk);
  // The accepted call and the published mode travel separately, so the new mode may show up in the
  // states a little after the call returns.
  EXPECT_TRUE(WaitFor([&] {
    return client_->rt_states_sub.CurrExtCtrlMode() == kzo::ExtCtrlMode::NRT_JOINT_POSITION;
  }));
  // The newest entry is the accepted switch: procedure 7, with NRT_JOINT_POSITION sent as the
  // integer 6. The emptiness check comes first because back() on an empty vector is undefined.
  const auto requests = sim_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().number, 7);
  EXPECT_EQ(requests.back().int_args, std::vector<std::int32_t>{6});
}

TEST_F(LinkSimTest, StateStreamPerGroup) {
  sim_->UpdateModel([](korvan::sim::ControllerModel& m) {
    // These are copies, so changing the joints for the new group leaves the first group's at zero,
    // and AddGroup does not read from the state it is changing.
    auto joints = m.state.joint_data.front();
    auto cartesian = m.state.cartesian_data.front();
    m.state.joint_groups.front() = 3;
    // 0.25 is exact in float and in double, so the joint positions below can be compared with
    // plain equality.
    joints.link_position.assign(7, 0.25f);
    korvan::sim::AddGroup(m.state, 4, joints, cartesian);
    // Felt at each group's TCP in its own axes, turned back into the world by
    // the client.
    m.arm.external_wrench = {1, 2, 3, 4, 5, 6};
    // The number 7 has to come out at the client as WORKING_AUTO_EXECUTE.
    m.state.system_status.system_state = 7;
    m.state.system_status.digital_inputs[5] = true;
  });
  // Waiting for the second group stands in for waiting on everything else: wrench, system state
  // and input were set in the same update, and the checks below rely on them arriving with it.
  ASSERT_TRUE(WaitFor([&] { return client_->data_stream.GetRobotStates().size() == 2; }));
  const auto states = client_->data_stream.GetRobotStates();
  EXPECT_EQ(states.at(JointGroup::ARM_1).q, std::vector<double>(7, 0.0));
  EXPECT_EQ(states.at(JointGroup::ARM_2).q, std::vector<double>(7, 0.25));
  // Each group's poses follow from its own joints.
  EXPECT_NE(states.at(JointGroup::ARM_1).tcp_pose, states.at(JointGroup::ARM_2).tcp_pose);
  // One world wrench gives different local values because the two TCPs are oriented differently.
  // Turned back, both must give the same world wrench again.
  EXPECT_NE(states.at(JointGroup::ARM_1).tcp_wrench_local,
            states.at(JointGroup::ARM_2).tcp_wrench_local);
  for (const auto group : {JointGroup::ARM_1, JointGroup::ARM_2}) {
    // Element i was set to i + 1, so index 2 must read 3. The tolerance takes up the rounding of
    // turning the wrench into the TCP axes and back.
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_NEAR(states.at(group).tcp_wrench[i], static_cast<double>(i + 1), 1e-5) << i;
    }
  }
  EXPECT_EQ(client_->data_stream.GetJointGroups(),
            (std::vector<JointGroup>{JointGroup::ARM_1, JointGroup::ARM_2}));
  EXPECT_EQ(client_->data_stream.GetSystemState(), kzo::SystemState::WORKING_AUTO_EXECUTE);
  EXPECT_TRUE(client_->data_stream.GetDigitalInput()[5]);
  // Powered up, waiting to be enabled.
  EXPECT_EQ(client_->data_stream.SafetyBoardState(), kzo::SafetyBoardState::CAT_1_STOP);
}

TEST_F(LinkSimTest, EventsOfEveryLevel) {
  // The id is derived from the level, 100 to 105, so each event can be told apart when it is read
  // back.
  for (std::uint16_t level = 0; level <= 5; ++level) {
    korvan_hivo_msgs::msg::EventLog event;
    event.level = level;
    event.id = 100 + level;
    event.description = "level " + std::to_string(level);
    ASSERT_TRUE(sim_->PublishEvent(event));
  }
  ASSERT_TRUE(WaitFor([&] { return client_->log_event.GetEvents().size() == 6; }));
  // The events are read a second time after the wait, so this relies on GetEvents leaving them in
  // place. The index equals the level only if publishing order is kept.
  const auto events = client_->log_event.GetEvents();
  for (int level = 0; level <= 5; ++level) {
    EXPECT_EQ(static_cast<int>(events[static_cast<std::size_t>(level)].level), level);
    EXPECT_EQ(events[static_cast<std::size_t>(level)].id, 100 + level);
  }
  EXPECT_EQ(log_.Count(spdlog::level::critical, "[Event Log] [104] level 4"), 1u);
  // Six events were published but four lines carry the tag: two of the levels are kept in
  // GetEvents without being logged under it.
  EXPECT_EQ(log_.CountContaining("[Event Log]"), 4u);
}

TEST_F(LinkSimTest, StringListsOfTheController) {
  const std::pair<std::uint16_t, std::vector<std::string>> lists[] = {
      {11,
       {"counter = 0", "speed = 0.5", "home_pose = 0 0 0 1.57 0 1.57 0 0 0 0 0 0 0",
        "station = station 2"}},
      {23,
       {"PLAN-Home", "PLAN-PickAndPlace", "PLAN-ToolDynCaliWithTool-ZELT",
        "PLAN-ToolDynCaliNoTool-ZELT"}},
      {36, {"Flange"}},
      {40, {"Gripper", "ParallelGripper"}},
      {54, {"Table"}},
      {60, {}},
      {63, {}},
  };
  for (const auto& [number, expected] : lists) {
    // The leftover entry shows that the reply replaces the contents instead of adding to them. For
    // 60 and 63 the call succeeds and must still clear it.
    std::vector<std::string> out{"stale"};
    ASSERT_EQ(ops().RequestStringList(number, out).code, kOk) << number;
    EXPECT_EQ(out, expected) << number;
  }
}

TEST_F(LinkSimTest, ToolsAddSwitchAndRemove) {
  korvan::zelt::ToolParams tool;
  tool.mass = 0.75;
  tool.CoM = {0, 0, 0.04};
  tool.tcp_location = {0, 0, 0.12, 1, 0, 0, 0};
  ASSERT_EQ(ops().UpdateTool(30, "Probe", tool).code, kOk);
  EXPECT_EQ(ops().UpdateTool(30, "Probe", tool).code, kFault); // exists already
  // Procedure 33 makes the tool the active one, which the next request confirms by the name it
  // returns.
  ASSERT_EQ(ops().UpdateTool(33, "Probe", {}).code, kOk);

  std::string name;
  korvan::zelt::ToolParams active;
  ASSERT_EQ(ops().RequestToolParams("", name, active).code, kOk);
  EXPECT_EQ(name, "Probe");
  EXPECT_EQ(active.mass, 0.75);
  // The value travelled as a float. 0.75 survives that exactly, but 0.12 does not, so the expected
  // value has to take the same rounding.
  EXPECT_EQ(active.tcp_location[2], static_cast<double>(0.12f));
  EXPECT_EQ(ops().UpdateTool(32, "Probe", {}).code, kFault); // the active tool stays

  // Procedure 31 overwrites a tool that exists, where 30 refused the same name.
  tool.mass = 1.0;
  ASSERT_EQ(ops().UpdateTool(31, "Probe", tool).code, kOk);
  ASSERT_EQ(ops().RequestToolParams("Probe", name, active).code, kOk);
  EXPECT_EQ(active.mass, 1.0);
  // Switching to another tool comes first, because 32 refused to remove Probe while it was active.
  // Once it is removed, asking for it is a fault.
  ASSERT_EQ(ops().UpdateTool(33, "Flange", {}).code, kOk);
  ASSERT_EQ(ops().UpdateTool(32, "Probe", {}).code, kOk);
  EXPECT_EQ(ops().RequestToolParams("Probe", name, active).code, kFault);

  korvan::zelt::ToolParams calibrated;
  // The nines mark a field the calibration result must not touch: mass and CoM are filled in,
  // tcp_location stays as the caller left it.
  calibrated.tcp_location = {9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(ops().RequestToolPayloadCaliResult(calibrated).code, kOk);
  EXPECT_EQ(calibrated.mass, 1.25);
  EXPECT_EQ(calibrated.CoM[2], static_cast<double>(0.05f));
  EXPECT_EQ(calibrated.tcp_location[0], 9.0);
}

TEST_F(LinkSimTest, DevicesAndWorkCoordinates) {
  GeneralCallArgs enable;
  enable.int_args = {1};
  enable.string_args = {"Gripper"};
  ASSERT_EQ(ops().GeneralCall(41, enable).code, kOk);
  std::pair<bool, bool> status;
  ASSERT_EQ(ops().RequestDeviceStatus("Gripper", status).code, kOk);
  EXPECT_EQ(status, std::make_pair(true, true));
  // Vacuum is not among the devices the controller lists under procedure 40, so the request is
  // refused.
  EXPECT_EQ(ops().RequestDeviceStatus("Vacuum", status).code, kFault);

  std::map<std::string, korvan::zelt::DeviceParamValue> params;
  ASSERT_EQ(ops().RequestDeviceParams("Gripper", params).code, kOk);
  using V = korvan::zelt::DeviceParamValue;
  // The four entries cover the kinds of value a parameter can come back as here: a double, a
  // vector of doubles, a string and an int. The type must match as well as the value.
  EXPECT_EQ(params, (std::map<std::string, V>{
                        {"max_width", V(static_cast<double>(0.1f))},
                        {"force_range", V(std::vector<double>{5.0, 80.0})},
                        {"model", V(std::string("PG-70"))},
                        {"fingers", V(2)},
                    }));

  // Procedure 50 stores a pose under a name and 52 removes it by that name. Reading the pose
  // before and after shows that both took effect.
  GeneralCallArgs add;
  add.float_args = {0.1F, 0.2F, 0.3F, 1, 0, 0, 0};
  add.string_args = {"Fixture"};
  ASSERT_EQ(ops().GeneralCall(50, add).code, kOk);
  std::array<double, 7> pose{};
  ASSERT_EQ(ops().RequestWorkCoordPose("Fixture", pose).code, kOk);
  EXPECT_EQ(pose[2], static_cast<double>(0.3F));
  GeneralCallArgs remove;
  remove.string_args = {"Fixture"};
  ASSERT_EQ(ops().GeneralCall(52, remove).code, kOk);
  EXPECT_EQ(ops().RequestWorkCoordPose("Fixture", pose).code, kFault);

  std::pair<bool, std::vector<double>> reach;
  const std::vector<double> seed{0.5, 0, 0, 1.2, 0, 0.7, 0};
  ASSERT_EQ(ops().RequestReachability({0.4, 0, 0.5, 0, 1, 0, 0}, seed, false, reach).code, kOk);
  EXPECT_TRUE(reach.first);
  EXPECT_EQ(reach.second.size(), seed.size());
  // The target has moved from 0.4 to 2.0 in its first coordinate. Being out of reach is an answer,
  // not a failed call: the code stays kOk and only the flag turns false.
  ASSERT_EQ(ops().RequestReachability({2.0, 0, 0.5, 0, 1, 0, 0}, seed, true, reach).code, kOk);
  EXPECT_FALSE(reach.first);
}

TEST_F(LinkSimTest, FilesTravelWithTheirChecksum) {
  std::vector<std::uint8_t> traj(200000);
  for (std::size_t i = 0; i < traj.size(); ++i) {
    // The cast keeps the low byte: index 0 gives 7, index 8 gives 255 and index 9 wraps from 286
    // to 30. Neighbouring bytes differ, so shifted data would not compare equal.
    traj[i] = static_cast<std::uint8_t>(i * 31 + 7);
  }
  ASSERT_EQ(ops().SendFile(61, "path.traj", korvan::base::Crc32(traj), traj).code, kOk);
  // A checksum that does not fit the bytes is refused by the controller.
  EXPECT_EQ(ops().SendFile(61, "bad.traj", 1234u, traj).code, kFault);
  std::vector<std::string> names;
  // Only the first file is listed, so the refused upload left no entry behind.
  ASSERT_EQ(ops().RequestStringList(60, names).code, kOk);
  EXPECT_EQ(names, std::vector<std::string>{"path.traj"});

  std::vector<std::uint8_t> back;
  ASSERT_EQ(ops().RequestFile(62, "path.traj", back).code, kOk);
  EXPECT_EQ(back, traj);

  std::vector<std::uint8_t> urdf;
  // The description is requested under the robot's serial number, and must match what the
  // simulator generates from its current model.
  const std::string description = sim_->options().serial_number + ".urdf";
  ASSERT_EQ(ops().RequestFile(5, description, urdf).code, kOk);
  EXPECT_EQ(urdf, korvan::sim::GeneratedDescription(sim_->Model()));

  const std::pair<FileFault, const char*> faults[] = {
      {FileFault::kWrongName, "Wrong filename is returned"},
      {FileFault::kWrongCrc, "CRC32 checksum mismatch"},
  };
  for (const auto& [fault, line] : faults) {
    sim_->UpdateModel(
        [fault = fault](korvan::sim::ControllerModel& m) { m.link.file_fault = fault; });
    // A transfer that fails its checks must leave the caller's buffer alone, so the single byte
    // has to survive. The debug line tells which check failed, as the code is kFault for both.
    std::vector<std::uint8_t> out{1};
    EXPECT_EQ(ops().RequestFile(62, "path.traj", out).code, kFault);
    EXPECT_EQ(out, std::vector<std::uint8_t>{1});
    EXPECT_EQ(log_.Count(spdlog::level::debug, line), 1u);
  }
  EXPECT_EQ(ops().RequestFile(66, "missing.stl", back).code, kFault);
}

TEST_F(LinkSimTest, DataService) {
  std::vector<std::string> states;
  ASSERT_EQ(client_->data_rpc.RequestPtStates(states).code, kOk);
  EXPECT_EQ(states, (std::vector<std::string>{"primitiveName = Hold", "reachedTarget = 1"}));
  korvan::zelt::PlanInfo plan;
  ASSERT_EQ(client_->data_rpc.RequestPlanInfo(plan).code, kOk);
  EXPECT_EQ(plan.assigned_plan_name, "");
  // Nothing changes the model before these requests, so the values are those a freshly started
  // controller reports.
  EXPECT_EQ(plan.velocity_scale, 100.0);
  std::array<double, 3> translation{};
  std::array<double, 3> orientation{};
  ASSERT_EQ(client_->data_rpc.RequestManipulability(translation, orientation).code, kOk);
  EXPECT_EQ(translation[0], static_cast<double>(0.1f));
  EXPECT_EQ(orientation[2], static_cast<double>(0.6f));
}

// A link whose clients wait 0.5 s for each reply: short enough for failing
// calls to be quick, long enough for a loaded machine to answer in time.
class LinkSimShortWaitTest : public LinkSimTest {
protected:
  // An operations call makes three attempts, so a silent one takes about 1.5 s here. A data call
  // makes one and gives up after 0.5 s.
  LinkSimShortWaitTest() : LinkSimTest(false, {.operations_sec = 0.5, .data_sec = 0.5}) {}
};

// Each way a call can fail leaves its own reason for the calling thread,
// while the status stays the one fault code.
TEST_F(LinkSimShortWaitTest, FailedCallsSayWhy) {
  // A thread that never saw a failure has none; this one may have run cases before.
  CallFailureKind fresh_thread = CallFailureKind::kRefused;
  // The variable starts as kRefused, so kNone can only have come from the new thread. The join
  // finishes that write before the check reads it.
  std::thread([&] { fresh_thread = LastCallFailure().kind; }).join();
  EXPECT_EQ(fresh_thread, CallFailureKind::kNone);
  struct Case {
    Fault fault;
    CallFailureKind kind;
    std::string reason;
  };
  // The texts follow from the attempts: with a wrong number, each of the three attempts gets one
  // reply numbered 7 instead of 6, so three are set aside and the call still ends as kNoReply.
  const Case cases[] = {
      {Fault::kNoReply, CallFailureKind::kNoReply,
       "no reply to procedure 6 (RobotInfo) after 3 attempts of 0.5 s"},
      {Fault::kFail, CallFailureKind::kRefused, "the controller refused procedure 6 (RobotInfo)"},
      // Replies of another number answer another call: this one got none.
      {Fault::kWrongProcedure, CallFailureKind::kNoReply,
       "no reply to procedure 6 (RobotInfo) after 3 attempts of 0.5 s; 3 replies of other calls "
       "set aside, the last numbered 7"},
      {Fault::kShortContainers, CallFailureKind::kMalformed,
       "malformed reply to procedure 6 (RobotInfo): string container has 0 element(s), expecting "
       "at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case sets its script on the same procedure. It must hold for all attempts of the call,
    // since one good reply would let the call succeed.
    sim_->SetScript(Service::kOperations, 6, Script{c.fault, 0ms, -1, std::nullopt});
    korvan::zelt::RobotInfo info;
    EXPECT_EQ(ops().RequestRobotInfo(info).code, kFault);
    EXPECT_EQ(LastCallFailure().kind, c.kind);
    EXPECT_EQ(ZELTClient::LastCallFailureReason(), c.reason);
  }
  // Silent attempts this short leave the link as it is: a restart would lose
  // the next request to the rematch and shift the replies.
  EXPECT_EQ(client_->restarts.load(), 0u);
  sim_->ClearScripts();

  // A call that succeeds leaves the reason of the last failure; a failure on
  // another thread does not touch this thread's.
  std::string version;
  ASSERT_EQ(ops().RequestServerVersion(version).code, kOk);
  // The data service gets its own script, so the failure below happens only on the other thread's
  // call.
  sim_->SetScript(Service::kData, 2, Script{Fault::kNoReply, 0ms, -1, std::nullopt});
  std::string other_reason;
  std::thread([&] {
    std::vector<std::string> states;
    EXPECT_EQ(client_->data_rpc.RequestPtStates(states).code, kFault);
    // The reason is kept per thread, so it has to be copied out by the thread whose call failed.
    // The join makes it readable here.
    other_reason = ZELTClient::LastCallFailureReason();
  }).join();
  EXPECT_EQ(other_reason, "no reply to data request 2 (PrimitiveStates) after 1 attempt of 0.5 s");
  // This thread still holds the reason of the last case in the table, after a successful call of
  // its own and a failure elsewhere.
  EXPECT_EQ(ZELTClient::LastCallFailureReason(), cases[std::size(cases) - 1].reason);

  // With a single attempt there is a single stray reply, numbered 9 for request 8.
  sim_->SetScript(Service::kData, 8, Script{Fault::kWrongProcedure, 0ms, -1, std::nullopt});
  std::array<double, 3> translation{};
  std::array<double, 3> orientation{};
  EXPECT_EQ(client_->data_rpc.RequestManipulability(translation, orientation).code, kFault);
  EXPECT_EQ(ZELTClient::LastCallFailureReason(),
            "no reply to data request 8 (Manipulability) after 1 attempt of 0.5 s; 1 reply of "
            "other calls set aside, the last numbered 9");
}

// The same link opened in lite mode, with the default reply time-outs.
class LinkSimLiteTest : public LinkSimTest {
protected:
  LinkSimLiteTest() : LinkSimTest(true) {}
};

TEST_F(LinkSimLiteTest, LiteLinkServesRequestsWithoutHeartbeat) {
  ExpectFirstRequestsAnswered();
  // At 200 Hz, more than ten states span about 50 ms. The checks for absent heartbeats, events and
  // robot states below are therefore made on a link known to be receiving.
  EXPECT_TRUE(WaitFor([&] { return client_->rt_states_sub.ReceivedCount() > 10; }));
  EXPECT_FALSE(client_->connected.load());
  EXPECT_EQ(sim_->HeartbeatCount(), 0u);
  EXPECT_TRUE(client_->log_event.GetEvents().empty());
  EXPECT_TRUE(client_->data_stream.GetRobotStates().empty());
}

} // namespace
