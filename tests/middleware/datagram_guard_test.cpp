// The datagram guard: its framing verdicts, its log limit, and a participant
// behind it that drops malformed datagrams from the network and keeps working.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "middleware/datagram_guard.h"
#include "middleware/rtps_framing.h"
#include "protocol/topic_names.h"
#include "support/discovering_participant.h"
#include "support/log_capture.h"
#include "support/rtps_datagrams.h"
#include "support/udp_sender.h"
#include "support/wait_for.h"

namespace {

using korvan::middleware::CheckRtpsFraming;
using korvan::middleware::DatagramGuardCounters;
using korvan::middleware::RtpsFraming;
using korvan::middleware::RtpsFramingName;
using korvan::testing::Datagram;
using korvan::testing::DiscoveryMulticastPort;
using korvan::testing::kDiscoveryGroup;
using korvan::testing::UdpSender;
using korvan::testing::WaitFor;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;

RtpsFraming Check(const Datagram& d) { return CheckRtpsFraming(d.data(), d.size()); }

TEST(RtpsFramingTest, MalformedFramingsAreNamed) {
  for (const auto& c : korvan::testing::MalformedFramings()) {
    EXPECT_EQ(RtpsFramingName(Check(c.datagram)), RtpsFramingName(c.expected)) << c.name;
  }
}

TEST(RtpsFramingTest, WellFormedFramingsPass) {
  for (const auto& c : korvan::testing::WellFormedFramings()) {
    EXPECT_EQ(RtpsFramingName(Check(c.datagram)), RtpsFramingName(RtpsFraming::kWellFormed))
        << c.name;
  }
}

// Every prefix of every case is checked from a buffer of exactly its size, so
// the sanitizers see any read past the end.
TEST(RtpsFramingTest, PrefixesAreReadWithinTheirBytes) {
  auto cases = korvan::testing::MalformedFramings();
  const auto good = korvan::testing::WellFormedFramings();
  cases.insert(cases.end(), good.begin(), good.end());
  for (const auto& c : cases) {
    for (std::size_t n = 0; n <= c.datagram.size(); ++n) {
      const auto bytes = std::make_unique<std::uint8_t[]>(n);
      std::copy_n(c.datagram.begin(), n, bytes.get());
      const auto verdict = CheckRtpsFraming(bytes.get(), n);
      if (n < korvan::middleware::kRtpsHeaderSize) {
        EXPECT_EQ(verdict, RtpsFraming::kShortHeader) << c.name << " cut to " << n;
      }
    }
  }
}

TEST(RtpsFramingTest, StatisticsMustEndTheMessageExactly) {
  // The same statistics submessage, followed by nothing, by a PAD, or by a
  // few stray bytes.
  for (const auto& [tail, expected] : std::vector<std::pair<Datagram, RtpsFraming>>{
           {{}, RtpsFraming::kWellFormed},
           {{0x01, 0x01, 0x00, 0x00}, RtpsFraming::kMisplacedStatistics},
           {{0x00, 0x00}, RtpsFraming::kMisplacedStatistics},
       }) {
    auto d = korvan::testing::RtpsHeader();
    korvan::testing::Sub(d, korvan::testing::Kind::VENDOR_STATISTICS, 1, 56,
                         korvan::testing::Fill(56, 0));
    d.insert(d.end(), tail.begin(), tail.end());
    EXPECT_EQ(Check(d), expected) << tail.size() << " bytes after it";
  }
}

TEST(DatagramGuardTest, LogsTheFirstDropThenAtMostOneAMinute) {
  using namespace std::chrono;
  DatagramGuardCounters counters;
  const auto at = [](auto d) { return duration_cast<nanoseconds>(d).count(); };
  const std::pair<std::int64_t, bool> drops[] = {
      {at(hours(5)), true},
      {at(hours(5) + seconds(1)), false},
      {at(hours(5) + seconds(59)), false},
      {at(hours(5) + seconds(60)), true},
      {at(hours(5) + seconds(61)), false},
      {at(hours(5) + minutes(3)), true},
  };
  for (const auto& [now, logged] : drops) {
    EXPECT_EQ(korvan::middleware::TakeDropLogTurn(counters, now), logged) << now;
  }
}

using Participant = korvan::testing::DiscoveringParticipant;

TEST(DatagramGuardTest, ParticipantDropsMalformedDatagramsAndKeepsDiscovering) {
  korvan::testing::LogCapture log;
  auto counters = std::make_shared<DatagramGuardCounters>();
  Participant guarded(counters);
  UdpSender attacker;
  const auto cases = korvan::testing::MalformedFramings();
  for (const auto& c : cases) {
    ASSERT_TRUE(attacker.Send(c.datagram, kDiscoveryGroup, DiscoveryMulticastPort(kDomain)))
        << c.name;
  }
  ASSERT_TRUE(WaitFor([&] { return counters->dropped.load() >= cases.size(); }));
  const std::string sender = "from 127.0.0.1:" + std::to_string(attacker.LocalPort()) + " (";
  EXPECT_EQ(log.CountContaining("Dropped an RTPS datagram " + sender), 1u);
  EXPECT_EQ(log.CountContaining("Dropped an RTPS datagram"), 1u);

  // What passes reaches the library, and discovery still works.
  const auto passed = counters->passed.load();
  ASSERT_TRUE(attacker.Send(korvan::testing::RtpsHeader(), kDiscoveryGroup,
                            DiscoveryMulticastPort(kDomain)));
  EXPECT_TRUE(WaitFor([&] { return counters->passed.load() > passed; }));
  Participant peer(std::make_shared<DatagramGuardCounters>());
  EXPECT_TRUE(
      WaitFor([&] { return guarded.Known() == 1 && peer.Known() == 1; }, std::chrono::seconds(20)));
}

// Deleting a participant waits for its receive threads, which traffic could
// keep busy inside the library: once closed, its guard hands it nothing more.
TEST(DatagramGuardTest, AClosedParticipantHandsNothingOn) {
  auto counters = std::make_shared<DatagramGuardCounters>();
  Participant guarded(counters);
  UdpSender sender;
  const auto send = [&] {
    return sender.Send(korvan::testing::RtpsHeader(), kDiscoveryGroup,
                       DiscoveryMulticastPort(kDomain));
  };
  auto passed = counters->passed.load();
  ASSERT_TRUE(send());
  ASSERT_TRUE(WaitFor([&] { return counters->passed.load() > passed; }));

  korvan::middleware::CloseReceiving(guarded.participant());
  // A datagram already on its way in when the guard closed is counted late.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  passed = counters->passed.load();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(send());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(counters->passed.load(), passed);
  EXPECT_EQ(counters->dropped.load(), 0u);
}

// The datagram really is fatal to an unguarded Fast DDS participant,
// so the tests above that survive it prove the guard.
TEST(DatagramGuardDeathTest, StatisticsThenPadAbortsAnUnguardedParticipant) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Participant unguarded(nullptr);
        UdpSender attacker;
        for (int i = 0; i < 100; ++i) {
          attacker.Send(korvan::testing::StatisticsThenPad(), kDiscoveryGroup,
                        DiscoveryMulticastPort(kDomain));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::_Exit(0);
      },
      "statistics_submessage");
}

} // namespace
