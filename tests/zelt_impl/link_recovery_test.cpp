// A forged heartbeat that is the first a reply reader hears of its writer
// after the match: the guard takes a first number on trust, so every genuine
// reply then reaches the reader as old. Nothing below the link can tell that
// from a silent controller; once the forgery stops, its calls must answer
// again without a new link. A controller that merely stalls, refuses or
// answers late costs nothing but itself.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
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
#include "support/rtps_capture.h"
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

korvan::middleware::Guid GuidBytes(const rtps::GUID_t& guid) {
  korvan::middleware::Guid bytes{};
  std::copy_n(guid.guidPrefix.value, 12, bytes.begin());
  std::copy_n(guid.entityId.value, 4, bytes.begin() + 12);
  return bytes;
}

// Far enough that no genuine reply reaches it.
constexpr std::int64_t kAhead = std::int64_t{1} << 16;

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

  // A heartbeat that carries the reply writer's numbers to `first`, sent as
  // the first the link's reader hears of the writer since their match
  // (their record in the guard made anew, as a match makes it): its readers
  // here take every later genuine reply as old.
  void PushAhead(const korvan::middleware::MatchedWriters* replies, std::int64_t first) {
    const rtps::GUID_t writer = OnlyWriter(replies);
    const auto reader = GuidBytes(ReaderOf(writer));
    auto& records = korvan::middleware::GuardOf(*client_->default_node.participant)->records;
    records.Forget(reader);
    records.Note({GuidBytes(writer), reader}, 1);
    SendEverywhere(ForgedHeartbeat(writer, link_, first, first, ++count_));
  }

  // The link's reader of `writer`, as its acknowledgements to the writer name
  // it; the calls of both services make the writers ask for them.
  rtps::GUID_t ReaderOf(const rtps::GUID_t& writer) {
    korvan::testing::DatagramCapture capture(1000);
    rtps::GUID_t reader{link_, rtps::EntityId_t::unknown()};
    const auto names = [&](const Datagram& d) {
      if (!std::equal(link_.value, link_.value + 12, d.begin() + 8)) {
        return false;
      }
      using korvan::testing::Kind;
      bool to_writer = false; // an INFO_DST names the writer's participant
      for (const auto& s : korvan::testing::Submessages(d)) {
        const auto* body = d.data() + s.body;
        if (d[s.header] == static_cast<std::uint8_t>(Kind::INFO_DST) && s.length >= 12) {
          to_writer = std::equal(body, body + 12, writer.guidPrefix.value);
        } else if (to_writer && d[s.header] == static_cast<std::uint8_t>(Kind::ACKNACK) &&
                   s.length >= 8 && std::equal(body + 4, body + 8, writer.entityId.value)) {
          std::copy_n(d.begin() + s.body, 4, reader.entityId.value);
          return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(WaitFor([&] {
      std::string version;
      std::vector<std::string> out;
      ops().RequestServerVersion(version);
      data().RequestPtStates(out);
      return capture.Any(names);
    }));
    return reader;
  }

  // Pushes ahead again while calls still answer: a genuine heartbeat or
  // reply may be heard first after the record is made. Stops once a call
  // goes unanswered, or the link started afresh during the call.
  template <typename Call>
  bool PushAheadUntilUnanswered(const korvan::middleware::MatchedWriters* replies, Call call) {
    return WaitFor(
        [&] {
          if (client_->restarts.load() > 0) {
            return true;
          }
          PushAhead(replies, kAhead);
          return !call();
        },
        30s);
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

TEST_F(LinkRecoveryTest, DataCallsAnswerAgainAfterTheirReplyReaderWasPushedAhead) {
  const auto forged = std::chrono::steady_clock::now();
  // From when the heartbeat was taken, the controller's replies are old news.
  std::vector<std::string> out;
  ASSERT_TRUE(PushAheadUntilUnanswered(data().reply_writers(),
                                       [&] { return Ok(data().RequestPtStates(out)); }));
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
  const auto forged = std::chrono::steady_clock::now();
  std::string version;
  ASSERT_TRUE(PushAheadUntilUnanswered(ops().reply_writers(),
                                       [&] { return Ok(ops().RequestServerVersion(version)); }));
  // Each call ends within its attempts, also the one a restart cuts short;
  // what a loaded sanitized build adds around them stays far below one more
  // time-out, which a call running past its attempts would take.
  const double bound = korvan::zelt_impl::OperationsRPC::kMaxAttempts *
                       korvan::zelt_impl::OperationsRPC::kReplyTimeoutSec;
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

} // namespace
} // namespace link_recovery
