// Builds and registers the complete XTypes type objects of the message types
// from a compact description of their members. The register function of each
// message structure and array alias is a thin function over this engine.

#pragma once

#include <fastdds/dds/xtypes/type_representation/TypeObject.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvan::typeobj {

using TypeIdentifierPair = eprosima::fastdds::dds::xtypes::TypeIdentifierPair;

// The signature of every register function.
using RegisterFn = void (*)(TypeIdentifierPair&);

// Primitive types of the messages, each kept by the registry under its own key.
enum class Primitive : std::uint8_t {
  kBool,
  kUInt8,
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kUInt64,
  kFloat
};

enum class Shape : std::uint8_t { kPrimitive, kString, kSequence, kArray, kStructure, kAlias };

enum class Element : std::uint8_t { kPrimitive, kString, kStructure };

// One member of a structure. Bounds of 0 mean "no bound".
struct MemberSpec {
  std::string_view name;
  Shape shape = Shape::kPrimitive;
  Primitive primitive = Primitive::kBool; // the member's type, or the sequence or array element
  std::uint32_t bound = 0;                // string or sequence bound, array dimension
  Element element = Element::kPrimitive;  // what a sequence holds
  std::uint32_t element_bound = 0;        // bound of a string element
  std::string_view type_name;             // structure: scoped name; alias: alias name
  RegisterFn nested = nullptr;            // register function of a structure or alias
};

constexpr MemberSpec Prim(std::string_view name, Primitive type) {
  MemberSpec m;
  m.name = name;
  m.primitive = type;
  return m;
}
constexpr MemberSpec Str(std::string_view name, std::uint32_t bound = 0) {
  MemberSpec m;
  m.name = name;
  m.shape = Shape::kString;
  m.bound = bound;
  return m;
}
constexpr MemberSpec SeqOf(std::string_view name, Primitive element, std::uint32_t bound = 0) {
  MemberSpec m = Prim(name, element);
  m.shape = Shape::kSequence;
  m.bound = bound;
  return m;
}
constexpr MemberSpec SeqOfStr(std::string_view name, std::uint32_t string_bound = 0,
                              std::uint32_t bound = 0) {
  MemberSpec m = Str(name, bound);
  m.shape = Shape::kSequence;
  m.element = Element::kString;
  m.element_bound = string_bound;
  return m;
}
constexpr MemberSpec SeqOfStruct(std::string_view name, std::string_view scoped_name,
                                 RegisterFn nested, std::uint32_t bound = 0) {
  MemberSpec m = Str(name, bound);
  m.shape = Shape::kSequence;
  m.element = Element::kStructure;
  m.type_name = scoped_name;
  m.nested = nested;
  return m;
}
constexpr MemberSpec Arr(std::string_view name, Primitive element, std::uint32_t dimension) {
  MemberSpec m = Prim(name, element);
  m.shape = Shape::kArray;
  m.bound = dimension;
  return m;
}
constexpr MemberSpec Struct(std::string_view name, std::string_view scoped_name,
                            RegisterFn nested) {
  MemberSpec m;
  m.name = name;
  m.shape = Shape::kStructure;
  m.type_name = scoped_name;
  m.nested = nested;
  return m;
}
constexpr MemberSpec Alias(std::string_view name, std::string_view alias_name, RegisterFn nested) {
  MemberSpec m = Struct(name, alias_name, nested);
  m.shape = Shape::kAlias;
  return m;
}

// Where a register function logs from: its unit and its unqualified name.
struct LogOrigin {
  const char* file;
  const char* function;
};

struct StructSpec {
  std::string_view scoped_name; // "zelt_msgs::msg::RealtimeStates"
  std::span<const MemberSpec> members;
  LogOrigin origin;
};

struct AliasSpec {
  std::string_view alias_name; // "korvan_hivo_msgs::msg::boolean_SystemStatus__8"
  Primitive element;
  std::uint32_t dimension;
  LogOrigin origin;
};

// Looks the structure up and, when the registry lacks it, registers it with every
// member type it lacks; leaves the structure's identifiers in `ids`. Failures go
// to the DDS library's log only.
void RegisterStructure(const StructSpec& spec, TypeIdentifierPair& ids);

// The same for an alias of a one-dimensional array of a primitive.
void RegisterAlias(const AliasSpec& spec, TypeIdentifierPair& ids);

// "pkg::msg::Type" -> "pkg::msg::dds_::Type_"
std::string DdsTypeName(std::string_view scoped_name);

// Registry keys of the anonymous types.
std::string PrimitiveKey(Primitive type);
std::string StringKey(std::uint32_t bound);
std::string SequenceKey(const MemberSpec& member);
std::string ArrayKey(Primitive element, std::uint32_t dimension);

} // namespace korvan::typeobj
