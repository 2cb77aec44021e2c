#include "middleware/rtps_numbers.h"

namespace korvan::middleware {

namespace {

using Kind = RtpsSubmessageKind;
using rtps_wire::ReadSequenceNumber;
using rtps_wire::ReadU32;
using rtps_wire::Submessage;

// The standard caps both kinds of number set at 256 bits.
constexpr std::uint32_t kMaxSetBits = 256;
constexpr std::size_t kLocatorSize = 24;
// INFO_REPLY: a multicast locator list follows the unicast one.
constexpr std::uint8_t kMulticastFlag = 0x02;

bool Valid(std::int64_t sn) { return sn >= 1 && sn <= kMaxRtpsSequence; }

struct Reader {
  const Submessage& s;
  std::uint16_t u16(std::size_t at) const {
    return rtps_wire::ReadU16(s.body + at, s.little_endian());
  }
  std::uint32_t u32(std::size_t at) const { return ReadU32(s.body + at, s.little_endian()); }
  std::int64_t sn(std::size_t at) const {
    return ReadSequenceNumber(s.body + at, s.little_endian());
  }
};

// A number set at `at` (a base of base_size bytes, the bit count, the words),
// followed by trailing bytes of fields; true when all of it is inside the
// submessage and the count is within the standard's limit.
bool SetFits(const Reader& r, std::size_t at, std::size_t base_size, std::size_t trailing) {
  const std::uint32_t bits = r.u32(at + base_size);
  if (bits > kMaxSetBits) {
    return false;
  }
  const std::size_t words = (bits + 31) / 32;
  return at + base_size + 4 + 4 * words + trailing <= r.s.length;
}

// A sequence-number set: its words inside the submessage and its base in
// range (which keeps base + 256 in range as well). A base of 0 is Fast DDS's
// own: a reader's first ACKNACK to a writer it has just matched.
RtpsFraming CheckSequenceSet(const Reader& r, std::size_t at, std::size_t trailing) {
  const std::int64_t base = r.sn(at);
  if (r.s.length < at + 12 || !SetFits(r, at, 8, trailing) || base < 0 || base > kMaxRtpsSequence) {
    return RtpsFraming::kSequenceSetInvalid;
  }
  return RtpsFraming::kWellFormed;
}

RtpsFraming CheckHeartbeat(const Reader& r) {
  const std::int64_t first = r.sn(8);
  const std::int64_t last = r.sn(16);
  if (!Valid(first) || last < 0 || last > kMaxRtpsSequence) {
    return RtpsFraming::kSequenceOutOfRange;
  }
  // An empty writer announces first = last + 1; anything beyond is not a range.
  return first <= last + 1 ? RtpsFraming::kWellFormed : RtpsFraming::kHeartbeatRange;
}

RtpsFraming CheckGap(const Reader& r) {
  const std::int64_t start = r.sn(8);
  if (!Valid(start)) {
    return RtpsFraming::kSequenceOutOfRange;
  }
  const auto set = CheckSequenceSet(r, 16, 0);
  if (set != RtpsFraming::kWellFormed) {
    return set;
  }
  const std::int64_t base = r.sn(16);
  return start <= base && base - start <= kMaxGapRun ? RtpsFraming::kWellFormed
                                                     : RtpsFraming::kGapRange;
}

// DATA_FRAG by the standard's validity rules: fragments numbered from 1, at
// least one in the submessage, of a non-zero size, none past the sample.
RtpsFraming CheckDataFrag(const Reader& r) {
  const std::uint32_t first = r.u32(20);
  const std::uint16_t count = r.u16(24);
  const std::uint16_t fragment_size = r.u16(26);
  const std::uint32_t sample_size = r.u32(28);
  if (first == 0 || count == 0 || fragment_size == 0 || sample_size == 0) {
    return RtpsFraming::kFragmentNumbers;
  }
  const std::uint64_t fragments = (std::uint64_t{sample_size} + fragment_size - 1) / fragment_size;
  return std::uint64_t{first} + count - 1 <= fragments ? RtpsFraming::kWellFormed
                                                       : RtpsFraming::kFragmentNumbers;
}

RtpsFraming CheckNackFrag(const Reader& r) {
  const std::uint32_t base = r.u32(16);
  if (!SetFits(r, 16, 4, 4)) {
    return RtpsFraming::kSequenceSetInvalid;
  }
  const std::uint32_t bits = r.u32(20);
  return base >= 1 && std::uint64_t{base} + bits <= 0xffffffffu ? RtpsFraming::kWellFormed
                                                                : RtpsFraming::kFragmentNumbers;
}

RtpsFraming CheckInfoReply(const Reader& r) {
  std::size_t at = 0;
  const int lists = (r.s.flags & kMulticastFlag) != 0 ? 2 : 1;
  for (int list = 0; list < lists; ++list) {
    if (at + 4 > r.s.length) {
      return RtpsFraming::kLocatorListOverrun;
    }
    const std::uint64_t count = r.u32(at);
    if (count > (r.s.length - at - 4) / kLocatorSize) {
      return RtpsFraming::kLocatorListOverrun;
    }
    at += 4 + count * kLocatorSize;
  }
  return RtpsFraming::kWellFormed;
}

RtpsFraming WriterSequence(const Reader& r, std::size_t at) {
  return Valid(r.sn(at)) ? RtpsFraming::kWellFormed : RtpsFraming::kSequenceOutOfRange;
}

} // namespace

RtpsFraming CheckSubmessageNumbers(const Submessage& s) {
  const Reader r{s};
  switch (static_cast<Kind>(s.id)) {
  case Kind::DATA:
    return WriterSequence(r, 12);
  case Kind::DATA_FRAG: {
    const auto verdict = WriterSequence(r, 12);
    return verdict != RtpsFraming::kWellFormed ? verdict : CheckDataFrag(r);
  }
  case Kind::HEARTBEAT:
    return CheckHeartbeat(r);
  case Kind::HEARTBEAT_FRAG: {
    const auto verdict = WriterSequence(r, 8);
    return verdict != RtpsFraming::kWellFormed || r.u32(16) >= 1 ? verdict
                                                                 : RtpsFraming::kFragmentNumbers;
  }
  case Kind::GAP:
    return CheckGap(r);
  case Kind::ACKNACK:
    return CheckSequenceSet(r, 8, 4);
  case Kind::NACK_FRAG: {
    const auto verdict = WriterSequence(r, 8);
    return verdict != RtpsFraming::kWellFormed ? verdict : CheckNackFrag(r);
  }
  case Kind::INFO_REPLY:
    return CheckInfoReply(r);
  default:
    return RtpsFraming::kWellFormed;
  }
}

} // namespace korvan::middleware
