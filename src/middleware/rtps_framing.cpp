#include "middleware/rtps_framing.h"

#include <cstring>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace framing_checks {

using enum RtpsFraming;
using enum RtpsSubmessageKind;
using namespace rtps_wire;
namespace rtps = eprosima::fastdds::rtps;

// The standard caps both kinds of number set at 256 bits.
constexpr std::uint32_t kMaxSetBits = 256;
constexpr std::size_t kLocatorSize = 24;

bool InRange(std::int64_t n, std::int64_t low = 1) { return n >= low && n <= kMaxRtpsSequence; }

// A number set at `at` (base of base_size bytes, bit count, words) and `trailing` bytes fit.
bool SetFits(const Submessage& s, std::size_t at, std::size_t base_size, std::size_t trailing) {
  const std::uint32_t bits = s.u32(at + base_size);
  return bits <= kMaxSetBits && at + base_size + 4 + 4 * ((bits + 31) / 32) + trailing <= s.length;
}

// A base in range keeps base + 256 in range; 0 is Fast DDS's own, in a
// reader's first ACKNACK to a writer it has just matched.
RtpsFraming CheckSequenceSet(const Submessage& s, std::size_t at, std::size_t trailing) {
  return SetFits(s, at, 8, trailing) && InRange(s.sn(at), 0) ? kWellFormed : kSequenceSetInvalid;
}

// An empty writer announces first = last + 1; anything beyond is not a range.
RtpsFraming CheckHeartbeat(const Submessage& s) {
  return !InRange(s.sn(8)) || !InRange(s.sn(16), 0) ? kSequenceOutOfRange
         : s.sn(8) > s.sn(16) + 1                   ? kHeartbeatRange
                                                    : kWellFormed;
}

// A start up to the list's base; a long run is cut later (kMaxGapRun).
RtpsFraming CheckGap(const Submessage& s) {
  return !InRange(s.sn(8))                           ? kSequenceOutOfRange
         : CheckSequenceSet(s, 16, 0) != kWellFormed ? kSequenceSetInvalid
         : s.sn(8) > s.sn(16)                        ? kGapRange
                                                     : kWellFormed;
}

bool FragmentsFit(const Submessage& s) {
  const std::uint64_t first = s.u32(20);
  const std::uint64_t count = s.u16(24);
  const std::uint64_t fragment_size = s.u16(26);
  const std::uint64_t sample_size = s.u32(28);
  return first != 0 && count != 0 && fragment_size != 0 && sample_size != 0 &&
         first + count - 1 <= (sample_size + fragment_size - 1) / fragment_size;
}

// A reader reserves the whole declared sample on its first fragment, so the
// size is capped at what a genuine sender fragments: a participant
// announcement fits a datagram; other samples, whole files included, stay
// far below kMaxFragmentedSample.
bool SampleSizeFits(const Submessage& s) {
  const bool announcement = IsEntity(s.body + 4, rtps::c_EntityId_SPDPReader) ||
                            IsEntity(s.body + 8, rtps::c_EntityId_SPDPWriter);
  return s.u32(28) <= (announcement ? kMaxFragmentedAnnouncement : kMaxFragmentedSample);
}

RtpsFraming CheckData(const Submessage& s) {
  const std::size_t payload = PayloadOffset(s);
  const bool fragment = s.is(DATA_FRAG);
  return payload == kNoPayload              ? kInlineQosOverrun
         : !TypeLookupCountsFit(s, payload) ? kTypeLookupCount
         : !InRange(s.sn(12))               ? kSequenceOutOfRange
         : fragment && !FragmentsFit(s)     ? kFragmentNumbers
         : fragment && !SampleSizeFits(s)   ? kSampleTooLarge
                                            : kWellFormed;
}

RtpsFraming CheckNackFrag(const Submessage& s) {
  const std::uint64_t base = s.u32(16);
  return !InRange(s.sn(8))                             ? kSequenceOutOfRange
         : !SetFits(s, 16, 4, 4)                       ? kSequenceSetInvalid
         : base == 0 || base + s.u32(20) > 0xffffffffu ? kFragmentNumbers
                                                       : kWellFormed;
}

RtpsFraming CheckHeartbeatFrag(const Submessage& s) {
  return !InRange(s.sn(8)) ? kSequenceOutOfRange : s.u32(16) == 0 ? kFragmentNumbers : kWellFormed;
}

RtpsFraming CheckInfoReply(const Submessage& s) {
  std::size_t at = 0;
  for (int list = 0; list < (s.second_flag() ? 2 : 1); ++list) {
    if (at + 4 > s.length || s.u32(at) > (s.length - at - 4) / kLocatorSize) {
      return kLocatorListOverrun;
    }
    at += 4 + std::size_t{s.u32(at)} * kLocatorSize;
  }
  return kWellFormed;
}

// Its fixed fields present, then the check of what they hold, if any.
RtpsFraming Fields(const Submessage& s, std::size_t minimum,
                   RtpsFraming (*check)(const Submessage&) = nullptr) {
  return s.length < minimum ? kSubmessageTooShort : check != nullptr ? check(s) : kWellFormed;
}

RtpsFraming CheckSubmessage(const Submessage& s, bool ends_message) {
  switch (static_cast<RtpsSubmessageKind>(s.id)) {
  case ACKNACK: // reader, writer, sequence-number set base and size, count
    return Fields(s, 24, [](const Submessage& a) { return CheckSequenceSet(a, 8, 4); });
  case HEARTBEAT: // reader, writer, first and last sequence number, count
    return Fields(s, 28, CheckHeartbeat);
  case GAP: // reader, writer, gap start, sequence-number set base and size
    return Fields(s, 28, CheckGap);
  case INFO_TS:
    return Fields(s, s.second_flag() ? 0 : 8);
  case INFO_SRC: // unused, version, vendor, GUID prefix
    return Fields(s, 20);
  case INFO_REPLY_IP4:
    return Fields(s, s.second_flag() ? 16 : 8);
  case INFO_DST:
    return Fields(s, 12);
  case INFO_REPLY: // locator list sizes
    return Fields(s, s.second_flag() ? 8 : 4, CheckInfoReply);
  case NACK_FRAG:
    return Fields(s, 28, CheckNackFrag);
  case HEARTBEAT_FRAG:
    return Fields(s, 24, CheckHeartbeatFrag);
  case DATA:
    return Fields(s, kDataPrefixSize + kDataFixedSize, CheckData);
  case DATA_FRAG:
    return Fields(s, kDataPrefixSize + kDataFragFixedSize, CheckData);
  case VENDOR_STATISTICS:
    return s.length == kRtpsStatisticsBodySize && ends_message ? kWellFormed : kMisplacedStatistics;
  default:
    return s.id > static_cast<std::uint8_t>(VENDOR_STATISTICS) ? kVendorSubmessage : kWellFormed;
  }
}

} // namespace framing_checks

RtpsFraming CheckRtpsFraming(const std::uint8_t* data, std::size_t size) {
  using namespace framing_checks;
  return size < kRtpsHeaderSize              ? kShortHeader
         : std::memcmp(data, "RTPS", 4) != 0 ? kNotRtps
         : data[4] != 2                      ? kUnsupportedVersion
                                             : WalkSubmessages(data, size, CheckSubmessage);
}

std::string_view RtpsFramingName(RtpsFraming verdict) {
#define KORVAN_RTPS_VERDICT_TEXT(name, text) text,
  static constexpr std::string_view kNames[] = {KORVAN_RTPS_VERDICTS(KORVAN_RTPS_VERDICT_TEXT)};
#undef KORVAN_RTPS_VERDICT_TEXT
  return kNames[static_cast<std::size_t>(verdict)];
}

} // namespace korvan::middleware
