// The data client against the simulated controller, its replies scripted:
// one attempt per call, the plan-information conversion and the
// manipulability measures.

#include "zelt_impl/hivo_data_rpc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "sim/sim_controller.h"
#include "support/log_capture.h"
#include "support/quiet_sim.h"
#include "support/status_codes.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"

namespace {

using korvan::sim::Fault;
using korvan::sim::Script;
using korvan::sim::ScriptedReply;
using korvan::sim::Service;
using korvan::sim::SimController;
using korvan::testing::LogCapture;
using korvan::zelt_impl::HIVODataRpc;
using namespace std::chrono_literals;

using korvan::testing::kFault;
using korvan::testing::kOk;

// Members are built from the top down and destroyed in reverse, so the client goes first, then its
// node, then the simulated controller, and the log capture outlives them all.
class HivoDataRpcTest : public ::testing::Test {
protected:
  // The timeout comes in through the constructor because rpc_ already exists by the time SetUp
  // runs; a derived fixture can then shorten it.
  explicit HivoDataRpcTest(double reply_timeout_sec = HIVODataRpc::kReplyTimeoutSec)
      : rpc_(reply_timeout_sec) {}

  void SetUp() override {
    sim_ = korvan::testing::StartQuietSim(korvan::testing::RobotSerial("Pellan4"));
    // A fatal assertion inside JoinClient leaves just that helper, so this wrapper is what stops
    // SetUp when joining fails. The log is cleared afterwards so that the counts in the tests
    // start from zero.
    ASSERT_NO_FATAL_FAILURE(
        korvan::testing::JoinClient(rpc_, node_, sim_->options().serial_number));
    log_.Clear();
  }

  // Every request of `number` is answered with these strings and floats.
  void Answer(std::uint16_t number, std::vector<std::string> strings, std::vector<float> floats) {
    // ScriptedReply takes the floats before the strings, the reverse of this helper's parameters.
    // Its leading true marks the call as successful; RefusedReplyFails passes false there.
    sim_->SetScript(Service::kData, number,
                    Script{Fault::kNone, 0ms, -1,
                           ScriptedReply{true, {}, std::move(floats), std::move(strings)}});
  }

  // Uses EXPECT rather than ASSERT because a fatal assertion needs a void function. With no
  // request recorded the test fails and 0 comes back, so back() is not called on an empty list.
  std::uint16_t LastNumber() {
    const auto requests = sim_->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? 0 : requests.back().number;
  }

  LogCapture log_;
  std::unique_ptr<SimController> sim_;
  korvan::middleware::DefaultNode node_{"link_test_client", 0, 10, {}};
  HIVODataRpc rpc_;
};

// A client that waits 0.3 s for each reply.
class HivoDataRpcShortWaitTest : public HivoDataRpcTest {
protected:
  HivoDataRpcShortWaitTest() : HivoDataRpcTest(0.3) {}
};

TEST_F(HivoDataRpcShortWaitTest, SilenceGivesOneAttempt) {
  sim_->SetScript(Service::kData, 2, Script{Fault::kNoReply, 0ms, -1, std::nullopt});
  // The old content acts as a marker: finding it unchanged below shows that a failed call does not
  // clear or overwrite the caller's vector.
  std::vector<std::string> out{"kept"};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rpc_.RequestPtStates(out).code, kFault);
  // Just a lower bound is checked, since a busy machine may take longer than the 0.3 s wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(out, std::vector<std::string>{"kept"});
  // A loaded controller may record the request after the call gave up on it.
  EXPECT_TRUE(korvan::testing::WaitFor([&] { return !sim_->Requests().empty(); }));
  // One recorded request together with one timeout line means the client did not retry after the
  // silence.
  EXPECT_EQ(sim_->Requests().size(), 1u);
  EXPECT_EQ(log_.Count(spdlog::level::debug, "Failed to send remote call or server reply timeout"),
            1u);
}

TEST_F(HivoDataRpcTest, RefusedReplyFails) {
  // The reply does arrive and carries a string, but its success flag is false. The output must
  // stay empty, so the flag has to be honoured before the payload is copied.
  sim_->SetScript(Service::kData, 2,
                  Script{Fault::kNone, 0ms, -1, ScriptedReply{false, {}, {}, {"x"}}});
  std::vector<std::string> out;
  EXPECT_EQ(rpc_.RequestPtStates(out).code, kFault);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(log_.Count(spdlog::level::debug, "Remote procedure failed"), 1u);
}

TEST_F(HivoDataRpcTest, PrimitiveStatesArePassedOnUnparsed) {
  const std::vector<std::string> strings{"reachedTarget: 1", "timePeriod: 0.5"};
  Answer(2, strings, {});
  // Starts non-empty to show that a successful call replaces the old content instead of appending
  // to it.
  std::vector<std::string> out{"old"};
  ASSERT_EQ(rpc_.RequestPtStates(out).code, kOk);
  EXPECT_EQ(out, strings);
  EXPECT_EQ(LastNumber(), 2);
}

TEST_F(HivoDataRpcTest, PlanInfoNeedsEightTexts) {
  const std::vector<std::string> valid{"MoveL", "node", "path", "0.1", "3", "plan", "0.5", "1"};
  korvan::zelt::PlanInfo info;
  // Tries one text too few and one too many: resize drops the final "1" for 7 and appends "extra"
  // for 9.
  for (std::size_t count : {7u, 9u}) {
    std::vector<std::string> strings = valid;
    strings.resize(count, "extra");
    Answer(3, strings, {});
    EXPECT_EQ(rpc_.RequestPlanInfo(info).code, kFault);
    // An empty name shows that the size is checked before the first field is assigned.
    EXPECT_EQ(info.pt_name, "");
  }
  EXPECT_EQ(log_.Count(spdlog::level::err,
                       "[korvan::zelt::Robot] Size of plan info container is incorrect"),
            2u);

  std::vector<std::string> strings = valid;
  Answer(3, strings, {});
  ASSERT_EQ(rpc_.RequestPlanInfo(info).code, kOk);
  EXPECT_EQ(LastNumber(), 3);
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
  // The leading 0 is converted and the rest ignored, giving false. The previous reply gave true,
  // so the flag must really have been rewritten.
  strings[7] = "0 steps";
  Answer(3, strings, {});
  ASSERT_EQ(rpc_.RequestPlanInfo(info).code, kOk);
  EXPECT_EQ(info.velocity_scale, 0.25);
  EXPECT_FALSE(info.waiting_for_step);
}

TEST_F(HivoDataRpcTest, PlanInfoConversionErrorsLeaveTheCall) {
  korvan::zelt::PlanInfo info;
  // "abc" does not begin with a number, so the conversion of the seventh text throws, and the
  // exception reaches the caller instead of becoming a fault code.
  Answer(3, {"A", "B", "C", "D", "E", "F", "abc", "1"}, {});
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::invalid_argument);
  EXPECT_EQ(info.assigned_plan_name, "F"); // the texts were assigned first
  // Here the velocity converts and the eighth text is the one that fails.
  Answer(3, {"A", "B", "C", "D", "E", "F", "1", "x"}, {});
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::invalid_argument);
  // 1e999 is a well-formed number but far above the largest double, about 1.8e308, hence
  // out_of_range rather than invalid_argument.
  Answer(3, {"A", "B", "C", "D", "E", "F", "1e999", "1"}, {});
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::out_of_range);
  // 2147483648 is one more than a 32-bit signed int can hold.
  Answer(3, {"A", "B", "C", "D", "E", "F", "1", "2147483648"}, {});
  EXPECT_THROW(rpc_.RequestPlanInfo(info), std::out_of_range);
}

TEST_F(HivoDataRpcTest, ManipulabilityTakesFloatsTwoToSeven) {
  // Each float equals its own index, so the expected arrays read directly as source positions: 2
  // to 4 for translation, 5 to 7 for orientation, with 0 and 1 unused.
  std::vector<float> floats{0, 1, 2, 3, 4, 5, 6, 7};
  Answer(8, {}, floats);
  std::array<double, 3> translation{};
  std::array<double, 3> orientation{};
  ASSERT_EQ(rpc_.RequestManipulability(translation, orientation).code, kOk);
  EXPECT_EQ(LastNumber(), 8);
  EXPECT_EQ(translation, (std::array<double, 3>{2, 3, 4}));
  EXPECT_EQ(orientation, (std::array<double, 3>{5, 6, 7}));

  // A shorter list is malformed and never read past its end.
  floats.pop_back();
  Answer(8, {}, floats);
  // Reset to a marker, because the earlier result 2, 3, 4 could not be told apart from the same
  // values being written again.
  translation = {-1, -1, -1};
  EXPECT_EQ(rpc_.RequestManipulability(translation, orientation).code, kFault);
  EXPECT_EQ(translation, (std::array<double, 3>{-1, -1, -1}));
  EXPECT_EQ(log_.Count(spdlog::level::debug, "Size of float container is 7, expecting at least 8"),
            1u);
}

} // namespace
