// The message types rebuilt independently with the DDS library's dynamic-types API,
// as the yardstick for the type objects that the register functions build.

#pragma once

#include <fastdds/dds/xtypes/dynamic_types/DynamicType.hpp>

#include <string>

namespace korvan::typeobj::testing {

enum class Mutation {
  kNone,
  kRenamedMember, // the type's first member gets another name
  kAppendable,    // the type is APPENDABLE instead of FINAL
};

// The reference of a structure (by its DDS type name) or of an alias (by its alias
// name); a mutation touches only that type, never the types it nests.
eprosima::fastdds::dds::DynamicType::_ref_type ReferenceType(const std::string& name,
                                                             Mutation mutation = Mutation::kNone);

} // namespace korvan::typeobj::testing
