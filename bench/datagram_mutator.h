#pragma once

// Mutates copies of real RTPS traffic one field at a time, at the framing
// level: a sequence number, a count, a length, an entity id or payload bytes
// of one submessage, or a word nested inside a type-lookup reply. Each mutation names what it
// changed, so a logged flood can be read and cut down to the datagrams that matter.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/rtps_fields.h"

namespace soak {

using korvan::testing::Datagram;
using korvan::testing::SubmessageAt;
using korvan::testing::SubmessageKind;

class DatagramMutator {
public:
  explicit DatagramMutator(std::uint32_t seed) : random_(seed) {}

  // A copy of `real` with one field changed; `what` says which and to what.
  Datagram Mutate(const Datagram& real, std::string& what) {
    Datagram d = real;
    const auto subs = korvan::testing::Submessages(d);
    if (subs.empty()) {
      what = "bytes";
      FlipDatagram(d, korvan::middleware::kRtpsHeaderSize, d.size(), what);
      return d;
    }
    const SubmessageAt& s = subs[Below(subs.size())];
    what = "kind " + std::to_string(d[s.header]) + " at " + std::to_string(s.header) + ": ";
    if (Below(2) == 0 && MutateTypeLookupReply(d, s, what)) {
      return d;
    }
    switch (Below(6)) {
    case 0:
    case 1:
      if (MutateSequenceNumber(d, s, what)) {
        return d;
      }
      break;
    case 2:
      if (korvan::testing::SetCount(d, s, Pick(kCounts))) {
        what += "count";
        return d;
      }
      break;
    case 3:
      if (MutateEntityId(d, s, what)) {
        return d;
      }
      break;
    case 4:
      MutateLength(d, s, what);
      return d;
    default:
      break;
    }
    MutatePayload(d, s, what);
    return d;
  }

  // A copy of `real` with one word of its type-lookup reply changed, or an
  // empty datagram when it carries none.
  Datagram MutateTypeLookupReply(const Datagram& real, std::string& what) {
    Datagram d = real;
    for (const auto& s : korvan::testing::Submessages(d)) {
      what = "kind " + std::to_string(d[s.header]) + " at " + std::to_string(s.header) + ": ";
      if (MutateTypeLookupReply(d, s, what)) {
        return d;
      }
    }
    return {};
  }

private:
  static constexpr std::uint32_t kCounts[] = {0,   1,          2,          255,        256,
                                              257, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};

  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  template <typename T, std::size_t N>
  T Pick(const T (&values)[N]) {
    return values[Below(N)];
  }

  bool MutateSequenceNumber(Datagram& d, const SubmessageAt& s, std::string& what) {
    const int which = static_cast<int>(Below(2));
    static constexpr std::int64_t kNumbers[] = {0,
                                                -1,
                                                -0x100000000,
                                                1,
                                                korvan::testing::kLargestSequenceNumber,
                                                0x7fffffff00000000,
                                                0x100000000,
                                                0xffffffff,
                                                0x80000000,
                                                0x4000000000000000,
                                                1000000,
                                                0x1111111111111111};
    std::int64_t sn = Pick(kNumbers);
    const int offset =
        korvan::testing::FieldsOf(korvan::testing::KindOf(d, s)).sequence_numbers[which];
    if (Below(4) == 0 && korvan::testing::Fits(d, s, offset, 8)) {
      // Somewhere ahead of the real number.
      sn = korvan::testing::GetSequence(d, s.body + static_cast<std::size_t>(offset),
                                        s.little_endian) +
           (std::int64_t{1} << Below(48));
    }
    if (!korvan::testing::SetSequenceNumber(d, s, which, sn)) {
      return false;
    }
    what += "sequence number " + std::to_string(which) + " = " + std::to_string(sn);
    return true;
  }

  bool MutateEntityId(Datagram& d, const SubmessageAt& s, std::string& what) {
    static constexpr std::uint32_t kIds[] = {0,          0x000001c1, 0x000100c2, 0x000003c2,
                                             0x000003c7, 0x000300c3, 0x000301c4, 0x00000103,
                                             0x00000104, 0xffffffff};
    const bool reader = Below(2) == 0;
    const std::uint32_t id = Below(3) == 0 ? static_cast<std::uint32_t>(random_()) : Pick(kIds);
    if (!korvan::testing::SetEntityId(d, s, reader, id)) {
      return false;
    }
    what += std::string(reader ? "reader" : "writer") + " id = " + std::to_string(id);
    return true;
  }

  // The declared length: zero, a little off, or anything.
  void MutateLength(Datagram& d, const SubmessageAt& s, std::string& what) {
    static constexpr int kDeltas[] = {-8, -4, -1, 1, 4, 8};
    const std::size_t length =
        Below(3) == 0   ? 0
        : Below(2) == 0 ? static_cast<std::size_t>(static_cast<int>(s.length) + Pick(kDeltas))
                        : Below(65536);
    const auto v = static_cast<std::uint16_t>(length);
    d[s.header + 2] = static_cast<std::uint8_t>(s.little_endian ? v & 0xff : v >> 8);
    d[s.header + 3] = static_cast<std::uint8_t>(s.little_endian ? v >> 8 : v & 0xff);
    what += "length = " + std::to_string(v);
  }

  // Payload bytes past the fixed fields: a few flipped, or a word set to a
  // huge count where a sequence length may stand.
  void MutatePayload(Datagram& d, const SubmessageAt& s, std::string& what) {
    const std::size_t fixed = korvan::testing::KindOf(d, s) == SubmessageKind::DATA ? 20 : 0;
    const std::size_t begin = s.body + std::min(fixed, s.length);
    const std::size_t end = std::min(s.body + s.length, d.size());
    if (begin + 4 <= end && Below(2) == 0) {
      const std::size_t at = begin + 4 * Below((end - begin) / 4);
      korvan::testing::SetU32(d, at, Pick(kCounts), s.little_endian);
      what += "payload word at " + std::to_string(at);
      return;
    }
    what += "payload bytes";
    FlipDatagram(d, begin, end, what);
  }

  // A word of a type-lookup reply past its header, where the nested counts
  // of the type objects it carries stand among their other words: set to a
  // huge count, or one off. The payload's own encapsulation says its byte order.
  bool MutateTypeLookupReply(Datagram& d, const SubmessageAt& s, std::string& what) {
    // DATA's fixed fields without inline QoS, then the encapsulation, the
    // sample identity and the exception code.
    constexpr std::size_t kPayload = 20;
    constexpr std::size_t kReplyHeader = 4 + 28;
    static constexpr std::uint32_t kNested[] = {0x0ccccccc, 0x7fffffff, 0xffffffff, 0x10000, 255};
    const std::size_t begin = s.body + kPayload + kReplyHeader;
    const std::size_t end = std::min(s.body + s.length, d.size());
    const std::uint8_t flags = d[s.header + 1];
    const bool plain_data = (flags & 0x04) != 0 && (flags & 0x02) == 0;
    if (korvan::testing::TypeLookupWriterOf(d, s) != 1 || !plain_data || begin + 4 > end) {
      return false;
    }
    const bool le = (d[s.body + kPayload + 1] & 1) != 0;
    const std::size_t at = begin + 4 * Below((end - begin) / 4);
    const std::uint32_t word = korvan::testing::GetU32(d, at, le);
    const std::uint32_t value = Below(3) == 0 ? word + 1 : Below(2) == 0 ? word - 1 : Pick(kNested);
    korvan::testing::SetU32(d, at, value, le);
    what += "type-lookup reply word at " + std::to_string(at) + " = " + std::to_string(value);
    return true;
  }

  void FlipDatagram(Datagram& d, std::size_t begin, std::size_t end, std::string& what) {
    if (begin >= end) {
      what += " (none)";
      return;
    }
    for (std::size_t n = 1 + Below(4); n > 0; --n) {
      d[begin + Below(end - begin)] ^= static_cast<std::uint8_t>(1 + Below(255));
    }
  }

  std::mt19937 random_;
};

} // namespace soak
