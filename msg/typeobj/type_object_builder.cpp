/*
 * Turns descriptions of structures and array aliases into complete XTypes type objects, kept in
 * the DDS library's process-wide registry. A type is looked up by its key first and built when
 * that misses, except for primitives, which must be there already. Member types are resolved
 * before the structure that holds them, through nested register functions where needed, because a
 * member embeds the identifier of its type. Identifiers travel in the pair passed by reference,
 * and the two public register functions return nothing, so a failure shows in the log and in what
 * that pair holds.
 */
#include "typeobj/type_object_builder.h"

#include <fastcdr/xcdr/external.hpp>
#include <fastdds/dds/core/ReturnCode.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/log/Log.hpp>
#include <fastdds/dds/xtypes/type_representation/ITypeObjectRegistry.hpp>
#include <fastdds/dds/xtypes/type_representation/TypeObjectUtils.hpp>

#include <array>
#include <optional>

namespace korvan::typeobj {

namespace {

namespace dds = eprosima::fastdds::dds;
namespace xt = eprosima::fastdds::dds::xtypes;
using xt::TypeObjectUtils;

// XTypes has a small form that keeps a bound in one byte and a large form with a 32-bit bound: 255
// still fits the small one, 256 needs the large one.
constexpr std::uint32_t kSmallLimit = 255;
const std::string kDifferentType =
    " already registered in TypeObjectRegistry for a different type.";

// The registry hangs off the participant factory singleton, so a type registered once is found by
// later lookups anywhere in the process.
dds::ReturnCode_t Lookup(const std::string& name, TypeIdentifierPair& ids) {
  return dds::DomainParticipantFactory::get_instance()->type_object_registry().get_type_identifiers(
      name, ids);
}

void Report(const LogOrigin& origin, int line, const std::string& message) {
  dds::Log::QueueLog(
      message, dds::Log::Context{origin.file, line, origin.function, "XTYPES_TYPE_REPRESENTATION"},
      dds::Log::Kind::Error);
}

// The complete identifier of the pair, or null when the pair yields none. An untouched
// pair counts as consistent to the library, so an empty identifier is refused here: a
// member or element built on it would be stored for good under a shared name.
const xt::TypeIdentifier* CompleteOf(const TypeIdentifierPair& ids) {
  bool consistent = false;
  const xt::TypeIdentifier& id =
      TypeObjectUtils::retrieve_complete_type_identifier(ids, consistent);
  if (!consistent || id._d() == xt::TK_NONE) {
    return nullptr;
  }
  // Points into the caller's pair, so it is good until that pair is changed or destroyed.
  return &id;
}

// A primitive or string element has one fully descriptive identifier; a structure has
// a minimal and a complete one.
xt::EquivalenceKind EquivalenceOf(const TypeIdentifierPair& ids) {
  return ids.type_identifier2()._d() == xt::TK_NONE ? xt::EK_BOTH : xt::EK_COMPLETE;
}

// A registration answering BAD_PARAMETER found the name taken by another type.
void ReportClash(const LogOrigin& origin, const std::string& name, dds::ReturnCode_t rc) {
  // Other failure codes pass without a line here. Callers go on after a clash as well; whether the
  // pair is usable is decided by the next CompleteOf on it.
  if (rc == dds::RETCODE_BAD_PARAMETER) {
    Report(origin, __LINE__, name + kDifferentType);
  }
}

struct CollectionElement {
  xt::PlainCollectionHeader header;
  eprosima::fastcdr::external<xt::TypeIdentifier> id;
};

// The collection header and a shared copy of the element's complete identifier, or
// nothing (logged) when the pair yields none. The copy is made only once the
// identifier is known good, straight into its holder, so no way out can drop it.
std::optional<CollectionElement> TakeElement(const LogOrigin& origin, const char* collection,
                                             const TypeIdentifierPair& ids) {
  const xt::TypeIdentifier* element = CompleteOf(ids);
  if (element == nullptr) {
    Report(origin, __LINE__, std::string(collection) + " element TypeIdentifier inconsistent.");
    return std::nullopt;
  }
  return CollectionElement{
      TypeObjectUtils::build_plain_collection_header(EquivalenceOf(ids), 0),
      eprosima::fastcdr::external<xt::TypeIdentifier>{new xt::TypeIdentifier(*element)}};
}

void ResolveString(const LogOrigin& origin, std::uint32_t bound, TypeIdentifierPair& ids) {
  const std::string key = StringKey(bound);
  if (Lookup(key, ids) == dds::RETCODE_OK) {
    return;
  }
  // Bound 0, meaning unbounded, also takes the small form, where 0 has the same meaning.
  if (bound <= kSmallLimit) {
    ReportClash(origin, key,
                TypeObjectUtils::build_and_register_s_string_type_identifier(
                    TypeObjectUtils::build_string_s_type_defn(static_cast<xt::SBound>(bound)), key,
                    ids, false));
  } else {
    ReportClash(origin, key,
                TypeObjectUtils::build_and_register_l_string_type_identifier(
                    TypeObjectUtils::build_string_l_type_defn(bound), key, ids, false));
  }
}

bool ResolveSequence(const LogOrigin& origin, const MemberSpec& member, TypeIdentifierPair& ids) {
  const std::string key = SequenceKey(member);
  if (Lookup(key, ids) == dds::RETCODE_OK) {
    return true;
  }
  // From here ids holds the element's identifiers, until the registration below replaces them with
  // those of the sequence. TakeElement must therefore copy the element out in between.
  switch (member.element) {
  case Element::kPrimitive:
    if (Lookup(PrimitiveKey(member.primitive), ids) != dds::RETCODE_OK) {
      Report(origin, __LINE__, "Sequence element TypeIdentifier unknown to TypeObjectRegistry.");
      return false;
    }
    break;
  case Element::kString:
    ResolveString(origin, member.element_bound, ids);
    break;
  case Element::kStructure:
    if (Lookup(DdsTypeName(member.type_name), ids) != dds::RETCODE_OK) {
      // RegisterStructure reports no failure to its caller. It leaves ids untouched when a member
      // cannot be resolved, and TakeElement then refuses the empty pair.
      member.nested(ids);
    }
    break;
  }
  const std::optional<CollectionElement> element = TakeElement(origin, "Sequence", ids);
  if (!element) {
    return false;
  }
  if (member.bound <= kSmallLimit) {
    ReportClash(origin, key,
                TypeObjectUtils::build_and_register_s_sequence_type_identifier(
                    TypeObjectUtils::build_plain_sequence_s_elem_defn(
                        element->header, static_cast<xt::SBound>(member.bound), element->id),
                    key, ids));
  } else {
    ReportClash(origin, key,
                TypeObjectUtils::build_and_register_l_sequence_type_identifier(
                    TypeObjectUtils::build_plain_sequence_l_elem_defn(element->header, member.bound,
                                                                      element->id),
                    key, ids));
  }
  return true;
}

bool ResolveArray(const LogOrigin& origin, Primitive element_type, std::uint32_t dimension,
                  TypeIdentifierPair& ids) {
  const std::string key = ArrayKey(element_type, dimension);
  if (Lookup(key, ids) == dds::RETCODE_OK) {
    return true;
  }
  if (Lookup(PrimitiveKey(element_type), ids) != dds::RETCODE_OK) {
    Report(origin, __LINE__, "Array element TypeIdentifier unknown to TypeObjectRegistry.");
    return false;
  }
  const std::optional<CollectionElement> element = TakeElement(origin, "Array", ids);
  if (!element) {
    return false;
  }
  // The form follows the dimension: 8 goes into an SBoundSeq, 300 into an LBoundSeq. One entry is
  // added in either case, as the arrays have one dimension.
  if (dimension <= kSmallLimit) {
    xt::SBoundSeq dimensions;
    TypeObjectUtils::add_array_dimension(dimensions, static_cast<xt::SBound>(dimension));
    ReportClash(origin, key,
                TypeObjectUtils::build_and_register_s_array_type_identifier(
                    TypeObjectUtils::build_plain_array_s_elem_defn(element->header, dimensions,
                                                                   element->id),
                    key, ids));
  } else {
    xt::LBoundSeq dimensions;
    TypeObjectUtils::add_array_dimension(dimensions, dimension);
    ReportClash(origin, key,
                TypeObjectUtils::build_and_register_l_array_type_identifier(
                    TypeObjectUtils::build_plain_array_l_elem_defn(element->header, dimensions,
                                                                   element->id),
                    key, ids));
  }
  return true;
}

// Brings the member's type identifiers into `ids`, registering what the registry lacks.
bool ResolveMember(const LogOrigin& origin, const MemberSpec& member, TypeIdentifierPair& ids) {
  switch (member.shape) {
  case Shape::kPrimitive:
    // Nothing here registers primitives, so a miss cannot be repaired and makes RegisterStructure
    // give up the whole structure.
    if (Lookup(PrimitiveKey(member.primitive), ids) != dds::RETCODE_OK) {
      Report(origin, __LINE__,
             std::string(member.name) +
                 " Structure member TypeIdentifier unknown to TypeObjectRegistry.");
      return false;
    }
    return true;
  case Shape::kString:
    ResolveString(origin, member.bound, ids);
    return true;
  case Shape::kSequence:
    return ResolveSequence(origin, member, ids);
  case Shape::kArray:
    return ResolveArray(origin, member.primitive, member.bound, ids);
  case Shape::kStructure:
    if (Lookup(DdsTypeName(member.type_name), ids) != dds::RETCODE_OK) {
      // True is returned whether or not the nested registration worked; AppendMember finds out
      // when it asks the pair for a complete identifier. The register function must be set
      // whenever the registry may lack the type.
      member.nested(ids);
    }
    return true;
  case Shape::kAlias:
    // An alias is stored under its plain name, without the dds_ part that structures get, so the
    // lookup must not go through DdsTypeName.
    if (Lookup(std::string(member.type_name), ids) != dds::RETCODE_OK) {
      member.nested(ids);
    }
    return true;
  }
  // Reached for a value outside Shape; the structure is then given up without a log line.
  return false;
}

bool AppendMember(const LogOrigin& origin, const MemberSpec& member, xt::MemberId id,
                  const TypeIdentifierPair& ids, xt::CompleteStructMemberSeq& members) {
  // The four false values declare the member not optional, not must-understand, not a key and not
  // external.
  const xt::StructMemberFlag flags = TypeObjectUtils::build_struct_member_flag(
      xt::TryConstructFailAction::DISCARD, false, false, false, false);
  const xt::TypeIdentifier* type = CompleteOf(ids);
  if (type == nullptr) {
    Report(origin, __LINE__,
           "Structure " + std::string(member.name) + " member TypeIdentifier inconsistent.");
    return false;
  }
  const xt::CommonStructMember common =
      TypeObjectUtils::build_common_struct_member(id, flags, *type);
  const xt::MemberName name = std::string(member.name);
  const xt::CompleteMemberDetail detail =
      TypeObjectUtils::build_complete_member_detail(name, {}, {});
  TypeObjectUtils::add_complete_struct_member(
      members, TypeObjectUtils::build_complete_struct_member(common, detail));
  return true;
}

} // namespace

std::string DdsTypeName(std::string_view scoped_name) {
  // For "pkg::msg::Type" the last "::" is at 8, so start is 10 and the prefix "pkg::msg::" is kept
  // whole. A name without a scope has start 0: "Type" becomes "dds_::Type_".
  const std::size_t cut = scoped_name.rfind("::");
  const std::size_t start = cut == std::string_view::npos ? 0 : cut + 2;
  std::string name(scoped_name.substr(0, start));
  name += "dds_::";
  name += scoped_name.substr(start);
  name += '_';
  return name;
}

std::string PrimitiveKey(Primitive type) {
  // Indexed by the value of Primitive, so the order must follow the enum: kFloat is 7 and gives
  // "_float". A new enumerator needs its key at the same position; a value past the end makes at()
  // throw std::out_of_range.
  static constexpr std::array<std::string_view, 8> kKeys = {
      "_bool", "_uint8_t", "_int16_t", "_uint16_t", "_int32_t", "_uint32_t", "_uint64_t", "_float"};
  return std::string(kKeys.at(static_cast<std::size_t>(type)));
}

std::string StringKey(std::uint32_t bound) {
  return "anonymous_string_" + (bound == 0 ? std::string("unbounded") : std::to_string(bound));
}

std::string SequenceKey(const MemberSpec& member) {
  std::string element;
  switch (member.element) {
  case Element::kPrimitive:
    // Drops the leading underscore of the primitive's key, so an unbounded float sequence becomes
    // "anonymous_sequence_float_unbounded".
    element = PrimitiveKey(member.primitive).substr(1);
    break;
  case Element::kString:
    element = StringKey(member.element_bound);
    break;
  case Element::kStructure:
    // Each "::" becomes one underscore, with the extra step skipping the second colon:
    // "pkg::msg::Type" with bound 4 gives "anonymous_sequence_pkg_msg_Type_4". The scoped name is
    // used here, not the DDS name.
    for (std::size_t i = 0; i < member.type_name.size(); ++i) {
      if (member.type_name.compare(i, 2, "::") == 0) {
        element += '_';
        ++i;
      } else {
        element += member.type_name[i];
      }
    }
    break;
  }
  return "anonymous_sequence_" + element + "_" +
         (member.bound == 0 ? std::string("unbounded") : std::to_string(member.bound));
}

std::string ArrayKey(Primitive element, std::uint32_t dimension) {
  // Seven floats give "anonymous_array_float_7". The dimension is part of the key, so arrays of
  // different lengths are separate types.
  return "anonymous_array_" + PrimitiveKey(element).substr(1) + "_" + std::to_string(dimension);
}

void RegisterStructure(const StructSpec& spec, TypeIdentifierPair& ids) {
  const std::string dds_name = DdsTypeName(spec.scoped_name);
  if (Lookup(dds_name, ids) == dds::RETCODE_OK) {
    return;
  }
  // FINAL has to agree with the message code, which writes members without headers on the ground
  // that every structure is FINAL.
  const xt::StructTypeFlag flags =
      TypeObjectUtils::build_struct_type_flag(xt::ExtensibilityKind::FINAL, false, false);
  const xt::QualifiedTypeName type_name = dds_name;
  const xt::CompleteTypeDetail detail =
      TypeObjectUtils::build_complete_type_detail({}, {}, type_name);
  // The empty identifier stands for the base type: these structures inherit from none.
  const xt::CompleteStructHeader header =
      TypeObjectUtils::build_complete_struct_header(xt::TypeIdentifier(), detail);
  xt::CompleteStructMemberSeq members;
  xt::MemberId id = 0;
  // Member ids count up from 0 in the order of the description, so reordering members changes the
  // type. The structure is registered after this loop; one that reached itself through its members
  // would miss the lookup each time and recurse without end.
  for (const MemberSpec& member : spec.members) {
    // A fresh pair for each member: if one were reused, a member whose registration failed could
    // pass with the identifiers of the member before it.
    TypeIdentifierPair member_ids;
    if (!ResolveMember(spec.origin, member, member_ids) ||
        !AppendMember(spec.origin, member, id, member_ids, members)) {
      // The members gathered so far are dropped and the structure stays unregistered, but member
      // types already registered remain in the registry.
      return;
    }
    ++id;
  }
  const xt::CompleteStructType type =
      TypeObjectUtils::build_complete_struct_type(flags, header, members);
  ReportClash(spec.origin, std::string(spec.scoped_name),
              TypeObjectUtils::build_and_register_struct_type_object(type, dds_name, ids));
}

void RegisterAlias(const AliasSpec& spec, TypeIdentifierPair& ids) {
  const std::string alias_name(spec.alias_name);
  if (Lookup(alias_name, ids) == dds::RETCODE_OK) {
    return;
  }
  const xt::QualifiedTypeName type_name = alias_name;
  const xt::CompleteAliasHeader header = TypeObjectUtils::build_complete_alias_header(
      TypeObjectUtils::build_complete_type_detail({}, {}, type_name));
  // On success ids holds the array's identifiers, not yet the alias's.
  if (!ResolveArray(spec.origin, spec.element, spec.dimension, ids)) {
    return;
  }
  const xt::TypeIdentifier* related = CompleteOf(ids);
  if (related == nullptr) {
    Report(spec.origin, __LINE__, alias_name + " related TypeIdentifier inconsistent.");
    return;
  }
  // The related identifier lives inside ids, which the registration below overwrites, so the body
  // has to take its copy first.
  const xt::CompleteAliasBody body = TypeObjectUtils::build_complete_alias_body(
      TypeObjectUtils::build_common_alias_body(0, *related), {}, {});
  const xt::CompleteAliasType type = TypeObjectUtils::build_complete_alias_type(0, header, body);
  ReportClash(spec.origin, alias_name,
              TypeObjectUtils::build_and_register_alias_type_object(type, alias_name, ids));
}

} // namespace korvan::typeobj
