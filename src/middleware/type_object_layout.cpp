#include "middleware/type_object_layout.h"

#include <cstdint>

namespace korvan::middleware::xcdr {

namespace {

// Type and identifier kinds that select a union case.
constexpr std::uint8_t kAlias = 0x30;
constexpr std::uint8_t kEnum = 0x40;
constexpr std::uint8_t kBitmask = 0x41;
constexpr std::uint8_t kAnnotation = 0x50;
constexpr std::uint8_t kStructure = 0x51;
constexpr std::uint8_t kUnion = 0x52;
constexpr std::uint8_t kBitset = 0x53;
constexpr std::uint8_t kSequence = 0x60;
constexpr std::uint8_t kArray = 0x61;
constexpr std::uint8_t kMap = 0x62;
constexpr std::uint8_t kString8 = 0x20;
constexpr std::uint8_t kEnumValue = kEnum;
constexpr std::uint8_t kMinimal = 0xf1;
constexpr std::uint8_t kComplete = 0xf2;
constexpr std::size_t kHashSize = 14;
constexpr std::size_t kNameHashSize = 4;
// Plain collections nest their element identifiers; Fast CDR follows them by
// recursion, so a forged chain thousands deep would exhaust its thread's
// stack. No type of this protocol nests more than a few.
constexpr int kMaxNesting = 16;

using Walk = bool (*)(Cursor&);

// The flags of a member, an element or a type (two octets): read and passed over.
bool Flags(Cursor& c) { return c.Primitive(2); }

bool Nested(Cursor& c, int depth);

// The element header of a plain collection: equivalence kind and flags.
bool PlainHeader(Cursor& c) { return c.Primitive(1) && Flags(c); }

// Bounds of `bound` bytes each.
bool PlainSequence(Cursor& c, std::size_t bound, int depth) {
  return PlainHeader(c) && c.Primitive(bound) && Nested(c, depth);
}

bool PlainArray(Cursor& c, std::size_t bound, int depth) {
  return PlainHeader(c) && PrimitiveSequence(c, bound) && Nested(c, depth);
}

bool PlainMap(Cursor& c, std::size_t bound, int depth) {
  return PlainHeader(c) && c.Primitive(bound) && Nested(c, depth) && Flags(c) && Nested(c, depth);
}

bool StronglyConnected(Cursor& c) {
  return Delimited(c, [](Cursor& in) {
    std::uint8_t kind = 0;
    if (!in.U8(kind) || ((kind == kMinimal || kind == kComplete) && !in.Skip(kHashSize))) {
      return false;
    }
    return in.Primitive(4) && in.Primitive(4);
  });
}

// A final union on an octet; primitive kinds carry nothing after it.
bool Nested(Cursor& c, int depth) {
  std::uint8_t kind = 0;
  if (depth > kMaxNesting || !c.U8(kind)) {
    return false;
  }
  switch (kind) {
  case 0x70: // small strings, 8 and 16 bits
  case 0x72:
    return c.Primitive(1);
  case 0x71: // large strings
  case 0x73:
    return c.Primitive(4);
  case 0x80:
    return PlainSequence(c, 1, depth + 1);
  case 0x81:
    return PlainSequence(c, 4, depth + 1);
  case 0x90:
    return PlainArray(c, 1, depth + 1);
  case 0x91:
    return PlainArray(c, 4, depth + 1);
  case 0xa0:
    return PlainMap(c, 1, depth + 1);
  case 0xa1:
    return PlainMap(c, 4, depth + 1);
  case 0xb0:
    return StronglyConnected(c);
  case kMinimal:
  case kComplete:
    return c.Skip(kHashSize);
  default:
    // None, boolean, byte, the integers, floats and characters.
    return kind <= 0x0d || kind == 0x10 || kind == 0x11;
  }
}

// The literal of an annotation parameter. The 128-bit float, the wide
// string and extensions are refused: nothing of this protocol annotates.
bool ParameterValue(Cursor& c) {
  std::uint8_t kind = 0;
  if (!c.U8(kind)) {
    return false;
  }
  switch (kind) {
  case 0x01: // boolean, byte, int8, uint8, char
  case 0x02:
  case 0x0c:
  case 0x0d:
  case 0x10:
    return c.Primitive(1);
  case 0x03: // int16, uint16, wide char
  case 0x06:
  case 0x11:
    return c.Primitive(2);
  case 0x04: // int32, uint32, float32, enumeration
  case 0x07:
  case 0x09:
  case kEnumValue:
    return c.Primitive(4);
  case 0x05: // int64, uint64, float64
  case 0x08:
  case 0x0a:
    return c.Primitive(8);
  case kString8:
    return String(c);
  default:
    return false;
  }
}

bool AppliedAnnotations(Cursor& c) {
  return Sequence(c, [](Cursor& annotation) {
    return Delimited(annotation, [](Cursor& in) {
      return TypeIdentifier(in) && Optional(in, [](Cursor& params) {
               return Sequence(params, [](Cursor& param) {
                 return Delimited(param, [](Cursor& in2) {
                   return in2.Skip(kNameHashSize) && ParameterValue(in2);
                 });
               });
             });
    });
  });
}

bool MemberAnnotations(Cursor& c) {
  return Delimited(c, [](Cursor& in) {
    return Optional(in, String) && Optional(in, ParameterValue) && Optional(in, ParameterValue) &&
           Optional(in, String);
  });
}

bool TypeAnnotations(Cursor& c) {
  return Delimited(c, [](Cursor& in) {
    return Optional(in, [](Cursor& verbatim) {
      return String(verbatim) && String(verbatim) && String(verbatim);
    });
  });
}

// Complete details of a member, an element, an alias body; and of a type.
bool MemberAnnotationsAndCustom(Cursor& c) {
  return Optional(c, MemberAnnotations) && Optional(c, AppliedAnnotations);
}
bool MemberDetail(Cursor& c) { return String(c) && MemberAnnotationsAndCustom(c); }
bool TypeDetail(Cursor& c) {
  return Optional(c, TypeAnnotations) && Optional(c, AppliedAnnotations) && String(c);
}
bool NameHash(Cursor& c) { return c.Skip(kNameHashSize); }

bool Nothing(Cursor&) { return true; }

// Flags and identifiers that open the members of each kind.
bool StructMemberCommon(Cursor& c) { return c.Primitive(4) && Flags(c) && TypeIdentifier(c); }
bool UnionMemberCommon(Cursor& c) { return StructMemberCommon(c) && PrimitiveSequence(c, 4); }
bool FlagsAndType(Cursor& c) { return Flags(c) && TypeIdentifier(c); }
bool LiteralCommon(Cursor& c) {
  return Delimited(c, [](Cursor& in) { return in.Primitive(4) && Flags(in); });
}
bool BitflagCommon(Cursor& c) { return c.Primitive(2) && Flags(c); }
bool BitfieldCommon(Cursor& c) {
  return c.Primitive(2) && Flags(c) && c.Primitive(1) && c.Primitive(1);
}

// The complete and minimal forms share their shapes; each kind below is
// walked with the detail walks of its form.
struct Form {
  Walk member_detail;       // after the common part of a member
  Walk type_header_detail;  // a header holding only the type's detail
  Walk element_detail;      // after the common part of a collection element
  Walk discriminator_extra; // after the discriminator's common part
  Walk parameter_name;      // an annotation parameter's name
  Walk collection_header;   // after the collection header's bound
  Walk array_header_detail; // after the array header's bounds
  Walk annotation_header;   // the annotation's header body
  Walk bitfield_name;       // after the common part of a bitfield
  bool array_delimited;     // Fast DDS makes the complete array type appendable
};

template <const Form& F>
bool Member(Cursor& c) {
  return Delimited(c, [](Cursor& in) { return StructMemberCommon(in) && F.member_detail(in); });
}

template <const Form& F>
bool CollectionElement(Cursor& c) {
  return Delimited(c, [](Cursor& in) { return FlagsAndType(in) && F.element_detail(in); });
}

template <const Form& F>
bool CollectionHeader(Cursor& c) {
  return Delimited(c, [](Cursor& in) { return in.Primitive(4) && F.collection_header(in); });
}

template <const Form& F>
bool EnumHeader(Cursor& c) {
  return Delimited(c, [](Cursor& in) { return in.Primitive(2) && F.type_header_detail(in); });
}

template <const Form& F>
bool ArrayType(Cursor& c) {
  return Flags(c) &&
         Delimited(
             c, [](Cursor& in) { return PrimitiveSequence(in, 4) && F.array_header_detail(in); }) &&
         CollectionElement<F>(c);
}

template <const Form& F>
bool Kind(Cursor& c, std::uint8_t kind) {
  switch (kind) {
  case kAlias:
    return Flags(c) && Delimited(c, F.type_header_detail) &&
           Delimited(c, [](Cursor& in) { return FlagsAndType(in) && F.element_detail(in); });
  case kAnnotation:
    return Flags(c) && Delimited(c, F.annotation_header) && Sequence(c, [](Cursor& e) {
             return Delimited(e, [](Cursor& in) {
               return FlagsAndType(in) && F.parameter_name(in) && ParameterValue(in);
             });
           });
  case kStructure:
    return Flags(c) &&
           Delimited(c,
                     [](Cursor& in) { return TypeIdentifier(in) && F.type_header_detail(in); }) &&
           Sequence(c, Member<F>);
  case kUnion:
    return Flags(c) && Delimited(c, F.type_header_detail) &&
           Delimited(c, [](Cursor& in) { return FlagsAndType(in) && F.discriminator_extra(in); }) &&
           Sequence(c, [](Cursor& e) {
             return Delimited(
                 e, [](Cursor& in) { return UnionMemberCommon(in) && F.member_detail(in); });
           });
  case kBitset:
    return Delimited(c, [](Cursor& in) {
      return Flags(in) && Delimited(in, F.type_header_detail) && Sequence(in, [](Cursor& e) {
               return Delimited(e,
                                [](Cursor& f) { return BitfieldCommon(f) && F.bitfield_name(f); });
             });
    });
  case kSequence:
    return Flags(c) && CollectionHeader<F>(c) && CollectionElement<F>(c);
  case kArray:
    return F.array_delimited ? Delimited(c, ArrayType<F>) : ArrayType<F>(c);
  case kMap:
    return Flags(c) && CollectionHeader<F>(c) && CollectionElement<F>(c) && CollectionElement<F>(c);
  case kEnum:
    return Flags(c) && EnumHeader<F>(c) && Sequence(c, [](Cursor& e) {
             return Delimited(e,
                              [](Cursor& in) { return LiteralCommon(in) && F.member_detail(in); });
           });
  case kBitmask:
    return Delimited(c, [](Cursor& in) {
      return Flags(in) && EnumHeader<F>(in) && Sequence(in, [](Cursor& e) {
               return Delimited(e,
                                [](Cursor& f) { return BitflagCommon(f) && F.member_detail(f); });
             });
    });
  default:
    // Extensions of later versions: nothing here sends them.
    return false;
  }
}

bool CollectionTypeDetail(Cursor& c) { return Optional(c, TypeDetail); }

bool DiscriminatorAnnotations(Cursor& c) {
  return Optional(c, TypeAnnotations) && Optional(c, AppliedAnnotations);
}

constexpr Form kCompleteForm{.member_detail = MemberDetail,
                             .type_header_detail = TypeDetail,
                             .element_detail = MemberAnnotationsAndCustom,
                             .discriminator_extra = DiscriminatorAnnotations,
                             .parameter_name = String,
                             .collection_header = CollectionTypeDetail,
                             .array_header_detail = TypeDetail,
                             .annotation_header = String,
                             .bitfield_name = MemberDetail,
                             .array_delimited = true};

constexpr Form kMinimalForm{.member_detail = NameHash,
                            .type_header_detail = Nothing,
                            .element_detail = Nothing,
                            .discriminator_extra = Nothing,
                            .parameter_name = NameHash,
                            .collection_header = Nothing,
                            .array_header_detail = Nothing,
                            .annotation_header = Nothing,
                            .bitfield_name = NameHash,
                            .array_delimited = false};

} // namespace

bool TypeIdentifier(Cursor& c) { return Nested(c, 0); }

bool TypeObject(Cursor& c) {
  return Delimited(c, [](Cursor& in) {
    std::uint8_t form = 0;
    std::uint8_t kind = 0;
    if (!in.U8(form) || (form != kComplete && form != kMinimal) || !in.U8(kind)) {
      return false;
    }
    return form == kComplete ? Kind<kCompleteForm>(in, kind) : Kind<kMinimalForm>(in, kind);
  });
}

} // namespace korvan::middleware::xcdr
