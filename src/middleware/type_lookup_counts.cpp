#include "middleware/type_lookup_counts.h"

#include <algorithm>
#include <cstdint>

#include "middleware/type_object_layout.h"

namespace korvan::middleware {

namespace {

using rtps_wire::ReadU16;
using rtps_wire::Submessage;

// Entity ids of the type-lookup request and reply writers.
constexpr std::uint8_t kRequestWriter[] = {0x00, 0x03, 0x00, 0xc3};
constexpr std::uint8_t kReplyWriter[] = {0x00, 0x03, 0x01, 0xc3};
// Operation hashes of the request and reply unions.
constexpr std::uint32_t kGetTypes = 0x018252d3;
constexpr std::uint32_t kGetDependencies = 0x05aafb31;
// Member ids of the operations' mutable structures.
constexpr std::uint32_t kTypeIds = 0x0c536065;
constexpr std::uint32_t kContinuationPoint = 0x0508e3d2;
constexpr std::uint32_t kTypes = 0x02804ad1;
constexpr std::uint32_t kCompleteToMinimal = 0x0b8e6577;
constexpr std::uint32_t kDependentIds = 0x0ba4dfc9;
constexpr std::uint32_t kMemberIdMask = 0x0fffffff;
// Before a request's instance name and a reply's exception code.
constexpr std::size_t kSampleIdentitySize = 24;
constexpr std::size_t kRemoteExceptionSize = 4;

using xcdr::Cursor;

// Whether the member `id` of an operation's structure fits; Fast CDR passes
// over members it does not know.
bool OperationMember(Cursor& c, std::uint32_t id) {
  switch (id) {
  case kTypeIds:
    return xcdr::Sequence(c, xcdr::TypeIdentifier);
  case kContinuationPoint:
    return xcdr::PrimitiveSequence(c, 1);
  case kTypes:
    return xcdr::Sequence(
        c, [](Cursor& pair) { return xcdr::TypeIdentifier(pair) && xcdr::TypeObject(pair); });
  case kCompleteToMinimal:
    return xcdr::Sequence(
        c, [](Cursor& pair) { return xcdr::TypeIdentifier(pair) && xcdr::TypeIdentifier(pair); });
  case kDependentIds:
    return xcdr::Sequence(c, [](Cursor& with_size) {
      return xcdr::Delimited(
          with_size, [](Cursor& in) { return xcdr::TypeIdentifier(in) && in.Primitive(4); });
    });
  default:
    return true;
  }
}

// An operation's input or output: a mutable structure of members behind headers.
bool Operation(Cursor& c) {
  return xcdr::Delimited(c, [](Cursor& in) {
    while (in.left() > 0) {
      std::uint32_t header = 0;
      std::uint32_t next = 0;
      if (!in.U32(header)) {
        return false;
      }
      const std::uint32_t length_code = (header >> 28) & 7;
      std::uint64_t length = std::uint64_t{1} << (length_code & 3);
      if (length_code >= 4) {
        if (!in.U32(next)) {
          return false;
        }
        // Length code 4 puts the member after its length; 5 to 7 start it with it.
        const std::uint64_t unit = length_code == 6 ? 4 : length_code == 7 ? 8 : 1;
        length = length_code == 4 ? next : 4 + unit * next;
        if (length_code > 4) {
          in.Rewind(4);
        }
      }
      std::size_t outer = 0;
      if (!in.Enter(length, outer) || !OperationMember(in, header & kMemberIdMask)) {
        return false;
      }
      in.LeaveAtEnd(outer);
    }
    return true;
  });
}

// An appendable union: its DHEADER, the discriminator, then `body`.
template <typename Body>
bool Union(Cursor& c, Body&& body) {
  return xcdr::Delimited(c, [&body](Cursor& in) {
    std::uint32_t discriminator = 0;
    return in.U32(discriminator) && body(in, discriminator);
  });
}

bool Walked(std::uint32_t operation) {
  return operation == kGetTypes || operation == kGetDependencies;
}

bool Request(Cursor& c) {
  return c.Skip(kSampleIdentitySize) && xcdr::String(c) &&
         Union(c, [](Cursor& in, std::uint32_t operation) {
           return !Walked(operation) || Operation(in);
         });
}

bool Reply(Cursor& c) {
  return c.Skip(kSampleIdentitySize + kRemoteExceptionSize) &&
         Union(c, [](Cursor& in, std::uint32_t operation) {
           return !Walked(operation) || Union(in, [](Cursor& result, std::uint32_t code) {
             return code != 0 || Operation(result);
           });
         });
}

} // namespace

bool TypeLookupCountsFit(const Submessage& s, std::size_t payload) {
  const std::uint8_t* writer = s.body + 8;
  const bool request = std::equal(writer, writer + 4, kRequestWriter);
  if (!request && !std::equal(writer, writer + 4, kReplyWriter)) {
    return true;
  }
  if (s.is(RtpsSubmessageKind::DATA_FRAG)) {
    // A fragment cannot be walked to the end of its sample, and no type this
    // protocol looks up comes near the size that is cut into fragments.
    return false;
  }
  using rtps_wire::kEncapsulationSize;
  const std::size_t size = s.length - payload;
  if ((s.flags & rtps_wire::kDataFlag) == 0 || size < kEncapsulationSize) {
    return true;
  }
  // XCDR2 is 0x0006 to 0x000b (odd kinds little-endian); Fast CDR bounds the
  // counts of the older encodings by the bytes itself.
  const std::uint16_t encapsulation = ReadU16(s.body + payload, false);
  if (encapsulation < 0x0006 || encapsulation > 0x000b) {
    return true;
  }
  Cursor cdr(s.body + payload + kEncapsulationSize, size - kEncapsulationSize,
             (encapsulation & 1) != 0);
  return request ? Request(cdr) : Reply(cdr);
}

} // namespace korvan::middleware
