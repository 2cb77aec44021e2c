// Forged heartbeats that push a reader of the link far ahead of the
// controller's writer reach Fast DDS here (the guard is told to judge
// nothing): the link must close within its bound, and once the forgery stops
// its calls must answer again without a new link. A controller that merely
// stalls costs nothing but the stall.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fastdds/rtps/common/InstanceHandle.hpp>

#include "middleware/datagram_guard.h"
#include "protocol/procedures.h"
#include "protocol/topic_names.h"
#include "support/rtps_number_datagrams.h"
#include "support/sim_process.h"
#include "support/status_codes.h"
#include "support/udp_sender.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt_impl/zelt_client.h"

namespace link_recovery {
namespace {

using korvan::testing::Datagram;
using korvan::testing::SimProcess;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;
namespace rtps = eprosima::fastdds::rtps;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
constexpr std::uint32_t kParticipantIds = 8;

std::unique_ptr<SimProcess> StartSim(const std::string& serial) {
  auto sim = std::make_unique<SimProcess>(
      std::vector<std::string>{"--serial", serial, "--rt-hz", "200", "--stream-hz", "100"});
  EXPECT_NE(sim->ReadLine().find("\"ready\":true"), std::string::npos);
  return sim;
}

// A HEARTBEAT of `writer` to every reader of it in `reader_participant`
// declaring [first, last], with a count no genuine heartbeat has reached.
Datagram ForgedHeartbeat(const rtps::GUID_t& writer, const rtps::GuidPrefix_t& reader_participant,
                         std::int64_t first, std::int64_t last, std::uint32_t count) {
  auto d = korvan::testing::RtpsHeader();
  std::copy_n(writer.guidPrefix.value, 12, d.begin() + 8);
  korvan::testing::Sub(d, korvan::testing::Kind::INFO_DST, korvan::testing::kLittleEndian, 12,
                       Datagram(reader_participant.value, reader_participant.value + 12));
  auto body = korvan::testing::HeartbeatBody(first, last, count);
  std::fill_n(body.begin(), 4, 0); // any reader
  std::copy_n(writer.entityId.value, 4, body.begin() + 4);
  korvan::testing::Sub(d, korvan::testing::Kind::HEARTBEAT, korvan::testing::kLittleEndian,
                       static_cast<std::uint16_t>(body.size()), body);
  return d;
}

void SendEverywhere(const Datagram& d) {
  korvan::testing::UdpSender forger;
  for (const auto& [address, port] : korvan::testing::DomainPorts(kDomain, kParticipantIds)) {
    ASSERT_TRUE(forger.Send(d, address, port)) << port;
  }
}

rtps::GUID_t OnlyWriter(const korvan::middleware::MatchedWriters* writers) {
  const auto handles = writers->Writers();
  EXPECT_EQ(handles.size(), 1u);
  return handles.empty() ? rtps::GUID_t{} : rtps::iHandle2GUID(handles.front());
}

// Lets every well-framed datagram through while it lives.
class GuardOff {
public:
  GuardOff() { korvan::middleware::ProcessDatagramGuard()->judging.store(false); }
  ~GuardOff() { korvan::middleware::ProcessDatagramGuard()->judging.store(true); }
  GuardOff(const GuardOff&) = delete;
  GuardOff& operator=(const GuardOff&) = delete;
};

bool Ok(const KzoSt& status) { return status.code == korvan::testing::kOk; }

// A link connected to a simulated controller of its own, and what a forger
// needs to aim at its readers.
class LinkRecoveryTest : public ::testing::Test {
protected:
  explicit LinkRecoveryTest(const korvan::zelt_impl::ReplyTimeouts& timeouts = {})
      : timeouts_(timeouts) {}

  void SetUp() override {
    const std::string serial = korvan::testing::RobotSerial("Pellan4");
    sim_ = StartSim(serial);
    client_ = std::make_unique<korvan::zelt_impl::ZELTClient>(std::vector<std::string>{}, false,
                                                              timeouts_);
    client_->Init(serial, false);
    std::string version;
    ASSERT_TRUE(Ok(ops().RequestServerVersion(version)));
    std::vector<std::string> states;
    ASSERT_TRUE(Ok(data().RequestPtStates(states)));
    link_ = client_->default_node.participant->guid().guidPrefix;
  }

  korvan::zelt_impl::OperationsRPC& ops() { return client_->operations_rpc; }
  korvan::zelt_impl::HIVODataRpc& data() { return client_->data_rpc; }

  // A heartbeat that carries the reply writer's numbers to `first`: its
  // readers here take every later genuine reply as old.
  Datagram PushedAhead(const korvan::middleware::MatchedWriters* replies, std::int64_t first) {
    return ForgedHeartbeat(OnlyWriter(replies), link_, first, first, ++count_);
  }

  // True when the states keep coming, as the controller goes on sending them.
  bool StatesFlow() {
    const auto seen = client_->rt_states_sub.ReceivedCount();
    return WaitFor([&] { return client_->rt_states_sub.ReceivedCount() > seen + 20; });
  }

  // The script command of the simulated controller for one procedure.
  void Script(const std::string& service, std::uint16_t procedure, const std::string& fault) {
    const std::string line = R"({"cmd":"script","service":")" + service + R"(","procedure":)" +
                             std::to_string(procedure) + "," + fault + "}";
    EXPECT_NE(sim_->Command(line).find("\"ok\":true"), std::string::npos) << line;
  }

  const korvan::zelt_impl::ReplyTimeouts timeouts_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<korvan::zelt_impl::ZELTClient> client_;
  rtps::GuidPrefix_t link_;
  std::uint32_t count_ = 1u << 24;
};

// Far enough that no genuine reply reaches it, near enough that the reader
// steps to it in a moment.
constexpr std::int64_t kAhead = std::int64_t{1} << 16;

TEST_F(LinkRecoveryTest, DataCallsAnswerAgainAfterTheirReplyReaderWasPushedAhead) {
  GuardOff off;
  SendEverywhere(PushedAhead(data().reply_writers(), kAhead));
  const auto forged = std::chrono::steady_clock::now();
  // From when the heartbeat was taken, the controller's replies are old news.
  std::vector<std::string> out;
  ASSERT_TRUE(WaitFor([&] { return !Ok(data().RequestPtStates(out)); }, 30s));
  // Calls go unanswered until the link starts afresh, once; then they answer.
  ASSERT_TRUE(WaitFor([&] { return Ok(data().RequestPtStates(out)); }, 30s));
  std::cout << "answered again " << korvan::testing::SecondsSince(forged) << " s after the forgery"
            << std::endl;
  EXPECT_EQ(client_->restarts.load(), 1u);
  std::string version;
  EXPECT_TRUE(Ok(ops().RequestServerVersion(version)));
  EXPECT_TRUE(StatesFlow());
}

TEST_F(LinkRecoveryTest, AnOperationAnswersAgainAfterItsReplyReaderWasPushedAhead) {
  GuardOff off;
  SendEverywhere(PushedAhead(ops().reply_writers(), kAhead));
  const auto forged = std::chrono::steady_clock::now();
  // Each call ends within its attempts, also the one a restart cuts short;
  // what a loaded sanitized build adds around them stays far below one more
  // time-out, which a call running past its attempts would take.
  const double bound = korvan::zelt_impl::OperationsRPC::kMaxAttempts *
                       korvan::zelt_impl::OperationsRPC::kReplyTimeoutSec;
  std::string version;
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool answered = Ok(ops().RequestServerVersion(version));
        EXPECT_LT(korvan::testing::SecondsSince(start),
                  bound + korvan::zelt_impl::OperationsRPC::kReplyTimeoutSec);
        return answered;
      },
      30s));
  std::cout << "answered again " << korvan::testing::SecondsSince(forged) << " s after the forgery"
            << std::endl;
  EXPECT_EQ(version, korvan::zelt_impl::kClientVersion);
  EXPECT_EQ(client_->restarts.load(), 1u);
  std::vector<std::string> out;
  EXPECT_TRUE(Ok(data().RequestPtStates(out)));
  EXPECT_TRUE(StatesFlow());
}

// A refusal is an answer, and so is a reply that comes after its attempt
// ended: neither is taken for a link gone wrong.
TEST_F(LinkRecoveryTest, ARefusingOrSlowControllerKeepsItsLink) {
  const auto version_number = Number(korvan::protocol::Procedure::kServerVersion);
  const auto states_number = Number(korvan::protocol::DataProcedure::kPrimitiveStates);
  Script("operations", version_number, R"("fault":"fail")");
  Script("data", states_number, R"("fault":"fail")");
  std::string version;
  std::vector<std::string> out;
  for (int call = 0; call < 3; ++call) {
    EXPECT_FALSE(Ok(ops().RequestServerVersion(version))) << call;
    EXPECT_FALSE(Ok(data().RequestPtStates(out))) << call;
  }
  // Slower than one time-out: the late reply of one attempt comes during the next.
  Script("operations", version_number, R"("fault":"delay","delay_ms":2500)");
  Script("data", states_number, R"("fault":"delay","delay_ms":2500)");
  for (int call = 0; call < 3; ++call) {
    ops().RequestServerVersion(version);
    data().RequestPtStates(out);
  }
  EXPECT_EQ(client_->restarts.load(), 0u);
}

// A controller stalled for 5 s (a debugger, a page-in, a pulled cable look
// the same from here) falls silent as a whole, its announcements too: the
// link waits for it rather than starting afresh, and its states pass as soon
// as it sends them again.
TEST_F(LinkRecoveryTest, AStalledControllerFlowsAgainOnceItResumesWithoutARestart) {
  ASSERT_TRUE(StatesFlow());
  ASSERT_EQ(kill(sim_->pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(5s);
  const auto before = client_->rt_states_sub.ReceivedCount();
  ASSERT_EQ(kill(sim_->pid(), SIGCONT), 0);
  const auto resumed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return client_->rt_states_sub.ReceivedCount() > before; }, 10s));
  std::cout << "states again " << korvan::testing::SecondsSince(resumed) << " s after the stall"
            << std::endl;
  EXPECT_TRUE(StatesFlow());
  std::string version;
  EXPECT_TRUE(Ok(ops().RequestServerVersion(version)));
  EXPECT_EQ(client_->restarts.load(), 0u);
}

class LinkRecoveryShortWaitTest : public LinkRecoveryTest {
protected:
  LinkRecoveryShortWaitTest() : LinkRecoveryTest({.operations_sec = 0.2}) {}
};

// A controller that never answers one service while its states flow looks,
// from here, like one whose reader of our requests was pushed ahead: the
// link starts afresh, but only once the silence has lasted, however short
// the attempts, and then at most once an interval.
TEST_F(LinkRecoveryShortWaitTest, AServiceThatNeverAnswersRestartsTheLinkOnceItsSilenceLasts) {
  using Rpc = korvan::zelt_impl::OperationsRPC::Client;
  Script("operations", Number(korvan::protocol::Procedure::kServerVersion),
         R"("fault":"no_reply")");
  std::string version;
  const auto silent_from = std::chrono::steady_clock::now();
  const auto lasted = [&] { return std::chrono::steady_clock::now() - silent_from; };
  while (lasted() < Rpc::kUnservedAfterSilence) {
    EXPECT_EQ(client_->restarts.load(), 0u) << korvan::testing::SecondsSince(silent_from);
    EXPECT_FALSE(Ok(ops().RequestServerVersion(version)));
  }
  auto restarted = silent_from;
  ASSERT_TRUE(WaitFor(
      [&] {
        ops().RequestServerVersion(version);
        restarted = std::chrono::steady_clock::now();
        return client_->restarts.load() > 0;
      },
      30s));
  // The new link hears nothing either: the next restart waits for the interval.
  const auto interval =
      std::chrono::milliseconds(korvan::zelt_impl::RestartWatch::kIntervalMs) - 1s;
  while (std::chrono::steady_clock::now() - restarted < interval) {
    EXPECT_EQ(client_->restarts.load(), 1u) << korvan::testing::SecondsSince(restarted);
    EXPECT_FALSE(Ok(ops().RequestServerVersion(version)));
  }
  // The data service answers on the new link.
  std::vector<std::string> out;
  EXPECT_TRUE(Ok(data().RequestPtStates(out)));
}

// How long the receive thread steps one forged heartbeat: the reader's
// matched status is read under the lock the stepping holds, so one read
// then waits for the rest of it.
double SteppingSeconds(korvan::zelt_impl::OperationsRPC& ops, const Datagram& heartbeat) {
  SendEverywhere(heartbeat);
  const auto sent = std::chrono::steady_clock::now();
  for (;;) {
    const auto read = std::chrono::steady_clock::now();
    ops.WaitMatched(read);
    if (korvan::testing::SecondsSince(read) > 0.02) {
      return korvan::testing::SecondsSince(sent);
    }
    if (korvan::testing::SecondsSince(sent) > 2) {
      return 0.02; // over before a read could wait on it
    }
  }
}

// Forged heartbeats that each keep a receive thread stepping a while, sent
// on and on: closing the link waits for the one in hand at most, not for the
// flood to end.
TEST_F(LinkRecoveryTest, TheLinkClosesWhileForgedHeartbeatsKeepItsReceiveThreadBusy) {
  GuardOff off;
  constexpr std::int64_t kStep = std::int64_t{1} << 20;
  std::int64_t first = kStep;
  // A loaded machine can make a read wait before the heartbeat arrives, which
  // reads as a short stepping: a step costs a microsecond or more here.
  const double one =
      std::max(SteppingSeconds(ops(), PushedAhead(ops().reply_writers(), first)), kStep * 1e-6);
  std::cout << "one forged heartbeat of " << kStep << " steps: " << one << " s" << std::endl;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  // At both services' reply readers, which close one after the other.
  std::vector<Datagram> flood;
  for (int i = 0; i < 10000; ++i) {
    first += kStep;
    flood.push_back(PushedAhead(ops().reply_writers(), first));
    flood.push_back(PushedAhead(data().reply_writers(), first));
  }
  std::thread forger([&] {
    for (std::size_t i = 0; i < flood.size() && !stop.load(); ++i) {
      SendEverywhere(flood[i]);
      ++sent;
      std::this_thread::sleep_for(500us);
    }
  });
  ASSERT_TRUE(WaitFor([&] { return sent.load() > 100; }));
  const auto start = std::chrono::steady_clock::now();
  client_.reset();
  const double closed = korvan::testing::SecondsSince(start);
  stop.store(true);
  forger.join();
  std::cout << "closed in " << closed << " s" << std::endl;
  EXPECT_LT(closed, 3 * one + 5);
}

} // namespace
} // namespace link_recovery
