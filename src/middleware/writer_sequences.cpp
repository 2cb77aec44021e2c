#include "middleware/writer_sequences.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace matched_records {

// A remote endpoint's GUID, then an acknack record's local writer entity id,
// and its hash: computed once, it picks the shard and is compared first.
struct Key {
  std::array<std::uint8_t, 20> bytes{};
  std::size_t hash = 0;

  bool operator==(const Key& other) const { return bytes == other.bytes; }
};

std::uint64_t Load(const std::uint8_t* at, std::size_t size) {
  std::uint64_t value = 0;
  std::memcpy(&value, at, size);
  return value;
}

Key KeyOf(const std::uint8_t* prefix, const std::uint8_t* entity, const std::uint8_t* peer) {
  Key key{};
  std::memcpy(key.bytes.data(), prefix, 12);
  std::memcpy(key.bytes.data() + 12, entity, 4);
  const std::uint64_t tail = peer != nullptr ? Load(peer, 4) : 0;
  if (peer != nullptr) {
    std::memcpy(key.bytes.data() + 16, peer, 4);
  }
  // Multiply and fold, read from where the bytes came (not from the key
  // just written). The bytes are a peer's choice, but a crafted collision
  // only lengthens one shard's scan, whose records the matches bound.
  constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15;
  std::uint64_t h = (Load(prefix, 8) ^ kMix) * kMix;
  h = (h ^ (Load(prefix + 8, 4) | Load(entity, 4) << 32) ^ (h >> 29)) * kMix;
  h = (h ^ tail ^ (h >> 32)) * kMix;
  key.hash = static_cast<std::size_t>(h ^ (h >> 29));
  return key;
}

Key KeyOf(const Match& m) {
  return KeyOf(m.remote.data(), m.remote.data() + 12,
               m.remote_is_reader ? m.local.data() + 12 : nullptr);
}

// Kept in nanoseconds of refill, so that refilling loses nothing.
struct Allowance {
  bool seen = false;
  std::int64_t highest = 0;
  std::int64_t room_ns = 0; // at at_ns
  std::int64_t at_ns = 0;   // when highest was taken
};

// A reader of ours and the first number it last asked its writer for, as
// the writer counts: every number below it the reader has, or was told lost.
struct Reader {
  Guid local;
  std::int64_t acked = 0;
};

struct Record {
  std::vector<Reader> matched_by;
  bool best_effort = false;
  bool in_process = false;
  std::array<Allowance, 2> allowance{}; // by Tracked
  std::int64_t base = 0;                // what our readers count its numbers from
};

using Kind = RtpsSubmessageKind;
using rtps_wire::Submessage;

bool MatchedBy(const Record& record, const Guid& local) {
  return std::ranges::find(record.matched_by, local, &Reader::local) != record.matched_by.end();
}

// The room past the first number the reader furthest behind last asked for.
std::int64_t FirstAtMost(const Record& record) {
  std::int64_t floor = std::numeric_limits<std::int64_t>::max();
  for (const Reader& r : record.matched_by) {
    floor = std::min(floor, std::max(r.acked, record.base + 1));
  }
  return floor + kSequenceCeiling;
}

void StoreU32(std::uint8_t* at, std::int64_t value, bool le) {
  for (std::size_t i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * (le ? i : 3 - i)));
  }
}

void StoreSequence(std::uint8_t* at, std::int64_t value, bool le) {
  StoreU32(at, value >> 32, le);
  StoreU32(at + 4, value, le);
}

// A first number is taken as it comes, a HEARTBEAT's range from its first.
void TakeFirst(Record& record, const Mention& m, std::int64_t now_ns) {
  const bool sequence = m.tracked == Tracked::kSequence;
  if (sequence && !record.best_effort && !record.in_process) {
    record.base = std::max<std::int64_t>(m.lowest - 1 - kSequenceCeiling, 0);
  }
  const std::int64_t start =
      sequence && m.may_cut && !m.gap ? std::min(m.lowest, m.value) : m.value;
  record.allowance[static_cast<std::size_t>(m.tracked)] = {
      true, start, (sequence ? kSequenceCeiling : kCountCeiling) * kNsPerNumber, now_ns};
}

bool Advance(Record& record, const Mention& m, std::int64_t now_ns, Passed& passed) {
  const bool sequence = m.tracked == Tracked::kSequence;
  Allowance& a = record.allowance[static_cast<std::size_t>(m.tracked)];
  const std::int64_t ceiling = sequence ? kSequenceCeiling : kCountCeiling;
  const bool first = !a.seen;
  if (first) {
    TakeFirst(record, m, now_ns);
  }
  if (m.value <= a.highest) {
    return true;
  }
  if (m.gap && m.lowest <= FirstAtMost(record) - kSequenceCeiling) {
    // From where the reader furthest behind asked: its run moves the readers'
    // marks and leaves nothing behind in them, as the samples it skips would.
    a.highest = m.value;
    return true;
  }
  // Receive threads may read the clock in either order: an earlier time
  // refills nothing, and the room is counted from it on.
  a.at_ns = std::min(a.at_ns, now_ns);
  const std::int64_t ceiling_ns = ceiling * kNsPerNumber;
  const std::int64_t room =
      std::min(ceiling_ns, a.room_ns + std::min(now_ns - a.at_ns, ceiling_ns));
  std::int64_t taken = std::min(m.value, a.highest + room / kNsPerNumber);
  if (taken < m.value && !m.may_cut) {
    return false;
  }
  if (taken < m.value) {
    if (!m.gap) {
      passed.first_at_most = a.highest + 1;
    }
    if (!sequence) {
      // Only the next count: Fast DDS asks no more than that it grows.
      if (room < kNsPerNumber || a.highest >= std::numeric_limits<std::uint32_t>::max()) {
        return false;
      }
      taken = a.highest + 1;
    }
    passed.as = taken;
    if (sequence && !first && !m.gap) {
      // Nothing moves: a forged range from 1 would carry the highest ahead at
      // the rate, and a first below it would then pass as old however far
      // the reader had to step. A first number is taken on trust. A GAP cut
      // to the room moves the record as a sample there would: the reader is
      // told of no number the writer did not name.
      return true;
    }
  }
  a = {true, taken, room - (taken - a.highest) * kNsPerNumber, now_ns};
  return true;
}

// Judges one datagram; `passed` gets its copy on the first field changed.
struct Judge {
  const std::uint8_t* data;
  std::size_t size;
  WriterSequences& writers;
  std::int64_t now_ns;
  std::vector<std::uint8_t>& passed;
  bool unmatched = false;

  bool Plausible(const Submessage& s, const std::uint8_t* source) {
    const bool le = s.little_endian();
    switch (static_cast<Kind>(s.id)) {
    case Kind::DATA:
    case Kind::DATA_FRAG:
      return Numbers(s, source, 8, s.sn(12), s.sn(12));
    case Kind::HEARTBEAT:
      // An empty writer's first is last + 1, which a reader takes as "all below lost".
      return Numbers(s, source, 4, s.sn(8), std::max(s.sn(8), s.sn(16))) &&
             Count(source, s.body + 4, nullptr, s.body + 24, le);
    case Kind::HEARTBEAT_FRAG:
      return Numbers(s, source, 4, s.sn(8), s.sn(8));
    case Kind::GAP:
      return Numbers(s, source, 4, s.sn(8), std::min(s.sn(16), s.sn(8) + kMaxGapRun) + GapBits(s));
    case Kind::ACKNACK:
      // Per writer of ours; the framing check found the set's words present.
      return Count(source, s.body, s.body + 4, s.body + 20 + 4 * ((s.u32(16) + 31) / 32), le);
    default:
      return true;
    }
  }

  // A GAP's run longer than kMaxGapRun is cut to it and loses its list.
  static std::uint32_t GapBits(const Submessage& s) {
    return s.sn(16) - s.sn(8) <= kMaxGapRun ? s.u32(24) : 0;
  }

  // Judges a writer's numbers and hands them on counted from its base, a
  // HEARTBEAT's range as far as the room allows.
  bool Numbers(const Submessage& s, const std::uint8_t* source, std::size_t entity_at,
               std::int64_t lowest, std::int64_t highest) {
    const bool heartbeat = s.is(Kind::HEARTBEAT);
    const bool gap = s.is(Kind::GAP);
    Passed p{highest, lowest, 0};
    if (!writers.Admit({source, s.body + entity_at, highest, Tracked::kSequence, nullptr, lowest,
                        heartbeat || gap, gap},
                       now_ns, &p)) {
      unmatched = p.base == WriterSequences::kNotMatched;
      return false;
    }
    const std::int64_t base = std::max<std::int64_t>(p.base, 0);
    const bool cut = p.as != highest || p.first_at_most < lowest;
    if (base == 0 && !cut && !(gap && s.sn(16) - s.sn(8) > kMaxGapRun)) {
      return true;
    }
    if (!gap && !heartbeat) {
      // One number: one at or below the base is old to every reader here.
      return lowest > base && Put(s.body + entity_at + 4, lowest - base, s.little_endian());
    }
    // A range: its start counted from the base and at least 1, its end no lower.
    const std::int64_t start = std::max<std::int64_t>(std::min(s.sn(8), p.first_at_most) - base, 1);
    const std::int64_t last = std::min(p.as, s.sn(16));
    const std::int64_t end = (gap ? std::min(last, s.sn(8) + kMaxGapRun) : last) - base;
    Put(s.body + 8, start, s.little_endian());
    Put(s.body + 16, std::max(end, gap ? start : start - 1), s.little_endian());
    // A run cut to the room loses its list as one cut to kMaxGapRun does.
    const std::uint32_t bits = end < start || p.as != highest ? 0 : GapBits(s);
    return !gap || Put(s.body + 24, bits, s.little_endian(), false);
  }

  // A count beyond its room is handed on as the one the table allows.
  bool Count(const std::uint8_t* source, const std::uint8_t* entity, const std::uint8_t* peer,
             const std::uint8_t* at, bool le) {
    const std::int64_t count = rtps_wire::ReadU32(at, le);
    Passed p{count, 0, 0};
    if (!writers.Admit({source, entity, count, Tracked::kCount, peer, 0, true}, now_ns, &p)) {
      return false;
    }
    return p.as == count || Put(at, p.as, le, false);
  }

  // Writes a sequence number (or a 32-bit field) at `at`, in the copy.
  bool Put(const std::uint8_t* at, std::int64_t value, bool le, bool sequence = true) {
    if (passed.empty()) {
      passed.assign(data, data + size);
    }
    std::uint8_t* field = passed.data() + (at - data);
    sequence ? StoreSequence(field, value, le) : StoreU32(field, value, le);
    return true;
  }
};

} // namespace matched_records

using namespace matched_records;

// A cache line each: receive threads of different writers share no line.
// A shard holds a few records, found by a scan of their hashes: cheaper than
// a hash table's division on every datagram.
struct alignas(64) WriterSequences::Shard {
  using Entry = std::pair<Key, Record>;

  std::mutex mutex;
  std::vector<Entry> records;

  Entry* Find(const Key& key) {
    for (Entry& entry : records) {
      if (entry.first.hash == key.hash && entry.first == key) {
        return &entry;
      }
    }
    return nullptr;
  }

  void Erase(Entry* entry) {
    std::swap(*entry, records.back());
    records.pop_back();
  }
};

WriterSequences::WriterSequences() : shards_(std::make_unique<std::array<Shard, kShards>>()) {}

WriterSequences::~WriterSequences() = default;

WriterSequences::Shard& WriterSequences::ShardOf(std::size_t hash) const {
  // The high bits, which the multiplications mixed most.
  static_assert(sizeof(std::size_t) == 8 && kShards == 64);
  return (*shards_)[hash >> 58];
}

void WriterSequences::Note(const Match& match, std::int32_t change) {
  const Key key = KeyOf(match);
  Shard& shard = ShardOf(key.hash);
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto* found = shard.Find(key);
  const bool held = found != nullptr && MatchedBy(found->second, match.local);
  if (held && change <= 0) {
    std::erase_if(found->second.matched_by,
                  [&](const Reader& r) { return r.local == match.local; });
    if (found->second.matched_by.empty()) {
      shard.Erase(found);
    }
  } else if (!held && change >= 0) {
    if (found == nullptr) {
      found = &shard.records.emplace_back(key, Record{});
    }
    Record& record = found->second;
    record.matched_by.push_back({match.local});
    record.best_effort = match.best_effort;
    record.in_process = match.in_process;
  }
}

bool WriterSequences::IsMatched(const Match& match) const {
  const Key key = KeyOf(match);
  Shard& shard = ShardOf(key.hash);
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto* found = shard.Find(key);
  return found != nullptr && MatchedBy(found->second, match.local);
}

void WriterSequences::Forget(const Guid& local) {
  for (Shard& shard : *shards_) {
    std::lock_guard<std::mutex> lock(shard.mutex);
    std::erase_if(shard.records, [&](auto& entry) {
      std::erase_if(entry.second.matched_by, [&](const Reader& r) { return r.local == local; });
      return entry.second.matched_by.empty();
    });
  }
}

bool WriterSequences::Admit(const Mention& m, std::int64_t now_ns, Passed* passed) {
  Passed ignored{m.value, m.lowest, 0};
  Passed& out = passed != nullptr ? *passed : ignored;
  const Key key = KeyOf(m.prefix, m.entity, m.peer);
  Shard& shard = ShardOf(key.hash);
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto* found = shard.Find(key);
  if (found == nullptr) {
    out.base = kNotMatched;
    // The announcer's best-effort reader takes any number from anyone.
    return m.tracked != Tracked::kSequence || m.value <= kSequenceCeiling ||
           rtps_wire::IsEntity(m.entity, eprosima::fastdds::rtps::c_EntityId_SPDPWriter);
  }
  const Record& record = found->second;
  if (m.tracked == Tracked::kSequence && record.best_effort && (!m.may_cut || m.gap)) {
    return true;
  }

  if (!Advance(found->second, m, now_ns, out)) {
    return false;
  }
  if (m.may_cut && !m.gap && m.tracked == Tracked::kSequence) {
    out.first_at_most = std::min(out.first_at_most, FirstAtMost(found->second));
  }
  out.base = found->second.base;
  return true;
}

bool WriterSequences::NoteAcknowledgements(std::uint8_t* data, std::size_t size) {
  const std::uint8_t* writer = nullptr;
  bool changed = false;
  rtps_wire::WalkSubmessages(data, size, [&](const Submessage& s, bool) {
    if (s.is(Kind::INFO_DST) && s.length >= 12) {
      writer = s.body;
    } else if (writer != nullptr && s.length >= 16 &&
               (s.is(Kind::ACKNACK) || s.is(Kind::NACK_FRAG))) {
      const Key key = KeyOf(writer, s.body + 4, nullptr);
      Shard& shard = ShardOf(key.hash);
      std::lock_guard<std::mutex> lock(shard.mutex);
      auto* found = shard.Find(key);
      if (found == nullptr) {
        return RtpsFraming::kWellFormed;
      }
      Record& record = found->second;
      const std::int64_t asked = s.sn(8) + record.base;
      Guid local{};
      std::memcpy(local.data(), data + rtps_wire::kHeaderPrefixOffset, 12);
      std::memcpy(local.data() + 12, s.body, 4);
      const auto reader = std::ranges::find(record.matched_by, local, &Reader::local);
      if (s.is(Kind::ACKNACK) && reader != record.matched_by.end()) {
        reader->acked = std::max(reader->acked, asked);
      }
      if (record.base > 0) {
        StoreSequence(data + (s.body - data) + 8, asked, s.little_endian());
        changed = true;
      }
    }
    return RtpsFraming::kWellFormed;
  });
  return changed;
}

RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns,
                                 std::vector<std::uint8_t>& passed) {
  passed.clear();
  Judge judge{data, size, writers, now_ns, passed};
  return rtps_wire::WalkFromSources(data, size, [&](const Submessage& s, auto* source) {
    return judge.Plausible(s, source) ? RtpsFraming::kWellFormed
           : judge.unmatched          ? RtpsFraming::kWriterNotMatched
                                      : RtpsFraming::kSequenceJump;
  });
}

} // namespace korvan::middleware
