// Announcements of invented participants, as a flood sends them: genuine
// announcements moved to new GUID prefixes. Behind the guard none stating a
// long lease is discovered and a genuine participant that starts afterwards
// still is; without the guard, the participant limit of the link's QoS bounds
// what discovery keeps, and invented ones leave when their lease runs out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

#include "middleware/datagram_guard.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"
#include "support/discovering_participant.h"
#include "support/handed_on.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"
#include "support/rtps_participants.h"
#include "support/udp_sender.h"
#include "support/wait_for.h"

namespace participant_flood {
namespace {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;
using korvan::middleware::DatagramGuardCounters;
using korvan::middleware::ParticipantAdmission;
using korvan::testing::Datagram;
using korvan::testing::GuidPrefix;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;

// A participant with the link's participant QoS and the given lease.
class Node : public korvan::testing::DiscoveringParticipant {
public:
  explicit Node(std::shared_ptr<DatagramGuardCounters> counters, int lease_seconds = 20,
                std::shared_ptr<korvan::testing::HandedOn> handed_on = nullptr)
      : DiscoveringParticipant(std::move(counters), Qos(lease_seconds), std::move(handed_on)) {}

private:
  static dds::DomainParticipantQos Qos(int lease_seconds) {
    auto qos = korvan::middleware::MakeParticipantQos("korvan_testing_flood", 0, false, {});
    auto& discovery = qos.wire_protocol().builtin.discovery_config;
    discovery.leaseDuration = dds::Duration_t(lease_seconds, 0);
    discovery.leaseDuration_announcementperiod = dds::Duration_t(lease_seconds / 4.0L);
    return qos;
  }
};

// A genuine announcement of a participant with the given lease, as sent on
// the network; a lease the guard would hold back is written into one of the
// library's.
Datagram GenuineAnnouncement(int lease_seconds) {
  korvan::testing::DatagramCapture capture(2000);
  Node announcing(nullptr, std::min(lease_seconds, 20));
  const auto prefix = announcing.Prefix();
  const auto from_it = [&](const Datagram& d) {
    return korvan::testing::AnnouncesParticipant(d) &&
           std::equal(prefix.begin(), prefix.end(), d.begin() + 8);
  };
  if (!WaitFor([&] { return capture.Any(from_it); }, 20s)) {
    throw std::runtime_error("no announcement heard");
  }
  const auto taken = capture.Taken();
  return korvan::testing::WithLease(*std::ranges::find_if(taken, from_it), lease_seconds);
}

// Announces up to `count` invented participants, numbered from `first`, on
// the discovery multicast port, paced so that the receiving socket keeps up,
// until `enough` holds (for a minute at most).
template <typename Enough>
void AnnounceInvented(const Datagram& genuine, std::uint64_t first, std::uint64_t count,
                      Enough enough) {
  korvan::testing::UdpSender attacker;
  // Discovery takes a newcomer in some 0.1 s under a sanitizer on a busy
  // host, and the socket drops what it has no time for.
  const auto deadline = std::chrono::steady_clock::now() + 150s;
  for (std::uint64_t n = first;
       n < first + count && !enough() && std::chrono::steady_clock::now() < deadline; ++n) {
    attacker.Send(korvan::testing::MovedToParticipant(genuine, korvan::testing::InventedPrefix(n)),
                  korvan::testing::kDiscoveryGroup,
                  korvan::testing::DiscoveryMulticastPort(kDomain));
    if (n % 2 == 0) {
      std::this_thread::sleep_for(1ms);
    }
  }
}

// A real announcement names its participant in its payload, which the guard
// reads: with every place held, under the prefix of a participant let
// through it is still a newcomer's.
TEST(ParticipantFloodTest, ARealAnnouncementIsJudgedByTheParticipantItsPayloadNames) {
  const auto genuine = GenuineAnnouncement(20);
  ParticipantAdmission table;
  const auto check = [&](const Datagram& d, std::int64_t at) {
    return korvan::middleware::CheckParticipantAnnouncements(d.data(), d.size(), table, at);
  };
  using korvan::middleware::RtpsFraming;
  for (std::uint64_t n = 0; n < ParticipantAdmission::kRoom; ++n) {
    ASSERT_EQ(
        check(korvan::testing::MovedToParticipant(genuine, korvan::testing::InventedPrefix(n)), 0),
        RtpsFraming::kWellFormed);
  }
  auto resent = genuine;
  const auto admitted = korvan::testing::InventedPrefix(7);
  std::copy(admitted.begin(), admitted.end(), resent.begin() + 8);
  EXPECT_EQ(check(resent, 1'000'000), RtpsFraming::kParticipantNotAdmitted);
  EXPECT_EQ(check(genuine, 1'000'000), RtpsFraming::kParticipantNotAdmitted);
  ParticipantAdmission empty;
  EXPECT_EQ(
      korvan::middleware::CheckParticipantAnnouncements(resent.data(), resent.size(), empty, 0),
      RtpsFraming::kWellFormed);
}

// Invented participants stating an hour's lease, the flood, are
// never discovered; a participant started after them is, at once.
TEST(ParticipantFloodTest, InventedParticipantsAreHeldBackAndALaterGenuineOneIsDiscovered) {
  const auto genuine = GenuineAnnouncement(3600);
  auto counters = std::make_shared<DatagramGuardCounters>();
  Node guarded(counters);
  constexpr std::uint64_t kInvented = 3000;
  AnnounceInvented(genuine, 0, kInvented, [] { return false; });
  // Most of them reach the guard (a socket may lose a few).
  ASSERT_TRUE(WaitFor([&] { return counters->held_back.load() >= kInvented / 2; }));
  EXPECT_EQ(counters->dropped.load(), 0u);

  Node later(std::make_shared<DatagramGuardCounters>());
  EXPECT_TRUE(WaitFor([&] { return guarded.Knows(later) && later.Knows(guarded); }, 20s));
  EXPECT_EQ(guarded.MostKnown(), 1u);
}

// Without the guard, invented participants take every place the QoS allows
// and no more. Their lease outlasts the test: only the limit stops them.
TEST(ParticipantFloodTest, DiscoveryKeepsNoMoreThanItsLimit) {
  const auto genuine = GenuineAnnouncement(600);
  Node unguarded(nullptr);
  const std::size_t limit = ParticipantAdmission::kDiscoveryLimit;
  // As many as the limit, however many the socket loses, then more.
  AnnounceInvented(genuine, 0, 1'000'000, [&] { return unguarded.MostKnown() >= limit; });
  ASSERT_TRUE(WaitFor([&] { return unguarded.MostKnown() >= limit; }))
      << unguarded.Known() << " known, at most " << unguarded.MostKnown();
  AnnounceInvented(genuine, 1'000'000, 200, [] { return false; });
  // A known participant announced anew, after them on the same socket: once
  // discovery has taken it, it has taken them.
  auto again = korvan::testing::MovedToParticipant(genuine, unguarded.AnyKnown());
  const auto data = korvan::testing::FirstOf(again, korvan::testing::Kind::DATA);
  ASSERT_TRUE(data.has_value());
  const auto sequence = korvan::testing::GetSequence(again, data->body + 12, data->little_endian);
  korvan::testing::SetSequence(again, data->body + 12, sequence + 1000, data->little_endian);
  korvan::testing::UdpSender attacker;
  ASSERT_TRUE(WaitFor([&] {
    attacker.Send(again, korvan::testing::kDiscoveryGroup,
                  korvan::testing::DiscoveryMulticastPort(kDomain));
    return unguarded.Changes() > 0;
  }));
  EXPECT_EQ(unguarded.MostKnown(), limit);
}

// A plant network: more participants than the places, each announcing itself
// every few seconds with the library's lease. A program whose places they
// fill still discovers a participant that starts after them, as soon as the
// trial of the first admitted ends, and discovery keeps no more than the
// places.
TEST(ParticipantFloodTest, OnANetworkFullerThanThePlacesALaterParticipantIsDiscovered) {
  const auto genuine = GenuineAnnouncement(20);
  constexpr std::uint64_t kPeers = ParticipantAdmission::kRoom + 64;
  std::atomic<bool> stop{false};
  std::thread plant([&] {
    while (!stop.load()) {
      AnnounceInvented(genuine, 0, kPeers, [&] { return stop.load(); });
      for (int i = 0; i < 20 && !stop.load(); ++i) {
        std::this_thread::sleep_for(100ms);
      }
    }
  });
  auto counters = std::make_shared<DatagramGuardCounters>();
  Node program(counters);
  const bool full =
      WaitFor([&] { return program.MostKnown() >= ParticipantAdmission::kRoom; }, 30s);
  std::this_thread::sleep_for(std::chrono::nanoseconds(ParticipantAdmission::kTrialNs));
  const auto started = std::chrono::steady_clock::now();
  Node later(nullptr);
  const bool discovered = WaitFor([&] { return program.Knows(later); }, 20s);
  const auto took = std::chrono::steady_clock::now() - started;
  std::this_thread::sleep_for(3s);
  stop = true;
  plant.join();
  ASSERT_TRUE(full) << program.MostKnown() << " known";
  EXPECT_TRUE(discovered);
  std::cout << "discovered after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LE(program.MostKnown(), ParticipantAdmission::kPlaces + 1);
}

// Invented participants that fall silent leave discovery when their lease
// runs out.
TEST(ParticipantFloodTest, InventedParticipantsLeaveWhenTheirLeaseRunsOut) {
  const auto genuine = GenuineAnnouncement(2);
  Node unguarded(nullptr);
  AnnounceInvented(genuine, 0, 3, [] { return false; });
  ASSERT_TRUE(WaitFor([&] { return unguarded.MostKnown() > 0; }));
  EXPECT_TRUE(WaitFor([&] { return unguarded.Known() == 0; }, 30s));
}

// An invented participant let through has built-in writers that our
// discovery readers match and whose every number is the forger's: a first
// heartbeat far ahead reaches our discovery reader counted from a base, so
// that it steps within the ceiling rather than toward the forged number with
// its lock held.
TEST(ParticipantFloodTest, AnInventedParticipantsDiscoveryWriterCannotStartFarAhead) {
  const auto genuine = GenuineAnnouncement(20);
  auto counters = std::make_shared<DatagramGuardCounters>();
  auto handed_on = std::make_shared<korvan::testing::HandedOn>(1000);
  Node guarded(counters, 20, handed_on);
  const auto invented = korvan::testing::InventedPrefix(1);
  korvan::testing::UdpSender attacker;
  ASSERT_TRUE(WaitFor([&] {
    attacker.Send(korvan::testing::MovedToParticipant(genuine, invented),
                  korvan::testing::kDiscoveryGroup,
                  korvan::testing::DiscoveryMulticastPort(kDomain));
    return guarded.AnyKnown() == invented;
  }));
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  const auto forged = korvan::testing::HeartbeatFrom(invented, {0, 0, 3, 0xc2}, kFar, kFar, 1);
  const auto is_forged = [&](const Datagram& d) {
    return d.size() == forged.size() && std::equal(d.begin() + 8, d.begin() + 20, invented.begin());
  };
  handed_on->Open();
  for (const auto& [address, port] : korvan::testing::DomainPorts(kDomain, 8)) {
    attacker.Send(forged, address, port);
  }
  EXPECT_TRUE(WaitFor([&] { return handed_on->Any(is_forged); }));
  // What the reader was told its first is.
  EXPECT_FALSE(handed_on->Any([&](const Datagram& d) {
    return is_forged(d) &&
           korvan::testing::GetSequence(d, 32, true) > korvan::middleware::kSequenceCeiling + 1;
  }));
}

} // namespace
} // namespace participant_flood
