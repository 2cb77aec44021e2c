#pragma once

// Reading an RTPS message one submessage at a time, the way Fast DDS steps
// through it; shared by the framing check and the per-writer sequence check.

#include <cstddef>
#include <cstdint>

#include "middleware/rtps_framing.h"

namespace korvan::middleware::rtps_wire {

inline constexpr std::uint8_t kEndianFlag = 0x01;
inline constexpr std::size_t kGuidPrefixSize = 12;
inline constexpr std::size_t kHeaderPrefixOffset = 8;

struct Submessage {
  std::uint8_t id;
  std::uint8_t flags;
  const std::uint8_t* body;
  std::size_t length;
  bool little_endian() const { return (flags & kEndianFlag) != 0; }
  bool is(RtpsSubmessageKind kind) const { return id == static_cast<std::uint8_t>(kind); }
};

inline std::uint16_t ReadU16(const std::uint8_t* p, bool little_endian) {
  return little_endian ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                       : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t ReadU32(const std::uint8_t* p, bool little_endian) {
  return little_endian ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                          (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24))
                       : ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                          (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]});
}

// A sequence number as the wire carries it: a signed high word, then the low word.
inline std::int64_t ReadSequenceNumber(const std::uint8_t* p, bool little_endian) {
  const auto high = static_cast<std::int32_t>(ReadU32(p, little_endian));
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(high))
                                   << 32) |
         ReadU32(p + 4, little_endian);
}

constexpr std::size_t RoundUp4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Calls visit(submessage, ends_message) for each submessage after the
// header, stopping at the first verdict other than kWellFormed. The header
// itself is checked by the caller.
template <typename Visit>
RtpsFraming WalkSubmessages(const std::uint8_t* data, std::size_t size, Visit&& visit) {
  using Kind = RtpsSubmessageKind;
  std::size_t pos = kRtpsHeaderSize;
  while (pos < size) {
    if (size - pos < kRtpsSubmessageHeaderSize) {
      return RtpsFraming::kTruncatedSubmessage;
    }
    Submessage s{data[pos], data[pos + 1], data + pos + kRtpsSubmessageHeaderSize, 0};
    const std::size_t declared = ReadU16(data + pos + 2, s.little_endian());
    const std::size_t left = size - pos - kRtpsSubmessageHeaderSize;
    if (declared > left) {
      return RtpsFraming::kSubmessageOverrun;
    }
    // A zero length means "to the end" except for PAD and INFO_TS.
    const bool to_end = declared == 0 && !s.is(Kind::PAD) && !s.is(Kind::INFO_TS);
    s.length = to_end ? left : declared;
    const auto verdict = visit(s, s.length == left);
    if (verdict != RtpsFraming::kWellFormed || to_end) {
      return verdict;
    }
    // Fast DDS steps to the next header at a multiple of 4.
    pos += kRtpsSubmessageHeaderSize + RoundUp4(s.length);
  }
  return RtpsFraming::kWellFormed;
}

} // namespace korvan::middleware::rtps_wire
