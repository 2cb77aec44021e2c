// Register functions of the message structures and array aliases. Each leaves in
// the given pair the identifiers that the type-object registry keeps for its type,
// registering the type (and what it needs) on the first call.

#pragma once

#include <fastdds/dds/xtypes/type_representation/TypeObject.hpp>

namespace std_msgs::msg {
using eprosima::fastdds::dds::xtypes::TypeIdentifierPair;
void register_Bool_type_identifier(TypeIdentifierPair& type_ids);
} // namespace std_msgs::msg

namespace builtin_interfaces::msg {
using eprosima::fastdds::dds::xtypes::TypeIdentifierPair;
void register_Time_type_identifier(TypeIdentifierPair& type_ids);
} // namespace builtin_interfaces::msg

namespace zelt_msgs::msg {
using eprosima::fastdds::dds::xtypes::TypeIdentifierPair;
void register_SystemStatus_type_identifier(TypeIdentifierPair& type_ids);
void register_GripperStates_type_identifier(TypeIdentifierPair& type_ids);
void register_RealtimeStates_type_identifier(TypeIdentifierPair& type_ids);
void register_ToolParams_type_identifier(TypeIdentifierPair& type_ids);
void register_RPCRequest_type_identifier(TypeIdentifierPair& type_ids);
void register_RPCReply_type_identifier(TypeIdentifierPair& type_ids);
void register_JointCommands_type_identifier(TypeIdentifierPair& type_ids);
void register_CartesianCommands_type_identifier(TypeIdentifierPair& type_ids);
void register_MotionCommands_type_identifier(TypeIdentifierPair& type_ids);
} // namespace zelt_msgs::msg

namespace korvan_hivo_msgs::msg {
using eprosima::fastdds::dds::xtypes::TypeIdentifierPair;
void register_RPCRequest_type_identifier(TypeIdentifierPair& type_ids);
void register_RPCReply_type_identifier(TypeIdentifierPair& type_ids);
void register_EventLog_type_identifier(TypeIdentifierPair& type_ids);
void register_boolean_SystemStatus__8_type_identifier(TypeIdentifierPair& type_ids);
void register_boolean_SystemStatus__24_type_identifier(TypeIdentifierPair& type_ids);
void register_SystemStatus_type_identifier(TypeIdentifierPair& type_ids);
void register_BasicJointData_type_identifier(TypeIdentifierPair& type_ids);
void register_float_BasicCartesianData__7_type_identifier(TypeIdentifierPair& type_ids);
void register_float_BasicCartesianData__6_type_identifier(TypeIdentifierPair& type_ids);
void register_BasicCartesianData_type_identifier(TypeIdentifierPair& type_ids);
void register_AllBasicStreamData_type_identifier(TypeIdentifierPair& type_ids);
} // namespace korvan_hivo_msgs::msg
