#pragma once

// Mutated copies of the type-lookup replies a flood heard, each with a word
// nested in its type objects changed, numbered so that they reach the
// listener that deserialises them. The type-lookup reader is reliable: it
// drops a number it has had and holds back one past a gap, so a copy of a
// reply the Robot already took would never be read at all. Each copy carries
// numbers past every reply heard and a heartbeat whose first is its own,
// which makes it the next sample the reader takes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datagram_mutator.h"

namespace soak {

struct LookupCopy {
  Datagram datagram;
  std::string what;
};

namespace lookup_copies {

using korvan::testing::SubmessageAt;

constexpr std::uint32_t kReplyReader = 0x000301c4;
constexpr std::uint32_t kReplyWriter = 0x000301c3;
constexpr std::uint8_t kHeartbeat = 0x07;
constexpr std::uint8_t kLittleEndianFinal = 0x03;
constexpr std::uint16_t kHeartbeatLength = 28;

inline bool IsReplyHeartbeat(const Datagram& d, const SubmessageAt& s) {
  return korvan::testing::KindOf(d, s) == SubmessageKind::HEARTBEAT &&
         korvan::testing::Fits(d, s, 0, kHeartbeatLength) &&
         korvan::testing::GetU32(d, s.body + 4, false) == kReplyWriter;
}

// The highest number and heartbeat count of the reply writer in `real`.
inline void Highest(const std::vector<Datagram>& real, std::int64_t& number, std::uint32_t& count) {
  for (const auto& d : real) {
    for (const auto& s : korvan::testing::Submessages(d)) {
      const bool heartbeat = IsReplyHeartbeat(d, s);
      const bool data =
          korvan::testing::TypeLookupWriterOf(d, s) == 1 && korvan::testing::Fits(d, s, 12, 8);
      if (heartbeat || data) {
        // A heartbeat's last, a DATA's own number.
        const std::size_t at = s.body + (heartbeat ? 16 : 12);
        number = std::max(number, korvan::testing::GetSequence(d, at, s.little_endian));
      }
      if (heartbeat) {
        count = std::max(count, korvan::testing::GetU32(d, s.body + 24, s.little_endian));
      }
    }
  }
}

inline void PutU32(Datagram& d, std::uint32_t v, bool le) {
  for (int i = 0; i < 4; ++i) {
    d.push_back(static_cast<std::uint8_t>(v >> (le ? 8 * i : 24 - 8 * i)));
  }
}

// Numbers the reply DATA of `d` from `next` on and puts a heartbeat over
// them right after the last; returns how many numbers it took.
inline std::int64_t NumberAsNext(Datagram& d, std::int64_t next, std::uint32_t count) {
  std::int64_t taken = 0;
  std::size_t after = 0;
  for (const auto& s : korvan::testing::Submessages(d)) {
    if (korvan::testing::TypeLookupWriterOf(d, s) == 1 &&
        korvan::testing::SetSequenceNumber(d, s, 0, next + taken)) {
      ++taken;
      after = s.body + ((s.length + 3) & ~std::size_t{3});
    }
  }
  if (taken == 0) {
    return 0;
  }
  Datagram heartbeat{kHeartbeat, kLittleEndianFinal, kHeartbeatLength & 0xff, 0};
  PutU32(heartbeat, kReplyReader, false);
  PutU32(heartbeat, kReplyWriter, false);
  for (const std::int64_t sn : {next, next + taken - 1}) {
    PutU32(heartbeat, static_cast<std::uint32_t>(static_cast<std::uint64_t>(sn) >> 32), true);
    PutU32(heartbeat, static_cast<std::uint32_t>(sn), true);
  }
  PutU32(heartbeat, count, true);
  d.insert(d.begin() + static_cast<std::ptrdiff_t>(std::min(after, d.size())), heartbeat.begin(),
           heartbeat.end());
  return taken;
}

} // namespace lookup_copies

// Up to `per_reply` copies of each datagram of `real` that carries a
// type-lookup reply.
inline std::vector<LookupCopy> TypeLookupReplyCopies(const std::vector<Datagram>& real,
                                                     DatagramMutator& mutator, int per_reply) {
  std::int64_t number = 0;
  std::uint32_t count = 0;
  lookup_copies::Highest(real, number, count);
  // Heartbeat counts above any the Robot took from the writer, within what
  // the guard allows a writer's count to jump.
  count += 64;
  std::vector<LookupCopy> copies;
  for (const auto& d : real) {
    for (int copy = 0; copy < per_reply; ++copy) {
      LookupCopy c;
      c.datagram = mutator.MutateTypeLookupReply(d, c.what);
      if (c.datagram.empty()) {
        break;
      }
      number += lookup_copies::NumberAsNext(c.datagram, number + 1, ++count);
      copies.push_back(std::move(c));
    }
  }
  return copies;
}

} // namespace soak
