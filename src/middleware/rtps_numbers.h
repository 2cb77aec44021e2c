#pragma once

// The numbers inside standard submessages (sequence numbers, sequence-number
// and fragment-number sets, fragment counts, locator counts), checked against
// what Fast DDS's arithmetic on them can take. Fast DDS asserts on a sequence
// number that an increment would carry past the top, and walks some ranges
// one number at a time, so a single crafted submessage could abort or stall
// the process.

#include <cstdint>

#include "middleware/rtps_framing.h"
#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// Highest sequence number the guard passes: the high word stays one below
// INT32_MAX, so any single step Fast DDS takes from a received number (+1,
// + a 32-bit amount, a set's base + 256) cannot carry into an overflowing
// high word. No writer gets near it: it is 2^63 - 2^32 samples.
inline constexpr std::int64_t kMaxRtpsSequence = (std::int64_t{0x7ffffffe} << 32) | 0xffffffff;

// Longest run a GAP may declare from its start to its list's base. A
// reliable reader walks that run one sequence number at a time with its lock
// held, even where it lies below what the reader already has (1 to 3 µs a
// number, bench/guard_bench.cpp); a genuine GAP covers a run of what a
// writer no longer holds of what a reader asked for, or of its history when
// a reader joins (our writers keep 10 samples at most), no more.
inline constexpr std::int64_t kMaxGapRun = 64;

// The verdict on the numbers of a submessage whose fixed fields are present.
RtpsFraming CheckSubmessageNumbers(const rtps_wire::Submessage& s);

} // namespace korvan::middleware
