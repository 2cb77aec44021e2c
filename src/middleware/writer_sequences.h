#pragma once

// Plausibility of the sequence numbers and counts of the endpoints our own
// endpoints are matched with. Nothing authenticates a sender on the domain.
// A reader takes every number at or below the highest it has taken from a
// writer as old, and a reliable reader takes a HEARTBEAT's first as "all
// below lost" and then steps its notification mark up to it one number at a
// time, holding the reader's lock (a GAP's run is marked the same way). A
// writer or reader counts its HEARTBEATs or ACKNACKs, and the peer ignores
// any count at or below the last it took. So one forged number or count far
// ahead silences a writer for good, or holds a receive thread for as long as
// the steps take.
//
// Fast DDS ignores the traffic of writers no reader of ours matched, so the
// table holds a record only for what can hurt us: each remote writer a
// reader of ours matched, and each remote reader matched with a writer of
// ours (for its ACKNACK counts). A record lives exactly as long as the match
// and is never given to another endpoint; anything else passes unjudged.
//
// A record's numbers may advance at most kSequenceCeiling past the highest
// taken at once, however long the writer was silent, and regain that room at
// one number every kNsPerNumber (250,000 a second: the state streams publish
// 1,000 a second and a reply writer answering three programs that call in
// loops some 10,000, but a receive thread that was held up takes what came
// meanwhile as fast as it can, a few microseconds a datagram); the room is
// kept in nanoseconds, so refilling loses nothing to rounding. Counts have a room of their own,
// kCountCeiling. A number or count at or below the highest is passed (the peer discards it itself)
// and spends nothing. So a forged HEARTBEAT can make a reader step the ceiling past what it has,
// and a GAP mark the ceiling as irrelevant and step it, after walking its run (kMaxGapRun) below:
// the Fast DDS we build with checks its lock's owner at every step, about 1 to 1.5 µs a step on a
// busy host (bench/guard_bench.cpp), so either costs the receive thread under a millisecond. A
// genuine writer that skips more than the ceiling at once (a reliable one whose reader lost that
// many datagrams in a row) is refused until the link recreates the reader, whose new match starts
// afresh.
//
// The first number heard of a record was not chosen by us: a reader that
// joins a writer far along steps up to it once, as Fast DDS does for any
// genuine late joiner. It may be up to kMaxFirstSequence, 2^32: a reply
// writer answering 1,000 calls a second for 50 days; refusing more would
// refuse a genuine controller for good. Only a forger who answers in the
// moment between a match and the writer's first genuine number can use it,
// and from then on the ceiling holds; what that moment costs is the
// README's. A writer in this process delivers in process and is never heard
// on the network, so its first number is held to the ceiling.
//
// Taken back: a best-effort reader does not step and keeps no state a GAP or
// HEARTBEAT can move, so a best-effort writer whose numbers ran past the
// ceiling while its reader heard nothing (a cable pulled for a minute, a
// host suspended) is taken back once its new numbers have been heard for
// kTakeBackNs, each within the ceiling of the one before, while nothing of
// the old numbers advanced, and only as far as it could have written at the
// full rate since its last number was taken. A writer whose old numbers
// still flow is never moved. A reliable writer is never taken back: its
// numbers are always held to the ceiling, so no forger can push a reliable
// reader ahead by that door.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "middleware/rtps_framing.h"

namespace korvan::middleware {

inline constexpr std::int64_t kNsPerNumber = 4'000;
inline constexpr std::int64_t kSequenceCeiling = 256;
inline constexpr std::int64_t kCountCeiling = 64;
inline constexpr std::int64_t kMaxFirstSequence = std::int64_t{1} << 32;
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

  // The match begins or ends; a record lives while any local endpoint is
  // matched with its remote one. A new local match makes the first number
  // heard after it a first number again.
  void Matched(const Match& match);
  void Unmatched(const Match& match);
  bool IsMatched(const Match& match) const;
  // Ends every match of the local endpoints whose GUID begins with the
  // `length` bytes at `local` (16: one endpoint; 12: a participant's).
  void Forget(const std::uint8_t* local, std::size_t length);

  // Whether `value` from the endpoint is plausible at now_ns (boot time);
  // records it when it is the highest so far. `prefix` holds 12 bytes,
  // `entity` 4; `peer`, for an acknack, the local writer's entity id (4).
  bool Admit(const std::uint8_t* prefix, const std::uint8_t* entity, std::int64_t value,
             std::int64_t now_ns, Tracked tracked = Tracked::kSequence,
             const std::uint8_t* peer = nullptr);

private:
  struct Shard;
  static constexpr std::size_t kShards = 16;
  std::unique_ptr<std::array<Shard, kShards>> shards_;
};

// Judges every writer-side sequence number of a well-formed datagram (DATA,
// DATA_FRAG, HEARTBEAT, HEARTBEAT_FRAG, GAP) by its writer, and every
// HEARTBEAT and ACKNACK count by its writer or reader, the source being the
// header's GUID prefix or the last INFO_SRC's. kSequenceJump when any is
// refused.
RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns);

} // namespace korvan::middleware
