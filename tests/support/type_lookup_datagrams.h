#pragma once

// Type-lookup messages as a link and a simulated controller exchanged them
// (payloads captured from a live pair), wrapped in DATA submessages, with the
// element count of their top-level sequence set at will.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/rtps_number_datagrams.h"

namespace korvan::testing {

inline Bytes FromHex(const std::string& hex) {
  std::istringstream in(hex);
  Bytes bytes;
  unsigned value = 0;
  while (in >> std::hex >> value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// getDependencies request for one type identifier.
inline Bytes DependenciesRequestPayload() {
  return FromHex("0 7 0 0 1 f 7f 1 71 24 9a f2 0 0 0 0 0 3 0 c3 0 0 0 0 1 0 0 0 31 0 0 0 64 64 "
                 "73 2e 62 75 69 6c 74 69 6e 2e 54 4f 53 2e 30 31 30 66 37 66 30 31 31 36 32 33 "
                 "66 34 62 37 30 30 30 30 30 30 30 30 30 30 30 30 30 33 63 32 0 0 0 0 2c 0 0 0 "
                 "31 fb aa 5 24 0 0 0 65 60 53 5c 13 0 0 0 1 0 0 0 f2 2f 71 ef 19 46 b6 a3 b7 75 "
                 "6d ca 21 5d 48 0 d2 e3 8 55 0 0 0 0");
}

// getDependencies reply naming one dependent type identifier.
inline Bytes DependenciesReplyPayload() {
  return FromHex("0 7 0 0 1 f 7f 1 e8 67 2f 81 0 0 0 0 0 3 0 c3 0 0 0 0 0 0 0 0 0 0 0 0 3c 0 0 0 "
                 "31 fb aa 5 34 0 0 0 0 0 0 0 2c 0 0 0 c9 df a4 5b 1c 0 0 0 1 0 0 0 14 0 0 0 f2 "
                 "64 c4 8b 3b 16 30 ae 5b cd f0 c0 22 20 a2 0 e7 0 0 0 d2 e3 8 55 0 0 0 0");
}

// Sets the count of the sequence whose member header is `member` (4 bytes,
// little-endian as captured): it follows the member's DHEADER.
inline Bytes WithCount(Bytes payload, std::uint32_t member, std::uint32_t count) {
  Bytes header;
  PutU32(header, member);
  auto at = std::search(payload.begin(), payload.end(), header.begin(), header.end());
  Bytes value;
  PutU32(value, count);
  std::copy(value.begin(), value.end(), at + 8);
  return payload;
}

inline constexpr std::uint32_t kTypeIdsMember = 0x5c536065;
inline constexpr std::uint32_t kDependentIdsMember = 0x5ba4dfc9;

// A DATA of the type-lookup request (reply when `reply`) writer carrying
// `payload`, to the matching reader.
inline Bytes TypeLookupData(const Bytes& payload, bool reply, std::int64_t sn = 1) {
  const std::uint8_t key = reply ? 1 : 0;
  Bytes b{0, 0, 16, 0, 0, 3, key, 0xc4, 0, 3, key, 0xc3};
  PutSequence(b, sn);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// The same payload as the first fragment of a sample of `sample_size` bytes.
inline Bytes TypeLookupFirstFragment(const Bytes& payload, std::uint32_t sample_size) {
  Bytes b{0, 0, 28, 0, 0, 3, 0, 0xc4, 0, 3, 0, 0xc3};
  PutSequence(b, 1);
  PutU32(b, 1);
  PutU32(b, 1 | (static_cast<std::uint32_t>(payload.size()) << 16));
  PutU32(b, sample_size);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Datagram TypeLookupDatagram(const Bytes& body, Kind kind = Kind::DATA) {
  // Little-endian, with a payload (DATA's data flag).
  const std::uint8_t flags = kind == Kind::DATA ? 0x05 : kLittleEndian;
  return With(kind, body, flags);
}

} // namespace korvan::testing
