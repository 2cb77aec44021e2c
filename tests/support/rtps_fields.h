#pragma once

// Where each standard submessage kind keeps the fields a peer's arithmetic
// trusts (entity ids, sequence numbers, counts), and how to rewrite them in a
// copy of real traffic; the framing is left as it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "support/rtps_capture.h"

namespace korvan::testing {

using SubmessageKind = korvan::middleware::RtpsSubmessageKind;

inline SubmessageKind KindOf(const Datagram& d, const SubmessageAt& s) {
  return static_cast<SubmessageKind>(d[s.header]);
}

// Offsets in a body of the fields a kind carries; -1 where it has none.
struct FieldOffsets {
  int reader_id = -1;
  int writer_id = -1;
  int sequence_numbers[2] = {-1, -1}; // writer's; first and last; gap start and set base
  int count = -1;                     // heartbeat count, a set's bit count
};

inline FieldOffsets FieldsOf(SubmessageKind kind) {
  switch (kind) {
  case SubmessageKind::DATA:
  case SubmessageKind::DATA_FRAG:
    return {4, 8, {12, -1}, -1};
  case SubmessageKind::HEARTBEAT:
    return {0, 4, {8, 16}, 24};
  case SubmessageKind::GAP:
    return {0, 4, {8, 16}, 24};
  case SubmessageKind::ACKNACK:
    return {0, 4, {8, -1}, 16};
  case SubmessageKind::HEARTBEAT_FRAG:
  case SubmessageKind::NACK_FRAG:
    return {0, 4, {8, -1}, 20};
  default:
    return {};
  }
}

// Whether `width` bytes at `offset` of the body lie inside both the
// submessage and the datagram.
inline bool Fits(const Datagram& d, const SubmessageAt& s, int offset, std::size_t width) {
  const auto at = static_cast<std::size_t>(offset);
  return offset >= 0 && at + width <= s.length && s.body + at + width <= d.size();
}

inline constexpr std::int64_t kLargestSequenceNumber = 0x7fffffffffffffff;

// Rewrites the kind's `which` sequence number; false when it has none there.
inline bool SetSequenceNumber(Datagram& d, const SubmessageAt& s, int which, std::int64_t sn) {
  const int offset = FieldsOf(KindOf(d, s)).sequence_numbers[which];
  if (!Fits(d, s, offset, 8)) {
    return false;
  }
  SetSequence(d, s.body + static_cast<std::size_t>(offset), sn, s.little_endian);
  return true;
}

inline bool SetCount(Datagram& d, const SubmessageAt& s, std::uint32_t count) {
  const int offset = FieldsOf(KindOf(d, s)).count;
  if (!Fits(d, s, offset, 4)) {
    return false;
  }
  SetU32(d, s.body + static_cast<std::size_t>(offset), count, s.little_endian);
  return true;
}

// Entity ids are written big-endian whatever the submessage's byte order.
inline bool SetEntityId(Datagram& d, const SubmessageAt& s, bool reader, std::uint32_t id) {
  const auto fields = FieldsOf(KindOf(d, s));
  const int offset = reader ? fields.reader_id : fields.writer_id;
  if (!Fits(d, s, offset, 4)) {
    return false;
  }
  SetU32(d, s.body + static_cast<std::size_t>(offset), id, false);
  return true;
}

// The 12-byte GUID prefix of the sending participant, in the RTPS header.
inline void SetGuidPrefix(Datagram& d, const std::uint8_t (&prefix)[12]) {
  if (d.size() >= korvan::middleware::kRtpsHeaderSize) {
    std::copy(std::begin(prefix), std::end(prefix), d.begin() + 8);
  }
}

// A DATA of a type-lookup writer: 0 for the request writer, 1 for the reply
// writer, -1 for anything else.
inline int TypeLookupWriterOf(const Datagram& d, const SubmessageAt& s) {
  const int offset = FieldsOf(KindOf(d, s)).writer_id;
  if (KindOf(d, s) != SubmessageKind::DATA || !Fits(d, s, offset, 4)) {
    return -1;
  }
  const std::size_t at = s.body + static_cast<std::size_t>(offset);
  const bool lookup = d[at] == 0 && d[at + 1] == 3 && d[at + 3] == 0xc3 && d[at + 2] <= 1;
  return lookup ? d[at + 2] : -1;
}

} // namespace korvan::testing
