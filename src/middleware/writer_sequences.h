#pragma once

// Plausibility of the sequence numbers and counts of the endpoints ours are
// matched with; nothing authenticates a sender. A reader takes any number at
// or below the highest it has from a writer as old; a reliable one takes a
// HEARTBEAT's first as "all below lost", marks a GAP's run irrelevant, and
// steps its notification mark to either one number at a time under its
// lock; a peer ignores a count at or below the last it took. So one forged
// number or count far ahead silences a writer, or holds a receive thread.
//
// Fast DDS ignores writers no reader of ours matched, so records are kept
// only for what can hurt us: each remote writer a reader of ours matched,
// and each remote reader matched with a writer of ours (its ACKNACK counts),
// for exactly as long as the match. A reader takes a writer's traffic a
// moment before the match is reported, so a writer without a record is held
// to the first-number bound below, as one just matched; nothing else of it
// is judged.
//
// A record's numbers may advance at most kSequenceCeiling past the highest
// at once, however long the writer was silent, regaining that room at one
// number every kNsPerNumber (250,000 a second: a state stream sends 1,000, a
// reply writer serving three programs calling in loops 10,000, and a receive
// thread that was held up takes the backlog a few microseconds apart), kept
// in nanoseconds so that refilling loses nothing; counts have kCountCeiling.
// A number at or below the highest passes (the peer discards it) and spends
// nothing. So a forged HEARTBEAT steps a reader at most the ceiling past
// what it has, a GAP that plus its run (kMaxGapRun): at the 1 to 3 us a step
// that the Fast DDS we build with takes (bench/guard_bench.cpp; its package
// keeps the debug check of the lock's owner at every step), under a
// millisecond. A reliable writer that skips
// more than the ceiling (its reader lost that many datagrams in a row) is
// refused until the link recreates the reader, whose new match starts afresh.
//
// Fast DDS keeps one HEARTBEAT count per writer and one ACKNACK count per
// reader for all their peers, so a genuine count jumps by whatever went to
// the others. A count beyond its room is passed on as the next after the
// highest instead, which the peer takes as well (it takes any count above the
// last it took), spending one of the room: no genuine count is refused, and a
// forged one gains no more than the room.
//
// A first number is not ours to judge: a reader joining a writer far along
// steps up to it once, as for any late joiner. Up to kMaxFirstSequence
// (2^32: a reply writer answering 1,000 calls a second for 50 days) passes,
// as refusing more would refuse a genuine controller for good; only a forger
// answering between a match and the writer's first genuine number, or one
// that announced a writer of its own, can use it. A built-in writer of a
// peer (its endpoint announcements, liveliness, type lookups) numbers the
// endpoints it announced and the lookups it answered, not samples: its first
// number is held to kMaxBuiltinFirstSequence (2^20, some 1.5 s of stepping).
// A writer in this process is never heard on the network: its first number
// is held to the ceiling.
//
// Taken back: a best-effort reader keeps nothing a HEARTBEAT or GAP moves, so
// a best-effort writer that ran past the ceiling while its reader heard
// nothing (a cable pulled, a host suspended) is taken back once its new
// numbers have been heard for kTakeBackNs, each within the ceiling of the
// last, while the old ones were silent, and no further than the full rate
// since its last number taken. A writer whose old numbers still flow is never
// moved, and a reliable one never taken back: no forger pushes a reliable
// reader ahead by that door.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "middleware/rtps_framing.h"

namespace korvan::middleware {

inline constexpr std::int64_t kNsPerNumber = 4'000;
inline constexpr std::int64_t kSequenceCeiling = 256;
inline constexpr std::int64_t kCountCeiling = 64;
inline constexpr std::int64_t kMaxFirstSequence = std::int64_t{1} << 32;
inline constexpr std::int64_t kMaxBuiltinFirstSequence = std::int64_t{1} << 20;
inline constexpr std::int64_t kTakeBackNs = 500'000'000;

// What the table judges of an endpoint: a writer's sequence numbers, or the
// count of its heartbeats (of a reader's acknacks).
enum class Tracked { kSequence, kCount };

// An endpoint's GUID: 12 bytes of participant prefix, then 4 of entity id.
using Guid = std::array<std::uint8_t, 16>;

// How an endpoint of ours is matched with a remote one.
struct Match {
  Guid remote{};
  Guid local{};
  bool best_effort = false;
  // A reader's record for its ACKNACKs to the local writer, not a writer's.
  bool remote_is_reader = false;
  // The remote endpoint lives in this process and delivers in process.
  bool in_process = false;
};

class WriterSequences {
public:
  WriterSequences();
  ~WriterSequences();

  // A match begins (change > 0) or ends (< 0); 0, from a status read
  // between the event and its notification, ends a match held and begins one
  // not. A record lives while any local endpoint is matched with its remote
  // one; a new local match makes the next number heard a first number again.
  void Note(const Match& match, std::int32_t change);
  bool IsMatched(const Match& match) const;
  // Ends every match of the local endpoints whose GUID begins with the
  // `length` bytes at `local` (16: one endpoint; 12: a participant's).
  void Forget(const std::uint8_t* local, std::size_t length);

  // Whether `value` from the endpoint is plausible at now_ns (boot time);
  // records it when it is the highest so far. `prefix` holds 12 bytes,
  // `entity` 4; `peer`, for an acknack, the local writer's entity id (4).
  // With `passed_as`, a count beyond its room passes as the count written
  // there; without, it is refused.
  bool Admit(const std::uint8_t* prefix, const std::uint8_t* entity, std::int64_t value,
             std::int64_t now_ns, Tracked tracked = Tracked::kSequence,
             const std::uint8_t* peer = nullptr, std::int64_t* passed_as = nullptr);

private:
  struct Shard;
  static constexpr std::size_t kShards = 16;
  std::unique_ptr<std::array<Shard, kShards>> shards_;
};

// Judges every writer-side sequence number of a well-formed datagram (DATA,
// DATA_FRAG, HEARTBEAT, HEARTBEAT_FRAG, GAP) by its writer, and every
// HEARTBEAT and ACKNACK count by its writer or reader, the source being the
// header's GUID prefix or the last INFO_SRC's. kSequenceJump when any is
// refused. A count passed as another leaves in `passed` a copy of the
// datagram that carries it, to be handed on instead; `passed` is left empty
// otherwise.
RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns,
                                 std::vector<std::uint8_t>& passed);

} // namespace korvan::middleware
