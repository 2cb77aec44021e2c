#include "middleware/writer_sequences.h"

#include <algorithm>
#include <cstring>

#include "middleware/own_participants.h"
#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

namespace {

using Kind = RtpsSubmessageKind;
using rtps_wire::ReadSequenceNumber;
using rtps_wire::ReadU32;
using rtps_wire::Submessage;

// A writer not heard for this long gives its place to a new one when its set
// is full; a writer heard more recently keeps it, so a flood of invented
// writers cannot push out the ones in use (the newcomers are judged by the
// size of their numbers alone).
constexpr std::int64_t kForgetAfterNs = std::int64_t{30} * 1'000'000'000;
// Silence beyond this many microseconds (about 12 days) allows any jump;
// the cap keeps the bucket's arithmetic in range.
constexpr std::int64_t kMaxSilenceUs = std::int64_t{1} << 40;
constexpr std::size_t kInfoSourceLength = 20;
constexpr std::size_t kInfoSourcePrefixOffset = 8;

// A bijection of 64 bits in which every input bit moves every output bit.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// What the endpoint may advance at now_ns: what was left at the last
// advance, plus the rate over the time since.
std::int64_t Available(std::int64_t tokens, std::int64_t since_ns) {
  const std::int64_t since_us = std::min(std::max<std::int64_t>(since_ns, 0) / 1000, kMaxSilenceUs);
  return tokens + since_us * kSequenceRate / 1'000'000;
}

// What a submessage tells of one endpoint: the highest writer sequence number
// it names, or its count; entity == nullptr for none.
struct Mention {
  const std::uint8_t* entity = nullptr;
  std::int64_t value = 0;
  Tracked tracked = Tracked::kSequence;
  const std::uint8_t* peer = nullptr;
};

// Up to two mentions of a submessage.
std::array<Mention, 2> Mentions(const Submessage& s) {
  const bool le = s.little_endian();
  switch (static_cast<Kind>(s.id)) {
  case Kind::DATA:
  case Kind::DATA_FRAG:
    return {Mention{s.body + 8, ReadSequenceNumber(s.body + 12, le)}};
  case Kind::HEARTBEAT:
    // An empty writer's first is last + 1, which a reader takes as "all below lost".
    return {Mention{s.body + 4, std::max(ReadSequenceNumber(s.body + 8, le),
                                         ReadSequenceNumber(s.body + 16, le))},
            Mention{s.body + 4, ReadU32(s.body + 24, le), Tracked::kCount}};
  case Kind::HEARTBEAT_FRAG:
    return {Mention{s.body + 4, ReadSequenceNumber(s.body + 8, le)}};
  case Kind::GAP:
    return {Mention{s.body + 4, ReadSequenceNumber(s.body + 16, le) + ReadU32(s.body + 24, le)}};
  case Kind::ACKNACK: {
    // The count follows the set's bitmap words, which the framing check found
    // present; a reader counts its acknacks to each writer apart.
    const std::size_t words = (ReadU32(s.body + 16, le) + 31) / 32;
    return {Mention{s.body, ReadU32(s.body + 20 + 4 * words, le), Tracked::kCount, s.body + 4}};
  }
  default:
    return {};
  }
}

// Whether `value` can be the first number heard of a writer: within the
// last-resort bound, and for a writer of this process's own participants
// within what it could have written since its participant first sent.
bool FirstPlausible(const std::uint8_t* prefix, std::int64_t value, std::int64_t now_ns) {
  if (value > kMaxUnseenSequence) {
    return false;
  }
  if (value <= kSequenceBurst) {
    return true;
  }
  const std::int64_t since = OwnParticipantSince(prefix);
  return since < 0 || value <= Available(kSequenceBurst, now_ns - since);
}

} // namespace

std::size_t WriterSequences::SetOf(const std::uint8_t* prefix, const std::uint8_t* entity) {
  static_assert((kSets & (kSets - 1)) == 0 && kSets >= 256,
                "the lowest key byte must step through distinct sets");
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, prefix, 8);
  std::memcpy(&tail, prefix + 8, 4);
  const std::uint64_t participant = Mix(head ^ Mix(tail));
  // Key bytes 0 and 1 and the kind: the endpoint's group within its participant.
  const std::uint64_t group =
      Mix((std::uint64_t{entity[0]} << 16 | std::uint64_t{entity[1]} << 8 | entity[3]) ^
          0x9e3779b97f4a7c15ull);
  return static_cast<std::size_t>(participant + group + std::uint64_t{entity[2]} * 0x9d) % kSets;
}

bool WriterSequences::Admit(const std::uint8_t* prefix, const std::uint8_t* entity,
                            std::int64_t value, std::int64_t now_ns, Tracked tracked,
                            const std::uint8_t* peer) {
  std::array<std::uint8_t, 16> key;
  std::memcpy(key.data(), prefix, 12);
  std::memcpy(key.data() + 12, entity, 4);
  for (std::size_t i = 0; peer != nullptr && i < 4; ++i) {
    key[8 + i] ^= peer[i];
  }
  // A first number is judged by its size alone (see kMaxUnseenSequence),
  // unless its writer is one of this process's own.
  const bool first_plausible =
      tracked != Tracked::kSequence || FirstPlausible(prefix, value, now_ns);
  const Highest first{true, value, now_ns, kSequenceBurst};
  Set& set = sets_[SetOf(key.data(), key.data() + 12)];
  std::lock_guard<std::mutex> lock(set.mutex);
  Entry* oldest = &set.ways[0];
  for (auto& entry : set.ways) {
    if (entry.used && entry.key == key) {
      entry.seen_ns = now_ns;
      auto& highest = entry.highest[static_cast<std::size_t>(tracked)];
      if (!highest.seen) {
        if (first_plausible) {
          highest = first;
        }
        return first_plausible;
      }
      if (value <= highest.value) {
        return true;
      }
      const std::int64_t available = Available(highest.tokens, now_ns - highest.at_ns);
      if (value - highest.value > available) {
        return false;
      }
      highest = {true, value, now_ns,
                 std::min(kSequenceBurst, available - (value - highest.value))};
      return true;
    }
    if (!entry.used || (oldest->used && entry.seen_ns < oldest->seen_ns)) {
      oldest = &entry;
    }
  }
  if (!first_plausible) {
    return false;
  }
  if (!oldest->used || now_ns - oldest->seen_ns >= kForgetAfterNs) {
    *oldest = Entry{key, true, {}, now_ns};
    oldest->highest[static_cast<std::size_t>(tracked)] = first;
  }
  return true;
}

RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns) {
  const std::uint8_t* source = data + rtps_wire::kHeaderPrefixOffset;
  return rtps_wire::WalkSubmessages(data, size, [&](const Submessage& s, bool) {
    // Fast DDS takes a new source only from an INFO_SRC of exactly its size.
    if (s.is(Kind::INFO_SRC) && s.length == kInfoSourceLength) {
      source = s.body + kInfoSourcePrefixOffset;
      return RtpsFraming::kWellFormed;
    }
    for (const auto& mention : Mentions(s)) {
      if (mention.entity != nullptr && !writers.Admit(source, mention.entity, mention.value, now_ns,
                                                      mention.tracked, mention.peer)) {
        return RtpsFraming::kSequenceJump;
      }
    }
    return RtpsFraming::kWellFormed;
  });
}

} // namespace korvan::middleware
