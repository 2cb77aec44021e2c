#include "middleware/participant_admission.h"

#include <algorithm>
#include <cstring>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace announcement {

using Kind = RtpsSubmessageKind;
using rtps_wire::ReadU16;
using rtps_wire::ReadU32;
using rtps_wire::RoundUp4;
using rtps_wire::Submessage;

constexpr std::uint8_t kParticipantWriter[4] = {0x00, 0x01, 0x00, 0xc2};
constexpr std::uint8_t kInlineQosFlag = 0x02;
constexpr std::uint8_t kDataFlag = 0x04;
constexpr std::uint16_t kSentinel = 0x0001;
constexpr std::uint16_t kLease = 0x0002;
constexpr std::uint16_t kParticipantGuid = 0x0050;
constexpr std::uint16_t kPlCdrLittleEndian = 0x0003;
constexpr std::size_t kInfoSourceLength = 20;
constexpr std::size_t kInfoSourcePrefixOffset = 8;
// extraFlags and octetsToInlineQos, from whose end the offset counts.
constexpr std::size_t kDataPrefixSize = 4;
constexpr std::size_t kWriterIdOffset = 8;
constexpr std::size_t kEncapsulationSize = 4;
constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kDurationSize = 8;
// extraFlags, octetsToInlineQos, readerId, writerId and sequence number.
constexpr std::size_t kDataFixedSize = 20;

// Walks a parameter list of `size` bytes, calling visit(pid, value, length)
// for each parameter, up to its sentinel; the offset just past the sentinel,
// or 0 when the list leaves its bytes first.
template <typename Visit>
std::size_t WalkParameters(const std::uint8_t* list, std::size_t size, bool le, Visit&& visit) {
  std::size_t offset = 0;
  while (offset + 4 <= size) {
    const std::uint16_t pid = ReadU16(list + offset, le);
    const std::size_t length = ReadU16(list + offset + 2, le);
    offset += 4;
    if (length > size - offset) {
      break;
    }
    if (pid == kSentinel) {
      return offset + length;
    }
    visit(pid, list + offset, length);
    offset = RoundUp4(offset + length);
  }
  return 0;
}

// The participant an announcement names and the lease it states.
struct Announced {
  const std::uint8_t* prefix;
  std::int64_t lease_ns = ParticipantAdmission::kNoLease;
};

std::int64_t LeaseNs(const std::uint8_t* value, bool le) {
  const auto seconds = static_cast<std::int32_t>(ReadU32(value, le));
  const std::uint32_t fraction = ReadU32(value + 4, le);
  if (seconds < 0) {
    return ParticipantAdmission::kNoLease;
  }
  return std::int64_t{seconds} * 1'000'000'000 +
         static_cast<std::int64_t>((std::uint64_t{fraction} * 1'000'000'000) >> 32);
}

// What the payload tells, or the source's prefix and no lease when it
// cannot be read.
Announced ReadAnnouncement(const Submessage& s, const std::uint8_t* source) {
  Announced out{source};
  if (s.is(Kind::DATA_FRAG) || (s.flags & kDataFlag) == 0) {
    return out;
  }
  const bool le = s.little_endian();
  std::size_t at = kDataPrefixSize + ReadU16(s.body + 2, le);
  if (at > s.length) {
    return out;
  }
  if ((s.flags & kInlineQosFlag) != 0) {
    const std::size_t end = WalkParameters(s.body + at, s.length - at, le, [](auto...) {});
    if (end == 0) {
      return out;
    }
    at += end;
  }
  if (s.length - at < kEncapsulationSize) {
    return out;
  }
  const bool payload_le = ReadU16(s.body + at, false) == kPlCdrLittleEndian;
  at += kEncapsulationSize;
  WalkParameters(s.body + at, s.length - at, payload_le,
                 [&](std::uint16_t pid, const std::uint8_t* value, std::size_t length) {
                   if (pid == kParticipantGuid && length >= kGuidSize) {
                     out.prefix = value;
                   } else if (pid == kLease && length >= kDurationSize) {
                     out.lease_ns = LeaseNs(value, payload_le);
                   }
                 });
  return out;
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
  using Kind = RtpsSubmessageKind;
  namespace wire = announcement;
  const std::uint8_t* source = data + rtps_wire::kHeaderPrefixOffset;
  return rtps_wire::WalkSubmessages(data, size, [&](const rtps_wire::Submessage& s, bool) {
    // Fast DDS takes a new source only from an INFO_SRC of exactly its size.
    if (s.is(Kind::INFO_SRC) && s.length == wire::kInfoSourceLength) {
      source = s.body + wire::kInfoSourcePrefixOffset;
      return RtpsFraming::kWellFormed;
    }
    const bool announces = (s.is(Kind::DATA) || s.is(Kind::DATA_FRAG)) &&
                           s.length >= wire::kDataFixedSize &&
                           std::memcmp(s.body + wire::kWriterIdOffset, wire::kParticipantWriter,
                                       sizeof wire::kParticipantWriter) == 0;
    if (!announces) {
      return RtpsFraming::kWellFormed;
    }
    const auto announced = wire::ReadAnnouncement(s, source);
    return admission.Admit(announced.prefix, announced.lease_ns, now_ns)
               ? RtpsFraming::kWellFormed
               : RtpsFraming::kParticipantNotAdmitted;
  });
}

} // namespace korvan::middleware
