// Which participant announcements the guard lets through to discovery: a
// participant heard again later passes, prefixes invented a datagram each
// never do, newcomers that repeat themselves pass no faster than the
// allowance, and a newcomer takes the place of the participant silent longest.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "middleware/participant_admission.h"
#include "support/rtps_participants.h"

namespace participant_admission {
namespace {

using korvan::middleware::CheckParticipantAnnouncements;
using korvan::middleware::ParticipantAdmission;
using korvan::middleware::RtpsFraming;
using korvan::testing::GuidPrefix;
using korvan::testing::InventedPrefix;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kStart = 1000 * kSecond;

class ParticipantAdmissionTest : public ::testing::Test {
protected:
  bool Admit(const GuidPrefix& p, std::int64_t at) { return table_->Admit(p.data(), at); }

  // Announces `p` twice, 100 ms apart, as a genuine participant starts.
  bool Join(const GuidPrefix& p, std::int64_t at) {
    return !Admit(p, at) && Admit(p, at + 100 * kMs);
  }

  std::unique_ptr<ParticipantAdmission> table_ = std::make_unique<ParticipantAdmission>();
  GuidPrefix genuine_ = InventedPrefix(0xc0ffee);
};

TEST_F(ParticipantAdmissionTest, AParticipantPassesOnceHeardAgainLater) {
  EXPECT_FALSE(Admit(genuine_, kStart));
  // Copies of the first announcement on the process's other sockets.
  EXPECT_FALSE(Admit(genuine_, kStart + 1 * kMs));
  EXPECT_FALSE(Admit(genuine_, kStart + ParticipantAdmission::kRepeatAfterNs - 1));
  EXPECT_TRUE(Admit(genuine_, kStart + 100 * kMs));
  EXPECT_TRUE(Admit(genuine_, kStart + 100 * kMs + 1));
  EXPECT_TRUE(Admit(genuine_, kStart + 10 * kSecond));
}

// 5000 invented prefixes a second, each heard on ten sockets at once, while a
// genuine participant announces every 100 ms: none of the invented pass, and
// the genuine one does within its first announcements.
TEST_F(ParticipantAdmissionTest, InventedPrefixesNeverPassAndAGenuineOneAmongThemDoes) {
  int invented_passed = 0;
  std::int64_t genuine_passed_at = -1;
  for (std::uint64_t n = 0; n < 10'000; ++n) {
    const std::int64_t now = kStart + static_cast<std::int64_t>(n) * kSecond / 5000;
    for (int copy = 0; copy < 10; ++copy) {
      invented_passed += Admit(InventedPrefix(n), now + copy * 20'000);
    }
    if (n % 500 == 0 && Admit(genuine_, now) && genuine_passed_at < 0) {
      genuine_passed_at = now - kStart;
    }
  }
  EXPECT_EQ(invented_passed, 0);
  EXPECT_GE(genuine_passed_at, 100 * kMs);
  EXPECT_LE(genuine_passed_at, 500 * kMs);
}

// Invented participants that announce themselves twice, as a genuine one
// does, still pass no faster than the burst and the rate allow.
TEST_F(ParticipantAdmissionTest, RepeatedNewcomersPassNoFasterThanTheAllowance) {
  constexpr std::int64_t kSeconds = 10;
  int passed = 0;
  std::uint64_t last_passed = 0;
  for (std::uint64_t n = 0; n < 5000; ++n) {
    const std::int64_t now = kStart + static_cast<std::int64_t>(n) * kSeconds * kSecond / 5000;
    if (Join(InventedPrefix(n), now)) {
      ++passed;
      last_passed = n;
    }
  }
  const auto allowance = static_cast<int>(ParticipantAdmission::kNewBurst +
                                          ParticipantAdmission::kNewPerSecond * (kSeconds + 1));
  EXPECT_GE(passed, static_cast<int>(ParticipantAdmission::kNewBurst));
  EXPECT_LE(passed, allowance);
  // The last let through still is.
  EXPECT_TRUE(Admit(InventedPrefix(last_passed), kStart + kSeconds * kSecond));
  // Once the flood has stopped for a while, a newcomer passes at once.
  EXPECT_TRUE(Join(genuine_, kStart + (kSeconds + 10) * kSecond));
}

// The kRoom participants let through last pass at once; a newcomer takes
// the place of the one silent longest, whose announcements then wait until
// it is let through again.
TEST_F(ParticipantAdmissionTest, ANewcomerTakesThePlaceOfTheParticipantSilentLongest) {
  // A burst's worth at once, then one a turn of the rate.
  const std::int64_t turn = kSecond / ParticipantAdmission::kNewPerSecond;
  std::int64_t now = kStart;
  for (std::uint64_t n = 0; n < ParticipantAdmission::kRoom; ++n) {
    ASSERT_TRUE(Join(InventedPrefix(n), now)) << n;
    now += n + 1 < ParticipantAdmission::kNewBurst ? kMs : turn;
  }
  const auto first = InventedPrefix(0);
  const auto second = InventedPrefix(1);
  EXPECT_TRUE(Admit(first, now));
  EXPECT_TRUE(Join(genuine_, now));
  EXPECT_TRUE(Admit(first, now + 200 * kMs));
  EXPECT_TRUE(Admit(genuine_, now + 300 * kMs));
  // The second, silent longest, gave its place and is let through anew.
  EXPECT_FALSE(Admit(second, now + 400 * kMs));
  EXPECT_TRUE(Admit(second, now + 3 * kSecond));
}

TEST(ParticipantAnnouncementsTest, AnAnnouncementIsJudgedByTheParticipantItNames) {
  ParticipantAdmission table;
  const GuidPrefix named = InventedPrefix(1);
  const GuidPrefix sender = InventedPrefix(2);
  const auto check = [&](const korvan::testing::Datagram& d, std::int64_t at) {
    return CheckParticipantAnnouncements(d.data(), d.size(), table, at);
  };
  using korvan::testing::ParticipantAnnouncement;
  // Two senders naming one participant: the second is its repetition.
  EXPECT_EQ(check(ParticipantAnnouncement(sender, &named), kStart),
            RtpsFraming::kParticipantNotAdmitted);
  EXPECT_EQ(check(ParticipantAnnouncement(InventedPrefix(3), &named), kStart + 100 * kMs),
            RtpsFraming::kWellFormed);
  // Naming none, an announcement is judged by its sender: still unknown.
  EXPECT_EQ(check(ParticipantAnnouncement(sender, nullptr), kStart + 100 * kMs),
            RtpsFraming::kParticipantNotAdmitted);
  // An INFO_SRC moves the sender.
  auto relayed = korvan::testing::RtpsHeader();
  korvan::testing::Datagram info{0, 0, 0, 0, 2, 3, 1, 15};
  info.insert(info.end(), named.begin(), named.end());
  korvan::testing::Sub(relayed, korvan::testing::Kind::INFO_SRC, korvan::testing::kLittleEndian, 20,
                       info);
  const auto plain = ParticipantAnnouncement(sender, nullptr);
  relayed.insert(relayed.end(), plain.begin() + 20, plain.end());
  EXPECT_EQ(check(relayed, kStart + 200 * kMs), RtpsFraming::kWellFormed);
  // Other writers' data is not an announcement.
  auto other = ParticipantAnnouncement(InventedPrefix(4), nullptr);
  other[20 + 4 + 8 + 3] = 0x02;
  EXPECT_EQ(check(other, kStart), RtpsFraming::kWellFormed);
}

} // namespace
} // namespace participant_admission
