/*
 * Finds participant announcements in a datagram, reads the participant and lease they state, and
 * decides from a fixed table of places whether they pass. The table remembers who was heard, for
 * how long that holds, and who was displaced. Matches reported through Serves change who may be
 * displaced, and LastAnnounced reads the same places. One mutex guards the table, so these calls
 * may come from different threads.
 */
#include "middleware/participant_admission.h"

#include <algorithm>
#include <cstring>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace announcement {

using enum RtpsFraming;
using namespace rtps_wire;

// Two 2-byte fields and the 4-byte reader id come before the writer id: 2 + 2 + 4 = 8.
constexpr std::size_t kWriterIdOffset = 8;
constexpr std::uint16_t kLease = 0x0002;
constexpr std::uint16_t kParticipantGuid = 0x0050;
constexpr std::uint16_t kPlCdrLittleEndian = 0x0003;
constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kDurationSize = 8;

// The length is tested before the writer id is read, so a short body is not read past its end.
bool Announces(const Submessage& s) {
  return (s.is(RtpsSubmessageKind::DATA) || s.is(RtpsSubmessageKind::DATA_FRAG)) &&
         s.length >= kDataPrefixSize + kDataFixedSize &&
         IsEntity(s.body + kWriterIdOffset, eprosima::fastdds::rtps::c_EntityId_SPDPWriter);
}

// The fraction counts units of 2^-32 s: 20 seconds with fraction 0x80000000 give 20,500,000,000
// ns. Neither product can overflow 64 bits. An infinite lease, stated as the largest seconds
// value, comes out far above kMaxLeaseNs and is refused.
std::int64_t LeaseNs(const std::uint8_t* value, bool le) {
  const std::int64_t seconds = static_cast<std::int32_t>(ReadU32(value, le));
  const std::int64_t fraction = ReadU32(value + 4, le);
  return seconds < 0 ? ParticipantAdmission::kNoLease
                     : seconds * 1'000'000'000 + (fraction * 1'000'000'000 >> 32);
}

// Judges an announcement by the participant it names (else its source) and
// the lease it states (none where the payload cannot be read).
bool Admitted(ParticipantAdmission& admission, const Submessage& s, const std::uint8_t* source,
              std::int64_t now_ns) {
  const std::uint8_t* prefix = source;
  std::int64_t lease_ns = ParticipantAdmission::kNoLease;
  const std::size_t at = PayloadOffset(s);
  if (s.is(RtpsSubmessageKind::DATA) && (s.flags & kDataFlag) != 0 && at != kNoPayload &&
      s.length - at >= kEncapsulationSize) {
    // The encapsulation identifier is big-endian whatever the byte order of the list after it,
    // hence the false here.
    const bool le = ReadU16(s.body + at, false) == kPlCdrLittleEndian;
    const std::size_t list = at + kEncapsulationSize;
    WalkParameters(s.body + list, s.length - list, le, [&](auto pid, auto value, auto length) {
      // The first 12 of the GUID's 16 bytes are the prefix. The pointer stays inside the datagram,
      // so Admit copies what it keeps. If a parameter is repeated, the last one read wins.
      if (pid == kParticipantGuid && length >= kGuidSize) {
        prefix = value;
      } else if (pid == kLease && length >= kDurationSize) {
        lease_ns = LeaseNs(value, le);
      }
    });
  }
  return admission.Admit(prefix, lease_ns, now_ns);
}

} // namespace announcement

// A place whose lease ran out still matches, because used stays set; callers that care also ask
// Live.
bool ParticipantAdmission::Heard::Is(const std::uint8_t* other) const {
  return used && std::memcmp(prefix.data(), other, prefix.size()) == 0;
}

// The caller holds mutex_, and the result may be an expired or displaced place.
ParticipantAdmission::Heard* ParticipantAdmission::Find(const std::uint8_t* prefix) {
  const auto found = std::ranges::find_if(places_, [&](const Heard& h) { return h.Is(prefix); });
  return found == places_.end() ? nullptr : &*found;
}

bool ParticipantAdmission::Admit(const std::uint8_t* prefix, std::int64_t lease_ns,
                                 std::int64_t now_ns) {
  // Holds for participants already admitted too. A lease of exactly 60 s passes, and so does
  // kNoLease, which is judged further down.
  if (lease_ns > kMaxLeaseNs) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Heard* free = nullptr;
  Heard* oldest = nullptr; // the one a newcomer may displace
  std::size_t admitted = 0;
  for (auto& heard : places_) {
    const bool live = heard.Live(now_ns);
    if (heard.Is(prefix) && live) {
      // Returning before at_ns is refreshed lets the lease run out even while the participant
      // keeps announcing itself.
      if (heard.displaced) {
        return false;
      }
      // Another thread may have brought a later time first, so the time must not go back.
      heard.at_ns = std::max(heard.at_ns, now_ns);
      heard.lease_ns = lease_ns == kNoLease ? heard.lease_ns : lease_ns;
      return true;
    }
    if (!live) {
      // A participant's own old place first, so that it has one place only.
      free = free == nullptr || heard.Is(prefix) ? &heard : free;
    } else if (!heard.displaced) {
      ++admitted;
      // A participant admitted at 100 s without a match may be displaced from 105 s on; later
      // announcements do not restart that trial.
      const bool tried = !heard.serves && now_ns - heard.admitted_ns >= kTrialNs;
      if (tried && (oldest == nullptr || heard.admitted_ns < oldest->admitted_ns)) {
        oldest = &heard;
      }
    }
  }
  // With 192 admitted and none past its trial, the newcomer is refused even though places are
  // free.
  if (free == nullptr || lease_ns == kNoLease || (admitted >= kRoom && oldest == nullptr)) {
    return false;
  }
  if (admitted >= kRoom) {
    // The displaced one keeps its place, so the newcomer needs a free one of its own.
    oldest->displaced = true;
  }
  *free = Heard{{}, true, false, false, now_ns, now_ns, lease_ns};
  std::memcpy(free->prefix.data(), prefix, free->prefix.size());
  return true;
}

void ParticipantAdmission::Serves(const std::uint8_t* prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Heard* heard = Find(prefix)) {
    heard->serves = true;
    // A match that arrives after the displacement restores the participant, whose announcements
    // then pass again.
    heard->displaced = false;
  }
}

std::int64_t ParticipantAdmission::LastAnnounced(const std::uint8_t* prefix, std::int64_t now_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Heard* heard = Find(prefix);
  return heard != nullptr && !heard->displaced && heard->Live(now_ns) ? heard->at_ns : kNoLease;
}

RtpsFraming CheckParticipantAnnouncements(const std::uint8_t* data, std::size_t size,
                                          ParticipantAdmission& admission, std::int64_t now_ns) {
  using namespace announcement;
  return WalkFromSources(data, size, [&](const Submessage& s, const std::uint8_t* source) {
    // Admitted changes the table, so the order matters: other submessages pass before it is
    // called.
    return !Announces(s) || Admitted(admission, s, source, now_ns) ? kWellFormed
                                                                   : kParticipantNotAdmitted;
  });
}

} // namespace korvan::middleware
