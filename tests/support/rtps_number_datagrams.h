/*
 * Byte-level builders feed three tables of cases that probe the numeric limits of the guard.
 * PutU32, PutSequence and PutSet append fields, the body functions string them together in wire
 * order, and With puts a body behind a header, declaring its true size. The framing is therefore
 * consistent and the numbers alone decide the verdict. Bodies are written little-endian, so the
 * flags given to With must keep the little-endian bit. Limits come from the middleware's constants
 * where it names them, so those cases move along when a limit changes.
 */
#pragma once

// Hand-built submessages whose numbers (sequence numbers, number sets,
// fragment and locator counts) sit on either side of what the guard passes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/rtps_framing.h"
#include "middleware/writer_sequences.h"
#include "support/rtps_builders.h"

namespace korvan::testing {

using Bytes = std::vector<std::uint8_t>;

// The top of the signed 64-bit range: adding 1 to it overflows, which is why arithmetic on a
// received number needs a check first.
inline constexpr std::int64_t kLargestSequence = 0x7fffffffffffffff;
// The highest number still passed; the cases use it and the number after it to pin the limit from
// both sides.
inline constexpr std::int64_t kMaxPassed = korvan::middleware::kMaxRtpsSequence;

// Least significant byte first, whatever the host's byte order: 258 becomes 02 01 00 00.
inline void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

// A sequence number travels as two 32-bit words, the high one first, each little-endian in itself.
// So 1 is 00 00 00 00 01 00 00 00, not the layout of a little-endian 64-bit integer.
inline void PutSequence(Bytes& b, std::int64_t sn) {
  // The cast to unsigned comes before the shift so that a negative number keeps its bit pattern:
  // -1 gives eight bytes of ff.
  PutU32(b, static_cast<std::uint32_t>(static_cast<std::uint64_t>(sn) >> 32));
  PutU32(b, static_cast<std::uint32_t>(sn));
}

// Reader unknown, a user writer.
inline Bytes Endpoints() { return {0, 0, 0, 0, 0, 0, 1, 2}; }

// The order is ids, first, last, count, 28 bytes in all. The range is not checked, so first may
// exceed last; first = last + 1 is how a writer with no samples reports itself.
inline Bytes HeartbeatBody(std::int64_t first, std::int64_t last, std::uint32_t count = 1) {
  auto b = Endpoints();
  PutSequence(b, first);
  PutSequence(b, last);
  PutU32(b, count);
  return b;
}

// A number set: base, bit count and `words` bitmap words.
inline void PutSet(Bytes& b, std::int64_t base, std::uint32_t bits, std::uint32_t words,
                   bool sequence_base = true) {
  // Sets of sequence numbers have an 8-byte base and sets of fragment numbers a 4-byte one, where
  // the upper half of `base` is dropped.
  if (sequence_base) {
    PutSequence(b, base);
  } else {
    PutU32(b, static_cast<std::uint32_t>(base));
  }
  // The bit count is written as given, without regard to `words`. A matching set has (bits + 31) /
  // 32 words, so 256 bits take 8 and 257 take 9; other pairs make a set that lies about its size.
  PutU32(b, bits);
  for (std::uint32_t i = 0; i < words; ++i) {
    PutU32(b, 0xffffffff);
  }
}

// The gap covers the numbers from `start` up to base - 1, and then those whose bits are set in the
// list. GapBody(1, 5, 0, 0) thus stands for 1 to 4.
inline Bytes GapBody(std::int64_t start, std::int64_t base, std::uint32_t bits,
                     std::uint32_t words) {
  auto b = Endpoints();
  PutSequence(b, start);
  PutSet(b, base, bits, words);
  return b;
}

inline Bytes AckNackBody(std::int64_t base, std::uint32_t bits, std::uint32_t words,
                         bool with_count = true) {
  auto b = Endpoints();
  PutSet(b, base, bits, words);
  // Without the count the body stops right after the bitmap, so a set that is valid in itself
  // still leaves the submessage 4 bytes short.
  if (with_count) {
    PutU32(b, 1);
  }
  return b;
}

inline Bytes NackFragBody(std::int64_t sn, std::int64_t base, std::uint32_t bits,
                          std::uint32_t words) {
  auto b = Endpoints();
  PutSequence(b, sn);
  // The set holds fragment numbers of the one sample `sn`, hence the 32-bit base.
  PutSet(b, base, bits, words, false);
  PutU32(b, 1);
  return b;
}

// The body is 24 bytes: ids, sequence number, the last fragment available, and a count fixed at 1.
inline Bytes HeartbeatFragBody(std::int64_t sn, std::uint32_t last_fragment) {
  auto b = Endpoints();
  PutSequence(b, sn);
  PutU32(b, last_fragment);
  PutU32(b, 1);
  return b;
}

// DATA (or DATA_FRAG when fragment is true) whose writer sequence number is sn.
inline Bytes DataWithSequence(std::int64_t sn, bool fragment = false) {
  // A fragment has 12 more bytes of fixed fields than a DATA, so its offset to what follows is 28
  // instead of 16.
  auto b = fragment ? DataBody(28, {}, Fill(8), 28) : DataBody(16, {}, Fill(4));
  Bytes s;
  PutSequence(s, sn);
  // The writer's sequence number sits at bytes 12 to 19 in both kinds, so one overwrite serves for
  // either.
  std::copy(s.begin(), s.end(), b.begin() + 12);
  return b;
}

// DATA_FRAG with the given fragment number, count, size and sample size,
// between `endpoints` (reader and writer entity ids) when given, else from
// the announcer of participants.
inline Bytes FragmentBody(std::uint32_t first, std::uint16_t count, std::uint16_t size,
                          std::uint32_t sample, const Bytes& endpoints = {}) {
  auto b = DataBody(28, {}, Fill(8), 28);
  // An empty `endpoints` copies nothing and leaves the ids DataBody wrote. Otherwise it must hold
  // exactly 8 bytes, since a longer one would run into the sequence number at byte 12.
  std::copy(endpoints.begin(), endpoints.end(), b.begin() + 4);
  Bytes f;
  PutU32(f, first);
  // Two 16-bit fields are packed into one word, the count in the low half so that it comes first
  // on the wire: count 1 and size 8 give 01 00 08 00.
  PutU32(f, count | (std::uint32_t{size} << 16));
  PutU32(f, sample);
  // The three words fill bytes 20 to 31, the last of the fixed fields, just before the payload.
  std::copy(f.begin(), f.end(), b.begin() + 20);
  return b;
}

// To the announcer of participants' reader, from a user writer.
inline Bytes ToAnnouncementReader() { return {0, 1, 0, 0xc7, 0, 0, 1, 2}; }

inline Bytes InfoReplyBody(std::uint32_t unicast, std::uint32_t locators_present,
                           std::int64_t multicast = -1) {
  Bytes b;
  PutU32(b, unicast);
  // A locator takes 24 bytes. The number present is separate from the `unicast` count written
  // before it, so a list can claim more than it holds.
  b.resize(b.size() + 24 * locators_present, 0);
  // A negative value leaves the multicast list out. Otherwise just its count is written, with no
  // locators behind it, so 0 is the one value that is consistent.
  if (multicast >= 0) {
    PutU32(b, static_cast<std::uint32_t>(multicast));
  }
  return b;
}

// The length field has 16 bits, so a body must stay below 64 KiB; a larger one would be declared
// with its size cut. An empty body would declare 0, which for most kinds means "to the end".
inline Datagram With(Kind kind, const Bytes& body, std::uint8_t flags = kLittleEndian) {
  auto d = RtpsHeader();
  Sub(d, kind, flags, static_cast<std::uint16_t>(body.size()), body);
  return d;
}

// A HEARTBEAT from the writer `writer` of the participant `prefix`, to every
// reader of the receiving participant matched with it.
inline Datagram HeartbeatFrom(const std::array<std::uint8_t, 12>& prefix,
                              const std::array<std::uint8_t, 4>& writer, std::int64_t first,
                              std::int64_t last, std::uint32_t count) {
  auto body = HeartbeatBody(first, last, count);
  // Bytes 4 to 7 of the body are the writer id; the reader id before it stays zero, which
  // addresses the matched readers.
  std::copy(writer.begin(), writer.end(), body.begin() + 4);
  auto d = With(Kind::HEARTBEAT, body);
  // The GUID prefix fills bytes 8 to 19 of the RTPS header, so it can be replaced after the
  // datagram is assembled without moving anything.
  std::copy(prefix.begin(), prefix.end(), d.begin() + 8);
  return d;
}

// The verdict tells which rule has to catch a case, not just that it is refused, so a change in
// the order of the guard's checks can show up here.
inline std::vector<FramingCase> MalformedNumbers() {
  using V = RtpsFraming;
  // Some limits follow from sums. A sample of 16 bytes in fragments of 8 has two, so fragment 3 is
  // past it. A set of 256 fragments from 0xffffff00 ends at 2^32, which no longer fits 32 bits. A
  // list of 64 bits needs two words, not one. A multicast count of 5 has no locators behind it.
  return {
      {"DATA with the largest sequence number",
       With(Kind::DATA, DataWithSequence(kLargestSequence)), V::kSequenceOutOfRange},
      {"DATA one past the highest passed", With(Kind::DATA, DataWithSequence(kMaxPassed + 1)),
       V::kSequenceOutOfRange},
      {"DATA with a negative sequence number", With(Kind::DATA, DataWithSequence(-5)),
       V::kSequenceOutOfRange},
      {"DATA with sequence number 0", With(Kind::DATA, DataWithSequence(0)),
       V::kSequenceOutOfRange},
      {"DATA_FRAG with the largest sequence number",
       With(Kind::DATA_FRAG, DataWithSequence(kLargestSequence, true)), V::kSequenceOutOfRange},
      {"heartbeat up to the largest sequence number",
       With(Kind::HEARTBEAT, HeartbeatBody(1, kLargestSequence, 0x7fffffff)),
       V::kSequenceOutOfRange},
      {"heartbeat from 0", With(Kind::HEARTBEAT, HeartbeatBody(0, 3)), V::kSequenceOutOfRange},
      {"heartbeat to a negative number", With(Kind::HEARTBEAT, HeartbeatBody(1, -1)),
       V::kSequenceOutOfRange},
      {"heartbeat first past last + 1", With(Kind::HEARTBEAT, HeartbeatBody(10, 5)),
       V::kHeartbeatRange},
      {"gap from 0", With(Kind::GAP, GapBody(0, 4, 0, 0)), V::kSequenceOutOfRange},
      {"gap start past its list", With(Kind::GAP, GapBody(10, 5, 0, 0)), V::kGapRange},
      {"gap list of 257 bits", With(Kind::GAP, GapBody(1, 2, 257, 9)), V::kSequenceSetInvalid},
      {"gap list missing a word", With(Kind::GAP, GapBody(1, 2, 64, 1)), V::kSequenceSetInvalid},
      {"gap list based at the largest number", With(Kind::GAP, GapBody(1, kLargestSequence, 0, 0)),
       V::kSequenceSetInvalid},
      {"acknack with a negative base", With(Kind::ACKNACK, AckNackBody(-1, 0, 0)),
       V::kSequenceSetInvalid},
      {"acknack of 300 bits", With(Kind::ACKNACK, AckNackBody(1, 300, 10)), V::kSequenceSetInvalid},
      {"acknack whose count is missing", With(Kind::ACKNACK, AckNackBody(1, 32, 1, false)),
       V::kSequenceSetInvalid},
      {"nack_frag of 257 bits", With(Kind::NACK_FRAG, NackFragBody(1, 1, 257, 9)),
       V::kSequenceSetInvalid},
      {"nack_frag from fragment 0", With(Kind::NACK_FRAG, NackFragBody(1, 0, 1, 1)),
       V::kFragmentNumbers},
      {"nack_frag past the last fragment number",
       With(Kind::NACK_FRAG, NackFragBody(1, 0xffffff00, 256, 8)), V::kFragmentNumbers},
      {"nack_frag of the largest sequence number",
       With(Kind::NACK_FRAG, NackFragBody(kLargestSequence, 1, 1, 1)), V::kSequenceOutOfRange},
      {"heartbeat_frag of a negative number", With(Kind::HEARTBEAT_FRAG, HeartbeatFragBody(-1, 1)),
       V::kSequenceOutOfRange},
      {"heartbeat_frag to fragment 0", With(Kind::HEARTBEAT_FRAG, HeartbeatFragBody(1, 0)),
       V::kFragmentNumbers},
      {"fragment number 0", With(Kind::DATA_FRAG, FragmentBody(0, 1, 8, 8)), V::kFragmentNumbers},
      {"no fragment in the submessage", With(Kind::DATA_FRAG, FragmentBody(1, 0, 8, 8)),
       V::kFragmentNumbers},
      {"fragments of size 0", With(Kind::DATA_FRAG, FragmentBody(1, 1, 0, 8)), V::kFragmentNumbers},
      {"fragment past its sample", With(Kind::DATA_FRAG, FragmentBody(3, 1, 8, 16)),
       V::kFragmentNumbers},
      // A reader reserves the declared size on the first fragment.
      {"fragment of a 3 GB announcement",
       With(Kind::DATA_FRAG, FragmentBody(1, 1, 8, 3'061'127'675u, ToAnnouncementReader())),
       V::kSampleTooLarge},
      {"fragment of an announcement larger than a datagram",
       With(Kind::DATA_FRAG, FragmentBody(1, 1, 8, 64 * 1024 + 1)), V::kSampleTooLarge},
      {"fragment of a sample past 64 MiB",
       With(Kind::DATA_FRAG, FragmentBody(1, 1, 8, 64 * 1024 * 1024 + 1, Endpoints())),
       V::kSampleTooLarge},
      {"reply counting locators past itself", With(Kind::INFO_REPLY, InfoReplyBody(1000, 1)),
       V::kLocatorListOverrun},
      {"reply whose multicast list overruns",
       With(Kind::INFO_REPLY, InfoReplyBody(1, 1, 5), kLittleEndian | 0x02),
       V::kLocatorListOverrun},
  };
}

inline std::vector<FramingCase> WellFormedNumbers() {
  using V = RtpsFraming;
  const std::int64_t run = korvan::middleware::kMaxGapRun;
  // These sit on the allowed edge of the rules above: first 5 with last 4 is an empty writer,
  // fragment 2 of size 8 ends exactly at a 16-byte sample, and the size limits themselves still
  // pass. A gap from 1 with its base at 1 + run covers exactly `run` numbers. An acknack may have
  // base 0, although a DATA may not have number 0.
  return {
      {"DATA at the highest number passed", With(Kind::DATA, DataWithSequence(kMaxPassed)),
       V::kWellFormed},
      {"heartbeat of an empty writer", With(Kind::HEARTBEAT, HeartbeatBody(5, 4)), V::kWellFormed},
      {"heartbeat up to the highest number passed",
       With(Kind::HEARTBEAT, HeartbeatBody(1, kMaxPassed)), V::kWellFormed},
      {"gap of the longest run and a full list", With(Kind::GAP, GapBody(1, 1 + run, 256, 8)),
       V::kWellFormed},
      // The writer table cuts a longer run.
      {"gap run one past the longest", With(Kind::GAP, GapBody(1, 2 + run, 0, 0)), V::kWellFormed},
      {"acknack of 256 bits", With(Kind::ACKNACK, AckNackBody(7, 256, 8)), V::kWellFormed},
      {"acknack with no bits", With(Kind::ACKNACK, AckNackBody(1, 0, 0)), V::kWellFormed},
      {"a new reader's first acknack, based at 0", With(Kind::ACKNACK, AckNackBody(0, 0, 0)),
       V::kWellFormed},
      {"nack_frag of 256 bits", With(Kind::NACK_FRAG, NackFragBody(3, 1, 256, 8)), V::kWellFormed},
      {"last fragment of a sample", With(Kind::DATA_FRAG, FragmentBody(2, 1, 8, 16)),
       V::kWellFormed},
      {"fragment of the largest announcement",
       With(Kind::DATA_FRAG, FragmentBody(1, 1, 8, 64 * 1024, ToAnnouncementReader())),
       V::kWellFormed},
      {"fragment of a 64 MiB sample",
       With(Kind::DATA_FRAG, FragmentBody(1, 1, 8, 64 * 1024 * 1024, Endpoints())), V::kWellFormed},
      {"reply with unicast and multicast locators",
       With(Kind::INFO_REPLY, InfoReplyBody(1, 1, 0), kLittleEndian | 0x02), V::kWellFormed},
  };
}

// The first datagrams of a writer (the header's prefix and Endpoints()'s
// writer), far along or not; `expected` is the verdict while no match of it
// is reported, when the ceiling holds its numbers.
inline std::vector<FramingCase> FirstNumbersOfAMatchedWriter() {
  using V = RtpsFraming;
  const auto data = [](std::int64_t sn) {
    auto body = DataWithSequence(sn);
    const auto endpoints = Endpoints();
    // The writer id at bytes 8 to 11 is replaced by the one Endpoints() gives, so the DATA cases
    // come from the same writer as the heartbeats and gaps.
    std::copy(endpoints.begin() + 4, endpoints.end(), body.begin() + 8);
    return With(Kind::DATA, body);
  };
  const std::int64_t top = korvan::middleware::kSequenceCeiling;
  // The number has to lie above the ceiling but not above kMaxPassed; otherwise the plain range
  // rule would refuse it with another verdict.
  const std::int64_t forged = 0x1111111111111111;
  // Either end of a range can break the ceiling. The empty heartbeat has its last number at `top`
  // and is held for its first, top + 1. The gap starts at `top` but covers top + 1 as well,
  // because its list is based at top + 2. A restarted writer with first 1 and last 0 stays below
  // and passes.
  return {
      {"heartbeat first = last = 0x1111111111111111",
       With(Kind::HEARTBEAT, HeartbeatBody(forged, forged)), V::kWriterNotMatched},
      {"heartbeat one past the ceiling", With(Kind::HEARTBEAT, HeartbeatBody(top + 1, top + 1)),
       V::kWriterNotMatched},
      {"empty heartbeat past the ceiling", With(Kind::HEARTBEAT, HeartbeatBody(top + 1, top)),
       V::kWriterNotMatched},
      {"DATA one past the ceiling", data(top + 1), V::kWriterNotMatched},
      {"GAP past the ceiling", With(Kind::GAP, GapBody(top, top + 2, 0, 0)), V::kWriterNotMatched},
      {"heartbeat at the ceiling", With(Kind::HEARTBEAT, HeartbeatBody(1, top)), V::kWellFormed},
      {"DATA at the ceiling", data(top), V::kWellFormed},
      {"a restarted writer's first heartbeat", With(Kind::HEARTBEAT, HeartbeatBody(1, 0)),
       V::kWellFormed},
  };
}

} // namespace korvan::testing
