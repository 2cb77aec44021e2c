// The simulator as its own process, steered through its line protocol while
// a client in this process calls it over DDS.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "sim/json.h"
#include "sim_process.h"
#include "wait_for.h"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"

namespace {

using korvan::sim::Json;
using korvan::testing::SimProcess;
using Client = korvan::middleware::FastDDSRpcClient<zelt_msgs::msg::RPCRequestPubSubType,
                                                    zelt_msgs::msg::RPCReplyPubSubType>;

Json Answer(SimProcess& sim, const std::string& command) {
  const std::string line = sim.Command(command);
  EXPECT_FALSE(line.empty()) << command;
  return Json::Parse(line.empty() ? "{}" : line);
}

TEST(SimProcessTest, ServesProceduresAndAnswersItsControlProtocol) {
  SimProcess sim({"--serial", "Pellan4-SIM0001", "--rt-hz", "100", "--stream-hz", "50"});
  const Json ready = Json::Parse(sim.ReadLine());
  ASSERT_TRUE(ready["ready"].as_bool());
  EXPECT_EQ(ready["serial_number"].as_string(), "Pellan4-SIM0001");

  korvan::middleware::DefaultNode node("sim_process_test", 0, 10, {});
  Client client(node.participant, "korvan_zelt/RPC/Pellan4_SIM0001");

  zelt_msgs::msg::RPCRequest request;
  zelt_msgs::msg::RPCReply reply;
  request.procedure_id = 3;
  // A request written before the writer has matched the controller is lost.
  ASSERT_TRUE(
      korvan::testing::WaitFor([&] { return client.SendRequestAndGetReply(request, reply, 0.5); },
                               std::chrono::seconds(30)));
  EXPECT_EQ(reply.string_container, (std::vector<std::string>{"v2.0"}));

  request.procedure_id = 6;
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.int_container, (std::vector<std::int32_t>{0, 7, 7, 0}));

  // A scripted failure, then the arguments of a call read back.
  EXPECT_TRUE(
      Answer(sim, R"({"cmd":"script","procedure":3,"fault":"fail","count":1})")["ok"].as_bool());
  request.procedure_id = 3;
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_FALSE(reply.success);

  request.procedure_id = 22;
  request.int_args = {1};
  request.string_args = {"plan A"};
  request.joint_groups = {2, 3};
  request.long_string_args.emplace_back("long text");
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_TRUE(reply.success);

  const Json requests = Answer(sim, R"({"cmd":"requests"})");
  const auto& list = requests["requests"].as_array();
  ASSERT_GE(list.size(), 4u); // the first 3 may have been knocked more than once
  const std::size_t n = list.size();
  EXPECT_EQ(list[n - 4]["procedure"].as_integer(), 3);
  EXPECT_EQ(list[n - 3]["procedure"].as_integer(), 6);
  EXPECT_EQ(list[n - 2]["procedure"].as_integer(), 3);
  const Json& last = list[n - 1];
  EXPECT_EQ(last["procedure"].as_integer(), 22);
  EXPECT_EQ(last["int_args"].Dump(), "[1]");
  EXPECT_EQ(last["string_args"].Dump(), R"(["plan A"])");
  EXPECT_EQ(last["joint_groups"].Dump(), "[2,3]");
  EXPECT_EQ(last["long_string_args"].Dump(), R"(["long text"])");

  // State set over the protocol is what the controller then reports.
  EXPECT_TRUE(
      Answer(
          sim,
          R"({"cmd":"set","fields":{"ctrl_mode":5,"DoF_e":1,"q_max":[1,2,3,4,5,6,7,8],"q_min":[1,2,3,4,5,6,7,8],"dq_max":[1,2,3,4,5,6,7,8],"tau_max":[1,2,3,4,5,6,7,8]}})")
          ["ok"]
              .as_bool());
  const Json state = Answer(sim, R"({"cmd":"get"})")["state"];
  EXPECT_EQ(state["ctrl_mode"].as_integer(), 5);
  EXPECT_EQ(state["model_name"].as_string(), "Pellan4");
  request = {};
  request.procedure_id = 6;
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.int_container, (std::vector<std::int32_t>{1, 7, 8, 0}));
  EXPECT_EQ(reply.float_container.size(), 32u);

  const Json refused = Answer(sim, R"({"cmd":"set","fields":{"ctrl_mode":2,"no_such":1}})");
  EXPECT_FALSE(refused["ok"].as_bool());
  EXPECT_NE(refused["error"].as_string().find("no_such"), std::string::npos);
  EXPECT_EQ(Answer(sim, R"({"cmd":"get"})")["state"]["ctrl_mode"].as_integer(), 5);
  EXPECT_FALSE(Answer(sim, "not json")["ok"].as_bool());

  EXPECT_TRUE(Answer(sim, R"({"cmd":"quit"})")["ok"].as_bool());
  EXPECT_EQ(sim.Wait(std::chrono::seconds(10)), 0);
}

TEST(SimProcessTest, UnknownModelIsRefusedAtStart) {
  SimProcess sim({"--serial", "Nomodel-1"});
  const Json ready = Json::Parse(sim.ReadLine());
  EXPECT_FALSE(ready["ready"].as_bool());
  EXPECT_NE(ready["error"].as_string().find("Nomodel"), std::string::npos);
  EXPECT_EQ(sim.Wait(std::chrono::seconds(10)), 1);
}

} // namespace
