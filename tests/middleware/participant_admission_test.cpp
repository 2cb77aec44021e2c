// Which participant announcements the guard lets through to discovery: a
// newcomer at once while a place is free, never one stating a lease beyond
// the bound, and once full, newcomers in turn with what serves us nothing.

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
constexpr std::int64_t kLease = 20 * kSecond;

class ParticipantAdmissionTest : public ::testing::Test {
protected:
  bool Admit(const GuidPrefix& p, std::int64_t at, std::int64_t lease = kLease) {
    return table_->Admit(p.data(), lease, at);
  }
  // Fills every place with invented participants announced at `at`.
  void Fill(std::int64_t at, std::int64_t lease = kLease) {
    for (std::uint64_t n = 0; n < ParticipantAdmission::kRoom; ++n) {
      ASSERT_TRUE(Admit(InventedPrefix(n), at, lease)) << n;
    }
  }

  std::unique_ptr<ParticipantAdmission> table_ = std::make_unique<ParticipantAdmission>();
  GuidPrefix genuine_ = InventedPrefix(0xc0ffee);
};

// A genuine participant new to a controller that has been up for long is let
// through on its first announcement, and its copies on other sockets too.
TEST_F(ParticipantAdmissionTest, ANewcomerPassesAtOnce) {
  EXPECT_TRUE(Admit(genuine_, kStart));
  EXPECT_TRUE(Admit(genuine_, kStart + 1));
  EXPECT_TRUE(Admit(genuine_, kStart + 3 * kSecond));
}

// Leases as announced: within the bound they pass, beyond it never, not even
// for a participant already let through; a dispose naming no lease passes
// only for a participant known.
TEST_F(ParticipantAdmissionTest, LeasesBeyondTheBoundAreNotLetThrough) {
  struct Case {
    const char* name;
    std::int64_t lease;
    bool known;
    bool passes;
  };
  const std::int64_t bound = ParticipantAdmission::kMaxLeaseNs;
  const std::int64_t none = ParticipantAdmission::kNoLease;
  for (const auto& c :
       {Case{"the library's 20 s", kLease, false, true}, Case{"at the bound", bound, false, true},
        Case{"just past the bound", bound + 1, false, false},
        Case{"an hour", 3600 * kSecond, false, false},
        Case{"an hour, once known", 3600 * kSecond, true, false},
        Case{"none, new", none, false, false}, Case{"none, once known", none, true, true}}) {
    table_ = std::make_unique<ParticipantAdmission>();
    if (c.known) {
      ASSERT_TRUE(Admit(genuine_, kStart)) << c.name;
    }
    EXPECT_EQ(Admit(genuine_, kStart + kSecond, c.lease), c.passes) << c.name;
  }
}

// Once the places are full, a newcomer displaces the participant admitted
// longest ago that has had its trial and serves none of our endpoints; the
// displaced one stays out until its lease runs out, when discovery drops it.
TEST_F(ParticipantAdmissionTest, NewcomersTakeTurnsWithParticipantsThatServeNothing) {
  Fill(kStart);
  const std::int64_t tried = kStart + ParticipantAdmission::kTrialNs;
  EXPECT_FALSE(Admit(genuine_, tried - kMs)) << "every place still on trial";
  EXPECT_TRUE(Admit(genuine_, tried));
  const GuidPrefix displaced = InventedPrefix(0);
  EXPECT_EQ(table_->LastAnnounced(displaced.data(), tried), ParticipantAdmission::kNoLease);
  EXPECT_FALSE(Admit(displaced, tried + kSecond)) << "displaced, its lease still runs";
  for (std::uint64_t n = 1; n < ParticipantAdmission::kRoom; ++n) {
    EXPECT_TRUE(Admit(InventedPrefix(n), tried + kSecond)) << n << " not displaced";
  }
  EXPECT_TRUE(Admit(genuine_, tried + kSecond));
  EXPECT_EQ(table_->LastAnnounced(genuine_.data(), tried + kSecond), tried + kSecond);
  // Once its lease ran out it is a newcomer again and displaces the next.
  const std::int64_t later = kStart + kLease + kMs;
  EXPECT_TRUE(Admit(displaced, later));
  EXPECT_EQ(table_->LastAnnounced(displaced.data(), later), later);
  EXPECT_EQ(table_->LastAnnounced(InventedPrefix(1).data(), later), ParticipantAdmission::kNoLease);
  EXPECT_EQ(table_->LastAnnounced(InventedPrefix(2).data(), later), tried + kSecond);
}

// A participant one of our endpoints matched keeps its place through any
// number of newcomers, even one displaced before its match was reported.
TEST_F(ParticipantAdmissionTest, AParticipantThatServesUsIsNeverDisplaced) {
  Fill(kStart);
  const GuidPrefix controller = InventedPrefix(5);
  const GuidPrefix late = InventedPrefix(0); // the first a newcomer displaces
  const std::int64_t tried = kStart + ParticipantAdmission::kTrialNs;
  ASSERT_TRUE(Admit(genuine_, tried));
  ASSERT_FALSE(Admit(late, tried));
  table_->Serves(controller.data());
  table_->Serves(late.data());
  EXPECT_TRUE(Admit(late, tried + kMs));
  for (std::int64_t t = tried; t < tried + 3 * kLease; t += 3 * kSecond) {
    for (std::uint64_t n = 0; n < 400; ++n) {
      Admit(InventedPrefix(1'000'000 + (t / kSecond) * 1000 + n), t);
    }
    for (const auto& serving : {controller, late}) {
      EXPECT_TRUE(Admit(serving, t)) << (t - kStart) / kSecond << " s";
      EXPECT_GE(table_->LastAnnounced(serving.data(), t), t);
    }
  }
}

// A flood of newcomers displaces no more than the room: discovery keeps at
// most the admitted and the displaced whose leases still run.
TEST_F(ParticipantAdmissionTest, AFloodDisplacesNoMoreThanTheRoom) {
  Fill(kStart);
  const auto flood = [&](std::uint64_t first, std::int64_t at) {
    int passed = 0;
    for (std::uint64_t n = first; n < first + 10'000; ++n) {
      passed += Admit(InventedPrefix(n), at) ? 1 : 0;
    }
    return passed;
  };
  const std::int64_t tried = kStart + ParticipantAdmission::kTrialNs;
  const int room = static_cast<int>(ParticipantAdmission::kRoom);
  EXPECT_EQ(flood(10'000, tried), room) << "each took a place on trial no longer";
  EXPECT_EQ(flood(20'000, tried + ParticipantAdmission::kTrialNs), 0)
      << "every place admitted or displaced";
  EXPECT_EQ(flood(30'000, kStart + kLease + kMs), room) << "the first displaced left discovery";
}

TEST(ParticipantAnnouncementsTest, AnAnnouncementIsJudgedByTheParticipantAndLeaseItNames) {
  ParticipantAdmission table;
  const auto check = [&](const korvan::testing::Datagram& d, std::int64_t at) {
    return CheckParticipantAnnouncements(d.data(), d.size(), table, at);
  };
  using korvan::testing::ParticipantAnnouncement;
  const GuidPrefix named = InventedPrefix(1);
  const GuidPrefix sender = InventedPrefix(2);
  // Leases read from the payload, the fraction included.
  EXPECT_EQ(check(ParticipantAnnouncement(sender, &named, 3600), kStart),
            RtpsFraming::kParticipantNotAdmitted);
  EXPECT_EQ(check(ParticipantAnnouncement(sender, &named, 60, 0x10000000), kStart),
            RtpsFraming::kParticipantNotAdmitted);
  EXPECT_EQ(check(ParticipantAnnouncement(sender, &named, 59, 0xffffffff), kStart),
            RtpsFraming::kWellFormed);
  // Naming none, an announcement is judged by its sender; naming no lease,
  // a newcomer is held back.
  EXPECT_EQ(check(ParticipantAnnouncement(sender, nullptr, -1), kStart),
            RtpsFraming::kParticipantNotAdmitted);
  EXPECT_EQ(check(ParticipantAnnouncement(sender, nullptr), kStart), RtpsFraming::kWellFormed);
  // An INFO_SRC moves the sender.
  auto relayed = korvan::testing::RtpsHeader();
  korvan::testing::Datagram info{0, 0, 0, 0, 2, 3, 1, 15};
  info.insert(info.end(), named.begin(), named.end());
  korvan::testing::Sub(relayed, korvan::testing::Kind::INFO_SRC, korvan::testing::kLittleEndian, 20,
                       info);
  const auto plain = ParticipantAnnouncement(InventedPrefix(3), nullptr, -1);
  relayed.insert(relayed.end(), plain.begin() + 20, plain.end());
  EXPECT_EQ(check(relayed, kStart), RtpsFraming::kWellFormed);
  // Other writers' data is not an announcement.
  auto other = ParticipantAnnouncement(InventedPrefix(4), nullptr, 3600);
  other[20 + 4 + 8 + 3] = 0x02;
  EXPECT_EQ(check(other, kStart), RtpsFraming::kWellFormed);
}

} // namespace
} // namespace participant_admission
