// The guard's walk of type objects against Fast DDS's own serialiser: a type
// object of every kind, complete and minimal, with every optional part
// present and identifiers nested through each plain collection, walks exactly
// to the end of what Fast CDR wrote; and whatever the walk passes of such an
// object with a word raised to a huge count, Fast CDR reads without sizing a
// vector it has no bytes for.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastcdr/exceptions/Exception.h>
#include <fastdds/dds/xtypes/type_representation/detail/dds_xtypes_typeobject.hpp>
#include <fastdds/dds/xtypes/type_representation/detail/dds_xtypes_typeobjectCdrAux.hpp>

#include "middleware/type_object_layout.h"

namespace {

namespace xt = eprosima::fastdds::dds::xtypes;
namespace fcdr = eprosima::fastcdr;
using korvan::middleware::xcdr::Cursor;

// Builds an identifier that is nothing but its kind. The order matters: a union's discriminator
// may only be moved between labels of the member already selected, so no_value has to be chosen
// before _d sets the kind.
xt::TypeIdentifier Primitive(std::uint8_t kind) {
  xt::TypeIdentifier id;
  id.no_value(xt::Dummy());
  id._d(kind);
  return id;
}

// Makes a heap copy that the returned holder owns, so callers can pass a temporary or go on
// changing the identifier they passed in.
fcdr::external<xt::TypeIdentifier> Held(const xt::TypeIdentifier& id) {
  return fcdr::external<xt::TypeIdentifier>(new xt::TypeIdentifier(id));
}

// A large sequence of small arrays of small maps from int32 to large strings.
xt::TypeIdentifier Nested() {
  // The identifier is built from the inside out, because Held copies what it is given: a change to
  // an inner identifier after it was wrapped would not reach the outer one. The bound of 300 does
  // not fit in one byte, hence the large form of the string.
  xt::StringLTypeDefn text;
  text.bound(300);
  xt::TypeIdentifier string;
  string.string_ldefn(text);
  xt::PlainMapSTypeDefn map;
  map.bound(5);
  map.element_identifier(Held(string));
  map.key_identifier(Held(Primitive(xt::TK_INT32)));
  xt::TypeIdentifier map_id;
  map_id.map_sdefn(map);
  xt::PlainArraySElemDefn array;
  // Two dimensions, written as a count of 2 and two one-byte bounds. That leaves the position two
  // bytes past a four-byte boundary, so a walk that forgets alignment goes astray from here on.
  array.array_bound_seq({3, 4});
  array.element_identifier(Held(map_id));
  xt::TypeIdentifier array_id;
  array_id.array_sdefn(array);
  xt::PlainSequenceLElemDefn sequence;
  // Like the string's, this bound is too big for one byte and needs the large form; the map and
  // the array above stay with the small one.
  sequence.bound(1000);
  sequence.element_identifier(Held(array_id));
  xt::TypeIdentifier id;
  id.seq_ldefn(sequence);
  return id;
}

// An identifier that ends in a fixed-size hash and plain numbers instead of leading to another
// identifier. It serves as the base type of both structures below; the hash need not belong to a
// real type, as only its width matters to the walk.
xt::TypeIdentifier Connected() {
  xt::StronglyConnectedComponentId component;
  component.sc_component_id().hash(xt::EquivalenceHash{1, 2, 3});
  component.scc_length(2);
  xt::TypeIdentifier id;
  id.sc_component_id(component);
  return id;
}

// One annotation with two equal parameters. The second can only be read properly if the walk ended
// the first at the right byte, and the optional parameter sequence is set so that it is present in
// the output.
xt::AppliedAnnotationSeq Custom() {
  xt::AppliedAnnotationParameter parameter;
  parameter.value().string8_value("text");
  xt::AppliedAnnotation annotation;
  annotation.annotation_typeid(Nested());
  annotation.param_seq(xt::AppliedAnnotationParameterSeq{parameter, parameter});
  return {annotation};
}

// Sets the optional unit, min, max and hash_id together. The strings end at uneven places: "id" is
// written as a count of 3 and three bytes with its terminator, so whatever needs alignment after
// it must be padded.
xt::AppliedBuiltinMemberAnnotations MemberBuiltin() {
  xt::AppliedBuiltinMemberAnnotations builtin;
  builtin.unit(std::string("m/s"));
  xt::AnnotationParameterValue low;
  // The two limits use different branches of the value union. Both are eight bytes wide, which
  // XCDR2 aligns to four and not to eight.
  low.int64_value(-1);
  xt::AnnotationParameterValue high;
  high.float64_value(2.5);
  builtin.min(low);
  builtin.max(high);
  builtin.hash_id(std::string("id"));
  return builtin;
}

// Shared by the members of complete structures, unions, bitsets, enumerations and bitmasks, so a
// change here alters the bytes of all five.
xt::CompleteMemberDetail MemberDetail() {
  xt::CompleteMemberDetail detail;
  detail.name("member");
  detail.ann_builtin(MemberBuiltin());
  detail.ann_custom(Custom());
  return detail;
}

// The optional verbatim annotation is three strings in a row, so a wrong length or missed padding
// in one shifts the next.
xt::AppliedBuiltinTypeAnnotations TypeBuiltin() {
  xt::AppliedVerbatimAnnotation verbatim;
  verbatim.placement("BEGIN_FILE");
  verbatim.language("c++");
  verbatim.text("// text");
  xt::AppliedBuiltinTypeAnnotations builtin;
  builtin.verbatim(verbatim);
  return builtin;
}

// The type name is written after both annotation parts, so a walk that loses its place in the
// annotations takes the wrong bytes for the name's length.
xt::CompleteTypeDetail TypeDetail() {
  xt::CompleteTypeDetail detail;
  detail.ann_builtin(TypeBuiltin());
  detail.ann_custom(Custom());
  detail.type_name("korvan::Type");
  return detail;
}

// Holds the same annotations as a member's detail but no name, which a walk must not expect here.
xt::CompleteElementDetail ElementDetail() {
  xt::CompleteElementDetail detail;
  detail.ann_builtin(MemberBuiltin());
  detail.ann_custom(Custom());
  return detail;
}

// Used for sequence and array elements and for both the key and the element of a map.
xt::CompleteCollectionElement CompleteElement() {
  xt::CompleteCollectionElement element;
  element.common().type(Nested());
  element.detail(ElementDetail());
  return element;
}

// The minimal form keeps the nested identifier but has no annotations to set.
xt::MinimalCollectionElement MinimalElement() {
  xt::MinimalCollectionElement element;
  element.common().type(Nested());
  return element;
}

// Serves the sequence and the map, which have a single bound; the array has a list of bounds and
// builds its own header.
xt::CompleteCollectionHeader CompleteCollection() {
  xt::CompleteCollectionHeader header;
  header.common().bound(10);
  header.detail(TypeDetail());
  return header;
}

// The callback selects and fills one branch of the complete object. It has to run before the
// object is handed to the outer union, which takes a copy; later changes to the local would be
// lost.
xt::TypeObject Complete(const std::function<void(xt::CompleteTypeObject&)>& fill) {
  xt::CompleteTypeObject complete;
  fill(complete);
  xt::TypeObject object;
  object.complete(complete);
  return object;
}

// Selects the other branch of the outer union, so the same kind of type is walked by its minimal
// layout.
xt::TypeObject Minimal(const std::function<void(xt::MinimalTypeObject&)>& fill) {
  xt::MinimalTypeObject minimal;
  fill(minimal);
  xt::TypeObject object;
  object.minimal(minimal);
  return object;
}

// The name only labels failures; the object is what gets serialized and walked.
struct Kind {
  std::string name;
  xt::TypeObject object;
};

// One object for each of ten kinds. Where a kind has a list of members, fields, literals or flags,
// the list holds the same entry twice, so an entry walked too short or too long throws off the
// next one. The numbers are arbitrary: what counts is how they are laid out.
std::vector<Kind> CompleteKinds() {
  std::vector<Kind> kinds;
  kinds.push_back({"complete alias", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteAliasType t;
                     t.header().detail(TypeDetail());
                     t.body().common().related_type(Nested());
                     // An alias carries annotations in two places: in the header's detail and, set
                     // here, directly in its body.
                     t.body().ann_builtin(MemberBuiltin());
                     t.body().ann_custom(Custom());
                     o.alias_type(t);
                   })});
  kinds.push_back({"complete annotation", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteAnnotationParameter p;
                     p.common().member_type_id(Nested());
                     p.name("parameter");
                     // The default is a union whose width depends on its branch: four bytes here,
                     // a string in the minimal annotation below.
                     p.default_value().int32_value(3);
                     xt::CompleteAnnotationType t;
                     // This header has a name of its own in place of the type detail used by the
                     // other complete kinds.
                     t.header().annotation_name("annotation");
                     t.member_seq({p, p});
                     o.annotation_type(t);
                   })});
  kinds.push_back({"complete structure", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteStructMember m;
                     m.common().member_type_id(Nested());
                     m.detail(MemberDetail());
                     xt::CompleteStructType t;
                     t.header().base_type(Connected());
                     t.header().detail(TypeDetail());
                     t.member_seq({m, m});
                     o.struct_type(t);
                   })});
  kinds.push_back({"complete union", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteUnionMember m;
                     m.common().type_id(Nested());
                     // A counted list inside a counted list: the walk has to get through both
                     // labels of the first member before the second member begins.
                     m.common().label_seq({1, 2});
                     m.detail(MemberDetail());
                     xt::CompleteUnionType t;
                     t.header().detail(TypeDetail());
                     t.discriminator().common().type_id(Primitive(xt::TK_INT32));
                     // The discriminator takes the built-in annotations of a type, not those of a
                     // member, so it is walked by a different layout from the members after it.
                     t.discriminator().ann_builtin(TypeBuiltin());
                     t.discriminator().ann_custom(Custom());
                     t.member_seq({m, m});
                     o.union_type(t);
                   })});
  kinds.push_back({"complete bitset", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteBitfield f;
                     f.common().bitcount(3);
                     f.detail(MemberDetail());
                     xt::CompleteBitsetType t;
                     t.header().detail(TypeDetail());
                     t.field_seq({f, f});
                     o.bitset_type(t);
                   })});
  kinds.push_back({"complete sequence", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteSequenceType t;
                     t.header(CompleteCollection());
                     t.element(CompleteElement());
                     o.sequence_type(t);
                   })});
  kinds.push_back({"complete array", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteArrayType t;
                     // Two bounds, for an array of 2 by 3, where sequence and map have a single
                     // number.
                     t.header().common().bound_seq({2, 3});
                     t.header().detail(TypeDetail());
                     t.element(CompleteElement());
                     o.array_type(t);
                   })});
  kinds.push_back({"complete map", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteMapType t;
                     t.header(CompleteCollection());
                     // Key and element have the same layout and follow each other; a walk that
                     // took only one of them would stop short of the end.
                     t.key(CompleteElement());
                     t.element(CompleteElement());
                     o.map_type(t);
                   })});
  kinds.push_back({"complete enumeration", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteEnumeratedLiteral l;
                     l.common().value(7);
                     l.detail(MemberDetail());
                     xt::CompleteEnumeratedType t;
                     t.header().common().bit_bound(32);
                     t.header().detail(TypeDetail());
                     t.literal_seq({l, l});
                     o.enumerated_type(t);
                   })});
  kinds.push_back({"complete bitmask", Complete([](xt::CompleteTypeObject& o) {
                     xt::CompleteBitflag f;
                     f.common().position(1);
                     f.detail(MemberDetail());
                     xt::CompleteBitmaskType t;
                     t.header().common().bit_bound(16);
                     t.header().detail(TypeDetail());
                     t.flag_seq({f, f});
                     o.bitmask_type(t);
                   })});
  return kinds;
}

// The same ten kinds in minimal form, without names and annotations. Some values differ from the
// complete ones on purpose of coverage, such as three union labels instead of two and a string as
// default value.
std::vector<Kind> MinimalKinds() {
  std::vector<Kind> kinds;
  kinds.push_back({"minimal alias", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalAliasType t;
                     t.body().common().related_type(Nested());
                     o.alias_type(t);
                   })});
  kinds.push_back({"minimal annotation", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalAnnotationParameter p;
                     p.common().member_type_id(Nested());
                     p.default_value().string8_value("default");
                     xt::MinimalAnnotationType t;
                     t.member_seq({p, p});
                     o.annotation_type(t);
                   })});
  kinds.push_back({"minimal structure", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalStructMember m;
                     m.common().member_type_id(Nested());
                     xt::MinimalStructType t;
                     t.header().base_type(Connected());
                     t.member_seq({m, m});
                     o.struct_type(t);
                   })});
  kinds.push_back({"minimal union", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalUnionMember m;
                     m.common().type_id(Nested());
                     m.common().label_seq({1, 2, 3});
                     xt::MinimalUnionType t;
                     t.discriminator().common().type_id(Primitive(xt::TK_UINT8));
                     t.member_seq({m, m});
                     o.union_type(t);
                   })});
  kinds.push_back({"minimal bitset", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalBitfield f;
                     f.common().bitcount(5);
                     xt::MinimalBitsetType t;
                     t.field_seq({f, f});
                     o.bitset_type(t);
                   })});
  kinds.push_back({"minimal sequence", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalSequenceType t;
                     t.header().common().bound(3);
                     t.element(MinimalElement());
                     o.sequence_type(t);
                   })});
  kinds.push_back({"minimal array", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalArrayType t;
                     // Three bounds make a count of 3 and twelve bytes, against two bounds in the
                     // complete array.
                     t.header().common().bound_seq({4, 5, 6});
                     t.element(MinimalElement());
                     o.array_type(t);
                   })});
  kinds.push_back({"minimal map", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalMapType t;
                     t.header().common().bound(8);
                     t.key(MinimalElement());
                     t.element(MinimalElement());
                     o.map_type(t);
                   })});
  kinds.push_back({"minimal enumeration", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalEnumeratedLiteral l;
                     // A negative value fills the high bytes of its word, which the walk must pass
                     // over as data.
                     l.common().value(-2);
                     xt::MinimalEnumeratedType t;
                     t.header().common().bit_bound(8);
                     t.literal_seq({l, l});
                     o.enumerated_type(t);
                   })});
  kinds.push_back({"minimal bitmask", Minimal([](xt::MinimalTypeObject& o) {
                     xt::MinimalBitflag f;
                     f.common().position(3);
                     xt::MinimalBitmaskType t;
                     t.header().common().bit_bound(8);
                     t.flag_seq({f, f});
                     o.bitmask_type(t);
                   })});
  return kinds;
}

std::vector<Kind> EveryKind() {
  auto kinds = CompleteKinds();
  // Kept in a variable because both iterators given to insert must come from the same vector;
  // calling MinimalKinds twice would mix two.
  const auto minimal = MinimalKinds();
  kinds.insert(kinds.end(), minimal.begin(), minimal.end());
  return kinds;
}

// The object as Fast CDR writes it in XCDR2, little-endian, from offset 0.
std::vector<std::uint8_t> Serialized(const xt::TypeObject& object) {
  // Fast CDR cannot grow a buffer it was handed, so an object that needs more than these 64 KiB
  // makes it throw instead of being cut off.
  std::vector<char> buffer(1 << 16);
  fcdr::FastBuffer fast(buffer.data(), buffer.size());
  fcdr::Cdr cdr(fast, fcdr::Cdr::LITTLE_ENDIANNESS, fcdr::CdrVersion::XCDRv2);
  cdr << object;
  // Only the bytes written are returned. With the unused rest of the buffer included, the size
  // could not serve as the end the walk must reach.
  return {buffer.begin(),
          buffer.begin() + static_cast<std::ptrdiff_t>(cdr.get_serialized_data_length())};
}

// How far the guard's walk gets: the end of the object, or 0 when it fails.
std::size_t Walked(const std::vector<std::uint8_t>& bytes) {
  Cursor cursor(bytes.data(), bytes.size(), true);
  // Zero can stand for failure because a serialized object is never empty, so a walk that succeeds
  // ends beyond it.
  return korvan::middleware::xcdr::TypeObject(cursor) ? cursor.pos() : 0;
}

// False when reading the bytes as a type object throws what Fast DDS does not catch.
bool FastCdrReads(std::vector<std::uint8_t> bytes) {
  // The bytes arrive by value because Fast CDR wants a mutable buffer; the caller's copy stays as
  // it was.
  fcdr::FastBuffer fast(reinterpret_cast<char*>(bytes.data()), bytes.size());
  fcdr::Cdr cdr(fast, fcdr::Cdr::LITTLE_ENDIANNESS, fcdr::CdrVersion::XCDRv2);
  xt::TypeObject object;
  try {
    // Fast CDR's exceptions derive from std::exception, so their handler must come first.
    // Otherwise an ordinary refusal of malformed bytes would count as a failure, when only things
    // like a vector's length_error or bad_alloc should.
    cdr >> object;
  } catch (const fcdr::exception::Exception&) {
    // Fast DDS drops the sample.
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Comparing the end with the size catches a walk that stops early as well as one that fails, since
// failure gives 0 and no object serializes to 0 bytes.
TEST(TypeObjectLayoutTest, EveryKindWalksToTheEndFastCdrWrote) {
  for (const auto& kind : EveryKind()) {
    const auto bytes = Serialized(kind.object);
    EXPECT_EQ(Walked(bytes), bytes.size()) << kind.name;
  }
}

// The check goes one way only: a refusal by the walk is accepted without asking Fast CDR, but
// whatever the walk passes must be readable.
TEST(TypeObjectLayoutTest, WhatPassesOfAnyKindWithAHugeWordFastCdrReads) {
  for (const auto& kind : EveryKind()) {
    const auto genuine = Serialized(kind.object);
    // XCDR2 puts four-byte counts on multiples of four from the start, so this step reaches each
    // of them. A tail shorter than a word is left alone.
    for (std::size_t at = 0; at + 4 <= genuine.size(); at += 4) {
      for (const std::uint32_t count : {0x0cccccccu, 0x7fffffffu}) {
        auto forged = genuine;
        for (int byte = 0; byte < 4; ++byte) {
          // Writes the low byte first, as the object was serialized: 0x0ccccccc becomes cc cc cc
          // 0c.
          forged[at + static_cast<std::size_t>(byte)] =
              static_cast<std::uint8_t>(count >> (8 * byte));
        }
        // A changed word need not be a count; it may be a bound or part of a text, and then the
        // walk may rightly pass it.
        if (Walked(forged) != 0) {
          EXPECT_TRUE(FastCdrReads(forged)) << kind.name << ", word at " << at << " = " << count;
        }
      }
    }
  }
}

TEST(TypeObjectLayoutTest, IdentifiersNestedPastAnyRealTypeAreRefused) {
  xt::TypeIdentifier id = Primitive(xt::TK_INT32);
  for (int depth = 0; depth < 40; ++depth) {
    // Each round wraps the identifier so far in one more sequence, giving 40 around an int32 at
    // the end. Held copies id before seq_sdefn replaces it, so the chain grows and never refers to
    // itself.
    xt::PlainSequenceSElemDefn sequence;
    sequence.element_identifier(Held(id));
    id.seq_sdefn(sequence);
  }
  // The walk starts at a type object and not at an identifier, so the chain is put inside an alias
  // to be reached.
  xt::CompleteAliasType alias;
  alias.body().common().related_type(id);
  xt::CompleteTypeObject complete;
  complete.alias_type(alias);
  xt::TypeObject object;
  object.complete(complete);
  // The bytes are Fast CDR's own undamaged output, so the refusal is owed to the depth alone;
  // Nested, only a few levels deep, has to pass in the tests above.
  EXPECT_EQ(Walked(Serialized(object)), 0u);
}

} // namespace
