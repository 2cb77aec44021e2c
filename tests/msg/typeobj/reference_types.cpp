/*
 * Turns a type name into a freshly built dynamic type by way of a table that maps each name to a
 * small building function. ReferenceType looks the name up and runs that function, which puts
 * primitives, strings, sequences, arrays and other named types together through the helpers at the
 * top. Named types nest by calling back into ReferenceType, so asking for an outer type builds its
 * whole tree from the leaves up. The table is the only state kept here, and it holds functions
 * rather than built types.
 */
#include "reference_types.h"

#include <fastdds/dds/core/Types.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicTypeBuilder.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicTypeBuilderFactory.hpp>
#include <fastdds/dds/xtypes/dynamic_types/MemberDescriptor.hpp>
#include <fastdds/dds/xtypes/dynamic_types/TypeDescriptor.hpp>

#include <functional>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvan::typeobj::testing {

namespace {

namespace dds = eprosima::fastdds::dds;
using Type = dds::DynamicType::_ref_type;

// The factory is a process-wide singleton, so each helper may ask for it anew and still work on
// the same instance.
dds::DynamicTypeBuilderFactory::_ref_type Factory() {
  return dds::DynamicTypeBuilderFactory::get_instance();
}

Type Bool() { return Factory()->get_primitive_type(dds::TK_BOOLEAN); }
Type U8() { return Factory()->get_primitive_type(dds::TK_UINT8); }
Type I16() { return Factory()->get_primitive_type(dds::TK_INT16); }
Type U16() { return Factory()->get_primitive_type(dds::TK_UINT16); }
Type I32() { return Factory()->get_primitive_type(dds::TK_INT32); }
Type U32() { return Factory()->get_primitive_type(dds::TK_UINT32); }
Type U64() { return Factory()->get_primitive_type(dds::TK_UINT64); }
Type F32() { return Factory()->get_primitive_type(dds::TK_FLOAT32); }

// Lets the callers write 0 for "no bound". Zero becomes LENGTH_UNLIMITED, a signed constant of the
// library, which is why it is cast to the unsigned type that the factory takes; another value
// passes through, so Bound(10000) is 10000.
std::uint32_t Bound(std::uint32_t bound) {
  return bound == 0 ? static_cast<std::uint32_t>(dds::LENGTH_UNLIMITED) : bound;
}

// String() is unbounded through the default of 0, while String(10000) holds at most 10000
// characters.
Type String(std::uint32_t bound = 0) {
  return Factory()->create_string_type(Bound(bound))->build();
}

// The bound limits the number of elements, not their size. A limit on the element itself belongs
// in the element type that is passed in.
Type Sequence(const Type& element, std::uint32_t bound = 0) {
  return Factory()->create_sequence_type(element, Bound(bound))->build();
}

// The braces make a list of dimensions with a single entry, so the result is always
// one-dimensional: Array(F32(), 7) is seven floats in a row.
Type Array(const Type& element, std::uint32_t length) {
  return Factory()->create_array_type(element, {length})->build();
}

// Gives the base type a second name as a type of its own. It takes no mutation, since an alias has
// neither members to rename nor an extensibility to change here.
Type AliasOf(const std::string& name, const Type& base) {
  dds::TypeDescriptor::_ref_type descriptor{dds::traits<dds::TypeDescriptor>::make_shared()};
  descriptor->kind(dds::TK_ALIAS);
  descriptor->name(name);
  descriptor->base_type(base);
  return Factory()->create_type(descriptor)->build();
}

// Builds a structure whose members follow the order of the vector. That order is part of the
// definition: no member id is set here, so the ids are left to the builder and follow from the
// order of the add_member calls. Swapping two entries therefore gives a different type, even with
// the same names and types.
Type Structure(const std::string& name, const std::vector<std::pair<std::string, Type>>& members,
               Mutation mutation) {
  dds::TypeDescriptor::_ref_type descriptor{dds::traits<dds::TypeDescriptor>::make_shared()};
  descriptor->kind(dds::TK_STRUCTURE);
  descriptor->name(name);
  // The extensibility is set explicitly in both cases, so it never rests on the library's default.
  // A renamed type stays FINAL, which leaves the member name as its only difference from the plain
  // reference.
  descriptor->extensibility_kind(mutation == Mutation::kAppendable
                                     ? dds::ExtensibilityKind::APPENDABLE
                                     : dds::ExtensibilityKind::FINAL);
  auto builder = Factory()->create_type(descriptor);
  bool first = true;
  for (const auto& [member_name, type] : members) {
    dds::MemberDescriptor::_ref_type member{dds::traits<dds::MemberDescriptor>::make_shared()};
    // Only the first member is touched: with kRenamedMember the Bool_ type gets "data_renamed" in
    // place of "data", and a type with several members keeps the names of the others. An empty
    // member list would come out unchanged.
    member->name(first && mutation == Mutation::kRenamedMember ? member_name + "_renamed"
                                                               : member_name);
    member->type(type);
    builder->add_member(member);
    // Cleared after the first pass whatever the mutation is, so the flag means position only.
    first = false;
  }
  return builder->build();
}

// Passes no mutation on, so a nested type is built plain even while the type around it is being
// mutated.
Type Ref(const std::string& name) { return ReferenceType(name); }

using Builder = std::function<Type(Mutation)>;

// The map is made once, on the first call, and lives until the process ends. Its values must stay
// functions: a Ref evaluated while the map is being initialized would enter this function again
// before the static is ready, which C++ leaves undefined. Inside a lambda, Ref runs only after the
// map is complete, so the order of the entries is free. The name inside each entry has to equal
// its key, because the key is used for the lookup and the inner name goes into the type.
const std::map<std::string, Builder>& Builders() {
  static const std::map<std::string, Builder> builders = {
      {"std_msgs::msg::dds_::Bool_",
       [](Mutation m) { return Structure("std_msgs::msg::dds_::Bool_", {{"data", Bool()}}, m); }},
      {"builtin_interfaces::msg::dds_::Time_",
       [](Mutation m) {
         return Structure("builtin_interfaces::msg::dds_::Time_",
                          {{"sec", I32()}, {"nanosec", U32()}}, m);
       }},
      {"zelt_msgs::msg::dds_::SystemStatus_",
       [](Mutation m) {
         return Structure(
             "zelt_msgs::msg::dds_::SystemStatus_",
             {{"program_running", Bool()}, {"timeliness_failures", U64()}, {"ctrl_mode", U16()}},
             m);
       }},
      {"zelt_msgs::msg::dds_::GripperStates_",
       [](Mutation m) {
         return Structure("zelt_msgs::msg::dds_::GripperStates_",
                          {{"width", F32()}, {"force", F32()}, {"is_moving", Bool()}}, m);
       }},
      {"zelt_msgs::msg::dds_::RealtimeStates_",
       [](Mutation m) {
         // Both members are looked up by name in the same map, so a misspelt name here shows up as
         // an exception when this type is built, not when it is compiled.
         return Structure("zelt_msgs::msg::dds_::RealtimeStates_",
                          {{"system_status", Ref("zelt_msgs::msg::dds_::SystemStatus_")},
                           {"gripper_states", Ref("zelt_msgs::msg::dds_::GripperStates_")}},
                          m);
       }},
      {"zelt_msgs::msg::dds_::ToolParams_",
       [](Mutation m) {
         return Structure("zelt_msgs::msg::dds_::ToolParams_",
                          {{"name", String()},
                           {"mass", F32()},
                           {"CoM", Array(F32(), 3)},
                           {"inertia", Array(F32(), 6)},
                           {"tcp_location", Array(F32(), 7)}},
                          m);
       }},
      {"zelt_msgs::msg::dds_::RPCRequest_",
       [](Mutation m) {
         // Two bounds meet in long_string_args: the inner 10000 limits each string and the outer 4
         // limits how many strings there are. The sequences without a second argument are
         // unbounded.
         return Structure("zelt_msgs::msg::dds_::RPCRequest_",
                          {{"procedure_id", U16()},
                           {"joint_groups", Sequence(U16())},
                           {"int_args", Sequence(I32())},
                           {"float_args", Sequence(F32())},
                           {"string_args", Sequence(String())},
                           {"long_string_args", Sequence(String(10000), 4)},
                           {"raw_bytes_arg", Sequence(U8(), 1000000)},
                           {"tool_params", Ref("zelt_msgs::msg::dds_::ToolParams_")}},
                          m);
       }},
      {"zelt_msgs::msg::dds_::RPCReply_",
       [](Mutation m) {
         // The procedure_id is 32 bits wide here but 16 bits in the request of the same package;
         // the two must not be aligned with each other.
         return Structure("zelt_msgs::msg::dds_::RPCReply_",
                          {{"procedure_id", U32()},
                           {"success", Bool()},
                           {"int_container", Sequence(I32())},
                           {"float_container", Sequence(F32())},
                           {"string_container", Sequence(String())},
                           {"raw_bytes_container", Sequence(U8(), 1000000)},
                           {"tool_params", Ref("zelt_msgs::msg::dds_::ToolParams_")}},
                          m);
       }},
      {"zelt_msgs::msg::dds_::JointCommands_",
       [](Mutation m) {
         return Structure("zelt_msgs::msg::dds_::JointCommands_",
                          {{"tau_d", Sequence(F32())},
                           {"q_d", Sequence(F32())},
                           {"dq_d", Sequence(F32())},
                           {"ddq_d", Sequence(F32())},
                           {"max_vel", Sequence(F32())},
                           {"max_acc", Sequence(F32())},
                           {"disable_gravity_comp", Bool()},
                           {"disable_soft_limit", Bool()}},
                          m);
       }},
      {"zelt_msgs::msg::dds_::CartesianCommands_",
       [](Mutation m) {
         return Structure("zelt_msgs::msg::dds_::CartesianCommands_",
                          {{"pose_d", Array(F32(), 7)},
                           {"wrench_d", Array(F32(), 6)},
                           {"twist_d", Array(F32(), 6)},
                           {"acc_d", Array(F32(), 6)},
                           {"max_linear_vel", F32()},
                           {"max_angular_vel", F32()},
                           {"max_linear_acc", F32()},
                           {"max_angular_acc", F32()}},
                          m);
       }},
      {"zelt_msgs::msg::dds_::MotionCommands_",
       [](Mutation m) {
         // The elements are whole structures, so each Ref is built first and then wrapped in an
         // unbounded sequence.
         return Structure(
             "zelt_msgs::msg::dds_::MotionCommands_",
             {{"sequence_num", U64()},
              {"joint_groups", Sequence(U16())},
              {"joint_commands", Sequence(Ref("zelt_msgs::msg::dds_::JointCommands_"))},
              {"cartesian_commands", Sequence(Ref("zelt_msgs::msg::dds_::CartesianCommands_"))}},
             m);
       }},
      {"korvan_hivo_msgs::msg::dds_::RPCRequest_",
       [](Mutation m) {
         // The zelt_msgs package has a structure with the same last name. Only the full name with
         // its namespace tells the two apart, both in this map and in the built types.
         return Structure("korvan_hivo_msgs::msg::dds_::RPCRequest_", {{"request_id", U16()}}, m);
       }},
      {"korvan_hivo_msgs::msg::dds_::RPCReply_",
       [](Mutation m) {
         return Structure("korvan_hivo_msgs::msg::dds_::RPCReply_",
                          {{"request_id", U16()},
                           {"success", Bool()},
                           {"string_container", Sequence(String())},
                           {"float_container", Sequence(F32())}},
                          m);
       }},
      {"korvan_hivo_msgs::msg::dds_::EventLog_",
       [](Mutation m) {
         return Structure("korvan_hivo_msgs::msg::dds_::EventLog_",
                          {{"level", U16()},
                           {"id", I32()},
                           {"description", String()},
                           {"consequences", String()},
                           {"probable_causes", String()},
                           {"recommended_actions", String()}},
                          m);
       }},
      {"korvan_hivo_msgs::msg::boolean_SystemStatus__8",
       [](Mutation) {
         // The mutation is left unnamed because it has no effect on an alias: a request for a
         // renamed or appendable version returns the plain one.
         return AliasOf("korvan_hivo_msgs::msg::boolean_SystemStatus__8", Array(Bool(), 8));
       }},
      {"korvan_hivo_msgs::msg::boolean_SystemStatus__24",
       [](Mutation) {
         return AliasOf("korvan_hivo_msgs::msg::boolean_SystemStatus__24", Array(Bool(), 24));
       }},
      {"korvan_hivo_msgs::msg::dds_::SystemStatus_",
       [](Mutation m) {
         // The two array members refer to the aliases and not to bare arrays, so the alias names
         // are part of the structure's definition. Putting Array(Bool(), 8) in place of the Ref
         // would describe another type.
         return Structure(
             "korvan_hivo_msgs::msg::dds_::SystemStatus_",
             {{"system_state", U16()},
              {"safety_state", I16()},
              {"safety_inputs", Ref("korvan_hivo_msgs::msg::boolean_SystemStatus__8")},
              {"digital_inputs", Ref("korvan_hivo_msgs::msg::boolean_SystemStatus__24")}},
             m);
       }},
      {"korvan_hivo_msgs::msg::dds_::BasicJointData_",
       [](Mutation m) {
         // The twelve members share one type and differ only in name, so a loop fills the list.
         // The order of the names is the member order, and link_position is the one that
         // kRenamedMember changes.
         std::vector<std::pair<std::string, Type>> members;
         for (const char* name :
              {"link_position", "motor_position", "link_velocity", "motor_velocity", "torque",
               "torque_dot", "torque_ext", "torque_interact", "torque_des", "temperature",
               "link_contact_force", "link_contact_pos"}) {
           members.emplace_back(name, Sequence(F32()));
         }
         return Structure("korvan_hivo_msgs::msg::dds_::BasicJointData_", members, m);
       }},
      {"korvan_hivo_msgs::msg::float_BasicCartesianData__7",
       [](Mutation) {
         return AliasOf("korvan_hivo_msgs::msg::float_BasicCartesianData__7", Array(F32(), 7));
       }},
      {"korvan_hivo_msgs::msg::float_BasicCartesianData__6",
       [](Mutation) {
         return AliasOf("korvan_hivo_msgs::msg::float_BasicCartesianData__6", Array(F32(), 6));
       }},
      {"korvan_hivo_msgs::msg::dds_::BasicCartesianData_",
       [](Mutation m) {
         // Each alias is built once and shared by the members that use it: the first two take the
         // array of 7, the other four the array of 6.
         const Type pose = Ref("korvan_hivo_msgs::msg::float_BasicCartesianData__7");
         const Type vec = Ref("korvan_hivo_msgs::msg::float_BasicCartesianData__6");
         return Structure("korvan_hivo_msgs::msg::dds_::BasicCartesianData_",
                          {{"flange_pose", pose},
                           {"tcp_pose", pose},
                           {"tcp_twist", vec},
                           {"tcp_wrench_local", vec},
                           {"raw_tcp_wrench_local", vec},
                           {"raw_ft_sensor", vec}},
                          m);
       }},
      {"korvan_hivo_msgs::msg::dds_::AllBasicStreamData_",
       [](Mutation m) {
         // The deepest tree in the table: system_status leads to a structure, that one to an
         // alias, and the alias to an array of booleans. Calling the function for this type
         // resolves all of these levels.
         return Structure(
             "korvan_hivo_msgs::msg::dds_::AllBasicStreamData_",
             {{"system_status", Ref("korvan_hivo_msgs::msg::dds_::SystemStatus_")},
              {"joint_groups", Sequence(U16())},
              {"joint_data", Sequence(Ref("korvan_hivo_msgs::msg::dds_::BasicJointData_"))},
              {"cartesian_data", Sequence(Ref("korvan_hivo_msgs::msg::dds_::BasicCartesianData_"))},
              {"server_time", Ref("builtin_interfaces::msg::dds_::Time_")}},
             m);
       }},
  };
  return builders;
}

} // namespace

// Needs the exact, full name as it stands in the map; "Bool_" without its namespaces is not found.
// An unknown name throws, so a typing error in a test stops it with the name in the message rather
// than handing on a null type.
Type ReferenceType(const std::string& name, Mutation mutation) {
  const auto found = Builders().find(name);
  if (found == Builders().end()) {
    throw std::invalid_argument("no reference type [" + name + "]");
  }
  // Runs the entry's function on each call, so two calls with one name build the type twice, and a
  // mutated version never replaces the plain one.
  return found->second(mutation);
}

} // namespace korvan::typeobj::testing
