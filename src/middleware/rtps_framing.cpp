#include "middleware/rtps_framing.h"

#include "middleware/rtps_numbers.h"
#include "middleware/rtps_submessage.h"
#include "middleware/type_lookup_counts.h"

namespace korvan::middleware {

namespace {

using Kind = RtpsSubmessageKind;
using rtps_wire::ReadU16;
using rtps_wire::RoundUp4;
using rtps_wire::Submessage;

// INFO_TS: invalidate (no timestamp follows); INFO_REPLY*: multicast locators follow;
// DATA/DATA_FRAG: inline QoS follows.
constexpr std::uint8_t kSecondFlag = 0x02;
constexpr std::uint16_t kParameterSentinel = 0x0001;
// extraFlags and octetsToInlineQos, which the inline-QoS offset counts from.
constexpr std::size_t kDataPrefixSize = 4;
// readerId, writerId, writerSN after the prefix; DATA_FRAG adds fragment
// number, count, size and the sample size.
constexpr std::size_t kDataFixedSize = 16;
constexpr std::size_t kDataFragFixedSize = 28;

// Bytes every submessage of a kind needs; 0 for kinds without fixed fields.
std::size_t MinimumBody(const Submessage& s) {
  const bool second = (s.flags & kSecondFlag) != 0;
  switch (static_cast<Kind>(s.id)) {
  case Kind::ACKNACK:
    return 24; // reader, writer, sequence-number set base and size, count
  case Kind::HEARTBEAT:
    return 28; // reader, writer, first and last sequence number, count
  case Kind::GAP:
    return 28; // reader, writer, gap start, sequence-number set base and size
  case Kind::INFO_TS:
    return second ? 0 : 8;
  case Kind::INFO_SRC:
    return 20; // unused, version, vendor, GUID prefix
  case Kind::INFO_REPLY_IP4:
    return second ? 16 : 8;
  case Kind::INFO_DST:
    return 12;
  case Kind::INFO_REPLY:
    return second ? 8 : 4; // locator list sizes
  case Kind::NACK_FRAG:
    return 28;
  case Kind::HEARTBEAT_FRAG:
    return 24;
  case Kind::DATA:
    return kDataPrefixSize + kDataFixedSize;
  case Kind::DATA_FRAG:
    return kDataPrefixSize + kDataFragFixedSize;
  default:
    return 0;
  }
}

constexpr std::size_t kNoPayload = ~std::size_t{0};

// Where the serialized payload of a DATA or DATA_FRAG starts in its body, or
// kNoPayload when the inline-QoS offset or parameter list leaves the
// submessage: Fast DDS reads them against the whole message and sizes the
// payload as what remains, which underflows otherwise.
std::size_t PayloadOffset(const Submessage& s, std::size_t fixed_size) {
  const bool le = s.little_endian();
  const std::size_t to_inline_qos = ReadU16(s.body + 2, le);
  if (to_inline_qos < fixed_size || kDataPrefixSize + to_inline_qos > s.length) {
    return kNoPayload;
  }
  const std::size_t list_start = kDataPrefixSize + to_inline_qos;
  if ((s.flags & kSecondFlag) == 0) {
    return list_start;
  }
  const std::uint8_t* list = s.body + list_start;
  const std::size_t available = s.length - list_start;
  std::size_t offset = 0;
  while (true) {
    offset = RoundUp4(offset);
    if (offset + 4 > available) {
      return kNoPayload;
    }
    const std::uint16_t pid = ReadU16(list + offset, le);
    const std::size_t length = ReadU16(list + offset + 2, le);
    offset += 4;
    if (offset + length > available) {
      return kNoPayload;
    }
    offset += length;
    if (pid == kParameterSentinel) {
      return list_start + offset;
    }
  }
}

// DATA and DATA_FRAG: the inline QoS, then what the payload of a type-lookup
// message counts.
RtpsFraming CheckData(const Submessage& s) {
  const bool fragment = s.is(Kind::DATA_FRAG);
  const std::size_t payload = PayloadOffset(s, fragment ? kDataFragFixedSize : kDataFixedSize);
  if (payload == kNoPayload) {
    return RtpsFraming::kInlineQosOverrun;
  }
  return TypeLookupCountsFit(s, payload) ? RtpsFraming::kWellFormed : RtpsFraming::kTypeLookupCount;
}

RtpsFraming CheckSubmessage(const Submessage& s, bool ends_message) {
  if (s.id >= static_cast<std::uint8_t>(Kind::VENDOR_STATISTICS)) {
    if (s.id != static_cast<std::uint8_t>(Kind::VENDOR_STATISTICS)) {
      return RtpsFraming::kVendorSubmessage;
    }
    return s.length == kRtpsStatisticsBodySize && ends_message ? RtpsFraming::kWellFormed
                                                               : RtpsFraming::kMisplacedStatistics;
  }
  if (s.length < MinimumBody(s)) {
    return RtpsFraming::kSubmessageTooShort;
  }
  if (s.is(Kind::DATA) || s.is(Kind::DATA_FRAG)) {
    const auto verdict = CheckData(s);
    if (verdict != RtpsFraming::kWellFormed) {
      return verdict;
    }
  }
  return CheckSubmessageNumbers(s);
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
  switch (verdict) {
  case RtpsFraming::kWellFormed:
    return "well formed";
  case RtpsFraming::kShortHeader:
    return "shorter than an RTPS header";
  case RtpsFraming::kNotRtps:
    return "not RTPS";
  case RtpsFraming::kUnsupportedVersion:
    return "unsupported RTPS version";
  case RtpsFraming::kTruncatedSubmessage:
    return "truncated submessage header";
  case RtpsFraming::kSubmessageOverrun:
    return "submessage longer than the message";
  case RtpsFraming::kSubmessageTooShort:
    return "submessage shorter than its fields";
  case RtpsFraming::kInlineQosOverrun:
    return "inline QoS outside its submessage";
  case RtpsFraming::kVendorSubmessage:
    return "vendor-specific submessage";
  case RtpsFraming::kMisplacedStatistics:
    return "statistics submessage not at the end";
  case RtpsFraming::kSequenceOutOfRange:
    return "sequence number out of range";
  case RtpsFraming::kSequenceSetInvalid:
    return "invalid sequence-number set";
  case RtpsFraming::kHeartbeatRange:
    return "heartbeat first past last + 1";
  case RtpsFraming::kGapRange:
    return "invalid gap range";
  case RtpsFraming::kFragmentNumbers:
    return "invalid fragment numbers";
  case RtpsFraming::kLocatorListOverrun:
    return "locator list past its submessage";
  case RtpsFraming::kSequenceJump:
    return "sequence number or count jump";
  case RtpsFraming::kTypeLookupCount:
    return "type-lookup count past its bytes";
  case RtpsFraming::kParticipantNotAdmitted:
    return "participant announcement not admitted";
  }
  return "unknown";
}

} // namespace korvan::middleware
