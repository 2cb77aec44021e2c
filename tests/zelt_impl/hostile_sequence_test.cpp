// Copies of the controller's real traffic whose sequence numbers are pushed to
// where Fast DDS's arithmetic asserts, or far ahead of their writer, and
// type-lookup requests with a huge element count, sent to every DDS port of
// the domain: the link (this process) and the simulated
// controller (its own process) keep running, connected and exchanging
// states (after a state sample far ahead, once the link started afresh), and
// a controller that restarts is taken at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "middleware/datagram_guard.h"
#include "protocol/topic_names.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"
#include "support/sim_process.h"
#include "support/status_codes.h"
#include "support/type_lookup_datagrams.h"
#include "support/udp_sender.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt_impl/zelt_client.h"

namespace hostile_sequence {
namespace {

using korvan::middleware::CheckRtpsFraming;
using korvan::middleware::RtpsFraming;
using korvan::testing::Datagram;
using korvan::testing::FirstOf;
using korvan::testing::Kind;
using korvan::testing::SimProcess;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
constexpr std::uint32_t kParticipantIds = 8;
constexpr std::int64_t kJump = std::int64_t{1} << 32;
constexpr std::uint32_t kRaisedCount = 0x7fffffff;

RtpsFraming Check(const Datagram& d) { return CheckRtpsFraming(d.data(), d.size()); }

// User endpoints' entity kinds have neither of the two top bits (those mark
// the library's built-in endpoints).
bool IsUserEntity(const Datagram& d, std::size_t entity) { return (d[entity + 3] & 0xc0) == 0; }

// Whether one of the link's participants sent it: the capture hears both sides.
bool SentByLink(const korvan::zelt_impl::ZELTClient& client, const Datagram& d) {
  const auto sender = korvan::testing::SenderOf(d);
  return std::ranges::any_of(
      std::vector{client.default_node.participant, client.realtime_node.participant},
      [&](const auto* p) {
        return std::equal(sender.begin(), sender.end(), p->guid().guidPrefix.value);
      });
}

std::unique_ptr<SimProcess> StartSim(const std::string& serial) {
  auto sim = std::make_unique<SimProcess>(
      std::vector<std::string>{"--serial", serial, "--rt-hz", "200", "--stream-hz", "100"});
  EXPECT_NE(sim->ReadLine().find("\"ready\":true"), std::string::npos);
  return sim;
}

// A state-stream datagram: one from the user writer that sent the most DATA.
Datagram StateData(const std::vector<Datagram>& taken) {
  std::map<std::vector<std::uint8_t>, std::vector<const Datagram*>> by_writer;
  for (const auto& d : taken) {
    const auto data = FirstOf(d, Kind::DATA);
    if (data && IsUserEntity(d, data->body + 8)) {
      std::vector<std::uint8_t> key(d.begin() + 8, d.begin() + 20);
      key.insert(key.end(), d.begin() + static_cast<long>(data->body) + 8,
                 d.begin() + static_cast<long>(data->body) + 12);
      by_writer[key].push_back(&d);
    }
  }
  const std::vector<const Datagram*>* busiest = nullptr;
  for (const auto& [writer, datagrams] : by_writer) {
    if (busiest == nullptr || datagrams.size() > busiest->size()) {
      busiest = &datagrams;
    }
  }
  return busiest == nullptr ? Datagram{} : *busiest->back();
}

// A copy of a datagram holding the first of `kind` from a user endpoint at
// entity offset `entity`; empty when none was taken.
Datagram WithUserSubmessage(const std::vector<Datagram>& taken, Kind kind, std::size_t entity) {
  for (const auto& d : taken) {
    const auto s = FirstOf(d, kind);
    if (s && IsUserEntity(d, s->body + entity)) {
      return d;
    }
  }
  return {};
}

// The two participants an ACKNACK from the controller to the link names: the
// controller's (its source) and the link's (its INFO_DST).
struct Peers {
  Datagram controller;
  Datagram link;
};

Peers PeersOf(const Datagram& acknack) {
  const auto dst = FirstOf(acknack, Kind::INFO_DST);
  if (!dst) {
    return {};
  }
  const auto at = acknack.begin() + static_cast<long>(dst->body);
  return {Datagram(acknack.begin() + 8, acknack.begin() + 20), Datagram(at, at + 12)};
}

// A datagram from participant `from` to participant `to` holding one submessage.
Datagram Between(const Datagram& from, const Datagram& to, Kind kind, std::uint8_t flags,
                 const Datagram& body) {
  auto d = korvan::testing::RtpsHeader();
  std::copy(from.begin(), from.end(), d.begin() + 8);
  korvan::testing::Sub(d, Kind::INFO_DST, korvan::testing::kLittleEndian, 12, to);
  korvan::testing::Sub(d, kind, flags, static_cast<std::uint16_t>(body.size()), body);
  return d;
}

// The heartbeat the issue names, aimed at the controller: from the link's
// request writer to the controller's request reader, both taken from an
// ACKNACK the controller sent the link, last sequence number at the top.
Datagram HeartbeatToController(const Datagram& acknack) {
  const auto ack = FirstOf(acknack, Kind::ACKNACK);
  const auto peers = PeersOf(acknack);
  if (!ack || peers.link.empty()) {
    return {};
  }
  auto body = korvan::testing::HeartbeatBody(1, korvan::testing::kLargestSequence, kRaisedCount);
  std::copy_n(acknack.begin() + static_cast<long>(ack->body), 8, body.begin());
  return Between(peers.link, peers.controller, Kind::HEARTBEAT, korvan::testing::kLittleEndian,
                 body);
}

void SendEverywhere(const Datagram& d) {
  korvan::testing::UdpSender attacker;
  for (const auto& [address, port] : korvan::testing::DomainPorts(kDomain, kParticipantIds)) {
    ASSERT_TRUE(attacker.Send(d, address, port)) << port;
  }
}

TEST(HostileSequenceTest, LinkAndControllerSurviveHostileSequenceNumbersAndCounts) {
  const auto& guard = korvan::middleware::ProcessDatagramGuard();
  const auto dropped_at_start = guard->dropped.load();
  const std::string serial = korvan::testing::RobotSerial("Pellan4");
  auto sim = StartSim(serial);
  korvan::zelt_impl::ZELTClient client({}, false);
  client.Init(serial, false);
  auto& states = client.rt_states_sub;
  ASSERT_TRUE(WaitFor([&] { return client.connected.load() && states.ReceivedCount() > 10; }, 30s));

  // The controller's traffic only, as the link hears it.
  std::vector<Datagram> taken;
  {
    korvan::testing::DatagramCapture capture(20000);
    // A remote call makes the controller reply, acknowledge and, within its
    // heartbeat period, announce its replies.
    std::string version;
    EXPECT_EQ(client.operations_rpc.RequestServerVersion(version).code, korvan::testing::kOk);
    const auto user = [&](Kind kind, std::size_t entity) {
      return [&client, kind, entity](const Datagram& d) {
        const auto s = FirstOf(d, kind);
        return s && IsUserEntity(d, s->body + entity) && !SentByLink(client, d);
      };
    };
    ASSERT_TRUE(WaitFor(
        [&] {
          return capture.Any(user(Kind::HEARTBEAT, 4)) && capture.Any(user(Kind::ACKNACK, 0));
        },
        20s));
    taken = capture.Taken();
  }
  std::erase_if(taken, [&](const Datagram& d) { return SentByLink(client, d); });
  // Nothing genuine was refused, the type-lookup exchange of discovery included.
  EXPECT_EQ(guard->dropped.load(), dropped_at_start);

  // The state DATA at the top of the range, and a jump of 2^32 that nothing
  // can tell from a genuine sample after a long stall.
  const Datagram state = StateData(taken);
  const auto data = FirstOf(state, Kind::DATA);
  ASSERT_TRUE(data.has_value());
  std::cout << "state datagram: " << state.size() << " bytes\n";
  Datagram at_top = state;
  korvan::testing::SetSequence(at_top, data->body + 12, korvan::testing::kLargestSequence,
                               data->little_endian);
  EXPECT_EQ(Check(at_top), RtpsFraming::kSequenceOutOfRange);
  Datagram jump = state;
  korvan::testing::SetSequence(jump, data->body + 12, kJump, data->little_endian);
  EXPECT_EQ(Check(jump), RtpsFraming::kWellFormed);

  // The controller's reply writer's heartbeat, last at the top, count raised.
  Datagram heartbeat = WithUserSubmessage(taken, Kind::HEARTBEAT, 4);
  const auto hb = FirstOf(heartbeat, Kind::HEARTBEAT);
  ASSERT_TRUE(hb.has_value());
  std::cout << "heartbeat datagram: " << heartbeat.size() << " bytes\n";
  korvan::testing::SetSequence(heartbeat, hb->body + 16, korvan::testing::kLargestSequence,
                               hb->little_endian);
  korvan::testing::SetU32(heartbeat, hb->body + 24, kRaisedCount, hb->little_endian);
  EXPECT_EQ(Check(heartbeat), RtpsFraming::kSequenceOutOfRange);
  const Datagram to_controller = HeartbeatToController(WithUserSubmessage(taken, Kind::ACKNACK, 0));
  ASSERT_FALSE(to_controller.empty());
  EXPECT_EQ(Check(to_controller), RtpsFraming::kSequenceOutOfRange);

  // Type-lookup requests with a huge element count, each way.
  const auto peers = PeersOf(WithUserSubmessage(taken, Kind::ACKNACK, 0));
  const auto huge_request = korvan::testing::TypeLookupData(
      korvan::testing::WithCount(korvan::testing::DependenciesRequestPayload(),
                                 korvan::testing::kTypeIdsMember, 0x7fffffff),
      false);
  const Datagram lookup_to_link =
      Between(peers.controller, peers.link, Kind::DATA, 0x05, huge_request);
  const Datagram lookup_to_controller =
      Between(peers.link, peers.controller, Kind::DATA, 0x05, huge_request);
  EXPECT_EQ(Check(lookup_to_link), RtpsFraming::kTypeLookupCount);

  const auto dropped = guard->dropped.load();
  for (int round = 0; round < 3; ++round) {
    const auto received = states.ReceivedCount();
    for (const Datagram* d : std::vector<const Datagram*>{&at_top, &heartbeat, &to_controller,
                                                          &lookup_to_link, &lookup_to_controller}) {
      SendEverywhere(*d);
    }
    EXPECT_TRUE(WaitFor([&] { return states.ReceivedCount() >= received + 40; })) << round;
  }
  EXPECT_TRUE(WaitFor([&] { return guard->dropped.load() >= dropped + 3 * 4; }));
  EXPECT_TRUE(client.connected.load());
  std::string version;
  EXPECT_EQ(client.operations_rpc.RequestServerVersion(version).code, korvan::testing::kOk);
  // A best-effort sample far ahead passes, as a genuine one after a stall
  // would: the reader then takes the controller's own as old, until the link
  // starts afresh once their silence lasts.
  SendEverywhere(jump);
  EXPECT_TRUE(WaitFor([&] { return client.restarts.load() > 0; }, 30s));
  const auto after_jump = states.ReceivedCount();
  EXPECT_TRUE(WaitFor([&] { return states.ReceivedCount() >= after_jump + 40; }, 30s));
  EXPECT_EQ(sim->Wait(0ms), -1);

  // A controller that restarts is a new participant counting from 1: taken at once.
  sim.reset();
  sim = StartSim(serial);
  const auto before_restart = states.ReceivedCount();
  EXPECT_TRUE(WaitFor(
      [&] { return client.connected.load() && states.ReceivedCount() > before_restart + 40; },
      30s));
}

} // namespace
} // namespace hostile_sequence
