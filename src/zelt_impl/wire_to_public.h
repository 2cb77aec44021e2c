#pragma once

// From the controller's wire messages to the records of the public interface:
// every field the link hands up is read here, widened from float to double.

#include <chrono>
#include <cstddef>

#include "korvan/zelt/data.h"
#include "korvan/zelt/gripper_states.h"
#include "korvan/zelt/tool_params.h"
#include "korvan_hivo_msgs/msg/AllBasicStreamData.hpp"
#include "korvan_hivo_msgs/msg/EventLog.hpp"
#include "zelt_msgs/msg/RealtimeStates.hpp"
#include "zelt_msgs/msg/ToolParams.hpp"

namespace korvan::zelt_impl {

// The states of the sample's group at `index` (joint and Cartesian entries of
// that index, which the caller has checked exist), stamped with the sample's
// server time, wrenches also rotated into the world frame. Every field of
// `out` is overwritten; its vectors keep their storage.
void ToRobotStates(const korvan_hivo_msgs::msg::AllBasicStreamData& sample, std::size_t index,
                   korvan::zelt::RobotStates& out);

// tcp_wrench and raw_tcp_wrench from their local forms and the TCP
// orientation; a zero quaternion counts as no rotation.
void SetExtWrenchInWorld(korvan::zelt::RobotStates& states);

// Any 16-bit level is kept as it came; the time is the client's receipt.
korvan::zelt::RobotEvent ToRobotEvent(const korvan_hivo_msgs::msg::EventLog& message,
                                      std::chrono::system_clock::time_point received_at);

korvan::zelt::GripperStates ToGripperStates(const zelt_msgs::msg::GripperStates& wire);

// A stored tool: mass, centre of mass, inertia and TCP.
void ToToolParams(const zelt_msgs::msg::ToolParams& wire, korvan::zelt::ToolParams& out);

// A payload identification result: mass, centre of mass and inertia; the TCP
// of `out` is left as it was.
void ToPayloadParams(const zelt_msgs::msg::ToolParams& wire, korvan::zelt::ToolParams& out);

} // namespace korvan::zelt_impl
