#include "middleware/type_lookup_counts.h"

#include <algorithm>
#include <cstdint>

namespace korvan::middleware {

namespace {

using rtps_wire::ReadU16;
using rtps_wire::ReadU32;
using rtps_wire::Submessage;

constexpr std::uint8_t kDataFlag = 0x04;
// Entity ids of the type-lookup request and reply writers.
constexpr std::uint8_t kRequestWriter[] = {0x00, 0x03, 0x00, 0xc3};
constexpr std::uint8_t kReplyWriter[] = {0x00, 0x03, 0x01, 0xc3};
// Operation hashes of the request and reply unions.
constexpr std::uint32_t kGetTypes = 0x018252d3;
constexpr std::uint32_t kGetDependencies = 0x05aafb31;
// The one member of the operations' structures that is a sequence of
// octets, which Fast CDR bounds itself.
constexpr std::uint32_t kContinuationPoint = 0x0508e3d2;
// Request and reply headers: the sample identity (GUID and sequence number),
// then the instance name in a request and the exception code in a reply.
constexpr std::size_t kSampleIdentitySize = 24;
constexpr std::size_t kReplyHeaderSize = 28;
constexpr int kMaxMembers = 8;

// XCDR2 reading over the payload; `present` bytes are here, `total` make up
// the whole sample (more when this is its first fragment).
struct Cdr {
  const std::uint8_t* data;
  std::size_t present;
  std::size_t total;
  bool le;
  std::size_t pos = 0;

  bool u32(std::uint32_t& value) {
    pos = (pos + 3) & ~std::size_t{3};
    if (pos + 4 > present) {
      return false;
    }
    value = ReadU32(data + pos, le);
    pos += 4;
    return true;
  }
  std::size_t left() const { return pos <= total ? total - pos : 0; }
};

enum class Verdict { kFits, kOverrun, kUnread };

// A sequence of structures: its DHEADER must stay within the sample and its
// count within the DHEADER, each element taking at least one byte.
Verdict CheckSequence(Cdr& cdr) {
  std::uint32_t dheader = 0;
  std::uint32_t count = 0;
  if (!cdr.u32(dheader)) {
    return Verdict::kUnread;
  }
  const std::size_t left = cdr.left();
  if (!cdr.u32(count)) {
    return Verdict::kUnread;
  }
  if (count == 0) {
    return Verdict::kFits;
  }
  return dheader <= left && dheader >= 4 && count <= dheader - 4 ? Verdict::kFits
                                                                 : Verdict::kOverrun;
}

// A mutable structure of sequences (an operation's input or output).
Verdict CheckOperation(Cdr& cdr) {
  std::uint32_t dheader = 0;
  if (!cdr.u32(dheader)) {
    return Verdict::kUnread;
  }
  const std::size_t end = cdr.pos + std::min<std::size_t>(dheader, cdr.left());
  for (int member = 0; member < kMaxMembers && cdr.pos < end; ++member) {
    std::uint32_t header = 0;
    std::uint32_t next = 0;
    if (!cdr.u32(header)) {
      return Verdict::kUnread;
    }
    const std::uint32_t length_code = (header >> 28) & 7;
    if (length_code < 4) {
      cdr.pos += std::size_t{1} << length_code;
      continue;
    }
    const std::size_t next_at = cdr.pos;
    if (!cdr.u32(next)) {
      return Verdict::kUnread;
    }
    // Length code 4 puts the member after its length; 5 to 7 start it with it.
    const std::size_t start = length_code == 4 ? cdr.pos : next_at;
    const std::uint64_t unit = length_code == 6 ? 4 : length_code == 7 ? 8 : 1;
    const std::uint64_t length = length_code == 4 ? next : 4 + unit * next;
    if ((header & 0x0fffffff) != kContinuationPoint) {
      cdr.pos = start;
      const auto verdict = CheckSequence(cdr);
      if (verdict != Verdict::kFits) {
        return verdict;
      }
    }
    if (length > end - std::min(end, start)) {
      return Verdict::kUnread;
    }
    cdr.pos = start + static_cast<std::size_t>(length);
  }
  return Verdict::kFits;
}

// An appendable union: its DHEADER, then the discriminator.
bool Discriminator(Cdr& cdr, std::uint32_t& discriminator) {
  std::uint32_t dheader = 0;
  return cdr.u32(dheader) && cdr.u32(discriminator);
}

Verdict CheckRequest(Cdr& cdr) {
  std::uint32_t name_length = 0;
  cdr.pos = kSampleIdentitySize;
  if (!cdr.u32(name_length) || name_length > cdr.left()) {
    return Verdict::kUnread;
  }
  cdr.pos += name_length;
  std::uint32_t operation = 0;
  if (!Discriminator(cdr, operation)) {
    return Verdict::kUnread;
  }
  return operation == kGetTypes || operation == kGetDependencies ? CheckOperation(cdr)
                                                                 : Verdict::kFits;
}

Verdict CheckReply(Cdr& cdr) {
  cdr.pos = kReplyHeaderSize;
  std::uint32_t operation = 0;
  std::uint32_t result = 0;
  if (!Discriminator(cdr, operation) || !Discriminator(cdr, result)) {
    return Verdict::kUnread;
  }
  const bool known = operation == kGetTypes || operation == kGetDependencies;
  return known && result == 0 ? CheckOperation(cdr) : Verdict::kFits;
}

} // namespace

bool TypeLookupCountsFit(const Submessage& s, std::size_t payload) {
  const std::uint8_t* writer = s.body + 8;
  const bool request = std::equal(writer, writer + 4, kRequestWriter);
  if (!request && !std::equal(writer, writer + 4, kReplyWriter)) {
    return true;
  }
  std::size_t total = s.length - payload;
  if (s.is(RtpsSubmessageKind::DATA_FRAG)) {
    // Only the first fragment holds the counts; the sample size bounds them.
    if (ReadU32(s.body + 20, s.little_endian()) != 1) {
      return true;
    }
    total = std::max<std::size_t>(ReadU32(s.body + 28, s.little_endian()), total);
  } else if ((s.flags & kDataFlag) == 0) {
    return true;
  }
  const std::size_t present = s.length - payload;
  // Encapsulation: XCDR2 kinds are 0x0006 to 0x000b (odd ones little-endian);
  // Fast CDR bounds the counts of the older encoding itself.
  constexpr std::size_t kEncapsulationSize = 4;
  if (present < kEncapsulationSize) {
    return true;
  }
  const std::uint16_t encapsulation = ReadU16(s.body + payload, false);
  if (encapsulation < 0x0006 || encapsulation > 0x000b) {
    return true;
  }
  Cdr cdr{s.body + payload + kEncapsulationSize, present - kEncapsulationSize,
          total - kEncapsulationSize, (encapsulation & 1) != 0};
  const auto verdict = request ? CheckRequest(cdr) : CheckReply(cdr);
  return verdict != Verdict::kOverrun;
}

} // namespace korvan::middleware
