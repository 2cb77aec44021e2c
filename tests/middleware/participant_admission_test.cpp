// Which participant announcements the guard lets through to discovery: one
// stating a lease within the bound, or a participant leaving; never one
// stating a longer lease or none, nor one cut into fragments.

#include <gtest/gtest.h>

#include <cstdint>

#include "middleware/rtps_framing.h"
#include "support/rtps_participants.h"

namespace participant_admission {
namespace {

using korvan::middleware::CheckRtpsFraming;
using korvan::middleware::RtpsFraming;
using korvan::testing::DataBody;
using korvan::testing::Datagram;
using korvan::testing::GuidPrefix;
using korvan::testing::InventedPrefix;
using korvan::testing::Kind;
using korvan::testing::kLittleEndian;
using korvan::testing::ParticipantAnnouncement;

// The announcer's DATA with the given flags and body, from `source`.
Datagram Announcer(const GuidPrefix& source, Kind kind, std::uint8_t flags,
                   std::vector<std::uint8_t> body) {
  korvan::testing::AsAnnouncer(body);
  auto d = korvan::testing::RtpsHeader();
  std::copy(source.begin(), source.end(), d.begin() + 8);
  return korvan::testing::Sub(d, kind, flags, static_cast<std::uint16_t>(body.size()), body);
}

TEST(ParticipantAdmissionTest, AnAnnouncementPassesWithALeaseWithinTheBound) {
  constexpr auto kPasses = RtpsFraming::kWellFormed;
  constexpr auto kHeld = RtpsFraming::kParticipantNotAdmitted;
  const GuidPrefix sender = InventedPrefix(2);
  const GuidPrefix named = InventedPrefix(1);
  auto other = ParticipantAnnouncement(sender, nullptr, 3600);
  other[20 + 4 + 8 + 3] = 0x02;
  // The payload of an announcement of a 20 s lease, cut into one fragment.
  const auto whole = ParticipantAnnouncement(sender, &named);
  const std::vector<std::uint8_t> payload(whole.begin() + 20 + 4 + 20, whole.end());
  struct Case {
    const char* name;
    Datagram datagram;
    RtpsFraming expected;
  };
  const Case cases[] = {
      {"the library's 20 s", ParticipantAnnouncement(sender, &named, 20), kPasses},
      {"at the bound", ParticipantAnnouncement(sender, &named, 60), kPasses},
      {"just within, its fraction read", ParticipantAnnouncement(sender, &named, 59, 0xffffffff),
       kPasses},
      {"past the bound by a fraction", ParticipantAnnouncement(sender, &named, 60, 0x10000000),
       kHeld},
      {"an hour", ParticipantAnnouncement(sender, &named, 3600), kHeld},
      {"naming no participant", ParticipantAnnouncement(sender, nullptr), kPasses},
      {"naming no lease", ParticipantAnnouncement(sender, &named, -1), kHeld},
      {"a participant leaving", Announcer(sender, Kind::DATA, kLittleEndian, DataBody(16, {}, {})),
       kPasses},
      {"a fragment",
       Announcer(sender, Kind::DATA_FRAG, kLittleEndian, DataBody(28, {}, payload, 28)), kHeld},
      {"another writer's data", other, kPasses},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckRtpsFraming(c.datagram.data(), c.datagram.size()), c.expected) << c.name;
  }
}

} // namespace
} // namespace participant_admission
