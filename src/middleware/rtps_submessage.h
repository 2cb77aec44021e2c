#pragma once

// An RTPS message read one submessage at a time, as Fast DDS steps through it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fastdds/rtps/common/EntityId_t.hpp>

#include "middleware/rtps_framing.h"

namespace korvan::middleware::rtps_wire {

// Flag bits: the endianness; INFO_TS: no timestamp, INFO_REPLY*: multicast
// locators, DATA*: inline QoS; DATA: a serialized payload follows.
inline constexpr std::uint8_t kEndianFlag = 0x01;
inline constexpr std::uint8_t kSecondFlag = 0x02;
inline constexpr std::uint8_t kDataFlag = 0x04;
inline constexpr std::size_t kHeaderPrefixOffset = 8;
// extraFlags and octetsToInlineQos, which the inline-QoS offset counts from;
// then readerId, writerId, writerSN, and DATA_FRAG's fragment fields.
inline constexpr std::size_t kDataPrefixSize = 4;
inline constexpr std::size_t kDataFixedSize = 16;
inline constexpr std::size_t kDataFragFixedSize = 28;
inline constexpr std::size_t kNoPayload = ~std::size_t{0};
// A serialized payload's encapsulation kind and options, before its data.
inline constexpr std::size_t kEncapsulationSize = 4;
// Whether the entity id at `at` is `id`.
inline bool IsEntity(const std::uint8_t* at, const eprosima::fastdds::rtps::EntityId_t& id) {
  return std::memcmp(at, id.value, 4) == 0;
}

inline std::uint16_t ReadU16(const std::uint8_t* p, bool little_endian) {
  return little_endian ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                       : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t ReadU32(const std::uint8_t* p, bool little_endian) {
  const std::uint32_t high = ReadU16(little_endian ? p + 2 : p, little_endian);
  return (high << 16) | ReadU16(little_endian ? p : p + 2, little_endian);
}

struct Submessage {
  std::uint8_t id;
  std::uint8_t flags;
  const std::uint8_t* body;
  std::size_t length;
  bool little_endian() const { return (flags & kEndianFlag) != 0; }
  bool second_flag() const { return (flags & kSecondFlag) != 0; }
  bool is(RtpsSubmessageKind kind) const { return id == static_cast<std::uint8_t>(kind); }
  // The fields at `at` bytes into the body.
  std::uint16_t u16(std::size_t at) const { return ReadU16(body + at, little_endian()); }
  std::uint32_t u32(std::size_t at) const { return ReadU32(body + at, little_endian()); }
  // A signed high word, then the low word.
  std::int64_t sn(std::size_t at) const {
    return std::int64_t{static_cast<std::int32_t>(u32(at))} * (std::int64_t{1} << 32) + u32(at + 4);
  }
};

constexpr std::size_t RoundUp4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Calls visit(pid, value, length) for each parameter before the sentinel;
// returns the offset past it, or 0 when the list leaves its bytes first.
template <typename Visit>
std::size_t WalkParameters(const std::uint8_t* list, std::size_t size, bool le, Visit&& visit) {
  constexpr std::uint16_t kSentinel = 0x0001;
  for (std::size_t at = 0; at + 4 <= size;) {
    const std::uint16_t pid = ReadU16(list + at, le);
    const std::size_t length = ReadU16(list + at + 2, le);
    at += 4;
    if (length > size - at) {
      break;
    }
    if (pid == kSentinel) {
      return at + length;
    }
    visit(pid, list + at, length);
    at = RoundUp4(at + length);
  }
  return 0;
}

// Where a DATA(_FRAG)'s payload starts, its fixed fields present; kNoPayload when the inline
// QoS leaves the submessage: Fast DDS would read it to the message's end and underflow the size.
inline std::size_t PayloadOffset(const Submessage& s) {
  const bool fragment = s.is(RtpsSubmessageKind::DATA_FRAG);
  const std::size_t to_inline_qos = s.u16(2);
  const std::size_t list = kDataPrefixSize + to_inline_qos;
  if (to_inline_qos < (fragment ? kDataFragFixedSize : kDataFixedSize) || list > s.length) {
    return kNoPayload;
  }
  if (!s.second_flag()) {
    return list;
  }
  const std::size_t end =
      WalkParameters(s.body + list, s.length - list, s.little_endian(), [](auto...) {});
  return end == 0 ? kNoPayload : list + end;
}

// Calls visit(submessage, ends_message) for each submessage after the
// header until a verdict other than kWellFormed.
template <typename Visit>
RtpsFraming WalkSubmessages(const std::uint8_t* data, std::size_t size, Visit&& visit) {
  using Kind = RtpsSubmessageKind;
  for (std::size_t pos = kRtpsHeaderSize; pos < size;) {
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

// As WalkSubmessages, with visit(submessage, source) for each but a change
// of source, the sender's GUID prefix: the header's or the last INFO_SRC's.
template <typename Visit>
RtpsFraming WalkFromSources(const std::uint8_t* data, std::size_t size, Visit&& visit) {
  constexpr std::size_t kInfoSourceLength = 20;
  constexpr std::size_t kInfoSourcePrefixOffset = 8;
  const std::uint8_t* source = data + kHeaderPrefixOffset;
  return WalkSubmessages(data, size, [&](const Submessage& s, bool) {
    // Fast DDS takes a new source only from an INFO_SRC of exactly its size.
    if (s.is(RtpsSubmessageKind::INFO_SRC) && s.length == kInfoSourceLength) {
      source = s.body + kInfoSourcePrefixOffset;
      return RtpsFraming::kWellFormed;
    }
    return visit(s, source);
  });
}

// False when a DATA of a type-lookup writer counts more than its XCDR2 bytes
// hold, and for their DATA_FRAGs; `payload`: where its payload starts.
bool TypeLookupCountsFit(const Submessage& s, std::size_t payload);

} // namespace korvan::middleware::rtps_wire
