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

// A remote endpoint's GUID, then an acknack record's local writer entity id.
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

// Kept in nanoseconds of refill, so that refilling loses nothing.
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
using rtps_wire::Submessage;

std::int64_t Ceiling(Tracked tracked) {
  return tracked == Tracked::kSequence ? kSequenceCeiling : kCountCeiling;
}

std::int64_t FirstBound(const Record& record, Tracked tracked) {
  if (record.in_process) {
    return Ceiling(tracked);
  }
  return record.builtin && tracked == Tracked::kSequence ? kMaxBuiltinFirstSequence
                                                         : kMaxFirstSequence;
}

bool MatchedBy(const Record& record, const Guid& local) {
  return std::ranges::find(record.matched_by, local) != record.matched_by.end();
}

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
  // Receive threads may read the clock in either order: an earlier time
  // refills nothing, and the room is counted from it on.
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

// Judges one datagram; `passed` gets its copy on the first field changed.
struct Judge {
  const std::uint8_t* data;
  std::size_t size;
  WriterSequences& writers;
  std::int64_t now_ns;
  std::vector<std::uint8_t>& passed;

  bool Plausible(const Submessage& s, const std::uint8_t* source) {
    const bool le = s.little_endian();
    switch (static_cast<Kind>(s.id)) {
    case Kind::DATA:
    case Kind::DATA_FRAG:
      return writers.Admit(source, s.body + 8, s.sn(12), now_ns);
    case Kind::HEARTBEAT:
      // An empty writer's first is last + 1, which a reader takes as "all below lost".
      return writers.Admit(source, s.body + 4, std::max(s.sn(8), s.sn(16)), now_ns) &&
             Count(source, s.body + 4, nullptr, s.body + 24, le);
    case Kind::HEARTBEAT_FRAG:
      return writers.Admit(source, s.body + 4, s.sn(8), now_ns);
    case Kind::GAP:
      return writers.Admit(source, s.body + 4, GapEnd(s), now_ns);
    case Kind::ACKNACK:
      // Per writer of ours; the framing check found the set's words present.
      return Count(source, s.body, s.body + 4, s.body + 20 + 4 * ((s.u32(16) + 31) / 32), le);
    default:
      return true;
    }
  }

  // A count beyond its room is handed on as the one the table allows.
  bool Count(const std::uint8_t* source, const std::uint8_t* entity, const std::uint8_t* peer,
             const std::uint8_t* at, bool le) {
    const std::int64_t count = rtps_wire::ReadU32(at, le);
    std::int64_t passed_as = count;
    if (!writers.Admit(source, entity, count, now_ns, Tracked::kCount, peer, &passed_as)) {
      return false;
    }
    if (passed_as != count) {
      Write(at, static_cast<std::uint32_t>(passed_as), le);
    }
    return true;
  }

  // The highest number a GAP names once a run longer than kMaxGapRun is cut.
  std::int64_t GapEnd(const Submessage& s) {
    const std::int64_t start = s.sn(8);
    if (s.sn(16) - start <= kMaxGapRun) {
      return s.sn(16) + s.u32(24);
    }
    const std::int64_t base = start + kMaxGapRun;
    Write(s.body + 16, static_cast<std::uint32_t>(base >> 32), s.little_endian());
    Write(s.body + 20, static_cast<std::uint32_t>(base), s.little_endian());
    Write(s.body + 24, 0, s.little_endian());
    return base;
  }

  // Writes the 32-bit `value` over the one at `at`, in the copy.
  void Write(const std::uint8_t* at, std::uint32_t value, bool le) {
    if (passed.empty()) {
      passed.assign(data, data + size);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t shift = 8 * (le ? i : 3 - i);
      passed[static_cast<std::size_t>(at - data) + i] = static_cast<std::uint8_t>(value >> shift);
    }
  }
};

} // namespace

struct WriterSequences::Shard {
  std::mutex mutex;
  std::unordered_map<Key, Record, KeyHash> records;
};

WriterSequences::WriterSequences() : shards_(std::make_unique<std::array<Shard, kShards>>()) {}

WriterSequences::~WriterSequences() = default;

void WriterSequences::Note(const Match& match, std::int32_t change) {
  const Key key = KeyOf(match);
  Shard& shard = (*shards_)[KeyHash{}(key) % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto found = shard.records.find(key);
  const bool held = found != shard.records.end() && MatchedBy(found->second, match.local);
  if (held && change <= 0) {
    std::erase(found->second.matched_by, match.local);
    if (found->second.matched_by.empty()) {
      shard.records.erase(found);
    }
  } else if (!held && change >= 0) {
    Record& record = shard.records[key];
    record.matched_by.push_back(match.local);
    record.best_effort = match.best_effort;
    record.in_process = match.in_process;
    record.builtin = (match.remote[15] & 0xc0) == 0xc0; // a built-in entity kind
    // The new reader starts from nothing: what it is first told is a first number.
    record.allowance = {};
    record.pending_since_ns = -1;
  }
}

bool WriterSequences::IsMatched(const Match& match) const {
  const Key key = KeyOf(match);
  Shard& shard = (*shards_)[KeyHash{}(key) % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto found = shard.records.find(key);
  return found != shard.records.end() && MatchedBy(found->second, match.local);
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
  Judge judge{data, size, writers, now_ns, passed};
  return rtps_wire::WalkFromSources(
      data, size, [&](const Submessage& s, const std::uint8_t* source) {
        return judge.Plausible(s, source) ? RtpsFraming::kWellFormed : RtpsFraming::kSequenceJump;
      });
}

} // namespace korvan::middleware
