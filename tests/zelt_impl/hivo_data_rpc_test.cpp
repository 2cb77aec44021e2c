// The data client against a scripted controller: one attempt per call, the
// plan-information conversion and the manipulability measures.

#include "zelt_impl/hivo_data_rpc.h"

#include <gtest/gtest.h>

#include <chrono>

#include "middleware/topic_names.h"
#include "peers.h"
#include "support/log_capture.h"

namespace {

using korvan::testing::LogCapture;
using korvan::testing::UniqueSerial;
using korvan::zelt_impl::HIVODataRpc;
using Request = korvan_hivo_msgs::msg::RPCRequest;
using Reply = korvan_hivo_msgs::msg::RPCReply;
using Service = korvan::testing::ScriptedService<korvan_hivo_msgs::msg::RPCRequestPubSubType,
                                                 korvan_hivo_msgs::msg::RPCReplyPubSubType>;

constexpr int kOk = 100000;
constexpr int kFault = 300000;

class HivoDataRpcTest : public ::testing::Test {
protected:
  void Start(Service::Script script) {
    const std::string suffix = korvan::middleware::_TopicSuffix(UniqueSerial());
    server_ =
        std::make_unique<Service>(korvan::middleware::kDataRpcPrefix + suffix, std::move(script));
    ASSERT_EQ(rpc_.Init(node_, suffix).code, kOk);
    ASSERT_TRUE(server_->WaitMatched());
    ASSERT_TRUE(rpc_.WaitMatched(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    log_.Clear();
  }

  // Answers with these strings and floats.
  void StartWith(std::vector<std::string>* strings, std::vector<float>* floats) {
    Start([strings, floats](const Request& request) {
      Reply reply;
      reply.request_id = request.request_id;
      reply.success = true;
      if (strings != nullptr) {
        reply.string_container = *strings;
      }
      if (floats != nullptr) {
        reply.float_container = *floats;
      }
      return std::vector<Reply>{reply};
    });
  }

  LogCapture log_;
  korvan::middleware::DefaultNode node_{"link_test_client", 0, 10, {}};
  HIVODataRpc rpc_;
  std::unique_ptr<Service> server_;
};

TEST_F(HivoDataRpcTest, SilenceGivesOneAttempt) {
  Start([](const Request&) { return std::vector<Reply>{}; });
  rpc_.SetReplyTimeoutForTesting(0.3);
  std::vector<std::string> out{"kept"};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rpc_.RequestPtStates(out).code, kFault);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(out, std::vector<std::string>{"kept"});
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(log_.Count(spdlog::level::debug, "Failed to send remote call or server reply timeout"),
            1u);
}

TEST_F(HivoDataRpcTest, RefusedReplyFails) {
  Start([](const Request& request) {
    Reply reply;
    reply.request_id = request.request_id;
    reply.string_container = {"x"};
    return std::vector<Reply>{reply};
  });
  std::vector<std::string> out;
  EXPECT_EQ(rpc_.RequestPtStates(out).code, kFault);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(log_.Count(spdlog::level::debug, "Remote procedure failed"), 1u);
}

TEST_F(HivoDataRpcTest, PrimitiveStatesArePassedOnUnparsed) {
  std::vector<std::string> strings{"reachedTarget: 1", "timePeriod: 0.5"};
  StartWith(&strings, nullptr);
  std::vector<std::string> out{"old"};
  ASSERT_EQ(rpc_.RequestPtStates(out).code, kOk);
  EXPECT_EQ(out, strings);
  EXPECT_EQ(server_->Requests().front().request_id, 2);
}

TEST_F(HivoDataRpcTest, PlanInfoNeedsEightTexts) {
  std::vector<std::string> strings;
  StartWith(&strings, nullptr);
  const std::vector<std::string> valid{"MoveL", "node", "path", "0.1", "3", "plan", "0.5", "1"};
  korvan::zelt::PlanInfo info;
  for (std::size_t count : {7u, 9u}) {
    strings = valid;
    strings.resize(count, "extra");
    EXPECT_EQ(rpc_.RequestPlanInfo(info).code, kFault);
    EXPECT_EQ(info.pt_name, "");
  }
  EXPECT_EQ(log_.Count(spdlog::level::err,
                       "[korvan::zelt::Robot] Size of plan info container is incorrect"),
            2u);

  strings = valid;
  ASSERT_EQ(rpc_.RequestPlanInfo(info).code, kOk);
  EXPECT_EQ(server_->Requests().back().request_id, 3);
  EXPECT_EQ(info.pt_name, "MoveL");
  EXPECT_EQ(info.node_name, "node");
  EXPECT_EQ(info.node_path, "path");
  EXPECT_EQ(info.node_path_time_period, "0.1");
  EXPECT_EQ(info.node_path_number, "3");
  EXPECT_EQ(info.assigned_plan_name, "plan");
  EXPECT_EQ(info.velocity_scale, 0.5);
  EXPECT_TRUE(info.waiting_for_step);

  // Conversion stops at the first character that is not part of the number.
  strings[6] = "0.25x";
  strings[7] = "0 steps";
  ASSERT_EQ(rpc_.RequestPlanInfo(info).code, kOk);
  EXPECT_EQ(info.velocity_scale, 0.25);
  EXPECT_FALSE(info.waiting_for_step);
}

TEST_F(HivoDataRpcTest, PlanInfoConversionErrorsLeaveTheCall) {
  std::vector<std::string> strings;
  StartWith(&strings, nullptr);
  korvan::zelt::PlanInfo info;
  strings = {"A", "B", "C", "D", "E", "F", "abc", "1"};
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::invalid_argument);
  EXPECT_EQ(info.assigned_plan_name, "F"); // the texts were assigned first
  strings = {"A", "B", "C", "D", "E", "F", "1", "x"};
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::invalid_argument);
  strings = {"A", "B", "C", "D", "E", "F", "1e999", "1"};
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::out_of_range);
  strings = {"A", "B", "C", "D", "E", "F", "1", "2147483648"};
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::out_of_range);
}

TEST_F(HivoDataRpcTest, ManipulabilityTakesFloatsTwoToSeven) {
  std::vector<float> floats{0, 1, 2, 3, 4, 5, 6, 7};
  StartWith(nullptr, &floats);
  std::array<double, 3> translation{};
  std::array<double, 3> orientation{};
  ASSERT_EQ(rpc_.RequestManipulability(translation, orientation).code, kOk);
  EXPECT_EQ(server_->Requests().front().request_id, 8);
  EXPECT_EQ(translation, (std::array<double, 3>{2, 3, 4}));
  EXPECT_EQ(orientation, (std::array<double, 3>{5, 6, 7}));

  // A shorter list is malformed and never read past its end.
  floats.pop_back();
  translation = {-1, -1, -1};
  EXPECT_EQ(rpc_.RequestManipulability(translation, orientation).code, kFault);
  EXPECT_EQ(translation, (std::array<double, 3>{-1, -1, -1}));
  EXPECT_EQ(log_.Count(spdlog::level::debug, "Size of float container is 7, expecting at least 8"),
            1u);
}

} // namespace
