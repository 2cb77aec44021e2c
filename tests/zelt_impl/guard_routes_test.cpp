// The routes a patient forger took against the link, live: a link (this
// process) connected to the simulated controller (its own process), forged
// copies of the controller's reply-writer heartbeat sent to every DDS port of
// the domain, and invented participants announcing an hour's lease. Forged numbers are
// dropped and calls go on answering; genuine traffic (three clients calling
// in loops, a Robot started after the flood) is never refused. A state stream
// walked ahead within what the guard allows flows again once the walk stops.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/rtps/common/InstanceHandle.hpp>

#include "middleware/datagram_guard.h"
#include "middleware/match_reports.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"
#include "support/handed_on.h"
#include "support/log_capture.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"
#include "support/rtps_participants.h"
#include "support/sim_process.h"
#include "support/status_codes.h"
#include "support/udp_sender.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt_impl/operations_rpc.h"
#include "zelt_impl/zelt_client.h"

namespace guard_routes {
namespace {

using korvan::middleware::kSequenceCeiling;
using korvan::testing::Datagram;
using korvan::testing::FirstOf;
using korvan::testing::Kind;
using korvan::testing::SimProcess;
using korvan::testing::WaitFor;
using korvan::zelt_impl::RestartWatch;
using namespace std::chrono_literals;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;

void SendEverywhere(const Datagram& d, korvan::testing::UdpSender& attacker) {
  for (const auto& [address, port] : korvan::testing::DomainPorts(kDomain, 8)) {
    attacker.Send(d, address, port);
  }
}

void SendEverywhere(const Datagram& d) {
  korvan::testing::UdpSender attacker;
  SendEverywhere(d, attacker);
}

// A second reader of the controller's operations replies, made as the
// link's is, on a participant of the test's own: its guard keeps its own
// record of the reply writer, fed by the same replies, and what that guard
// hands on (numbers as rewritten) is kept. The wire shows forged numbers only
// as sent, and the link's participants are the library's, which a test
// cannot stack a transport onto; forgeries sent to every port of the domain
// reach this guard too, which cuts them by its record as the link's does.
class ReplyOnlooker {
public:
  explicit ReplyOnlooker(const std::string& serial)
      : handed_on(std::make_shared<korvan::testing::HandedOn>(100000)) {
    auto qos = korvan::middleware::MakeParticipantQos("guard-routes-onlooker", 0, false, {});
    auto& transports = qos.transport().user_transports;
    const auto guarded = std::dynamic_pointer_cast<korvan::middleware::GuardedTransportDescriptor>(
        transports.back());
    if (transports.size() != 1 || !guarded) {
      throw std::logic_error("the link's transports changed: stack the onlooker anew");
    }
    // Counters of its own: the link's stay as the link alone moved them.
    transports = {std::make_shared<korvan::testing::HandedOnDescriptor>(
        guarded->low_level_descriptor,
        std::make_shared<korvan::middleware::DatagramGuardCounters>(), handed_on)};
    participant_ = korvan::middleware::CreateGuardedParticipant(kDomain, qos);
    if (participant_ == nullptr) {
      throw std::runtime_error("no participant");
    }
    client_ = std::make_unique<korvan::zelt_impl::OperationsRPC::Client>(
        participant_, korvan::protocol::OperationsService(serial));
  }
  ~ReplyOnlooker() {
    client_.reset();
    participant_->delete_contained_entities();
    korvan::middleware::DeleteGuardedParticipant(participant_);
  }
  ReplyOnlooker(const ReplyOnlooker&) = delete;
  ReplyOnlooker& operator=(const ReplyOnlooker&) = delete;

  bool Matched() const { return client_->WaitMatched(std::chrono::steady_clock::now() + 20s); }
  std::uint64_t RepliesHeard() const { return client_->RepliesHeard(); }

  const std::shared_ptr<korvan::testing::HandedOn> handed_on;

private:
  eprosima::fastdds::dds::DomainParticipant* participant_ = nullptr;
  std::unique_ptr<korvan::zelt_impl::OperationsRPC::Client> client_;
};

// The controller and a connected link, the traffic between them captured.
class GuardRoutesTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim_ = std::make_unique<SimProcess>(std::vector<std::string>{"--serial", serial_});
    ASSERT_NE(sim_->ReadLine().find("\"ready\":true"), std::string::npos);
    client_ = Connect();
  }

  std::unique_ptr<korvan::zelt_impl::ZELTClient> Connect() const {
    auto client =
        std::make_unique<korvan::zelt_impl::ZELTClient>(std::vector<std::string>{}, false);
    client->Init(serial_, false);
    return client;
  }

  bool Calls(korvan::zelt_impl::ZELTClient& client) const {
    std::string version;
    return client.operations_rpc.RequestServerVersion(version).code == korvan::testing::kOk;
  }

  // Whether one of the link's participants sent it.
  bool SentByLink(const Datagram& d) const {
    const auto sender = korvan::testing::SenderOf(d);
    return std::ranges::any_of(
        std::vector{client_->default_node.participant, client_->realtime_node.participant},
        [&](const auto* p) {
          return std::equal(sender.begin(), sender.end(), p->guid().guidPrefix.value);
        });
  }

  // A datagram the controller sent that satisfies `wanted`, taken while
  // `traffic` runs; empty when none came within 20 s.
  template <typename Wanted, typename Traffic>
  Datagram Capture(Wanted wanted, Traffic traffic) const {
    korvan::testing::DatagramCapture capture(20000);
    const auto controllers = [&](const Datagram& d) { return !SentByLink(d) && wanted(d); };
    traffic();
    if (!WaitFor(
            [&] {
              traffic();
              return capture.Any(controllers);
            },
            20s)) {
      return {};
    }
    for (const auto& d : capture.Taken()) {
      if (controllers(d)) {
        return d;
      }
    }
    return {};
  }

  // A heartbeat of the controller's reply writer to the link: of a user
  // writer that sent DATA while the link was calling.
  Datagram ReplyHeartbeat() const {
    std::vector<Datagram> data;
    return Capture(
        [&](const Datagram& d) {
          const auto sample = FirstOf(d, Kind::DATA);
          if (sample && (d[sample->body + 8 + 3] & 0xc0) == 0) {
            data.push_back(d);
          }
          const auto hb = FirstOf(d, Kind::HEARTBEAT);
          return hb && (d[hb->body + 4 + 3] & 0xc0) == 0 &&
                 std::ranges::any_of(data, [&](const Datagram& sent) {
                   const auto at = FirstOf(sent, Kind::DATA)->body + 8;
                   return std::equal(sent.begin() + 8, sent.begin() + 20, d.begin() + 8) &&
                          std::equal(sent.begin() + static_cast<long>(at),
                                     sent.begin() + static_cast<long>(at) + 4,
                                     d.begin() + static_cast<long>(hb->body) + 4);
                 });
        },
        [&] { Calls(*client_); });
  }

  const std::shared_ptr<korvan::middleware::DatagramGuardCounters>& guard_ =
      korvan::middleware::ProcessDatagramGuard();
  const std::string serial_ = korvan::testing::RobotSerial("Pellan4", "guard");
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<korvan::zelt_impl::ZELTClient> client_;
};

// The reply writer's heartbeat moved to `sn` (first = last), its count raised.
Datagram Moved(Datagram hb, std::int64_t sn, std::uint32_t count_ahead) {
  const auto s = FirstOf(hb, Kind::HEARTBEAT);
  korvan::testing::SetSequence(hb, s->body + 8, sn, s->little_endian);
  korvan::testing::SetSequence(hb, s->body + 16, sn, s->little_endian);
  const auto count = korvan::testing::GetU32(hb, s->body + 24, s->little_endian);
  korvan::testing::SetU32(hb, s->body + 24, count + count_ahead, s->little_endian);
  return hb;
}

// Where a DATA submessage keeps its writer's entity id and sequence number.
constexpr std::size_t kDataWriterAt = 8;
constexpr std::size_t kDataSequenceAt = 12;

// A genuine sample of the controller's only writer in `writers`, alone in
// its datagram.
bool IsSampleOf(const Datagram& d, const korvan::middleware::MatchedWriters& writers) {
  const auto handles = writers.Writers();
  const auto data = FirstOf(d, Kind::DATA);
  const auto is_data = [&](const auto& s) {
    return d[s.header] == static_cast<std::uint8_t>(Kind::DATA);
  };
  if (handles.size() != 1 || !data ||
      std::ranges::count_if(korvan::testing::Submessages(d), is_data) != 1) {
    return false;
  }
  const auto writer = eprosima::fastdds::rtps::iHandle2GUID(handles.front());
  return std::equal(writer.guidPrefix.value, writer.guidPrefix.value + 12, d.begin() + 8) &&
         std::equal(writer.entityId.value, writer.entityId.value + 4,
                    d.begin() + static_cast<long>(data->body + kDataWriterAt));
}

// The first and last of a HEARTBEAT in `d` of the writer whose heartbeat
// `of` is (its participant and entity id).
std::optional<std::pair<std::int64_t, std::int64_t>> HeartbeatRange(const Datagram& d,
                                                                    const Datagram& of) {
  const auto s = FirstOf(d, Kind::HEARTBEAT);
  const auto w = FirstOf(of, Kind::HEARTBEAT);
  if (!s || !std::equal(of.begin() + 8, of.begin() + 20, d.begin() + 8) ||
      !std::equal(of.begin() + static_cast<long>(w->body) + 4,
                  of.begin() + static_cast<long>(w->body) + 8,
                  d.begin() + static_cast<long>(s->body) + 4)) {
    return std::nullopt;
  }
  return std::pair{korvan::testing::GetSequence(d, s->body + 8, s->little_endian),
                   korvan::testing::GetSequence(d, s->body + 16, s->little_endian)};
}

// A forged heartbeat reaches the reader cut to the room: told of at most 256
// numbers past what the writer sent, its first no further than the next of
// them. Forged replies, whether they reach the reader or are readdressed to a
// reader no one has, carry the record on, but the heartbeat at their last
// still reaches the reader with its first no further than the room past what
// the reader last asked for. The controller's own history here spans a few
// numbers. The cut is seen where the onlooker's guard hands the forgeries on,
// whichever participant they name: its reader hears the same genuine replies
// as the link's, which keep its record where the link's would be. Each route ends
// with calls that must be answered, on the link or once it started afresh; a
// reader left stepping toward 2^40 would never answer, nor let the link
// close, so the test leaves rather than hang the suite.
TEST_F(GuardRoutesTest, ForgedRoutesAgainstTheReplyWriterAreCutAndCallsAnswer) {
  ReplyOnlooker onlooker(serial_);
  ASSERT_TRUE(onlooker.Matched());
  const Datagram hb = ReplyHeartbeat();
  ASSERT_FALSE(hb.empty());
  const auto s = FirstOf(hb, Kind::HEARTBEAT);
  const std::int64_t last = korvan::testing::GetSequence(hb, s->body + 16, s->little_endian);
  // Its publications writer, to our publications reader: a match discovery
  // reported when it found the controller.
  Datagram discovery_hb = hb;
  const std::uint8_t entities[] = {0, 0, 3, 0xc7, 0, 0, 3, 0xc2};
  std::copy(std::begin(entities), std::end(entities),
            discovery_hb.begin() + static_cast<long>(s->body));
  // A reply of the same writer, readdressed to a reader no one has.
  Datagram reply = Capture(
      [&](const Datagram& d) {
        const auto data = FirstOf(d, Kind::DATA);
        return data && std::equal(hb.begin() + 8, hb.begin() + 20, d.begin() + 8) &&
               std::equal(hb.begin() + static_cast<long>(s->body) + 4,
                          hb.begin() + static_cast<long>(s->body) + 8,
                          d.begin() + static_cast<long>(data->body + kDataWriterAt));
      },
      [&] { Calls(*client_); });
  ASSERT_FALSE(reply.empty());
  // A reply written after the heartbeat reached the onlooker: its reader has
  // asked past `last`, as the link's has.
  const auto heard = onlooker.RepliesHeard();
  ASSERT_TRUE(WaitFor([&] {
    Calls(*client_);
    return onlooker.RepliesHeard() > heard;
  }));
  const auto reply_data = FirstOf(reply, Kind::DATA);
  Datagram to_no_reader = reply;
  const std::uint8_t no_reader[] = {0x12, 0x34, 0x56, 0x07};
  std::copy(std::begin(no_reader), std::end(no_reader),
            to_no_reader.begin() + static_cast<long>(reply_data->body + kDataWriterAt - 4));
  // Copies of `sample` numbered 128 apart for a second, then a heartbeat at their last.
  const auto walk_then_heartbeat = [&](Datagram sample) {
    korvan::testing::UdpSender attacker;
    std::int64_t sn = last;
    for (const auto until = std::chrono::steady_clock::now() + 1s;
         std::chrono::steady_clock::now() < until;) {
      sn += 128;
      korvan::testing::SetSequence(sample, reply_data->body + kDataSequenceAt, sn,
                                   reply_data->little_endian);
      SendEverywhere(sample, attacker);
      std::this_thread::sleep_for(1ms);
    }
    SendEverywhere(Moved(hb, sn, 9), attacker);
  };
  struct Route {
    const char* name;
    std::function<void()> forge;
    bool forges_discovery = false;
    // Its samples carry the record on, so their last may pass.
    bool walks_samples = false;
  };
  const std::vector<Route> routes = {
      {"invented writers, then 2^40",
       [&] {
         for (std::uint64_t n = 0; n < 2000; ++n) {
           auto invented = Moved(hb, std::int64_t{1} << 40, 1);
           const auto prefix = korvan::testing::InventedPrefix(n);
           std::copy(prefix.begin(), prefix.end(), invented.begin() + 8);
           SendEverywhere(invented);
         }
         // The burst fills the receive buffers of a loaded machine: the
         // heartbeat that follows must not be lost with its end.
         std::this_thread::sleep_for(200ms);
         SendEverywhere(Moved(hb, std::int64_t{1} << 40, 1));
       }},
      {"a quiet writer, then +400,000",
       [&] {
         std::this_thread::sleep_for(3s); // the quiet the route needs
         SendEverywhere(Moved(hb, last + 400'000, 1));
       }},
      {"the controller's discovery writer at 2^40",
       [&] { SendEverywhere(Moved(discovery_hb, std::int64_t{1} << 40, 1)); }, true},
      {"a walk of +2,000 every 0.25 s",
       [&] {
         for (int i = 1; i <= 8; ++i) {
           SendEverywhere(Moved(hb, last + 2000 * i, static_cast<std::uint32_t>(i)));
           std::this_thread::sleep_for(250ms);
         }
       }},
      {"replies to no reader for a second, then a heartbeat at their last",
       [&] { walk_then_heartbeat(to_no_reader); }, false, true},
      {"replies for a second, then a heartbeat at their last", [&] { walk_then_heartbeat(reply); },
       false, true},
  };
  // Past every genuine number of the test, short of every forged one.
  const std::int64_t beyond_genuine = last + 1000;
  auto& handed_on = *onlooker.handed_on;
  handed_on.Open();
  for (const auto& route : routes) {
    handed_on.Clear();
    const Datagram& forged_writer = route.forges_discovery ? discovery_hb : hb;
    route.forge();
    // A walk's heartbeat is cut at its first: the room past the first number
    // the reader last asked for, which lies past every reply it had.
    const auto cut = [&](const Datagram& d) {
      const auto range = HeartbeatRange(d, forged_writer);
      return range && range->second - range->first >= kSequenceCeiling / 2 &&
             (!route.walks_samples || range->first > last + kSequenceCeiling);
    };
    EXPECT_TRUE(WaitFor([&] { return handed_on.Any(cut); })) << route.name;
    EXPECT_FALSE(handed_on.Any([&](const Datagram& d) {
      const auto range = HeartbeatRange(d, forged_writer);
      return range && (range->first > beyond_genuine ||
                       (!route.walks_samples && range->second > beyond_genuine));
    })) << route.name;
    // A route that leaves a reader ahead of the writer for good costs calls
    // until the link starts afresh, once.
    std::atomic<bool> answered{false};
    std::thread call([&] { answered = WaitFor([&] { return Calls(*client_); }, 40s); });
    if (!WaitFor([&] { return answered.load(); }, 45s)) {
      std::cerr << "no call answered after " << route.name << "\n";
      std::_Exit(EXIT_FAILURE);
    }
    call.join();
  }
  EXPECT_EQ(sim_->Wait(0ms), -1);
}

// A state stream of the controller, as the link reads it.
struct StateStream {
  std::string topic;
  const korvan::middleware::MatchedWriters* writers;
  std::function<std::uint64_t()> received;
};

std::vector<StateStream> StateStreams(korvan::zelt_impl::ZELTClient& client,
                                      const std::string& serial) {
  return {{korvan::protocol::RealtimeStatesTopic(serial), client.rt_states_sub.writers(),
           [&] { return client.rt_states_sub.ReceivedCount(); }},
          {korvan::protocol::StateStreamTopic(serial), client.data_stream.writers(),
           [&] { return client.data_stream.ReceivedCount(); }}};
}

// Copies of a genuine state sample, each numbered kWalkStep past the one
// before, sent for two seconds: a best-effort stream's numbers pass whatever
// they are, and the reader is left some 200,000 numbers ahead of the
// controller, minutes at its 1 kHz. Once the walk stops, the link starts
// afresh and the controller's own samples flow again.
constexpr std::int64_t kWalkStep = 128;

TEST_F(GuardRoutesTest, AStateStreamWalkedAheadFlowsAgainOnceTheWalkStops) {
  for (const auto& stream : StateStreams(*client_, serial_)) {
    ASSERT_NE(stream.writers, nullptr) << stream.topic;
    Datagram sample =
        Capture([&](const Datagram& d) { return IsSampleOf(d, *stream.writers); }, [] {});
    ASSERT_FALSE(sample.empty()) << stream.topic;
    const auto data = FirstOf(sample, Kind::DATA);
    const std::size_t at = data->body + kDataSequenceAt;
    std::int64_t sn = korvan::testing::GetSequence(sample, at, data->little_endian);
    korvan::testing::LogCapture logs;
    korvan::testing::UdpSender attacker;
    const auto walk_ends = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < walk_ends) {
      sn += kWalkStep;
      korvan::testing::SetSequence(sample, at, sn, data->little_endian);
      SendEverywhere(sample, attacker);
      std::this_thread::sleep_for(1ms);
    }
    const auto stopped = std::chrono::steady_clock::now();
    const auto walked = stream.received();
    // Its silence, then the controller's match of the new reader, which takes
    // seconds on a loaded machine under the thread sanitizer.
    EXPECT_TRUE(WaitFor([&] { return stream.received() > walked + 100; }, 20s)) << stream.topic;
    std::cout << stream.topic << " flows again " << korvan::testing::SecondsSince(stopped)
              << " s after the walk" << std::endl;
    EXPECT_GE(logs.CountContaining("starts afresh"), 1u);
  }
  EXPECT_EQ(sim_->Wait(0ms), -1);
}

// A controller that pauses a stream while it lives costs a restart an
// interval, and the samples flow once they come again; one that is gone
// (killed) costs one an interval only while its last announcement's lease
// (the library's 20 s) runs, then none: it is not a loop.
TEST_F(GuardRoutesTest, APausedStreamOrAGoneControllerCostsARestartAnIntervalAtMost) {
  auto& states = client_->rt_states_sub;
  korvan::testing::LogCapture logs;
  const auto restarted = [&] { return logs.CountContaining("starts afresh"); };
  ASSERT_NE(sim_->Command(R"({"cmd":"pause","stream":"rt_states"})").find("\"ok\":true"),
            std::string::npos);
  EXPECT_TRUE(WaitFor([&] { return restarted() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(RestartWatch::kSilentAfterMs));
  EXPECT_EQ(restarted(), 1u);
  const auto paused = states.ReceivedCount();
  ASSERT_NE(sim_->Command(R"({"cmd":"resume","stream":"rt_states"})").find("\"ok\":true"),
            std::string::npos);
  EXPECT_TRUE(WaitFor([&] { return states.ReceivedCount() > paused + 100; }, 20s));

  logs.Clear();
  ASSERT_EQ(kill(sim_->pid(), SIGKILL), 0);
  constexpr auto kLease = 20s;
  std::this_thread::sleep_for(kLease + 2s);
  const auto while_known = restarted();
  EXPECT_LE(while_known, 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(RestartWatch::kIntervalMs) + 1s);
  EXPECT_EQ(restarted(), while_known);
  EXPECT_FALSE(client_->connected.load());
}

// Invented participants announcing an hour's lease never reach discovery,
// here or at the controller: a Robot started after them connects.
TEST_F(GuardRoutesTest, ARobotStartsAfterInventedParticipantsWithALongLease) {
  const Datagram announcement =
      Capture([](const Datagram& d) { return korvan::testing::AnnouncesParticipant(d); }, [] {});
  ASSERT_FALSE(announcement.empty());
  const auto held_back = guard_->held_back.load();
  const auto long_lease = korvan::testing::WithLease(announcement, 3600);
  korvan::testing::UdpSender attacker;
  for (std::uint64_t n = 0; n < 2000; ++n) {
    const auto invented =
        korvan::testing::MovedToParticipant(long_lease, korvan::testing::InventedPrefix(n));
    attacker.Send(invented, korvan::testing::kDiscoveryGroup,
                  korvan::testing::DiscoveryMulticastPort(kDomain));
    if (n % 4 == 0) {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_TRUE(WaitFor([&] { return guard_->held_back.load() >= held_back + 1000; }));
  auto later = Connect();
  EXPECT_TRUE(later->connected.load());
  EXPECT_TRUE(Calls(*later));
}

// Three clients of one controller calling in loops: every reply reaches
// every client's reader, well past the state streams' pace, and none is
// refused. (A request the link could not write, its writer's history full
// under the load, is the link's own and not counted here.)
TEST_F(GuardRoutesTest, ThreeClientsCallingInLoopsAreNeverRefused) {
  std::vector<std::unique_ptr<korvan::zelt_impl::ZELTClient>> clients;
  clients.push_back(std::move(client_));
  clients.push_back(Connect());
  clients.push_back(Connect());
  const auto dropped = guard_->dropped.load();
  std::atomic<int> unanswered{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> loops;
  const auto until = std::chrono::steady_clock::now() + 3s;
  for (auto& c : clients) {
    loops.emplace_back([&, client = c.get()] {
      while (std::chrono::steady_clock::now() < until) {
        if (Calls(*client)) {
          ++answered;
        } else if (korvan::zelt_impl::ZELTClient::LastCallFailureReason().find(
                       "could not be written") == std::string::npos) {
          ++unanswered;
        }
      }
    });
  }
  for (auto& t : loops) {
    t.join();
  }
  EXPECT_EQ(unanswered.load(), 0);
  EXPECT_GT(answered.load(), 30);
  EXPECT_EQ(guard_->dropped.load(), dropped);
}

// A link joining a controller that has streamed states for a while hears its
// writers, far past the ceiling, a moment before their matches are reported:
// what the guard holds back then Fast DDS would not take, and nothing is
// dropped as forged. The new link's calls answer and its states flow.
TEST_F(GuardRoutesTest, ALinkJoiningAStreamingControllerDropsNothing) {
  std::this_thread::sleep_for(1s);
  const auto dropped = guard_->dropped.load();
  for (int i = 0; i < 3; ++i) {
    auto late = Connect();
    EXPECT_TRUE(Calls(*late)) << i;
    const auto heard = late->rt_states_sub.ReceivedCount();
    EXPECT_TRUE(WaitFor([&] { return late->rt_states_sub.ReceivedCount() > heard; })) << i;
  }
  EXPECT_EQ(guard_->dropped.load(), dropped);
}

} // namespace
} // namespace guard_routes
