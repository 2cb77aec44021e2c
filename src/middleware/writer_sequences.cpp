#include "middleware/writer_sequences.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace matched_records {

// A remote endpoint's GUID, and for an acknack record the local writer's
// entity id, zero otherwise.
using Key = std::array<std::uint8_t, 20>;

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    return std::hash<std::string_view>{}({reinterpret_cast<const char*>(key.data()), key.size()});
  }
};

Key KeyOf(const std::uint8_t* prefix, const std::uint8_t* entity, const std::uint8_t* peer) {
  Key key{};
  std::memcpy(key.data(), prefix, 12);
  std::memcpy(key.data() + 12, entity, 4);
  if (peer != nullptr) {
    std::memcpy(key.data() + 16, peer, 4);
  }
  return key;
}

Key KeyOf(const Match& m) {
  return KeyOf(m.remote.data(), m.remote.data() + 12,
               m.remote_is_reader ? m.local.data() + 12 : nullptr);
}

// What an endpoint may still advance, kept in nanoseconds of refill.
struct Allowance {
  bool seen = false;
  std::int64_t highest = 0;
  std::int64_t room_ns = 0; // at at_ns
  std::int64_t at_ns = 0;   // when highest was taken
};

struct Record {
  std::vector<Guid> matched_by;
  bool best_effort = false;
  bool in_process = false;
  bool builtin = false;
  std::array<Allowance, 2> allowance{}; // by Tracked
  // Best-effort only: the new numbers heard while refused, since when.
  std::int64_t pending = 0;
  std::int64_t pending_since_ns = -1;
};

} // namespace matched_records

namespace {

using namespace matched_records;

using Kind = RtpsSubmessageKind;
using rtps_wire::ReadSequenceNumber;
using rtps_wire::ReadU32;
using rtps_wire::Submessage;

std::int64_t Ceiling(Tracked tracked) {
  return tracked == Tracked::kSequence ? kSequenceCeiling : kCountCeiling;
}

// The highest first number a record takes (see the header); counts step nothing.
std::int64_t FirstBound(const Record& record, Tracked tracked) {
  if (record.in_process) {
    return Ceiling(tracked);
  }
  return record.builtin && tracked == Tracked::kSequence ? kMaxBuiltinFirstSequence
                                                         : kMaxFirstSequence;
}

// An entity kind with both top bits set is a built-in endpoint's.
bool IsBuiltin(const Guid& endpoint) { return (endpoint[15] & 0xc0) == 0xc0; }

// A best-effort writer heard past the ceiling: see the header.
bool TakeBack(Record& record, Allowance& a, std::int64_t value, std::int64_t now_ns) {
  const std::int64_t could_have = std::max<std::int64_t>(now_ns - a.at_ns, 0) / kNsPerNumber;
  if (value - a.highest > could_have) {
    return false;
  }
  const bool continues = record.pending_since_ns >= 0 && value > record.pending &&
                         value - record.pending <= kSequenceCeiling;
  if (!continues) {
    record.pending_since_ns = now_ns;
  }
  record.pending = value;
  if (now_ns - record.pending_since_ns < kTakeBackNs) {
    return false;
  }
  a = {true, value, kSequenceCeiling * kNsPerNumber, now_ns};
  record.pending_since_ns = -1;
  return true;
}

bool Advance(Record& record, Tracked tracked, std::int64_t value, std::int64_t now_ns,
             std::int64_t* passed_as) {
  Allowance& a = record.allowance[static_cast<std::size_t>(tracked)];
  const std::int64_t ceiling_ns = Ceiling(tracked) * kNsPerNumber;
  if (!a.seen) {
    if (value > FirstBound(record, tracked)) {
      return false;
    }
    a = {true, value, ceiling_ns, now_ns};
    return true;
  }
  if (value <= a.highest) {
    return true;
  }
  // Two receive threads may read the clock in either order: a time before
  // the last refills nothing, and the room is counted from it on.
  a.at_ns = std::min(a.at_ns, now_ns);
  const std::int64_t room =
      std::min(ceiling_ns, a.room_ns + std::min(now_ns - a.at_ns, ceiling_ns));
  if (value - a.highest <= room / kNsPerNumber) {
    a = {true, value, room - (value - a.highest) * kNsPerNumber, now_ns};
    record.pending_since_ns = -1;
    return true;
  }
  if (tracked == Tracked::kCount && passed_as != nullptr && room >= kNsPerNumber &&
      a.highest < std::numeric_limits<std::uint32_t>::max()) {
    a = {true, a.highest + 1, room - kNsPerNumber, now_ns};
    *passed_as = a.highest;
    return true;
  }
  return record.best_effort && tracked == Tracked::kSequence && TakeBack(record, a, value, now_ns);
}

// What a submessage tells of one endpoint: the highest writer sequence number
// it names, or its count; entity == nullptr for none.
struct Mention {
  const std::uint8_t* entity = nullptr;
  std::int64_t value = 0;
  Tracked tracked = Tracked::kSequence;
  const std::uint8_t* peer = nullptr;
  // Where a count lies, to pass it on as another.
  const std::uint8_t* count_at = nullptr;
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
            Mention{s.body + 4, ReadU32(s.body + 24, le), Tracked::kCount, nullptr, s.body + 24}};
  case Kind::HEARTBEAT_FRAG:
    return {Mention{s.body + 4, ReadSequenceNumber(s.body + 8, le)}};
  case Kind::GAP:
    return {Mention{s.body + 4, ReadSequenceNumber(s.body + 16, le) + ReadU32(s.body + 24, le)}};
  case Kind::ACKNACK: {
    // The count follows the set's bitmap words, which the framing check found
    // present; it is judged per writer of ours that the acknack is for.
    const std::uint8_t* count = s.body + 20 + 4 * ((ReadU32(s.body + 16, le) + 31) / 32);
    return {Mention{s.body, ReadU32(count, le), Tracked::kCount, s.body + 4, count}};
  }
  default:
    return {};
  }
}

// Writes the 32-bit `value` over the one at `at` in the copy of the datagram,
// made on the first change.
void PassAs(const std::uint8_t* data, std::size_t size, const std::uint8_t* at, std::uint32_t value,
            bool little_endian, std::vector<std::uint8_t>& passed) {
  if (passed.empty()) {
    passed.assign(data, data + size);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t shift = 8 * (little_endian ? i : 3 - i);
    passed[static_cast<std::size_t>(at - data) + i] = static_cast<std::uint8_t>(value >> shift);
  }
}

// A reliable reader steps through a GAP's run one number at a time, so a run
// longer than kMaxGapRun reaches it cut to its first kMaxGapRun numbers and
// without its list; the reader asks again for the rest and the writer answers
// with the next GAP. A genuine run has no bound: a type-lookup reply writer
// skips every reply it sent to other participants. Returns the highest
// number the GAP then names.
std::int64_t CutLongGap(const std::uint8_t* data, std::size_t size, const Submessage& s,
                        std::int64_t named, std::vector<std::uint8_t>& passed) {
  const std::int64_t start = s.sn(8);
  if (s.sn(16) - start <= kMaxGapRun) {
    return named;
  }
  const std::int64_t base = start + kMaxGapRun;
  const bool le = s.little_endian();
  PassAs(data, size, s.body + 16, static_cast<std::uint32_t>(base >> 32), le, passed);
  PassAs(data, size, s.body + 20, static_cast<std::uint32_t>(base), le, passed);
  PassAs(data, size, s.body + 24, 0, le, passed);
  return base;
}

} // namespace

struct WriterSequences::Shard {
  std::mutex mutex;
  std::unordered_map<matched_records::Key, matched_records::Record, matched_records::KeyHash>
      records;
};

WriterSequences::WriterSequences() : shards_(std::make_unique<std::array<Shard, kShards>>()) {}

WriterSequences::~WriterSequences() = default;

void WriterSequences::Note(const Match& match, std::int32_t change) {
  const Key key = KeyOf(match);
  Shard& shard = (*shards_)[KeyHash{}(key) % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto found = shard.records.find(key);
  const bool held =
      found != shard.records.end() &&
      std::ranges::find(found->second.matched_by, match.local) != found->second.matched_by.end();
  if (change < 0 || (change == 0 && held)) {
    if (held) {
      std::erase(found->second.matched_by, match.local);
      if (found->second.matched_by.empty()) {
        shard.records.erase(found);
      }
    }
    return;
  }
  if (held) {
    return;
  }
  Record& record = shard.records[key];
  record.matched_by.push_back(match.local);
  record.best_effort = match.best_effort;
  record.in_process = match.in_process;
  record.builtin = IsBuiltin(match.remote);
  // The new reader starts from nothing: what it is first told is a first number.
  record.allowance = {};
  record.pending_since_ns = -1;
}

bool WriterSequences::IsMatched(const Match& match) const {
  const Key key = KeyOf(match);
  Shard& shard = (*shards_)[KeyHash{}(key) % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto found = shard.records.find(key);
  return found != shard.records.end() &&
         std::ranges::find(found->second.matched_by, match.local) != found->second.matched_by.end();
}

void WriterSequences::Forget(const std::uint8_t* local, std::size_t length) {
  for (Shard& shard : *shards_) {
    std::lock_guard<std::mutex> lock(shard.mutex);
    std::erase_if(shard.records, [&](auto& entry) {
      std::erase_if(entry.second.matched_by,
                    [&](const Guid& g) { return std::memcmp(g.data(), local, length) == 0; });
      return entry.second.matched_by.empty();
    });
  }
}

bool WriterSequences::Admit(const std::uint8_t* prefix, const std::uint8_t* entity,
                            std::int64_t value, std::int64_t now_ns, Tracked tracked,
                            const std::uint8_t* peer, std::int64_t* passed_as) {
  const Key key = KeyOf(prefix, entity, peer);
  Shard& shard = (*shards_)[KeyHash{}(key) % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto found = shard.records.find(key);
  if (found == shard.records.end()) {
    return tracked != Tracked::kSequence || value <= kMaxFirstSequence;
  }
  return Advance(found->second, tracked, value, now_ns, passed_as);
}

RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns,
                                 std::vector<std::uint8_t>& passed) {
  passed.clear();
  return rtps_wire::WalkFromSources(
      data, size, [&](const Submessage& s, const std::uint8_t* source) {
        for (auto mention : Mentions(s)) {
          if (s.is(Kind::GAP)) {
            mention.value = CutLongGap(data, size, s, mention.value, passed);
          }
          std::int64_t count = mention.value;
          if (mention.entity != nullptr &&
              !writers.Admit(source, mention.entity, mention.value, now_ns, mention.tracked,
                             mention.peer, &count)) {
            return RtpsFraming::kSequenceJump;
          }
          if (count != mention.value) {
            PassAs(data, size, mention.count_at, static_cast<std::uint32_t>(count),
                   s.little_endian(), passed);
          }
        }
        return RtpsFraming::kWellFormed;
      });
}

} // namespace korvan::middleware
