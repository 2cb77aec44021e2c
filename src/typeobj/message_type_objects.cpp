// The members of every message structure and the values of every array alias,
// handed to the type-object engine.

#include "typeobj/message_type_objects.h"

#include "typeobj/type_object_builder.h"

using korvan::typeobj::Alias;
using korvan::typeobj::AliasSpec;
using korvan::typeobj::Arr;
using korvan::typeobj::MemberSpec;
using korvan::typeobj::Prim;
using korvan::typeobj::RegisterAlias;
using korvan::typeobj::RegisterStructure;
using korvan::typeobj::SeqOf;
using korvan::typeobj::SeqOfStr;
using korvan::typeobj::SeqOfStruct;
using korvan::typeobj::Str;
using korvan::typeobj::Struct;
using korvan::typeobj::StructSpec;
using P = korvan::typeobj::Primitive;

// Ties log output to the registering function: KZ_ORIGIN(register_Bool_type_identifier) yields the
// path of this source and the text "register_Bool_type_identifier". It has to be a macro, since
// only the preprocessor can turn the name into a string. The text carries no namespace, so
// functions of the same name in two namespaces are told apart only by the type name passed beside
// it.
#define KZ_ORIGIN(fn)                                                                              \
  korvan::typeobj::LogOrigin { __FILE__, #fn }

namespace std_msgs::msg {

// Sets the pattern for the structures below: a constant member table, then one RegisterStructure
// call with the full type name, the table and the log origin. type_ids is only passed through;
// nothing here reads or fills it directly.
void register_Bool_type_identifier(TypeIdentifierPair& type_ids) {
  // Static storage keeps the table alive after the function returns, so a reference to it would
  // not dangle. No count is passed, so a new member needs just one more entry.
  static constexpr MemberSpec kMembers[] = {Prim("data", P::kBool)};
  RegisterStructure({"std_msgs::msg::Bool", kMembers, KZ_ORIGIN(register_Bool_type_identifier)},
                    type_ids);
}

} // namespace std_msgs::msg

namespace builtin_interfaces::msg {

void register_Time_type_identifier(TypeIdentifierPair& type_ids) {
  // The two members differ in sign: sec is signed, nanosec is not. Nothing here compares an entry
  // with the message structure, so each type must be matched by hand.
  static constexpr MemberSpec kMembers[] = {Prim("sec", P::kInt32), Prim("nanosec", P::kUInt32)};
  RegisterStructure(
      {"builtin_interfaces::msg::Time", kMembers, KZ_ORIGIN(register_Time_type_identifier)},
      type_ids);
}

} // namespace builtin_interfaces::msg

namespace zelt_msgs::msg {

// Nested in RealtimeStates below. The SystemStatus of korvan_hivo_msgs::msg is a separate type
// with other members, although its function has the same unqualified name.
void register_SystemStatus_type_identifier(TypeIdentifierPair& type_ids) {
  static constexpr MemberSpec kMembers[] = {Prim("program_running", P::kBool),
                                            Prim("timeliness_failures", P::kUInt64),
                                            Prim("ctrl_mode", P::kUInt16)};
  RegisterStructure(
      {"zelt_msgs::msg::SystemStatus", kMembers, KZ_ORIGIN(register_SystemStatus_type_identifier)},
      type_ids);
}

// Also nested in RealtimeStates, so a changed member here changes what that type contains.
void register_GripperStates_type_identifier(TypeIdentifierPair& type_ids) {
  static constexpr MemberSpec kMembers[] = {Prim("width", P::kFloat), Prim("force", P::kFloat),
                                            Prim("is_moving", P::kBool)};
  RegisterStructure({"zelt_msgs::msg::GripperStates", kMembers,
                     KZ_ORIGIN(register_GripperStates_type_identifier)},
                    type_ids);
}

void register_RealtimeStates_type_identifier(TypeIdentifierPair& type_ids) {
  // A nested structure is given by its full type name and the function that registers it. The
  // compiler does not check that the two belong together, so change them as a pair. The function
  // is passed, not called, which leaves the moment of registration to the engine.
  static constexpr MemberSpec kMembers[] = {Struct("system_status", "zelt_msgs::msg::SystemStatus",
                                                   register_SystemStatus_type_identifier),
                                            Struct("gripper_states",
                                                   "zelt_msgs::msg::GripperStates",
                                                   register_GripperStates_type_identifier)};
  RegisterStructure({"zelt_msgs::msg::RealtimeStates", kMembers,
                     KZ_ORIGIN(register_RealtimeStates_type_identifier)},
                    type_ids);
}

void register_ToolParams_type_identifier(TypeIdentifierPair& type_ids) {
  // The array lengths are part of the type: with mass, the members hold 1 + 3 + 6 + 7 = 17 floats
  // besides the string.
  static constexpr MemberSpec kMembers[] = {Str("name"), Prim("mass", P::kFloat),
                                            Arr("CoM", P::kFloat, 3), Arr("inertia", P::kFloat, 6),
                                            Arr("tcp_location", P::kFloat, 7)};
  RegisterStructure(
      {"zelt_msgs::msg::ToolParams", kMembers, KZ_ORIGIN(register_ToolParams_type_identifier)},
      type_ids);
}

// tool_params passes the same function as RPCReply does, so registration of ToolParams may be
// asked for more than once.
void register_RPCRequest_type_identifier(TypeIdentifierPair& type_ids) {
  // long_string_args and raw_bytes_arg pass explicit numbers, where the other sequences leave them
  // to the builder. These numbers belong to the type's description and must follow the message
  // definition.
  static constexpr MemberSpec kMembers[] = {
      Prim("procedure_id", P::kUInt16),
      SeqOf("joint_groups", P::kUInt16),
      SeqOf("int_args", P::kInt32),
      SeqOf("float_args", P::kFloat),
      SeqOfStr("string_args"),
      SeqOfStr("long_string_args", 10000, 4),
      SeqOf("raw_bytes_arg", P::kUInt8, 1000000),
      Struct("tool_params", "zelt_msgs::msg::ToolParams", register_ToolParams_type_identifier)};
  RegisterStructure(
      {"zelt_msgs::msg::RPCRequest", kMembers, KZ_ORIGIN(register_RPCRequest_type_identifier)},
      type_ids);
}

void register_RPCReply_type_identifier(TypeIdentifierPair& type_ids) {
  // procedure_id is 32 bits wide here but 16 in RPCRequest, while raw_bytes_container passes the
  // same 1000000 as raw_bytes_arg. Neither table is derived from the other, so a change to one has
  // to be considered for the other separately.
  static constexpr MemberSpec kMembers[] = {
      Prim("procedure_id", P::kUInt32),
      Prim("success", P::kBool),
      SeqOf("int_container", P::kInt32),
      SeqOf("float_container", P::kFloat),
      SeqOfStr("string_container"),
      SeqOf("raw_bytes_container", P::kUInt8, 1000000),
      Struct("tool_params", "zelt_msgs::msg::ToolParams", register_ToolParams_type_identifier)};
  RegisterStructure(
      {"zelt_msgs::msg::RPCReply", kMembers, KZ_ORIGIN(register_RPCReply_type_identifier)},
      type_ids);
}

void register_JointCommands_type_identifier(TypeIdentifierPair& type_ids) {
  // Six float sequences, then two flags. The sequences are independent in the description: nothing
  // in it ties their lengths together.
  static constexpr MemberSpec kMembers[] = {SeqOf("tau_d", P::kFloat),
                                            SeqOf("q_d", P::kFloat),
                                            SeqOf("dq_d", P::kFloat),
                                            SeqOf("ddq_d", P::kFloat),
                                            SeqOf("max_vel", P::kFloat),
                                            SeqOf("max_acc", P::kFloat),
                                            Prim("disable_gravity_comp", P::kBool),
                                            Prim("disable_soft_limit", P::kBool)};
  RegisterStructure({"zelt_msgs::msg::JointCommands", kMembers,
                     KZ_ORIGIN(register_JointCommands_type_identifier)},
                    type_ids);
}

void register_CartesianCommands_type_identifier(TypeIdentifierPair& type_ids) {
  // Fixed sizes, unlike JointCommands: 7 + 3 * 6 = 25 floats in arrays and 4 single ones make 29
  // per command.
  static constexpr MemberSpec kMembers[] = {
      Arr("pose_d", P::kFloat, 7),       Arr("wrench_d", P::kFloat, 6),
      Arr("twist_d", P::kFloat, 6),      Arr("acc_d", P::kFloat, 6),
      Prim("max_linear_vel", P::kFloat), Prim("max_angular_vel", P::kFloat),
      Prim("max_linear_acc", P::kFloat), Prim("max_angular_acc", P::kFloat)};
  RegisterStructure({"zelt_msgs::msg::CartesianCommands", kMembers,
                     KZ_ORIGIN(register_CartesianCommands_type_identifier)},
                    type_ids);
}

void register_MotionCommands_type_identifier(TypeIdentifierPair& type_ids) {
  // Each element of the last two sequences is a whole structure, described by the function passed
  // with it. joint_groups is a sequence of its own, so the type itself does not force the three to
  // be equally long.
  static constexpr MemberSpec kMembers[] = {
      Prim("sequence_num", P::kUInt64), SeqOf("joint_groups", P::kUInt16),
      SeqOfStruct("joint_commands", "zelt_msgs::msg::JointCommands",
                  register_JointCommands_type_identifier),
      SeqOfStruct("cartesian_commands", "zelt_msgs::msg::CartesianCommands",
                  register_CartesianCommands_type_identifier)};
  RegisterStructure({"zelt_msgs::msg::MotionCommands", kMembers,
                     KZ_ORIGIN(register_MotionCommands_type_identifier)},
                    type_ids);
}

} // namespace zelt_msgs::msg

namespace korvan_hivo_msgs::msg {

// Shares only its short name with the RPCRequest of zelt_msgs::msg. The C++ namespace separates
// the functions, and the prefix in the string separates the registered types, so that prefix must
// not be dropped.
void register_RPCRequest_type_identifier(TypeIdentifierPair& type_ids) {
  static constexpr MemberSpec kMembers[] = {Prim("request_id", P::kUInt16)};
  RegisterStructure({"korvan_hivo_msgs::msg::RPCRequest", kMembers,
                     KZ_ORIGIN(register_RPCRequest_type_identifier)},
                    type_ids);
}

void register_RPCReply_type_identifier(TypeIdentifierPair& type_ids) {
  // request_id has the same 16-bit type as in the request above, so any value sent there fits
  // here; widening one means widening both.
  static constexpr MemberSpec kMembers[] = {Prim("request_id", P::kUInt16),
                                            Prim("success", P::kBool), SeqOfStr("string_container"),
                                            SeqOf("float_container", P::kFloat)};
  RegisterStructure(
      {"korvan_hivo_msgs::msg::RPCReply", kMembers, KZ_ORIGIN(register_RPCReply_type_identifier)},
      type_ids);
}

void register_EventLog_type_identifier(TypeIdentifierPair& type_ids) {
  // level is unsigned but id is signed, so negative ids can be represented.
  static constexpr MemberSpec kMembers[] = {Prim("level", P::kUInt16), Prim("id", P::kInt32),
                                            Str("description"),        Str("consequences"),
                                            Str("probable_causes"),    Str("recommended_actions")};
  RegisterStructure(
      {"korvan_hivo_msgs::msg::EventLog", kMembers, KZ_ORIGIN(register_EventLog_type_identifier)},
      type_ids);
}

// An alias gives an array type a name of its own, here for 8 kBool elements. The 8 in the name is
// mere text; the length comes from the separate argument, and the two must be kept equal.
void register_boolean_SystemStatus__8_type_identifier(TypeIdentifierPair& type_ids) {
  RegisterAlias({"korvan_hivo_msgs::msg::boolean_SystemStatus__8", P::kBool, 8,
                 KZ_ORIGIN(register_boolean_SystemStatus__8_type_identifier)},
                type_ids);
}

// Needs its own alias because the length is part of the type: 24 elements cannot use the one for
// 8.
void register_boolean_SystemStatus__24_type_identifier(TypeIdentifierPair& type_ids) {
  RegisterAlias({"korvan_hivo_msgs::msg::boolean_SystemStatus__24", P::kBool, 24,
                 KZ_ORIGIN(register_boolean_SystemStatus__24_type_identifier)},
                type_ids);
}

void register_SystemStatus_type_identifier(TypeIdentifierPair& type_ids) {
  // Both arrays go through named aliases, where the zelt_msgs structures use Arr in place. Each
  // alias name must match, letter for letter, the string in its registering function. Together
  // they hold 8 + 24 = 32 flags.
  static constexpr MemberSpec kMembers[] = {
      Prim("system_state", P::kUInt16), Prim("safety_state", P::kInt16),
      Alias("safety_inputs", "korvan_hivo_msgs::msg::boolean_SystemStatus__8",
            register_boolean_SystemStatus__8_type_identifier),
      Alias("digital_inputs", "korvan_hivo_msgs::msg::boolean_SystemStatus__24",
            register_boolean_SystemStatus__24_type_identifier)};
  RegisterStructure({"korvan_hivo_msgs::msg::SystemStatus", kMembers,
                     KZ_ORIGIN(register_SystemStatus_type_identifier)},
                    type_ids);
}

void register_BasicJointData_type_identifier(TypeIdentifierPair& type_ids) {
  // Twelve float sequences of the same shape, so a swapped or misspelt name still compiles; check
  // names and order against the message definition.
  static constexpr MemberSpec kMembers[] = {SeqOf("link_position", P::kFloat),
                                            SeqOf("motor_position", P::kFloat),
                                            SeqOf("link_velocity", P::kFloat),
                                            SeqOf("motor_velocity", P::kFloat),
                                            SeqOf("torque", P::kFloat),
                                            SeqOf("torque_dot", P::kFloat),
                                            SeqOf("torque_ext", P::kFloat),
                                            SeqOf("torque_interact", P::kFloat),
                                            SeqOf("torque_des", P::kFloat),
                                            SeqOf("temperature", P::kFloat),
                                            SeqOf("link_contact_force", P::kFloat),
                                            SeqOf("link_contact_pos", P::kFloat)};
  RegisterStructure({"korvan_hivo_msgs::msg::BasicJointData", kMembers,
                     KZ_ORIGIN(register_BasicJointData_type_identifier)},
                    type_ids);
}

// Used by both pose members of BasicCartesianData, so a new length here would change both at once.
void register_float_BasicCartesianData__7_type_identifier(TypeIdentifierPair& type_ids) {
  RegisterAlias({"korvan_hivo_msgs::msg::float_BasicCartesianData__7", P::kFloat, 7,
                 KZ_ORIGIN(register_float_BasicCartesianData__7_type_identifier)},
                type_ids);
}

// The same scheme with 6 elements, for the four members that are not poses.
void register_float_BasicCartesianData__6_type_identifier(TypeIdentifierPair& type_ids) {
  RegisterAlias({"korvan_hivo_msgs::msg::float_BasicCartesianData__6", P::kFloat, 6,
                 KZ_ORIGIN(register_float_BasicCartesianData__6_type_identifier)},
                type_ids);
}

void register_BasicCartesianData_type_identifier(TypeIdentifierPair& type_ids) {
  // Written once because two members use kPose and four use kVec. Both must equal the strings in
  // the alias functions above, and must be constexpr because the constexpr table is built from
  // them.
  static constexpr const char* kPose = "korvan_hivo_msgs::msg::float_BasicCartesianData__7";
  static constexpr const char* kVec = "korvan_hivo_msgs::msg::float_BasicCartesianData__6";
  // The members hold 2 * 7 + 4 * 6 = 38 floats in all. Each function is listed several times, so
  // the engine may meet the same alias repeatedly.
  static constexpr MemberSpec kMembers[] = {
      Alias("flange_pose", kPose, register_float_BasicCartesianData__7_type_identifier),
      Alias("tcp_pose", kPose, register_float_BasicCartesianData__7_type_identifier),
      Alias("tcp_twist", kVec, register_float_BasicCartesianData__6_type_identifier),
      Alias("tcp_wrench_local", kVec, register_float_BasicCartesianData__6_type_identifier),
      Alias("raw_tcp_wrench_local", kVec, register_float_BasicCartesianData__6_type_identifier),
      Alias("raw_ft_sensor", kVec, register_float_BasicCartesianData__6_type_identifier)};
  RegisterStructure({"korvan_hivo_msgs::msg::BasicCartesianData", kMembers,
                     KZ_ORIGIN(register_BasicCartesianData_type_identifier)},
                    type_ids);
}

void register_AllBasicStreamData_type_identifier(TypeIdentifierPair& type_ids) {
  // Unqualified functions resolve within this namespace, so system_status gets the SystemStatus
  // registered above, not the one of zelt_msgs. Time belongs to another namespace, so its function
  // needs the qualifier. The strings are not resolved this way and always need the full name.
  static constexpr MemberSpec kMembers[] = {
      Struct("system_status", "korvan_hivo_msgs::msg::SystemStatus",
             register_SystemStatus_type_identifier),
      SeqOf("joint_groups", P::kUInt16),
      SeqOfStruct("joint_data", "korvan_hivo_msgs::msg::BasicJointData",
                  register_BasicJointData_type_identifier),
      SeqOfStruct("cartesian_data", "korvan_hivo_msgs::msg::BasicCartesianData",
                  register_BasicCartesianData_type_identifier),
      Struct("server_time", "builtin_interfaces::msg::Time",
             builtin_interfaces::msg::register_Time_type_identifier)};
  RegisterStructure({"korvan_hivo_msgs::msg::AllBasicStreamData", kMembers,
                     KZ_ORIGIN(register_AllBasicStreamData_type_identifier)},
                    type_ids);
}

} // namespace korvan_hivo_msgs::msg
