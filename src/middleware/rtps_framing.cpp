#include "middleware/rtps_framing.h"

#include <iterator>

#include "middleware/rtps_submessage.h"
#include "middleware/type_lookup_counts.h"

namespace korvan::middleware {

namespace {

using Kind = RtpsSubmessageKind;
using rtps_wire::kDataFixedSize;
using rtps_wire::kDataFragFixedSize;
using rtps_wire::kDataPrefixSize;
using rtps_wire::Submessage;

// The standard caps both kinds of number set at 256 bits.
constexpr std::uint32_t kMaxSetBits = 256;
constexpr std::size_t kLocatorSize = 24;

bool Valid(std::int64_t sn) { return sn >= 1 && sn <= kMaxRtpsSequence; }

RtpsFraming WriterSequence(const Submessage& s, std::size_t at) {
  return Valid(s.sn(at)) ? RtpsFraming::kWellFormed : RtpsFraming::kSequenceOutOfRange;
}

// A number set at `at` (base of base_size bytes, bit count, words) and the
// `trailing` bytes after it inside the submessage, within the standard's bits.
bool SetFits(const Submessage& s, std::size_t at, std::size_t base_size, std::size_t trailing) {
  const std::uint32_t bits = s.u32(at + base_size);
  return bits <= kMaxSetBits && at + base_size + 4 + 4 * ((bits + 31) / 32) + trailing <= s.length;
}

// A base in range keeps base + 256 in range; 0 is Fast DDS's own, in a
// reader's first ACKNACK to a writer it has just matched.
RtpsFraming CheckSequenceSet(const Submessage& s, std::size_t at, std::size_t trailing) {
  const std::int64_t base = s.sn(at);
  return SetFits(s, at, 8, trailing) && base >= 0 && base <= kMaxRtpsSequence
             ? RtpsFraming::kWellFormed
             : RtpsFraming::kSequenceSetInvalid;
}

RtpsFraming CheckHeartbeat(const Submessage& s) {
  const std::int64_t first = s.sn(8);
  const std::int64_t last = s.sn(16);
  if (!Valid(first) || last < 0 || last > kMaxRtpsSequence) {
    return RtpsFraming::kSequenceOutOfRange;
  }
  // An empty writer announces first = last + 1; anything beyond is not a range.
  return first <= last + 1 ? RtpsFraming::kWellFormed : RtpsFraming::kHeartbeatRange;
}

RtpsFraming CheckGap(const Submessage& s) {
  const std::int64_t start = s.sn(8);
  if (!Valid(start)) {
    return RtpsFraming::kSequenceOutOfRange;
  }
  // A start up to the list's base; a long run is cut later (kMaxGapRun).
  const auto set = CheckSequenceSet(s, 16, 0);
  return set != RtpsFraming::kWellFormed || start <= s.sn(16) ? set : RtpsFraming::kGapRange;
}

// Fragments numbered from 1, at least one in the submessage, of a non-zero
// size, none past the sample.
RtpsFraming CheckFragments(const Submessage& s) {
  const std::uint32_t first = s.u32(20);
  const std::uint16_t count = s.u16(24);
  const std::uint16_t fragment_size = s.u16(26);
  const std::uint32_t sample_size = s.u32(28);
  if (first == 0 || count == 0 || fragment_size == 0 || sample_size == 0) {
    return RtpsFraming::kFragmentNumbers;
  }
  const std::uint64_t fragments = (std::uint64_t{sample_size} + fragment_size - 1) / fragment_size;
  return std::uint64_t{first} + count - 1 <= fragments ? RtpsFraming::kWellFormed
                                                       : RtpsFraming::kFragmentNumbers;
}

RtpsFraming CheckData(const Submessage& s) {
  const std::size_t payload = rtps_wire::PayloadOffset(s);
  if (payload == rtps_wire::kNoPayload) {
    return RtpsFraming::kInlineQosOverrun;
  }
  if (!TypeLookupCountsFit(s, payload)) {
    return RtpsFraming::kTypeLookupCount;
  }
  const auto verdict = WriterSequence(s, 12);
  return verdict != RtpsFraming::kWellFormed || s.is(Kind::DATA) ? verdict : CheckFragments(s);
}

RtpsFraming CheckNackFrag(const Submessage& s) {
  const auto verdict = WriterSequence(s, 8);
  if (verdict != RtpsFraming::kWellFormed) {
    return verdict;
  }
  if (!SetFits(s, 16, 4, 4)) {
    return RtpsFraming::kSequenceSetInvalid;
  }
  const std::uint32_t base = s.u32(16);
  const std::uint32_t bits = s.u32(20);
  return base >= 1 && std::uint64_t{base} + bits <= 0xffffffffu ? RtpsFraming::kWellFormed
                                                                : RtpsFraming::kFragmentNumbers;
}

RtpsFraming CheckHeartbeatFrag(const Submessage& s) {
  const auto verdict = WriterSequence(s, 8);
  return verdict != RtpsFraming::kWellFormed || s.u32(16) >= 1 ? verdict
                                                               : RtpsFraming::kFragmentNumbers;
}

RtpsFraming CheckInfoReply(const Submessage& s) {
  std::size_t at = 0;
  for (int list = 0; list < (s.second_flag() ? 2 : 1); ++list) {
    if (at + 4 > s.length) {
      return RtpsFraming::kLocatorListOverrun;
    }
    const std::uint64_t count = s.u32(at);
    if (count > (s.length - at - 4) / kLocatorSize) {
      return RtpsFraming::kLocatorListOverrun;
    }
    at += 4 + count * kLocatorSize;
  }
  return RtpsFraming::kWellFormed;
}

RtpsFraming Accept(const Submessage&) { return RtpsFraming::kWellFormed; }

// Its fixed fields present, then the check of what they hold.
template <typename Check>
RtpsFraming Fields(const Submessage& s, std::size_t minimum, Check&& check) {
  return s.length < minimum ? RtpsFraming::kSubmessageTooShort : check(s);
}

RtpsFraming CheckSubmessage(const Submessage& s, bool ends_message) {
  const bool second = s.second_flag();
  switch (static_cast<Kind>(s.id)) {
  case Kind::ACKNACK: // reader, writer, sequence-number set base and size, count
    return Fields(s, 24, [](const Submessage& a) { return CheckSequenceSet(a, 8, 4); });
  case Kind::HEARTBEAT: // reader, writer, first and last sequence number, count
    return Fields(s, 28, CheckHeartbeat);
  case Kind::GAP: // reader, writer, gap start, sequence-number set base and size
    return Fields(s, 28, CheckGap);
  case Kind::INFO_TS:
    return Fields(s, second ? 0 : 8, Accept);
  case Kind::INFO_SRC: // unused, version, vendor, GUID prefix
    return Fields(s, 20, Accept);
  case Kind::INFO_REPLY_IP4:
    return Fields(s, second ? 16 : 8, Accept);
  case Kind::INFO_DST:
    return Fields(s, 12, Accept);
  case Kind::INFO_REPLY: // locator list sizes
    return Fields(s, second ? 8 : 4, CheckInfoReply);
  case Kind::NACK_FRAG:
    return Fields(s, 28, CheckNackFrag);
  case Kind::HEARTBEAT_FRAG:
    return Fields(s, 24, CheckHeartbeatFrag);
  case Kind::DATA:
    return Fields(s, kDataPrefixSize + kDataFixedSize, CheckData);
  case Kind::DATA_FRAG:
    return Fields(s, kDataPrefixSize + kDataFragFixedSize, CheckData);
  case Kind::VENDOR_STATISTICS:
    return s.length == kRtpsStatisticsBodySize && ends_message ? RtpsFraming::kWellFormed
                                                               : RtpsFraming::kMisplacedStatistics;
  default:
    return s.id > static_cast<std::uint8_t>(Kind::VENDOR_STATISTICS)
               ? RtpsFraming::kVendorSubmessage
               : RtpsFraming::kWellFormed;
  }
}

} // namespace

RtpsFraming CheckRtpsFraming(const std::uint8_t* data, std::size_t size) {
  if (size < kRtpsHeaderSize) {
    return RtpsFraming::kShortHeader;
  }
  if (data[0] != 'R' || data[1] != 'T' || data[2] != 'P' || data[3] != 'S') {
    return RtpsFraming::kNotRtps;
  }
  if (data[4] != 2) {
    return RtpsFraming::kUnsupportedVersion;
  }
  return rtps_wire::WalkSubmessages(data, size, CheckSubmessage);
}

std::string_view RtpsFramingName(RtpsFraming verdict) {
  // In the order of the enumeration.
  static constexpr std::string_view kNames[] = {
      "well formed",
      "shorter than an RTPS header",
      "not RTPS",
      "unsupported RTPS version",
      "truncated submessage header",
      "submessage longer than the message",
      "submessage shorter than its fields",
      "inline QoS outside its submessage",
      "vendor-specific submessage",
      "statistics submessage not at the end",
      "sequence number out of range",
      "invalid sequence-number set",
      "heartbeat first past last + 1",
      "invalid gap range",
      "invalid fragment numbers",
      "locator list past its submessage",
      "sequence number or count jump",
      "type-lookup count past its bytes",
      "participant announcement not admitted",
      "writer not matched yet",
  };
  static_assert(std::size(kNames) ==
                std::size_t{1} + static_cast<std::size_t>(RtpsFraming::kWriterNotMatched));
  return kNames[static_cast<std::size_t>(verdict)];
}

} // namespace korvan::middleware
