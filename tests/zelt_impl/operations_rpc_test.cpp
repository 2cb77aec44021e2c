// The operations client against the simulated controller, its replies
// scripted where a test needs contents the controller would not give:
// argument packing, the attempt and reply rule, every typed request and the
// file transfers.

#include "zelt_impl/operations_rpc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "base/crc32.h"
#include "sim/sim_controller.h"
#include "support/log_capture.h"
#include "support/quiet_sim.h"
#include "support/status_codes.h"
#include "support/unique_serial.h"

namespace {

using korvan::sim::Fault;
using korvan::sim::NamedTool;
using korvan::sim::ReceivedRequest;
using korvan::sim::Script;
using korvan::sim::ScriptedReply;
using korvan::sim::Service;
using korvan::sim::SimController;
using korvan::testing::LogCapture;
using korvan::zelt_impl::GeneralCallArgs;
using korvan::zelt_impl::OperationsRPC;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::warn;
using namespace std::chrono_literals;

using korvan::testing::kFault;
using korvan::testing::kOk;

// Gives each test its own simulated controller and a client joined to it. A test scripts replies,
// makes a call, then checks the result, the requests the controller recorded and the captured log.
class OperationsRpcTest : public ::testing::Test {
protected:
  // The time-out can be chosen so that a derived fixture may shorten the wait; by default the
  // client runs with its regular one.
  explicit OperationsRpcTest(double reply_timeout_sec = OperationsRPC::kReplyTimeoutSec)
      : ops_(reply_timeout_sec) {}

  void SetUp() override {
    // A new simulator for each test, so its record of requests starts empty and tests can check
    // exact counts.
    sim_ = korvan::testing::StartQuietSim(korvan::testing::RobotSerial("Pellan4"));
    ASSERT_NO_FATAL_FAILURE(
        korvan::testing::JoinClient(ops_, node_, sim_->options().serial_number));
    // Drops what starting and joining logged, so the counts in a test cover its own calls.
    log_.Clear();
  }

  // Every request of `number` gets this reply from now on.
  void Answer(std::uint16_t number, ScriptedReply reply) {
    // The -1 keeps the script in force for all later requests of this number until another is set.
    sim_->SetScript(Service::kOperations, number, Script{Fault::kNone, 0ms, -1, std::move(reply)});
  }

  // The next request of `number`, after those queued before, gets this reply.
  void AnswerNext(std::uint16_t number, ScriptedReply reply) {
    // The 1 makes the script serve one request, so a row of these calls gives successive requests
    // different replies.
    sim_->QueueScript(Service::kOperations, number, Script{Fault::kNone, 0ms, 1, std::move(reply)});
  }

  // For tests that send one request. It uses EXPECT because ASSERT needs a void function, so it
  // goes on after a failure and must not call front on an empty list; the default request it
  // returns then fails the caller's checks instead.
  ReceivedRequest OnlyRequest() {
    auto requests = sim_->Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? ReceivedRequest{} : requests.front();
  }

  // For tests that make several calls. It looks at the newest request and does not check how many
  // there were.
  ReceivedRequest LastRequest() {
    auto requests = sim_->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? ReceivedRequest{} : requests.back();
  }

  // Members are destroyed in reverse order: the client before the node it was joined through, the
  // node before the simulator, and the log capture last, so it still takes lines written while the
  // others shut down.
  LogCapture log_;
  std::unique_ptr<SimController> sim_;
  korvan::middleware::DefaultNode node_{"link_test_client", 0, 10, {}};
  OperationsRPC ops_;
};

TEST_F(OperationsRpcTest, GeneralCallPacksEveryArgumentList) {
  Answer(21, {});
  GeneralCallArgs args;
  // Group numbers are cut to 16 bits: 65536 + 2 arrives as 2. The duplicate this creates is kept,
  // and so is the order.
  args.joint_groups = {2, (1 << 16) + 2, 4};
  std::string with_nul = "abcde";
  // The zero byte is appended by itself because building a string from a literal would stop at it.
  with_nul += '\0';
  with_nul += "fgh";
  // Two limits on long strings: 10001 characters are cut to 10000, and text after a zero byte is
  // lost, so the second string arrives as its first five letters.
  args.long_string_args = {std::string(10001, 'x'), with_nul, "short"};
  args.int_args = {-1, 0, 1};
  args.float_args = {0.5F, -2.25F};
  args.string_args = {"a", "", "c"};
  ASSERT_EQ(ops_.GeneralCall(21, args).code, kOk);

  const ReceivedRequest request = OnlyRequest();
  EXPECT_EQ(request.number, 21);
  EXPECT_EQ(request.joint_groups, (std::vector<std::int32_t>{2, 2, 4}));
  ASSERT_EQ(request.long_string_args.size(), 3u);
  EXPECT_EQ(request.long_string_args[0], std::string(10000, 'x'));
  EXPECT_EQ(request.long_string_args[1], "abcde");
  EXPECT_EQ(request.long_string_args[2], "short");
  EXPECT_EQ(request.int_args, args.int_args);
  EXPECT_EQ(request.float_args, args.float_args);
  EXPECT_EQ(request.string_args, args.string_args);
  EXPECT_TRUE(request.raw_bytes.empty());
  EXPECT_TRUE(request.tool_name.empty());
}

// The tool values are a fixed block of 17 floats, so they travel as zeros even when the call sets
// no tool; the lists are simply empty.
TEST_F(OperationsRpcTest, EmptyBundleSendsOnlyTheProcedureNumber) {
  Answer(1, {});
  ASSERT_EQ(ops_.GeneralCall(1, GeneralCallArgs{}).code, kOk);
  const ReceivedRequest request = OnlyRequest();
  EXPECT_EQ(request.number, 1);
  EXPECT_TRUE(request.joint_groups.empty());
  EXPECT_TRUE(request.long_string_args.empty());
  EXPECT_TRUE(request.int_args.empty());
  EXPECT_TRUE(request.float_args.empty());
  EXPECT_TRUE(request.string_args.empty());
  EXPECT_TRUE(request.raw_bytes.empty());
  EXPECT_EQ(request.tool_name, "");
  EXPECT_EQ(request.tool_values, std::vector<float>(17, 0.0F));
}

TEST_F(OperationsRpcTest, SwitchCtrlModeSendsProcedureSeven) {
  Answer(7, {});
  ASSERT_EQ(ops_.SwitchCtrlMode(kzo::ExtCtrlMode::AUTO_RECOVERY).code, kOk);
  const ReceivedRequest request = OnlyRequest();
  EXPECT_EQ(request.number, 7);
  // The mode travels as its number, the single integer argument.
  EXPECT_EQ(request.int_args, std::vector<std::int32_t>{12});
}

// A refusal is an answer, so it is not tried again; only silence leads to further attempts. The
// output must keep its former content because there is nothing to replace it with.
TEST_F(OperationsRpcTest, RefusedReplyEndsTheCallAfterOneAttempt) {
  sim_->SetScript(Service::kOperations, 23, Script{Fault::kFail, 0ms, -1, std::nullopt});
  std::vector<std::string> out{"kept"};
  EXPECT_EQ(ops_.RequestStringList(23, out).code, kFault);
  EXPECT_EQ(out, std::vector<std::string>{"kept"});
  EXPECT_EQ(sim_->Requests().size(), 1u);
  EXPECT_EQ(log_.Count(debug, "Remote procedure failed"), 1u);
}

// The one test that pays the real reply time-out. Also the upload that times
// out: the whole file goes out with each attempt.
TEST_F(OperationsRpcTest, SilenceGivesThreeAttemptsOfTwoSeconds) {
  sim_->SetScript(Service::kOperations, 61, Script{Fault::kNoReply, 0ms, -1, std::nullopt});
  const std::vector<std::uint8_t> content{1, 2, 3, 4};
  const auto start = std::chrono::steady_clock::now();
  // The reply time-out applies to each attempt, not to the whole call, so a caller may be blocked
  // for about 3 x 2 s = 6 s before it gets the fault.
  EXPECT_EQ(ops_.SendFile(61, "a.traj", korvan::base::Crc32(content), content).code, kFault);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The lower bound shows that no attempt was cut short, the upper one leaves 1.5 s for a slow
  // machine.
  EXPECT_GT(seconds, 5.9);
  EXPECT_LT(seconds, 7.5);
  const auto requests = sim_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const ReceivedRequest& r : requests) {
    EXPECT_EQ(r.raw_bytes, content);
  }
  // The line is written once for the call, not once per attempt.
  EXPECT_EQ(log_.Count(debug, "Failed to send remote call or server reply timeout"), 1u);
}

// Several replies to one request: the first ends the call, and what follows
// does not overwrite it.
TEST_F(OperationsRpcTest, TheFirstOfSeveralRepliesIsTheAnswer) {
  // A reply lists its success flag, integers, floats and strings in that order. The extra replies
  // below answer the same request, so they reach the client without a second one.
  Script script{Fault::kNone, 0ms, 1, ScriptedReply{true, {}, {}, {"first"}}};
  script.more_replies = {{Fault::kNone, 0ms, ScriptedReply{true, {}, {}, {"second", "third"}}},
                         {Fault::kWrongProcedure, 0ms, std::nullopt}};
  sim_->SetScript(Service::kOperations, 23, script);
  std::vector<std::string> out;
  ASSERT_EQ(ops_.RequestStringList(23, out).code, kOk);
  EXPECT_EQ(out, std::vector<std::string>{"first"});
  EXPECT_EQ(sim_->Requests().size(), 1u);
}

// The controller first answers with a reply of another procedure, then with
// the call's own: the call takes its own, after one request.
TEST_F(OperationsRpcTest, ReplyOfAnotherProcedureThenTheOwnOne) {
  Script script{Fault::kWrongProcedure, 0ms, 1, ScriptedReply{true, {}, {}, {"wrong"}}};
  script.more_replies = {{Fault::kNone, 0ms, ScriptedReply{true, {}, {}, {"right"}}}};
  sim_->SetScript(Service::kOperations, 23, script);
  std::vector<std::string> out;
  ASSERT_EQ(ops_.RequestStringList(23, out).code, kOk);
  EXPECT_EQ(out, std::vector<std::string>{"right"});
  EXPECT_EQ(sim_->Requests().size(), 1u);
  // The call used number 23 and the stray reply carries 24. A reply with another number is logged
  // and skipped without ending the wait or using up an attempt.
  EXPECT_EQ(log_.CountContaining("Set aside a reply of number 24 on korvan_zelt/RPC/"), 1u);
}

// A client that waits 1.5 s for each attempt's reply.
class OperationsRpcShortWaitTest : public OperationsRpcTest {
protected:
  OperationsRpcShortWaitTest() : OperationsRpcTest(1.5) {}
};

// Attempt 1 of a call times out and attempt 2 is answered; the controller's
// late answer to attempt 1 then arrives while the next call, of another
// procedure, waits: that call gets its own reply.
TEST_F(OperationsRpcShortWaitTest, LateAnswerToAnEarlierAttemptLeavesTheNextCallItsOwn) {
  // Attempt 1 times out at 1.5 s and its answer comes at 2.0 s, while the
  // next call, written at 1.5 s, waits for its own until 2.5 s: half a
  // second either side for a loaded machine.
  sim_->SetScript(Service::kOperations, 23,
                  Script{Fault::kDelay, 2000ms, 1, ScriptedReply{true, {}, {}, {"late"}}});
  // Queued behind the delayed script, which serves one request: attempt 1 gets the late answer,
  // attempt 2 this one at once.
  AnswerNext(23, ScriptedReply{true, {}, {}, {"plan"}});
  sim_->SetScript(Service::kOperations, 60,
                  Script{Fault::kDelay, 1000ms, 1, ScriptedReply{true, {}, {}, {"a.traj"}}});
  std::vector<std::string> plans;
  ASSERT_EQ(ops_.RequestStringList(23, plans).code, kOk);
  EXPECT_EQ(plans, std::vector<std::string>{"plan"});
  std::vector<std::string> files;
  ASSERT_EQ(ops_.RequestStringList(60, files).code, kOk);
  EXPECT_EQ(files, std::vector<std::string>{"a.traj"});
  // Two attempts of procedure 23 and one of procedure 60; the late reply must not cause another
  // request.
  EXPECT_EQ(sim_->Requests().size(), 3u);
  // The late reply still carries number 23, which is how the call waiting for number 60 can tell
  // that it is not its own.
  EXPECT_EQ(log_.CountContaining("Set aside a reply of number 23 on korvan_zelt/RPC/"), 1u);
}

// The output starts longer than the reply, so writing over the first entries or appending would
// leave an old one behind.
TEST_F(OperationsRpcTest, StringListReplacesTheOutputWhole) {
  Answer(23, ScriptedReply{true, {}, {}, {"p1", "p2"}});
  std::vector<std::string> out{"old1", "old2", "old3"};
  ASSERT_EQ(ops_.RequestStringList(23, out).code, kOk);
  EXPECT_EQ(out, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(OnlyRequest().number, 23);
}

// The version is the first string of the reply; further strings are ignored, not treated as an
// error.
TEST_F(OperationsRpcTest, ServerVersion) {
  Answer(3, ScriptedReply{true, {}, {}, {"v2.0", "ignored"}});
  std::string version;
  ASSERT_EQ(ops_.RequestServerVersion(version).code, kOk);
  EXPECT_EQ(version, "v2.0");
  EXPECT_EQ(log_.Count(debug, "Received ZELT version = v2.0"), 1u);
  EXPECT_EQ(log_.Count(debug, "[korvan::zelt::Robot] Synced server version"), 1u);
  EXPECT_EQ(sim_->Requests().front().number, 3);

  // A reply without any string is malformed, never read past its end.
  Answer(3, {});
  // A known value, to show that a malformed reply leaves the caller's string as it was.
  version = "untouched";
  EXPECT_EQ(ops_.RequestServerVersion(version).code, kFault);
  EXPECT_EQ(version, "untouched");
  EXPECT_EQ(log_.Count(debug, "Size of string container is 0, expecting at least 1"), 1u);
}

// One scripted reply and the state it must leave behind. The result code alone is not enough,
// because some failures come after part of the output is written: with a wrong float count the
// counts are stored and the lists already resized to 7, though the call returns a fault. A list
// size of 1 means the lists were never touched.
struct RobotInfoCase {
  const char* name;
  std::vector<std::string> strings;
  std::vector<std::int32_t> ints;
  std::size_t floats;
  int code;
  const char* line;                // expected log line, empty for none
  spdlog::level::level_enum level; // its level
  bool counts_written;             // DoF fields and version taken from the reply
  std::size_t list_size;           // size of the four limit lists afterwards
};

TEST_F(OperationsRpcTest, RobotInfoChecksAndConversion) {
  // The integers are DoF_e, DoF_m, DoF and the force-torque flag. A valid reply has DoF_e + DoF_m
  // = DoF and four floats per joint: 0 + 7 = 7 with 28, or 2 + 7 = 9 with 36. The row with -1 + 8
  // = 7 passes the sum, so the sign needs its own check; the row with -8 breaks the sum too, yet
  // must report the sign, which is therefore checked first.
  const RobotInfoCase cases[] = {
      {"valid", {"v9.9"}, {0, 7, 7, 1}, 28, kOk, "", debug, true, 7},
      {"external axes", {"v9.9"}, {2, 7, 9, 0}, 36, kOk, "", debug, true, 9},
      {"sum mismatch", {"v9.9"}, {3, 7, 9, 1}, 36, kFault, "DoF_e + DoF_m != DoF", debug, true, 1},
      {"float count",
       {"v9.9"},
       {0, 7, 7, 1},
       27,
       kFault,
       "[korvan::zelt::Robot] Concatenated float container has invalid total size",
       err,
       true,
       7},
      {"negative",
       {"v9.9"},
       {-1, 8, 7, 1},
       28,
       kFault,
       "Negative DoF received: DoF_e = -1, DoF_m = 8, DoF = 7",
       debug,
       false,
       1},
      {"negative total",
       {"v9.9"},
       {0, 0, -8, 1},
       0,
       kFault,
       "Negative DoF received: DoF_e = 0, DoF_m = 0, DoF = -8",
       debug,
       false,
       1},
      {"three integers",
       {"v9.9"},
       {0, 7, 7},
       28,
       kFault,
       "Size of int container is 3, expecting at least 4",
       debug,
       false,
       1},
      {"no string",
       {},
       {0, 7, 7, 1},
       28,
       kFault,
       "Size of string container is 0, expecting at least 1",
       debug,
       false,
       1},
  };
  for (const RobotInfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReply reply{true, c.ints, {}, c.strings};
    for (std::size_t i = 0; i < c.floats; ++i) {
      // Each value tells its own position, and halves are exact in a float, so the results can be
      // compared with exact equality.
      reply.floats.push_back(static_cast<float>(i) + 0.5F);
    }
    Answer(6, reply);
    log_.Clear();
    korvan::zelt::RobotInfo info;
    info.serial_num = "serial";
    // Lists of one marker value, so that a list left alone can be told from one resized to the
    // robot's joints.
    info.q_max = {42.0};
    info.q_min = {42.0};
    info.dq_max = {42.0};
    info.tau_max = {42.0};
    EXPECT_EQ(ops_.RequestRobotInfo(info).code, c.code);
    if (*c.line != '\0') {
      EXPECT_EQ(log_.Count(c.level, c.line), 1u);
    }
    // The serial number does not come from this reply and must survive both success and failure.
    EXPECT_EQ(info.serial_num, "serial");
    if (c.counts_written) {
      EXPECT_EQ(info.software_ver, "v9.9");
      // The cast to an unsigned type is valid because the rows with a negative count expect
      // nothing to be written.
      EXPECT_EQ(info.DoF_e, static_cast<std::size_t>(c.ints[0]));
      EXPECT_EQ(info.DoF_m, static_cast<std::size_t>(c.ints[1]));
      EXPECT_EQ(info.DoF, static_cast<std::size_t>(c.ints[2]));
      EXPECT_EQ(info.has_FT_sensor, c.ints[3] != 0);
    } else {
      EXPECT_EQ(info.software_ver, "");
      EXPECT_EQ(info.DoF, 0u);
    }
    EXPECT_EQ(info.q_max.size(), c.list_size);
    EXPECT_EQ(info.tau_max.size(), c.list_size);
    if (c.code == kOk) {
      // Blocks of DoF floats: q_max, q_min, dq_max, tau_max.
      const std::size_t dof = info.DoF;
      // With 9 joints, q_min starts at float 9 and so at 9.5, and the last entry of tau_max is
      // float 3 x 9 + 8 = 35, which holds 35.5.
      for (std::size_t i = 0; i < dof; ++i) {
        EXPECT_EQ(info.q_max[i], static_cast<double>(i) + 0.5);
        EXPECT_EQ(info.q_min[i], static_cast<double>(dof + i) + 0.5);
        EXPECT_EQ(info.dq_max[i], static_cast<double>(2 * dof + i) + 0.5);
        EXPECT_EQ(info.tau_max[i], static_cast<double>(3 * dof + i) + 0.5);
      }
    } else if (c.list_size == 1) {
      // Where the lists kept their single entry, it must still be the marker.
      EXPECT_EQ(info.q_max.front(), 42.0);
    }
  }
}

// A tool as the controller reports it: mass, three values for the centre of mass, six for the
// inertia and seven for the TCP, distinct within the last two blocks so that a shifted index
// shows.
ScriptedReply ToolReply(const std::string& name) {
  ScriptedReply reply;
  reply.tool =
      NamedTool{name, {1.25F, {0.1F, 0.2F, 0.3F}, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13}}};
  return reply;
}

TEST_F(OperationsRpcTest, ToolsTravelAsFloatsBesideTheirName) {
  Answer(30, {});
  korvan::zelt::ToolParams params;
  params.mass = 2.5;
  params.CoM = {0.5, 0.25, 0.125};
  params.inertia = {1, 2, 3, 4, 5, 6};
  params.tcp_location = {0, 0, 0.1, 1, 0, 0, 0};
  ASSERT_EQ(ops_.UpdateTool(30, "Gripper", params).code, kOk);
  const ReceivedRequest added = LastRequest();
  EXPECT_EQ(added.number, 30);
  EXPECT_EQ(added.tool_name, "Gripper");
  // Mass, centre of mass, inertia and TCP, each narrowed to float.
  ASSERT_EQ(added.tool_values.size(), 17u);
  EXPECT_EQ(added.tool_values[0], 2.5F);
  EXPECT_EQ(std::vector<float>(added.tool_values.begin() + 1, added.tool_values.begin() + 4),
            (std::vector<float>{0.5F, 0.25F, 0.125F}));
  // The TCP block starts after 1 + 3 + 6 = 10 values, so index 12 is its third entry, the 0.1 set
  // above.
  EXPECT_EQ(added.tool_values[12], 0.1F);

  Answer(34, ToolReply("active"));
  std::string name;
  korvan::zelt::ToolParams out;
  // The requested name picks the procedure: an empty one asks for the active tool with number 34,
  // any other for that tool with number 35. The name output is filled from the reply.
  ASSERT_EQ(ops_.RequestToolParams("", name, out).code, kOk);
  EXPECT_EQ(LastRequest().number, 34);
  EXPECT_EQ(LastRequest().tool_name, "");
  EXPECT_EQ(name, "active");
  EXPECT_EQ(out.mass, 1.25);
  // Widening 0.2F does not give the double 0.2, so the expected value has to take the same path
  // through float.
  EXPECT_EQ(out.CoM[1], static_cast<double>(0.2F));
  EXPECT_EQ(out.tcp_location[6], 13.0);

  Answer(35, ToolReply("Flange"));
  ASSERT_EQ(ops_.RequestToolParams("Flange", name, out).code, kOk);
  EXPECT_EQ(LastRequest().number, 35);
  EXPECT_EQ(LastRequest().tool_name, "Flange");
  EXPECT_EQ(name, "Flange");

  Answer(37, ToolReply(""));
  korvan::zelt::ToolParams calibrated;
  // A calibration result covers mass, centre of mass and inertia. The reply also carries a TCP of
  // 7 to 13, which must not overwrite the one the caller already has.
  calibrated.tcp_location = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(ops_.RequestToolPayloadCaliResult(calibrated).code, kOk);
  EXPECT_EQ(LastRequest().number, 37);
  EXPECT_EQ(calibrated.mass, 1.25);
  EXPECT_EQ(calibrated.inertia[5], 6.0);
  EXPECT_EQ(calibrated.tcp_location, (std::array<double, 7>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(OperationsRpcTest, DeviceStatusNeedsTwoIntegers) {
  Answer(45, ScriptedReply{true, {1, 0}, {}, {}});
  // The reverse of the expected answer in both places, so each half has to be written.
  std::pair<bool, bool> status{false, true};
  ASSERT_EQ(ops_.RequestDeviceStatus("gripper", status).code, kOk);
  EXPECT_EQ(status, std::make_pair(true, false));
  const ReceivedRequest request = OnlyRequest();
  EXPECT_EQ(request.number, 45);
  EXPECT_EQ(request.string_args, std::vector<std::string>{"gripper"});

  // One integer is too few for two flags. The pair keeps the earlier answer, and the 7 must not
  // leak into its first half.
  Answer(45, ScriptedReply{true, {7}, {}, {}});
  EXPECT_EQ(ops_.RequestDeviceStatus("gripper", status).code, kFault);
  EXPECT_EQ(status, std::make_pair(true, false));
  EXPECT_EQ(log_.Count(debug, "Size of int container is 1, expecting at least 2"), 1u);
}

TEST_F(OperationsRpcTest, WorkCoordPoseNeedsExactlySevenFloats) {
  std::array<double, 7> pose{};
  // One too few and one too many: the count must match exactly, unlike the checks that ask for at
  // least some number.
  for (std::size_t count : {6u, 8u}) {
    Answer(53, ScriptedReply{true, {}, std::vector<float>(count, 3.0F), {}});
    EXPECT_EQ(ops_.RequestWorkCoordPose("wc", pose).code, kFault);
    EXPECT_EQ(pose, (std::array<double, 7>{}));
  }
  // Both rejected replies are counted here, as the log is not cleared between them.
  EXPECT_EQ(log_.Count(debug, "Size mismatch between float_container and pose_output"), 2u);
  Answer(53, ScriptedReply{true, {}, {1, 2, 3, 0.5F, 0.5F, 0.5F, 0.5F}, {}});
  ASSERT_EQ(ops_.RequestWorkCoordPose("wc", pose).code, kOk);
  EXPECT_EQ(pose, (std::array<double, 7>{1, 2, 3, 0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(LastRequest().number, 53);
  EXPECT_EQ(LastRequest().string_args, std::vector<std::string>{"wc"});
}

// One request of number 43 lists the names, then one of number 44 per name fetches the value. The
// type follows from which list of the reply is filled, and a single entry gives a plain value
// where several give a vector.
TEST_F(OperationsRpcTest, DeviceParamsAreTypedByTheirFirstContainer) {
  Answer(43, ScriptedReply{true, {}, {}, {"i", "d", "dv", "s", "sv", "refused", "none", "i"}});
  // The replies are queued in the order of the names above, since the client asks for them in that
  // order.
  AnswerNext(44, ScriptedReply{true, {5}, {1.0F}, {}}); // integers win
  AnswerNext(44, ScriptedReply{true, {}, {1.5F}, {}});
  AnswerNext(44, ScriptedReply{true, {}, {1.5F, 2.5F}, {}});
  AnswerNext(44, ScriptedReply{true, {}, {}, {"one"}});
  AnswerNext(44, ScriptedReply{true, {}, {}, {"one", "two"}});
  // A refused parameter is left out with a warning, and the remaining names are still asked for.
  AnswerNext(44, ScriptedReply{false, {}, {}, {}});
  // A reply that succeeds but holds no value is left out as well.
  AnswerNext(44, ScriptedReply{});
  // The value for a name that was listed before is still fetched but not stored: "i" stays 5, not
  // 9.
  AnswerNext(44, ScriptedReply{true, {9}, {}, {}}); // the same name again
  // An entry from before the call, which must be gone afterwards.
  std::map<std::string, korvan::zelt::DeviceParamValue> params{{"stale", 1}};
  ASSERT_EQ(ops_.RequestDeviceParams("dev", params).code, kOk);
  using V = korvan::zelt::DeviceParamValue;
  const std::map<std::string, V> expected{
      {"i", V(5)},
      {"d", V(1.5)},
      {"dv", V(std::vector<double>{1.5, 2.5})},
      {"s", V(std::string("one"))},
      {"sv", V(std::vector<std::string>{"one", "two"})},
  };
  EXPECT_EQ(params, expected);
  EXPECT_EQ(log_.Count(warn, "[korvan::zelt::Device::params] Data type of parameter [refused] is "
                             "not supported yet and will be omitted"),
            1u);
  const auto requests = sim_->Requests();
  // One request for the list and one for each of the eight names, the repeated one included.
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(requests[0].string_args, std::vector<std::string>{"dev"});
  EXPECT_EQ(requests[1].number, 44);
  EXPECT_EQ(requests[1].string_args, (std::vector<std::string>{"dev", "i"}));
  EXPECT_EQ(requests[8].string_args, (std::vector<std::string>{"dev", "i"}));
}

// A list of several integers has no matching type and ends the whole call, in contrast to a
// refused parameter, which is merely skipped.
TEST_F(OperationsRpcTest, DeviceParamsStopAtAnIntegerList) {
  Answer(43, ScriptedReply{true, {}, {}, {"first", "second", "third"}});
  AnswerNext(44, ScriptedReply{true, {}, {0.25F}, {}});
  AnswerNext(44, ScriptedReply{true, {1, 2}, {}, {}});
  std::map<std::string, korvan::zelt::DeviceParamValue> params;
  EXPECT_EQ(ops_.RequestDeviceParams("dev", params).code, kFault);
  // The output is partly filled after this fault: what was read before the integer list stays in
  // the map.
  EXPECT_EQ(params, (std::map<std::string, korvan::zelt::DeviceParamValue>{{"first", 0.25}}));
  EXPECT_EQ(log_.Count(debug, "int vector is not a supported variant"), 1u);
  EXPECT_EQ(sim_->Requests().size(), 3u); // the third name is never asked for

  // A device without parameters is a success, and the map is emptied of what the failed call left.
  Answer(43, {});
  ASSERT_EQ(ops_.RequestDeviceParams("dev", params).code, kOk);
  EXPECT_TRUE(params.empty());
}

TEST_F(OperationsRpcTest, Reachability) {
  const auto answer = [&](std::vector<std::int32_t> ints, std::size_t float_count) {
    ScriptedReply reply{true, std::move(ints), {}, {}};
    for (std::size_t i = 0; i < float_count; ++i) {
      // Quarters are exact in a float, so the solution can be compared with exact equality.
      reply.floats.push_back(static_cast<float>(i) * 0.25F);
    }
    Answer(10, reply);
  };
  answer({0}, 7);
  const std::array<double, 7> pose{0.5, 0, 0.5, 0, 1, 0, 0};
  const std::vector<double> seed{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  // Starts as the opposite of the reply, and with a list of another length, so both parts must be
  // replaced.
  std::pair<bool, std::vector<double>> out{true, {9.0}};
  ASSERT_EQ(ops_.RequestReachability(pose, seed, true, out).code, kOk);
  EXPECT_FALSE(out.first);
  EXPECT_EQ(out.second, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1.25, 1.5}));
  const ReceivedRequest request = OnlyRequest();
  EXPECT_EQ(request.number, 10);
  EXPECT_EQ(request.int_args, std::vector<std::int32_t>{1});
  // Seven pose values followed by seven seed values: index 4 is the pose's fifth value, index 13
  // the last seed value. The flag travels apart from them, as the integer 1 or 0.
  ASSERT_EQ(request.float_args.size(), 14u);
  EXPECT_EQ(request.float_args[4], 1.0F);
  EXPECT_EQ(request.float_args[13], 0.6F);

  // Exactly one integer and as many floats as joints are accepted, so a surplus is refused just as
  // a shortage is.
  answer({1, 1}, 7);
  EXPECT_EQ(ops_.RequestReachability(pose, seed, false, out).code, kFault);
  EXPECT_EQ(log_.Count(debug, "Size of int container is 2, expecting 1"), 1u);
  answer({1}, 6);
  EXPECT_EQ(ops_.RequestReachability(pose, seed, false, out).code, kFault);
  EXPECT_EQ(log_.Count(debug, "Size of float container is 6, expecting 7"), 1u);
  // Both refused replies said 1, so a flag that is still false shows that nothing was taken from
  // them.
  EXPECT_FALSE(out.first);
  EXPECT_EQ(LastRequest().int_args, std::vector<std::int32_t>{0});
}

// The controller takes the upload only when the checksum fits the bytes.
TEST_F(OperationsRpcTest, UploadCarriesNameChecksumBitsAndContent) {
  const std::vector<std::uint8_t> content{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::uint32_t crc = korvan::base::Crc32(content);
  // The checksum is unsigned but the argument is a signed 32-bit integer. This content is chosen
  // to set the top bit, so the test covers the case where the sign changes.
  ASSERT_GE(crc, 0x80000000u); // travels as a negative integer
  ASSERT_EQ(ops_.SendFile(64, "p.proj", crc, content).code, kOk);
  const ReceivedRequest request = OnlyRequest();
  EXPECT_EQ(request.number, 64);
  EXPECT_EQ(request.string_args, std::vector<std::string>{"p.proj"});
  ASSERT_EQ(request.int_args.size(), 1u);
  EXPECT_LT(request.int_args[0], 0);
  // Casting back gives the same 32 bits, so nothing is lost on the way although the number sent is
  // negative.
  EXPECT_EQ(static_cast<std::uint32_t>(request.int_args[0]), crc);
  EXPECT_EQ(request.raw_bytes, content);
  EXPECT_EQ(sim_->Model().link.project_files.at("p.proj"), content);
}

// A wrong name or checksum from the controller is refused by the client in
// the link's own test against the controller's file fault; here the replies
// the controller's stores never give.
struct DownloadCase {
  const char* name;
  std::vector<std::string> names; // what the reply carries
  std::vector<std::uint8_t> bytes;
  // When false, the reply's integers stay empty, which differs from sending a wrong checksum.
  bool send_crc;
  int code;
  const char* line;
};

TEST_F(OperationsRpcTest, DownloadChecksNameAndChecksum) {
  const std::vector<std::uint8_t> body{'<', 'r', 'o', 'b', 'o', 't', '/', '>'};
  const DownloadCase cases[] = {
      {"valid", {"R.urdf"}, body, true, kOk, ""},
      {"empty file", {"R.urdf"}, {}, true, kOk, ""},
      {"no name", {}, body, true, kFault, "Size of string container is 0, expecting at least 1"},
      {"no checksum",
       {"R.urdf"},
       body,
       false,
       kFault,
       "Size of int container is 0, expecting at least 1"},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReply reply{true, {}, {}, c.names};
    // Set by name because the initializer above ends with the strings.
    reply.bytes = c.bytes;
    if (c.send_crc) {
      // The checksum is computed over the bytes sent, for the empty file too, so that row succeeds
      // by matching and not by skipping the check.
      reply.ints = {static_cast<std::int32_t>(korvan::base::Crc32(c.bytes))};
    }
    Answer(5, reply);
    log_.Clear();
    // Marker content: a valid download replaces it entirely, even with an empty file, and a
    // refused one leaves it alone.
    std::vector<std::uint8_t> out{9, 9};
    EXPECT_EQ(ops_.RequestFile(5, "R.urdf", out).code, c.code);
    if (c.code == kOk) {
      EXPECT_EQ(out, c.bytes);
    } else {
      EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 9}));
      EXPECT_EQ(log_.Count(debug, c.line), 1u);
    }
    const ReceivedRequest request = LastRequest();
    EXPECT_EQ(request.number, 5);
    EXPECT_EQ(request.string_args, std::vector<std::string>{"R.urdf"});
  }
  // One request per row: a reply that fails the checks counts as the answer and is not asked for
  // again.
  EXPECT_EQ(sim_->Requests().size(), std::size(cases)); // a mismatch is final
}

} // namespace
