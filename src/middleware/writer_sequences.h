#pragma once

// Plausibility of each remote writer's sequence numbers. Nothing
// authenticates a sender on the domain, and a reader treats every sample at
// or below the highest sequence number it has taken from a writer as old: one
// forged sample far ahead of a writer silences that writer for good. The
// table remembers, per writer (GUID prefix and entity id), the highest number
// seen and how far the writer may still advance, and refuses a number that
// runs further ahead than the writer could have written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "middleware/rtps_framing.h"

namespace korvan::middleware {

// What a writer's numbers may advance over any interval: kSequenceBurst
// plus kSequenceRate per second of it, kept as a token bucket per writer. An
// advance spends tokens, time refills them, and what is left after a datagram
// never exceeds the burst, so forged datagrams cannot add their allowances
// up: a run of them gains no more than one would. A writer not heard for a
// while (a lost network, a reader of this process created again) may come
// back as far ahead as the rate allows over its silence.
// The rate is one for every writer: the state streams publish about 1000
// samples a second, and a remote call costs one round trip (0.2 to 0.5 ms on
// the loopback), so a program calling in a loop sends requests as fast, and
// the controller's reply writers, which every program on the robot shares,
// answer two programs' calls; 8192 leaves room for that. The burst covers
// samples held up on the receiving side and handed on back to back. A
// HEARTBEAT is judged by the larger of its first and last, so its first can
// declare no more lost than the bucket allows. A controller that restarts is
// a new participant with a new GUID prefix, so its writers start afresh
// (numbers from 1) and are taken at once; a number at or below the highest
// seen is always passed (Fast DDS discards it itself) and spends nothing.
inline constexpr std::int64_t kSequenceBurst = 2048;
inline constexpr std::int64_t kSequenceRate = 8192;

// Highest sequence number taken from a writer the table has no number of yet
// (its first datagram, or one whose set is full). A reliable reader takes a
// heartbeat's first as "all below lost" and then steps its notification mark
// up to that number one at a time, holding the reader's lock: a forged first
// of 2^60 holds it for centuries. 2^40 is 1000 samples a second for 34 years,
// beyond any controller's uptime, so a writer heard late (a reader joining,
// a full table) is still taken; the steps it can cost a reader are no more
// than a genuine writer that far along costs one joining late.
inline constexpr std::int64_t kMaxUnseenSequence = std::int64_t{1} << 40;

// What the table judges of an endpoint: a writer's sequence numbers, or the
// count of its heartbeats (of a reader's acknacks). Fast DDS takes a
// heartbeat or acknack only when its count is above the last one taken, so
// one forged count far ahead makes it ignore every genuine one after; counts
// rise by one a heartbeat or acknack, far slower than the bucket refills.
enum class Tracked { kSequence, kCount };

class WriterSequences {
public:
  // Whether `value` from the endpoint is plausible at now_ns (steady clock);
  // records it when it is the highest so far. `prefix` holds 12 bytes,
  // `entity` 4; `peer`, when given (4 bytes), is the local endpoint the value
  // concerns, for values kept per pair of endpoints.
  bool Admit(const std::uint8_t* prefix, const std::uint8_t* entity, std::int64_t value,
             std::int64_t now_ns, Tracked tracked = Tracked::kSequence,
             const std::uint8_t* peer = nullptr);

  // Room for this many writers; a flood of invented writers cannot grow it.
  // An endpoint's set mixes every byte of its GUID: the participant's prefix
  // picks an offset, the entity id's key bytes and kind another, and the
  // lowest key byte steps through the sets one by one. A participant numbers
  // its endpoints from one counter, so its endpoints of one kind whose keys
  // differ in that byte alone never share a set; a participant's writers come
  // in fewer kinds and key ranges than a set has ways, so they cannot fill one.
  static constexpr std::size_t kWays = 8;
  static constexpr std::size_t kSets = 256;

private:
  static std::size_t SetOf(const std::uint8_t* prefix, const std::uint8_t* entity);

  struct Highest {
    bool seen = false;
    std::int64_t value = 0;
    std::int64_t at_ns = 0;  // when `value` was seen
    std::int64_t tokens = 0; // what the endpoint could still advance at at_ns
  };
  struct Entry {
    std::array<std::uint8_t, 16> key{};
    bool used = false;
    std::array<Highest, 2> highest{}; // by Tracked
    std::int64_t seen_ns = 0;         // when the endpoint was last heard at all
  };
  struct Set {
    std::mutex mutex;
    std::array<Entry, kWays> ways;
  };
  std::array<Set, kSets> sets_;
};

// Judges every writer-side sequence number of a well-formed datagram (DATA,
// DATA_FRAG, HEARTBEAT, HEARTBEAT_FRAG, GAP) by its writer, and every
// HEARTBEAT and ACKNACK count by its writer or reader, the source being the
// header's GUID prefix or the last INFO_SRC's. kSequenceJump when any is
// refused.
RtpsFraming CheckWriterSequences(const std::uint8_t* data, std::size_t size,
                                 WriterSequences& writers, std::int64_t now_ns);

} // namespace korvan::middleware
