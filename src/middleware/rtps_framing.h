#pragma once

// Checks every received datagram before Fast DDS, which trusts some framing
// and numbers, parses it: a crafted one could abort, corrupt or stall the process.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvan::middleware {

// RTPS submessage kinds that the check knows by shape.
enum class RtpsSubmessageKind : std::uint8_t {
  PAD = 0x01,
  ACKNACK = 0x06,
  HEARTBEAT = 0x07,
  GAP = 0x08,
  INFO_TS = 0x09,
  INFO_SRC = 0x0c,
  INFO_REPLY_IP4 = 0x0d,
  INFO_DST = 0x0e,
  INFO_REPLY = 0x0f,
  NACK_FRAG = 0x12,
  HEARTBEAT_FRAG = 0x13,
  DATA = 0x15,
  DATA_FRAG = 0x16,
  // The first vendor-specific kind: Fast DDS's statistics, fixed-size and last.
  VENDOR_STATISTICS = 0x80,
};

inline constexpr std::size_t kRtpsHeaderSize = 20;
inline constexpr std::size_t kRtpsSubmessageHeaderSize = 4;
inline constexpr std::size_t kRtpsStatisticsBodySize = 56;

// The high word one below INT32_MAX, which no writer nears: no step Fast DDS
// takes from a received number (+1, + a 32-bit amount, base + 256) overflows.
inline constexpr std::int64_t kMaxRtpsSequence = (std::int64_t{0x7ffffffe} << 32) | 0xffffffff;

enum class RtpsFraming {
  kWellFormed,
  kShortHeader,         // fewer bytes than an RTPS header
  kNotRtps,             // no "RTPS" magic
  kUnsupportedVersion,  // protocol major version other than 2
  kTruncatedSubmessage, // 1 to 3 bytes left where a submessage header starts
  kSubmessageOverrun,   // a submessage longer than what is left of the message
  kSubmessageTooShort,  // shorter than its kind's fixed fields
  kInlineQosOverrun,    // DATA/DATA_FRAG offsets or inline QoS leave the submessage
  kVendorSubmessage,    // a vendor-specific kind this stack never takes
  kMisplacedStatistics, // statistics submessage not of its size or not last
  kSequenceOutOfRange,  // a sequence number below 1 or too near the top for Fast DDS's arithmetic
  kSequenceSetInvalid,  // a sequence-number set with a bad base, over 256 bits or words missing
  kHeartbeatRange,      // a heartbeat whose first sequence number is past last + 1
  kGapRange,            // a gap whose start is past its list's base
  kFragmentNumbers,     // fragment numbers, counts or sizes Fast DDS cannot use
  kLocatorListOverrun,  // reply locators counted past the submessage
  kSequenceJump,        // a sequence number or count far past the last one seen from its sender
  kTypeLookupCount,     // a type-lookup message counting more elements than its bytes hold
  kParticipantNotAdmitted, // an announcement of a participant not let through yet
  kWriterNotMatched,       // a number past the ceiling from a writer no reader matched yet
};

// Checks the header and submessages as Fast DDS walks them, their numbers
// against its arithmetic, and the counts of type-lookup messages.
RtpsFraming CheckRtpsFraming(const std::uint8_t* data, std::size_t size);

// A short English name of the verdict, for the log.
std::string_view RtpsFramingName(RtpsFraming verdict);

} // namespace korvan::middleware
