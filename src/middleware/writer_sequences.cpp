#include "middleware/writer_sequences.h"

#include <algorithm>
#include <cstring>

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
// the cap keeps the allowance's arithmetic in range.
constexpr std::int64_t kMaxSilenceUs = std::int64_t{1} << 40;
constexpr std::size_t kInfoSourceLength = 20;
constexpr std::size_t kInfoSourcePrefixOffset = 8;

std::size_t Hash(const std::array<std::uint8_t, 16>& key) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, key.data(), 8);
  std::memcpy(&b, key.data() + 8, 8);
  std::uint64_t h = (a ^ (b * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
  h ^= h >> 31;
  return static_cast<std::size_t>(h);
}

std::int64_t Allowance(std::int64_t silence_ns) {
  const std::int64_t silence_us =
      std::min(std::max<std::int64_t>(silence_ns, 0) / 1000, kMaxSilenceUs);
  return kSequenceSlack + silence_us * kSequenceRate / 1'000'000;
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

} // namespace

bool WriterSequences::Admit(const std::uint8_t* prefix, const std::uint8_t* entity,
                            std::int64_t value, std::int64_t now_ns, Tracked tracked,
                            const std::uint8_t* peer) {
  std::array<std::uint8_t, 16> key;
  std::memcpy(key.data(), prefix, 12);
  std::memcpy(key.data() + 12, entity, 4);
  for (std::size_t i = 0; peer != nullptr && i < 4; ++i) {
    key[8 + i] ^= peer[i];
  }
  // A first number is judged by its size alone: see kMaxUnseenSequence.
  const bool first_plausible = tracked != Tracked::kSequence || value <= kMaxUnseenSequence;
  Set& set = sets_[Hash(key) % kSets];
  std::lock_guard<std::mutex> lock(set.mutex);
  Entry* oldest = &set.ways[0];
  for (auto& entry : set.ways) {
    if (entry.used && entry.key == key) {
      entry.seen_ns = now_ns;
      auto& highest = entry.highest[static_cast<std::size_t>(tracked)];
      if (highest.seen && value <= highest.value) {
        return true;
      }
      if (highest.seen ? value - highest.value > Allowance(now_ns - highest.at_ns)
                       : !first_plausible) {
        return false;
      }
      highest = {true, value, now_ns};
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
    oldest->highest[static_cast<std::size_t>(tracked)] = {true, value, now_ns};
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
