#pragma once

// One participant's records of the remote endpoints its endpoints matched.
// Readers take a number at or below their highest as old and step through a
// HEARTBEAT's or GAP's range one number at a time under their lock; peers
// ignore a count at or below the last. Fast DDS ignores writers no reader
// matched, so a record lives exactly as long as a match; a writer whose match
// is not reported yet is held to the ceiling.
//
// A record advances at most its ceiling at once, however long it was silent,
// and regains it faster than any genuine pace: what passes steps a reader for
// under a millisecond. A count beyond its room passes as the next after the
// highest, since Fast DDS counts to all peers together. A HEARTBEAT beyond
// the room reaches the reader cut to it, its first no further than the number
// after the highest, and moves nothing but a new record: a writer keeps its
// history for readers that have not acknowledged it, so one new to us may
// name a range longer than the room, which the reader then asks for and is
// caught up with through the samples and GAPs that answer it. A forged
// heartbeat far ahead tells the reader of numbers that never come, which
// costs it nothing. A HEARTBEAT's first steps a reader's mark from wherever
// the reader is, which samples out of order do not move, so it reaches our
// readers no further than the room past the first number the one furthest
// behind last asked for (its ACKNACKs, as they leave).
//
// Fast DDS hands a writer's submessage only to the readers it names, so one
// for no reader that matched the writer is judged as an unmatched writer's:
// were it to move the record, numbers no reader heard would carry it ahead,
// and a HEARTBEAT below them would then pass whole however far it stepped.
//
// A reliable reader new to a writer steps from 0 to the first number it is
// told, so a remote reliable writer's numbers reach our readers less a base
// (the first number heard less the ceiling), and their ACKNACKs leave plus it.
// Such a writer past the ceiling is refused until the link recreates its
// reader. A best-effort reader keeps nothing a HEARTBEAT or GAP moves, so a
// best-effort writer that ran ahead unheard (a cable pulled) is heard afresh
// once refused for kTakeBackNs with no new number of it passing.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "middleware/rtps_framing.h"

namespace korvan::middleware {

// 250,000 a second; a reply writer serving three programs in loops sends 10,000.
inline constexpr std::int64_t kNsPerNumber = 4'000;
inline constexpr std::int64_t kSequenceCeiling = 256;
inline constexpr std::int64_t kCountCeiling = 64;
inline constexpr std::int64_t kTakeBackNs = 500'000'000;
// A reliable reader walks a GAP's run even below what it has: a longer run
// reaches it cut to this, without its list, and it asks again for the rest.
inline constexpr std::int64_t kMaxGapRun = 64;

// A writer's sequence numbers, or its heartbeat (a reader's acknack) count.
enum class Tracked { kSequence, kCount };

// 12 bytes of participant prefix, then 4 of entity id.
using Guid = std::array<std::uint8_t, 16>;

struct Match {
  Guid remote{};
  Guid local{};
  bool best_effort = false;
  // Judges the remote reader's ACKNACKs to the local writer.
  bool remote_is_reader = false;
  // The remote endpoint lives in this process and delivers in process.
  bool in_process = false;
};

// What a submessage says of a remote endpoint (`prefix` 12 bytes, `entity` 4).
struct Mention {
  const std::uint8_t* prefix;
  const std::uint8_t* entity;
  // A writer's highest number named, or a count.
  std::int64_t value;
  Tracked tracked = Tracked::kSequence;
  // An acknack's: the entity id of the writer of ours it answers.
  const std::uint8_t* peer = nullptr;
  // A writer's lowest number named.
  std::int64_t lowest = 0;
  // A count, or a HEARTBEAT's range, beyond its room passes cut to it.
  bool may_cut = false;
  // The reader a writer's submessage is for (4 bytes) and the last INFO_DST's
  // participant (12); nullptr or all zeros for any.
  const std::uint8_t* reader = nullptr;
  const std::uint8_t* destination = nullptr;
};

// How an admitted mention is handed on.
struct Passed {
  // What the value passes as: itself, or where a count or range was cut.
  std::int64_t as = 0;
  // A range cut to its room starts no further than this.
  std::int64_t first_at_most = 0;
  // What our readers count a writer's numbers from, or kNotMatched.
  std::int64_t base = 0;
};

class WriterSequences {
public:
  WriterSequences();
  ~WriterSequences();

  // A match begins (change > 0) or ends (< 0); 0, a status read before its
  // notification, flips it.
  void Note(const Match& match, std::int32_t change);
  bool IsMatched(const Match& match) const;
  // Ends every match of the local endpoint: it is deleted.
  void Forget(const Guid& local);

  // Whether the mentioned value is plausible at now_ns (boot time); records
  // it, or where it was cut, when highest.
  bool Admit(const Mention& m, std::int64_t now_ns, Passed* passed = nullptr);
  // Notes the first number each ACKNACK a datagram our participant sends
  // asks for, and adds the base to the numbers of its ACKNACKs and
  // NACK_FRAGs; whether it changed any.
  bool NoteAcknowledgements(std::uint8_t* data, std::size_t size);
  // Whether any base is above 0.
  bool renumbering() const { return any_base_.load(std::memory_order_relaxed); }

  static constexpr std::int64_t kNotMatched = -1;

private:
  struct Shard;
  Shard& ShardOf(std::size_t hash) const;

  std::atomic<bool> any_base_{false};
  // Receive threads judging different writers rarely share a lock.
  static constexpr std::size_t kShards = 64;
  std::unique_ptr<std::array<Shard, kShards>> shards_;
};

// Judges every writer sequence number and HEARTBEAT and ACKNACK count of a
// well-formed datagram: kSequenceJump when any is refused, kWriterNotMatched
// when it is a writer's without a record. Where a number is renumbered, a
// count passes as another or a GAP is cut, `passed` holds the copy to hand
// on; it is left empty otherwise.
RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns,
                                 std::vector<std::uint8_t>& passed);

} // namespace korvan::middleware
