// Type-lookup messages walked to their end. Fast DDS serves type lookup
// wherever types are announced (the controller matches our topics by them),
// and Fast CDR sizes an XCDR2 sequence of structures from its count: a forged
// one, at any level, allocates hundreds of GiB and throws uncaught.

#include <cstdint>
#include <cstring>

#include "middleware/rtps_submessage.h"
#include "middleware/type_object_layout.h"

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace type_lookup {

using namespace rtps_wire;
using namespace xcdr;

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
constexpr std::size_t kSampleIdentitySize = 24;
constexpr std::size_t kRemoteExceptionSize = 4;

// Whether the member `id` of an operation's structure fits; Fast CDR passes
// over members it does not know.
bool OperationMember(Cursor& c, std::uint32_t id) {
  switch (id) {
  case kTypeIds:
    return Sequence(c, TypeIdentifier);
  case kContinuationPoint:
    return PrimitiveSequence(c, 1);
  case kTypes:
    return Sequence(c, [](Cursor& pair) { return TypeIdentifier(pair) && TypeObject(pair); });
  case kCompleteToMinimal:
    return Sequence(c, [](Cursor& pair) { return TypeIdentifier(pair) && TypeIdentifier(pair); });
  case kDependentIds:
    return Sequence(c, [](Cursor& with_size) {
      return Delimited(with_size, [](Cursor& in) { return TypeIdentifier(in) && in.Primitive(4); });
    });
  default:
    return true;
  }
}

// An operation's input or output: a mutable structure of members behind headers.
bool Operation(Cursor& c) {
  return Delimited(c, [](Cursor& in) {
    while (in.left() > 0) {
      std::uint32_t header = 0;
      std::uint32_t next = 0;
      if (!in.U32(header)) {
        return false;
      }
      // Length code 4 puts the member after its length; 5 to 7 start it with it.
      const std::uint32_t code = (header >> 28) & 7;
      if (code >= 4 && !in.U32(next)) {
        return false;
      }
      const std::uint64_t unit = code == 5 ? 1 : code == 6 ? 4 : 8;
      const std::uint64_t length = code < 4    ? std::uint64_t{1} << code
                                   : code == 4 ? next
                                               : 4 + unit * next;
      in.Rewind(code > 4 ? 4 : 0);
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
  return Delimited(c, [&body](Cursor& in) {
    std::uint32_t discriminator = 0;
    return in.U32(discriminator) && body(in, discriminator);
  });
}

// A reply's result: a union on its return code; only success holds the output.
bool Result(Cursor& c) {
  return Union(c, [](Cursor& in, std::uint32_t code) { return code != 0 || Operation(in); });
}

// A request's call or a reply's return: a union on the operation, of which
// only those that carry counts are walked.
bool Call(Cursor& c, bool reply) {
  return Union(c, [reply](Cursor& in, std::uint32_t operation) {
    return (operation != kGetTypes && operation != kGetDependencies) ||
           (reply ? Result(in) : Operation(in));
  });
}

} // namespace type_lookup

bool rtps_wire::TypeLookupCountsFit(const Submessage& s, std::size_t payload) {
  using namespace type_lookup;
  namespace rtps = eprosima::fastdds::rtps;
  const bool request = IsEntity(s.body + 8, rtps::c_EntityId_TypeLookup_request_writer);
  if (!request && !IsEntity(s.body + 8, rtps::c_EntityId_TypeLookup_reply_writer)) {
    return true;
  }
  // A fragment cannot be walked to the end of its sample, and no type this
  // protocol looks up comes near the size that is cut into fragments.
  if (s.is(RtpsSubmessageKind::DATA_FRAG)) {
    return false;
  }
  const std::size_t size = s.length - payload;
  const bool serialized = (s.flags & kDataFlag) != 0 && size >= kEncapsulationSize;
  // XCDR2 is 0x0006 to 0x000b (odd kinds little-endian); Fast CDR bounds the
  // counts of the older encodings by the bytes itself.
  const std::uint16_t encapsulation = serialized ? ReadU16(s.body + payload, false) : 0;
  if (encapsulation < 0x0006 || encapsulation > 0x000b) {
    return true;
  }
  Cursor cdr(s.body + payload + kEncapsulationSize, size - kEncapsulationSize,
             (encapsulation & 1) != 0);
  // After the sample identity, a request names the instance, a reply its exception.
  return cdr.Skip(kSampleIdentitySize) &&
         (request ? String(cdr) : cdr.Skip(kRemoteExceptionSize)) && Call(cdr, !request);
}

} // namespace korvan::middleware
