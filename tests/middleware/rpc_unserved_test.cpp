// When a client tells its owner that a service goes unserved: attempts that
// hear no reply while the server is heard elsewhere. Waiting for endpoints
// that never match is part of that silence: after a restart, a controller
// that never matches the new endpoints serves them no more than one that
// never answers.

#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "test_types.h"

namespace korvan::middleware {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvan::testing::Probe;
using korvan::testing::ProbePubSubType;
using korvan::testing::ProbeReply;
using korvan::testing::ProbeReplyPubSubType;
using Client = FastDDSRpcClient<ProbePubSubType, ProbeReplyPubSubType>;

struct UnmatchedCase {
  const char* name;
  bool server_heard; // its other traffic keeps coming meanwhile
  int unserved;      // times the owner is told after two attempts
};

class RpcUnservedTest : public ::testing::TestWithParam<UnmatchedCase> {};

// Nobody serves the service: each attempt spends its whole time waiting for
// the match, longer together than the silence the client waits out.
TEST_P(RpcUnservedTest, AttemptsWaitingForAMatchThatNeverComesCount) {
  const UnmatchedCase& c = GetParam();
  DefaultNode node("rpc_test_unserved", 0, 10, {});
  Client client(node.participant, std::string("rpc_test/unserved/") + c.name + "/");
  const auto start = Clock::now();
  std::atomic<int> told{0};
  client.WatchServer(
      [&]() -> std::uint64_t {
        // What a 10 Hz stream would have delivered by now.
        return c.server_heard ? static_cast<std::uint64_t>((Clock::now() - start) / 100ms) : 0;
      },
      [&] { ++told; });
  const double attempt_sec =
      std::chrono::duration<double>(Client::kUnservedAfterSilence).count() / 2 + 0.1;
  for (int attempt = 0; attempt < Client::kUnservedAfter; ++attempt) {
    Probe request;
    ProbeReply reply;
    EXPECT_EQ(client.Call(request, reply, attempt_sec), CallStatus::kNoReply);
  }
  EXPECT_EQ(told.load(), c.unserved);
}

INSTANTIATE_TEST_SUITE_P(Cases, RpcUnservedTest,
                         ::testing::Values(UnmatchedCase{"server_heard_elsewhere", true, 1},
                                           UnmatchedCase{"server_heard_nowhere", false, 0}),
                         [](const ::testing::TestParamInfo<UnmatchedCase>& param) {
                           return param.param.name;
                         });

} // namespace
} // namespace korvan::middleware
