// The operations request/reply client against the simulated controller:
// the procedures that connect a client, time-outs, queueing and the replies
// the client must not take for its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvan_hivo_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"
#include "sim/control_protocol.h"
#include "sim/sim_controller.h"
#include "support/quiet_sim.h"
#include "support/wait_for.h"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"

namespace {

using korvan::sim::Fault;
using korvan::sim::Script;
using korvan::sim::Service;
using korvan::sim::SimController;
using korvan::sim::SimOptions;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Client = korvan::middleware::FastDDSRpcClient<zelt_msgs::msg::RPCRequestPubSubType,
                                                    zelt_msgs::msg::RPCReplyPubSubType>;

class SimRpcTest : public ::testing::Test {
protected:
  // Every test plays its own robot, so tests may run side by side.
  void Start(const std::string& model = "Pellan4") {
    const auto options = korvan::testing::QuietSimOptions(
        model + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    sim_ = std::make_unique<SimController>(options);
    node_ = std::make_unique<korvan::middleware::DefaultNode>("sim_rpc_test", 0, 10,
                                                              std::vector<std::string>{});
    client_ = std::make_unique<Client>(node_->participant,
                                       korvan::protocol::OperationsService(options.serial_number));
    Connect();
  }

  // A request written before the writer has matched the controller would be
  // lost (volatile): wait for both endpoints first.
  void Connect() { ASSERT_TRUE(client_->WaitMatched(Clock::now() + 10s)); }

  zelt_msgs::msg::RPCReply Call(std::uint16_t procedure, double timeout = 2.0) {
    zelt_msgs::msg::RPCRequest request;
    request.procedure_id = procedure;
    zelt_msgs::msg::RPCReply reply;
    EXPECT_TRUE(client_->SendRequestAndGetReply(request, reply, timeout)) << procedure;
    return reply;
  }

  bool TryCall(std::uint16_t procedure, zelt_msgs::msg::RPCReply& reply, double timeout) {
    zelt_msgs::msg::RPCRequest request;
    request.procedure_id = procedure;
    return client_->SendRequestAndGetReply(request, reply, timeout);
  }

  std::unique_ptr<SimController> sim_;
  std::unique_ptr<korvan::middleware::DefaultNode> node_;
  std::unique_ptr<Client> client_;
};

TEST_F(SimRpcTest, AnswersVersionAndRobotInformation) {
  Start();
  const auto version = Call(3);
  EXPECT_EQ(version.procedure_id, 3u);
  EXPECT_TRUE(version.success);
  EXPECT_EQ(version.string_container, (std::vector<std::string>{"v2.0"}));

  const auto info = Call(6);
  EXPECT_TRUE(info.success);
  ASSERT_EQ(info.int_container, (std::vector<std::int32_t>{0, 7, 7, 0}));
  ASSERT_EQ(info.float_container.size(), 28u);
  // q_max, q_min, dq_max, tau_max: first joint of each block, in radians.
  EXPECT_FLOAT_EQ(info.float_container[0], static_cast<float>(162.5 / 180.0 * M_PI));
  EXPECT_FLOAT_EQ(info.float_container[7], static_cast<float>(-162.5 / 180.0 * M_PI));
  EXPECT_FLOAT_EQ(info.float_container[14], static_cast<float>(130.0 / 180.0 * M_PI));
  EXPECT_GT(info.float_container[21], 0.0f);
  EXPECT_FALSE(info.string_container.empty());

  // A procedure nobody serves is refused, a plain one acknowledged.
  EXPECT_FALSE(Call(999).success);
  EXPECT_TRUE(Call(1).success);
}

TEST_F(SimRpcTest, RobotInformationFollowsTheModel) {
  Start("Brisel");
  const auto info = Call(6);
  EXPECT_EQ(info.int_container, (std::vector<std::int32_t>{0, 3, 3, 0}));
  EXPECT_EQ(info.float_container.size(), 12u);
  sim_->UpdateModel([](auto& m) { m.info.DoF_e = 2; });
  EXPECT_EQ(Call(6).int_container, (std::vector<std::int32_t>{2, 3, 5, 0}));
}

TEST_F(SimRpcTest, SilentControllerTimesOutAtTwoSeconds) {
  Start();
  sim_->SetScript(Service::kOperations, 3, Script{Fault::kNoReply, 0ms, 1, {}});
  zelt_msgs::msg::RPCReply reply;
  const auto start = Clock::now();
  EXPECT_FALSE(TryCall(3, reply, 2.0));
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 2s);
  EXPECT_LT(elapsed, 2600ms);
  EXPECT_EQ(Call(3, 2.0).string_container.at(0), "v2.0");
}

TEST_F(SimRpcTest, TwoThreadsQueue) {
  Start();
  sim_->SetScript(Service::kOperations, 3, Script{Fault::kDelay, 300ms, -1, {}});
  sim_->SetScript(Service::kOperations, 6, Script{Fault::kDelay, 300ms, -1, {}});
  zelt_msgs::msg::RPCReply replies[2];
  bool ok[2] = {false, false};
  std::thread a([&] { ok[0] = TryCall(3, replies[0], 2.0); });
  std::thread b([&] { ok[1] = TryCall(6, replies[1], 2.0); });
  a.join();
  b.join();
  ASSERT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(replies[0].procedure_id, 3u);
  EXPECT_EQ(replies[1].procedure_id, 6u);
  EXPECT_EQ(replies[1].int_container.size(), 4u);
  const auto requests = sim_->Requests();
  ASSERT_GE(requests.size(), 2u);
  // The second request left only after the first reply came back.
  const auto n = requests.size();
  EXPECT_GE(requests[n - 1].received_at - requests[n - 2].received_at, 300ms);
}

// The late reply to a timed-out call of another number lands while the next
// call waits; that call is set aside and the waiting call gets its own reply.
TEST_F(SimRpcTest, LateReplyOfAnotherNumberIsSetAside) {
  Start();
  using korvan::middleware::CallStatus;
  sim_->SetScript(Service::kOperations, 3, Script{Fault::kDelay, 600ms, 1, {}});
  sim_->SetScript(Service::kOperations, 6, Script{Fault::kDelay, 600ms, 1, {}});
  zelt_msgs::msg::RPCRequest request;
  zelt_msgs::msg::RPCReply reply;
  request.procedure_id = 3;
  EXPECT_EQ(client_->Call(request, reply, 0.3), CallStatus::kNoReply);
  request.procedure_id = 6;
  korvan::middleware::SetAsideReplies set_aside;
  ASSERT_EQ(client_->Call(request, reply, 3.0, &set_aside), CallStatus::kReplied);
  EXPECT_EQ(reply.procedure_id, 6u);
  EXPECT_EQ(reply.int_container.size(), 4u);
  EXPECT_EQ(set_aside.count, 1u);
  EXPECT_EQ(set_aside.last_number, 3u);
}

TEST_F(SimRpcTest, ScriptedFaults) {
  Start();
  zelt_msgs::msg::RPCReply reply;

  // A reply of another number never answers the call, which waits its whole
  // time: long enough for the reply to come back on a loaded machine.
  sim_->SetScript(Service::kOperations, 6, Script{Fault::kWrongProcedure, 0ms, 1, {}});
  zelt_msgs::msg::RPCRequest request;
  request.procedure_id = 6;
  korvan::middleware::SetAsideReplies set_aside;
  EXPECT_EQ(client_->Call(request, reply, 2.0, &set_aside),
            korvan::middleware::CallStatus::kNoReply);
  EXPECT_EQ(set_aside.count, 1u);
  EXPECT_EQ(set_aside.last_number, 7u);

  sim_->SetScript(Service::kOperations, 6, Script{Fault::kFail, 0ms, 1, {}});
  ASSERT_TRUE(TryCall(6, reply, 2.0));
  EXPECT_FALSE(reply.success);

  sim_->SetScript(Service::kOperations, 6, Script{Fault::kShortContainers, 0ms, 1, {}});
  ASSERT_TRUE(TryCall(6, reply, 2.0));
  EXPECT_EQ(reply.int_container.size(), 3u);
  EXPECT_EQ(reply.float_container.size(), 27u);

  korvan::sim::ScriptedReply scripted;
  scripted.strings = {"v2.1"};
  sim_->SetScript(Service::kOperations, 3, Script{Fault::kNone, 0ms, 1, scripted});
  ASSERT_TRUE(TryCall(3, reply, 2.0));
  EXPECT_EQ(reply.string_container, (std::vector<std::string>{"v2.1"}));
  // Counted scripts run out.
  EXPECT_EQ(Call(3, 2.0).string_container.at(0), "v2.0");
}

// Scripts given over the control protocol: replies of their own for
// consecutive requests of one number, the bytes and tool record an
// operations reply carries, and a late second reply to one request that the
// next call, waiting on another number, sets aside.
TEST_F(SimRpcTest, ProtocolScriptsQueueCarryBytesAndToolsAndSendSeveralReplies) {
  Start();
  korvan::sim::ControlSession session(*sim_);
  const auto run = [&](const std::string& line) {
    const auto answer = korvan::sim::Json::parse(session.Handle(line));
    EXPECT_TRUE(answer["ok"].get<bool>()) << line << " -> " << answer.dump();
  };
  run(R"({"cmd":"script","procedure":23,"count":1,"reply":{"strings":["a"],"bytes":"00ff10"}})");
  run(R"({"cmd":"script","procedure":23,"count":1,"queue":true,"reply":{"success":false,)"
      R"("tool":{"name":"Probe","mass":1.5,"CoM":[0,0,0.25],"tcp_location":[0,0,0.1,1,0,0,0]}}})");
  zelt_msgs::msg::RPCReply reply;
  ASSERT_TRUE(TryCall(23, reply, 2.0));
  EXPECT_TRUE(reply.success);
  EXPECT_EQ(reply.string_container, std::vector<std::string>{"a"});
  EXPECT_EQ(reply.raw_bytes_container, (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
  ASSERT_TRUE(TryCall(23, reply, 2.0));
  EXPECT_FALSE(reply.success);
  EXPECT_TRUE(reply.string_container.empty());
  EXPECT_EQ(reply.tool_params.name, "Probe");
  EXPECT_EQ(reply.tool_params.mass, 1.5f);
  EXPECT_EQ(reply.tool_params.CoM[2], 0.25f);
  EXPECT_EQ(reply.tool_params.tcp_location[3], 1.0f);
  // Both ran out: the controller answers its plan list again.
  ASSERT_TRUE(TryCall(23, reply, 2.0));
  EXPECT_TRUE(reply.success);
  EXPECT_FALSE(reply.tool_params.name == "Probe");

  // The version request gets its own reply, then a late second one that the
  // next call, waiting on a silent number, sets aside. The second comes a
  // second later and the call waits three: a loaded machine may hold either
  // end for a good part of a second.
  run(R"({"cmd":"script","procedure":3,"count":1,"reply":{"strings":["first"]},)"
      R"("more":[{"fault":"delay","delay_ms":1000,"reply":{"strings":["second"]}}]})");
  run(R"({"cmd":"script","procedure":6,"fault":"no_reply","count":1})");
  ASSERT_TRUE(TryCall(3, reply, 2.0));
  EXPECT_EQ(reply.string_container, std::vector<std::string>{"first"});
  zelt_msgs::msg::RPCRequest request;
  request.procedure_id = 6;
  korvan::middleware::SetAsideReplies set_aside;
  EXPECT_EQ(client_->Call(request, reply, 3.0, &set_aside),
            korvan::middleware::CallStatus::kNoReply);
  EXPECT_EQ(set_aside.count, 1u);
  EXPECT_EQ(set_aside.last_number, 3u);
  EXPECT_EQ(sim_->Requests().size(), 5u);

  // A malformed step refuses the whole script and leaves the old ones.
  const auto refused = korvan::sim::Json::parse(session.Handle(
      R"({"cmd":"script","procedure":3,"reply":{"strings":["x"]},"more":[{"fault":"often"}]})"));
  EXPECT_FALSE(refused["ok"].get<bool>());
  EXPECT_EQ(Call(3, 2.0).string_container.at(0), "v2.0");
}

// Replies come back faster than the client could raise its flag after the
// write; none may be lost.
TEST_F(SimRpcTest, BackToBackCallsAllGetTheirReplies) {
  Start();
  for (int i = 0; i < 200; ++i) {
    const std::uint16_t procedure = i % 2 == 0 ? 3 : 6;
    zelt_msgs::msg::RPCReply reply;
    ASSERT_TRUE(TryCall(procedure, reply, 2.0)) << i;
    ASSERT_EQ(reply.procedure_id, procedure);
  }
}

// The data service answers what is scripted for a request number, and
// refuses the rest.
TEST_F(SimRpcTest, DataServiceAnswersScriptedRequests) {
  Start();
  using DataClient =
      korvan::middleware::FastDDSRpcClient<korvan_hivo_msgs::msg::RPCRequestPubSubType,
                                           korvan_hivo_msgs::msg::RPCReplyPubSubType>;
  DataClient data(node_->participant, korvan::protocol::DataService(sim_->options().serial_number));
  korvan::sim::ScriptedReply scripted;
  scripted.floats = {0, 1, 2, 3, 4, 5, 6, 7};
  sim_->SetScript(Service::kData, 8, Script{Fault::kNone, 0ms, -1, scripted});

  korvan_hivo_msgs::msg::RPCRequest request;
  korvan_hivo_msgs::msg::RPCReply reply;
  request.request_id = 8;
  ASSERT_TRUE(data.WaitMatched(Clock::now() + 10s));
  ASSERT_TRUE(data.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.request_id, 8);
  EXPECT_TRUE(reply.success);
  EXPECT_EQ(reply.float_container, scripted.floats);

  // A number the data service does not serve is refused.
  request.request_id = 99;
  ASSERT_TRUE(data.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(sim_->Requests().back().service, Service::kData);
}

} // namespace
