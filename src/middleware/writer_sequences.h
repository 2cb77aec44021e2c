#pragma once

// One participant's records of the remote endpoints its endpoints matched.
// Fast DDS ignores writers no reader matched, so a record lives exactly as
// long as a match; a writer whose match is not reported yet is held to the
// ceiling.
//
// Readers step through a HEARTBEAT's or GAP's range one number at a time
// under their lock. So a record advances at most its ceiling at once, however
// long it was silent, and regains it faster than any genuine pace; a count
// beyond its room passes as the next. A HEARTBEAT beyond the room reaches the
// reader cut to it and moves nothing: a writer new to us may name a longer
// history, which the reader then asks for. Its first steps the reader's mark
// from wherever it is, so it goes no further than the room past what the
// reader furthest behind last asked for. A GAP beyond the room reaches the
// reader cut to it too, and carries the record there, unless it starts at or
// below where that reader asked: then the reader's mark walks its run, which
// leaves nothing behind in the reader, and it carries the record to its end.
//
// A reliable reader new to a writer steps from 0 to the first number it is
// told, so a remote reliable writer's numbers reach it less a base (the
// first heard less the ceiling), and its ACKNACKs leave plus it. One that
// ran past the room is refused until the link starts afresh. A best-effort
// reader steps nothing on a sample, so a best-effort writer's samples pass
// whatever their numbers (a stalled process or a pulled cable costs nothing
// more than the stall) and it has no base. Nor has a writer of this process,
// which may hand its samples to readers here in process: its first number is
// taken as it comes, and a HEARTBEAT's first still reaches them cut to the
// room past what they asked for.

#include <array>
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
// A reliable reader walks a GAP's run even below what it has: a longer run
// reaches it cut to this, without its list, and it asks again for the rest,
// a round trip that may wait seconds for the writer's next heartbeat. A
// writer that serves many readers (a controller's type-lookup replies) tells
// a new one in one run of every number it sent to the others, a dozen for
// each program it has served; the reader walks 4,096 in about 10 ms.
inline constexpr std::int64_t kMaxGapRun = 4096;

// A writer's sequence numbers, or its heartbeat (a reader's acknack) count.
enum class Tracked { kSequence, kCount };

// 12 bytes of participant prefix, then 4 of entity id.
using Guid = std::array<std::uint8_t, 16>;

struct Match {
  Guid remote{};
  Guid local{};
  bool best_effort = false;
  bool remote_is_reader = false; // judges its ACKNACKs to the local writer
  bool in_process = false;       // it delivers in process
};

// What a submessage says of a remote endpoint (`prefix` 12 bytes, `entity` 4).
struct Mention {
  const std::uint8_t* prefix;
  const std::uint8_t* entity;
  std::int64_t value; // a writer's highest number named, or a count
  Tracked tracked = Tracked::kSequence;
  const std::uint8_t* peer = nullptr; // an ACKNACK's: the writer of ours it answers
  std::int64_t lowest = 0;            // a writer's lowest number named
  bool may_cut = false;               // a count, a HEARTBEAT's or a GAP's range
  bool gap = false;                   // cut, a GAP's run still carries the record
};

// How an admitted mention is handed on.
struct Passed {
  std::int64_t as = 0;            // the value, or where a count or range was cut
  std::int64_t first_at_most = 0; // where a cut range may start at the latest
  std::int64_t base = 0;          // what our readers count its numbers from, or kNotMatched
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
  // Notes what each ACKNACK our participant sends asks for, and adds the
  // base to its ACKNACKs' and NACK_FRAGs' numbers; whether it changed any.
  bool NoteAcknowledgements(std::uint8_t* data, std::size_t size);

  static constexpr std::int64_t kNotMatched = -1;

private:
  struct Shard;
  Shard& ShardOf(std::size_t hash) const;

  // Receive threads judging different writers rarely share a lock.
  static constexpr std::size_t kShards = 64;
  std::unique_ptr<std::array<Shard, kShards>> shards_;
};

// Judges every writer sequence number and HEARTBEAT and ACKNACK count of a
// well-formed datagram: kSequenceJump when any is refused, kWriterNotMatched
// when it is a writer's without a record. `passed` holds the copy to hand on
// where any was rewritten, and is left empty otherwise.
RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns,
                                 std::vector<std::uint8_t>& passed);

} // namespace korvan::middleware
