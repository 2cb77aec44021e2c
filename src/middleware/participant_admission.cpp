#include "middleware/participant_admission.h"

#include <algorithm>
#include <cstring>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace announcement {

using rtps_wire::ReadU32;
using rtps_wire::Submessage;

constexpr std::size_t kWriterIdOffset = 8;
constexpr std::uint16_t kLease = 0x0002;
constexpr std::uint16_t kParticipantGuid = 0x0050;
constexpr std::uint16_t kPlCdrLittleEndian = 0x0003;
constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kDurationSize = 8;

bool Announces(const Submessage& s) {
  return (s.is(RtpsSubmessageKind::DATA) || s.is(RtpsSubmessageKind::DATA_FRAG)) &&
         s.length >= rtps_wire::kDataPrefixSize + rtps_wire::kDataFixedSize &&
         std::memcmp(s.body + kWriterIdOffset, rtps_wire::kAnnouncerId, 4) == 0;
}

std::int64_t LeaseNs(const std::uint8_t* value, bool le) {
  const auto seconds = static_cast<std::int32_t>(ReadU32(value, le));
  const std::uint32_t fraction = ReadU32(value + 4, le);
  if (seconds < 0) {
    return ParticipantAdmission::kNoLease;
  }
  return std::int64_t{seconds} * 1'000'000'000 +
         static_cast<std::int64_t>((std::uint64_t{fraction} * 1'000'000'000) >> 32);
}

// Judges an announcement by the participant it names (else its source) and
// the lease it states (none where the payload cannot be read).
bool Admitted(ParticipantAdmission& admission, const Submessage& s, const std::uint8_t* source,
              std::int64_t now_ns) {
  const std::uint8_t* prefix = source;
  std::int64_t lease_ns = ParticipantAdmission::kNoLease;
  const std::size_t at = rtps_wire::PayloadOffset(s);
  if (s.is(RtpsSubmessageKind::DATA) && (s.flags & rtps_wire::kDataFlag) != 0 &&
      at != rtps_wire::kNoPayload && s.length - at >= rtps_wire::kEncapsulationSize) {
    const bool le = rtps_wire::ReadU16(s.body + at, false) == kPlCdrLittleEndian;
    const std::size_t list = at + rtps_wire::kEncapsulationSize;
    rtps_wire::WalkParameters(
        s.body + list, s.length - list, le,
        [&](std::uint16_t pid, const std::uint8_t* value, std::size_t length) {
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

bool ParticipantAdmission::Admit(const std::uint8_t* prefix, std::int64_t lease_ns,
                                 std::int64_t now_ns) {
  if (lease_ns > kMaxLeaseNs) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Heard* place = nullptr;
  for (auto& heard : admitted_) {
    if (heard.used && std::memcmp(heard.prefix.data(), prefix, heard.prefix.size()) == 0) {
      heard.at_ns = std::max(heard.at_ns, now_ns);
      heard.lease_ns = lease_ns == kNoLease ? heard.lease_ns : lease_ns;
      return true;
    }
    if (place == nullptr && (!heard.used || now_ns - heard.at_ns > heard.lease_ns)) {
      place = &heard;
    }
  }
  if (place == nullptr || lease_ns == kNoLease) {
    return false;
  }
  *place = Heard{{}, true, now_ns, lease_ns};
  std::memcpy(place->prefix.data(), prefix, place->prefix.size());
  return true;
}

RtpsFraming CheckParticipantAnnouncements(const std::uint8_t* data, std::size_t size,
                                          ParticipantAdmission& admission, std::int64_t now_ns) {
  return rtps_wire::WalkFromSources(
      data, size, [&](const rtps_wire::Submessage& s, const std::uint8_t* source) {
        return !announcement::Announces(s) || announcement::Admitted(admission, s, source, now_ns)
                   ? RtpsFraming::kWellFormed
                   : RtpsFraming::kParticipantNotAdmitted;
      });
}

} // namespace korvan::middleware
