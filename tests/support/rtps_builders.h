#pragma once

// Building blocks of hand-built RTPS datagrams for the guard's tests, fuzz
// seeds and soak. Submessages are little-endian unless a case says otherwise.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "middleware/rtps_framing.h"

namespace korvan::testing {

using Datagram = std::vector<std::uint8_t>;
using korvan::middleware::RtpsFraming;
using Kind = korvan::middleware::RtpsSubmessageKind;

constexpr std::uint8_t kLittleEndian = 0x01;

// An RTPS header from a Fast DDS peer (vendor 1.15) with a fixed GUID prefix.
inline Datagram RtpsHeader(std::uint8_t major = 2, std::uint8_t minor = 3,
                           const char* magic = "RTPS") {
  Datagram d(magic, magic + 4);
  d.insert(d.end(), {major, minor, 0x01, 0x0f});
  for (std::uint8_t i = 0; i < 12; ++i) {
    d.push_back(static_cast<std::uint8_t>(0xa0 + i));
  }
  return d;
}

// Appends one submessage; octets_to_next is what the header declares, the
// body is written as given (it may be shorter or longer on purpose).
inline Datagram& Sub(Datagram& d, std::uint8_t id, std::uint8_t flags, std::uint16_t octets_to_next,
                     const std::vector<std::uint8_t>& body) {
  d.push_back(id);
  d.push_back(flags);
  if (flags & kLittleEndian) {
    d.push_back(static_cast<std::uint8_t>(octets_to_next & 0xff));
    d.push_back(static_cast<std::uint8_t>(octets_to_next >> 8));
  } else {
    d.push_back(static_cast<std::uint8_t>(octets_to_next >> 8));
    d.push_back(static_cast<std::uint8_t>(octets_to_next & 0xff));
  }
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

inline Datagram& Sub(Datagram& d, Kind kind, std::uint8_t flags, std::uint16_t octets_to_next,
                     const std::vector<std::uint8_t>& body) {
  return Sub(d, static_cast<std::uint8_t>(kind), flags, octets_to_next, body);
}

// A body of n bytes of one value.
inline std::vector<std::uint8_t> Fill(std::size_t n, std::uint8_t value = 0x11) {
  return std::vector<std::uint8_t>(n, value);
}

// A little-endian DATA body: octetsToInlineQos, the 16 bytes of reader,
// writer and sequence number (1), then the inline QoS and the payload.
inline std::vector<std::uint8_t> DataBody(std::uint16_t to_inline_qos,
                                          const std::vector<std::uint8_t>& inline_qos,
                                          const std::vector<std::uint8_t>& payload,
                                          std::size_t fixed = 16) {
  std::vector<std::uint8_t> b{0,
                              0,
                              static_cast<std::uint8_t>(to_inline_qos & 0xff),
                              static_cast<std::uint8_t>(to_inline_qos >> 8),
                              0,
                              0,
                              0,
                              0, // reader: unknown
                              0,
                              1,
                              0,
                              0xc2, // writer: participant announcer
                              0,
                              0,
                              0,
                              0, // sequence number, high word
                              1,
                              0,
                              0,
                              0}; // and low word: 1
  b.resize(4 + fixed, 0);
  if (fixed > 16) {
    // A fragment: number 1 of one, as large as the whole sample.
    const auto size = static_cast<std::uint8_t>(payload.size());
    const std::uint8_t fragment[] = {1, 0, 0, 0, 1, 0, size, 0, size, 0, 0, 0};
    std::copy(std::begin(fragment), std::end(fragment), b.begin() + 20);
  }
  b.insert(b.end(), inline_qos.begin(), inline_qos.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A parameter list: one 4-byte parameter, then the sentinel.
inline std::vector<std::uint8_t> InlineQos(bool with_sentinel = true) {
  std::vector<std::uint8_t> q{0x71, 0x00, 0x04, 0x00, 1, 2, 3, 4};
  if (with_sentinel) {
    q.insert(q.end(), {0x01, 0x00, 0x00, 0x00});
  }
  return q;
}

struct FramingCase {
  std::string name;
  Datagram datagram;
  RtpsFraming expected;
};

} // namespace korvan::testing
