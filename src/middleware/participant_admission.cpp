#include "middleware/participant_admission.h"

#include <algorithm>
#include <cstring>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace announcement {

using Kind = RtpsSubmessageKind;
using rtps_wire::ReadU16;
using rtps_wire::RoundUp4;
using rtps_wire::Submessage;

constexpr std::int64_t kNewcomerIntervalNs = 1'000'000'000 / ParticipantAdmission::kNewPerSecond;
constexpr std::int64_t kNewcomerCreditNs =
    static_cast<std::int64_t>(ParticipantAdmission::kNewBurst) * kNewcomerIntervalNs;

constexpr std::uint8_t kParticipantWriter[4] = {0x00, 0x01, 0x00, 0xc2};
constexpr std::uint8_t kInlineQosFlag = 0x02;
constexpr std::uint8_t kDataFlag = 0x04;
constexpr std::uint8_t kKeyFlag = 0x08;
constexpr std::uint16_t kSentinel = 0x0001;
constexpr std::uint16_t kParticipantGuid = 0x0050;
constexpr std::uint16_t kPlCdrLittleEndian = 0x0003;
constexpr std::size_t kInfoSourceLength = 20;
constexpr std::size_t kInfoSourcePrefixOffset = 8;
// extraFlags and octetsToInlineQos, from whose end the offset counts.
constexpr std::size_t kDataPrefixSize = 4;
constexpr std::size_t kWriterIdOffset = 8;
constexpr std::size_t kEncapsulationSize = 4;
constexpr std::size_t kGuidSize = 16;
// extraFlags, octetsToInlineQos, readerId, writerId and sequence number.
constexpr std::size_t kDataFixedSize = 20;

std::size_t Hash(const std::uint8_t* prefix) {
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  std::memcpy(&a, prefix, 8);
  std::memcpy(&b, prefix + 8, 4);
  std::uint64_t h = (a ^ (std::uint64_t{b} * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

// Where a walk of a parameter list stopped: at the value of the parameter
// sought, or just past the sentinel.
struct ParameterAt {
  bool found = false;
  bool ended = false;
  std::size_t offset = 0;
};

// Walks a parameter list of `size` bytes until `wanted` with a value of at
// least `min_length` bytes, or the sentinel; neither when the list leaves
// its bytes first.
ParameterAt WalkParameters(const std::uint8_t* list, std::size_t size, bool le,
                           std::uint16_t wanted, std::size_t min_length) {
  std::size_t offset = 0;
  while (offset + 4 <= size) {
    const std::uint16_t pid = ReadU16(list + offset, le);
    const std::size_t length = ReadU16(list + offset + 2, le);
    offset += 4;
    if (length > size - offset) {
      break;
    }
    if (pid == wanted && length >= min_length) {
      return {true, false, offset};
    }
    if (pid == kSentinel) {
      return {false, true, offset + length};
    }
    offset = RoundUp4(offset + length);
  }
  return {};
}

// The participant an announcement names in its payload, or `source` when
// the payload names none that can be read.
const std::uint8_t* AnnouncedParticipant(const Submessage& s, const std::uint8_t* source) {
  if (s.is(Kind::DATA_FRAG) || (s.flags & (kDataFlag | kKeyFlag)) == 0) {
    return source;
  }
  const bool le = s.little_endian();
  std::size_t at = kDataPrefixSize + ReadU16(s.body + 2, le);
  if (at > s.length) {
    return source;
  }
  if ((s.flags & kInlineQosFlag) != 0) {
    const auto end = WalkParameters(s.body + at, s.length - at, le, kSentinel, ~std::size_t{0});
    if (!end.ended) {
      return source;
    }
    at += end.offset;
  }
  if (s.length - at < kEncapsulationSize) {
    return source;
  }
  const bool payload_le = ReadU16(s.body + at, false) == kPlCdrLittleEndian;
  at += kEncapsulationSize;
  const auto guid =
      WalkParameters(s.body + at, s.length - at, payload_le, kParticipantGuid, kGuidSize);
  return guid.found ? s.body + at + guid.offset : source;
}

} // namespace announcement

bool ParticipantAdmission::TakeNewcomerTurn(std::int64_t now_ns) {
  if (credit_ns_ < 0) {
    credit_ns_ = announcement::kNewcomerCreditNs;
  } else if (now_ns > credit_at_ns_) {
    credit_ns_ = std::min(announcement::kNewcomerCreditNs, credit_ns_ + (now_ns - credit_at_ns_));
  }
  credit_at_ns_ = std::max(credit_at_ns_, now_ns);
  if (credit_ns_ < announcement::kNewcomerIntervalNs) {
    return false;
  }
  credit_ns_ -= announcement::kNewcomerIntervalNs;
  return true;
}

bool ParticipantAdmission::Admit(const std::uint8_t* prefix, std::int64_t now_ns) {
  const auto same = [prefix](const Heard& h) {
    return h.used && std::memcmp(h.prefix.data(), prefix, h.prefix.size()) == 0;
  };
  std::lock_guard<std::mutex> lock(mutex_);
  // The place a newcomer would take: a free one, else the longest silent.
  Heard* place = &admitted_[0];
  for (auto& heard : admitted_) {
    if (same(heard)) {
      heard.at_ns = std::max(heard.at_ns, now_ns);
      return true;
    }
    if (place->used && (!heard.used || heard.at_ns < place->at_ns)) {
      place = &heard;
    }
  }
  Heard& candidate = candidates_[announcement::Hash(prefix) % kCandidates];
  if (!same(candidate)) {
    candidate.used = true;
    std::memcpy(candidate.prefix.data(), prefix, candidate.prefix.size());
    candidate.at_ns = now_ns;
    return false;
  }
  if (now_ns - candidate.at_ns < kRepeatAfterNs || !TakeNewcomerTurn(now_ns)) {
    return false;
  }
  *place = candidate;
  place->at_ns = now_ns;
  candidate.used = false;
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
    if (announces && !admission.Admit(wire::AnnouncedParticipant(s, source), now_ns)) {
      return RtpsFraming::kParticipantNotAdmitted;
    }
    return RtpsFraming::kWellFormed;
  });
}

} // namespace korvan::middleware
