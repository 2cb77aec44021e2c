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

// The largest sample a DATA_FRAG may declare: a participant announcement, and any other.
inline constexpr std::uint32_t kMaxFragmentedAnnouncement = 64 * 1024;
inline constexpr std::uint32_t kMaxFragmentedSample = 64 * 1024 * 1024;

// Each verdict of the checks, with its short English name for the log.
#define KORVAN_RTPS_VERDICTS(X)                                                                    \
  X(kWellFormed, "well formed")                                                                    \
  X(kShortHeader, "shorter than an RTPS header")                                                   \
  X(kNotRtps, "not RTPS")                                                                          \
  X(kUnsupportedVersion, "RTPS major version other than 2")                                        \
  X(kTruncatedSubmessage, "truncated submessage header")                                           \
  X(kSubmessageOverrun, "submessage longer than the message")                                      \
  X(kSubmessageTooShort, "submessage shorter than its fields")                                     \
  X(kInlineQosOverrun, "inline QoS outside its submessage")                                        \
  X(kVendorSubmessage, "vendor-specific submessage")                                               \
  X(kMisplacedStatistics, "statistics submessage not of its size or not last")                     \
  X(kSequenceOutOfRange, "sequence number below 1 or too near the top")                            \
  X(kSequenceSetInvalid, "invalid sequence-number set")                                            \
  X(kHeartbeatRange, "heartbeat first past last + 1")                                              \
  X(kGapRange, "gap start past its list's base")                                                   \
  X(kFragmentNumbers, "invalid fragment numbers")                                                  \
  X(kSampleTooLarge, "fragmented sample larger than its reader takes")                             \
  X(kLocatorListOverrun, "locator list past its submessage")                                       \
  X(kSequenceJump, "sequence number or count too far past its sender's last")                      \
  X(kTypeLookupCount, "type-lookup count past its bytes")                                          \
  X(kParticipantNotAdmitted, "participant announcement not admitted")                              \
  X(kWriterNotMatched, "writer not matched yet")

#define KORVAN_RTPS_VERDICT_NAME(name, text) name,
enum class RtpsFraming { KORVAN_RTPS_VERDICTS(KORVAN_RTPS_VERDICT_NAME) };
#undef KORVAN_RTPS_VERDICT_NAME

// Checks the header and submessages as Fast DDS walks them, their numbers
// against its arithmetic, and the counts of type-lookup messages.
RtpsFraming CheckRtpsFraming(const std::uint8_t* data, std::size_t size);

std::string_view RtpsFramingName(RtpsFraming verdict);

} // namespace korvan::middleware
