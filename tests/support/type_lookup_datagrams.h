#pragma once

// Type-lookup messages as a link and a simulated controller exchanged them
// (payloads captured from a live pair), wrapped in DATA submessages, with the
// element count of a top-level sequence, or of a type object's members, set
// at will.

#include <algorithm>
#include <cstddef>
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

// getTypes reply carrying the type object of a structure of one member.
inline Bytes BoolTypesReplyPayload() {
  return FromHex(
      "0 7 0 0 1 f 7f 1 15 44 49 4e 14 0 0 0 0 3 0 c3 0 0 0 0 7 0 0 0 0 0 0 0 88 0 0 0 d3 52 82 "
      "1 80 0 0 0 0 0 0 0 78 0 0 0 d1 4a 80 52 63 0 0 0 1 0 0 0 f2 7b 77 e2 3a 8c 9b c7 a9 76 "
      "eb c1 ff b5 72 0 4b 0 0 0 f2 51 1 0 23 0 0 0 0 0 0 0 1b 0 0 0 73 74 64 5f 6d 73 67 73 3a "
      "3a 6d 73 67 3a 3a 64 64 73 5f 3a 3a 42 6f 6f 6c 5f 0 0 1b 0 0 0 1 0 0 0 13 0 0 0 0 0 0 0 "
      "1 0 1 0 5 0 0 0 64 61 74 61 0 0 0 0 77 65 8e 5b 4 0 0 0 0 0 0 0");
}

// getTypes reply carrying two type objects: a structure whose members are
// strings, sequences of primitives, of strings and of octets, and a nested
// structure of strings, primitives and arrays.
inline Bytes ReplyTypesReplyPayload() {
  return FromHex(
      "0 7 0 0 1 f 7f 1 15 44 49 4e 14 0 0 0 0 3 0 c3 0 0 0 0 9 0 0 0 0 0 0 0 84 2 0 0 d3 52 82 "
      "1 7c 2 0 0 0 0 0 0 74 2 0 0 d1 4a 80 52 5e 2 0 0 2 0 0 0 f2 64 c4 8b 3b 16 30 ae 5b cd "
      "f0 c0 22 20 a2 0 e3 0 0 0 f2 51 1 0 2a 0 0 0 0 0 0 0 22 0 0 0 7a 65 6c 74 5f 6d 73 67 73 "
      "3a 3a 6d 73 67 3a 3a 64 64 73 5f 3a 3a 54 6f 6f 6c 50 61 72 61 6d 73 5f 0 0 0 ab 0 0 0 5 "
      "0 0 0 13 0 0 0 0 0 0 0 1 0 70 0 5 0 0 0 6e 61 6d 65 0 0 0 0 13 0 0 0 1 0 0 0 1 0 9 0 5 0 "
      "0 0 6d 61 73 73 0 0 0 0 1e 0 0 0 2 0 0 0 1 0 90 f3 0 0 0 0 1 0 0 0 3 9 0 0 4 0 0 0 43 6f "
      "4d 0 0 0 0 0 22 0 0 0 3 0 0 0 1 0 90 f3 0 0 0 0 1 0 0 0 6 9 0 0 8 0 0 0 69 6e 65 72 74 "
      "69 61 0 0 0 0 0 27 0 0 0 4 0 0 0 1 0 90 f3 0 0 0 0 1 0 0 0 7 9 0 0 d 0 0 0 74 63 70 5f "
      "6c 6f 63 61 74 69 6f 6e 0 0 0 f2 ae d5 52 31 a4 cd 83 c9 40 87 f1 e ed d4 0 0 4e 1 0 0 "
      "f2 51 1 0 28 0 0 0 0 0 0 0 20 0 0 0 7a 65 6c 74 5f 6d 73 67 73 3a 3a 6d 73 67 3a 3a 64 "
      "64 73 5f 3a 3a 52 50 43 52 65 70 6c 79 5f 0 1a 1 0 0 7 0 0 0 1b 0 0 0 0 0 0 0 1 0 7 0 d "
      "0 0 0 70 72 6f 63 65 64 75 72 65 5f 69 64 0 0 0 0 16 0 0 0 1 0 0 0 1 0 1 0 8 0 0 0 73 75 "
      "63 63 65 73 73 0 0 0 0 0 20 0 0 0 2 0 0 0 1 0 80 f3 0 0 0 4 e 0 0 0 69 6e 74 5f 63 6f 6e "
      "74 61 69 6e 65 72 0 0 0 22 0 0 0 3 0 0 0 1 0 80 f3 0 0 0 9 10 0 0 0 66 6c 6f 61 74 5f 63 "
      "6f 6e 74 61 69 6e 65 72 0 0 0 0 0 27 0 0 0 4 0 0 0 1 0 80 f3 0 0 0 70 0 0 0 0 11 0 0 0 "
      "73 74 72 69 6e 67 5f 63 6f 6e 74 61 69 6e 65 72 0 0 0 0 2e 0 0 0 5 0 0 0 1 0 81 f3 0 0 0 "
      "0 40 42 f 0 d 0 0 0 14 0 0 0 72 61 77 5f 62 79 74 65 73 5f 63 6f 6e 74 61 69 6e 65 72 0 "
      "0 0 0 0 2a 0 0 0 6 0 0 0 1 0 f2 64 c4 8b 3b 16 30 ae 5b cd f0 c0 22 20 a2 0 0 0 c 0 0 0 "
      "74 6f 6f 6c 5f 70 61 72 61 6d 73 0 0 0 0 0 77 65 8e 5b 4 0 0 0 0 0 0 0");
}

// Where the member count of the structure type object named `type_name` lies
// in a getTypes reply: after the DHEADER that follows the name. Positions
// count from the payload's start, whose 4-byte encapsulation keeps the
// alignment of the data after it.
inline std::size_t MemberCountAt(const Bytes& payload, const std::string& type_name) {
  const std::string name = type_name + '\0';
  const auto at = std::search(payload.begin(), payload.end(), name.begin(), name.end());
  const auto end = static_cast<std::size_t>(at - payload.begin()) + name.size();
  return ((end + 3) & ~std::size_t{3}) + 4;
}

inline std::uint32_t MemberCount(const Bytes& payload, const std::string& type_name) {
  const std::size_t at = MemberCountAt(payload, type_name);
  return std::uint32_t{payload[at]} | (std::uint32_t{payload[at + 1]} << 8) |
         (std::uint32_t{payload[at + 2]} << 16) | (std::uint32_t{payload[at + 3]} << 24);
}

inline Bytes WithMemberCount(Bytes payload, const std::string& type_name, std::uint32_t count) {
  Bytes value;
  PutU32(value, count);
  std::copy(value.begin(), value.end(),
            payload.begin() + static_cast<std::ptrdiff_t>(MemberCountAt(payload, type_name)));
  return payload;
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
inline constexpr std::uint32_t kTypesMember = 0x52804ad1;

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
