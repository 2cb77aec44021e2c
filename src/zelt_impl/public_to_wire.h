#pragma once

// From the records of the public interface (and the link's call arguments)
// to the controller's wire messages: every field the link sends is written
// here, narrowed from double to float.
//
// The motion-command fills keep the wire record's storage: a stream of
// commands of one shape allocates nothing after its first.

#include <cstddef>
#include <map>
#include <string>

#include "korvan/zelt/data.h"
#include "korvan/zelt/tool_params.h"
#include "zelt_impl/general_call_args.h"
#include "zelt_msgs/msg/MotionCommands.hpp"
#include "zelt_msgs/msg/RPCRequest.hpp"
#include "zelt_msgs/msg/ToolParams.hpp"

namespace korvan::zelt_impl {

// The arguments into the request's containers, each long string cut at a NUL
// or kLongStringMax characters, each group sent as its low 16 bits.
void ToRequest(const GeneralCallArgs& args, zelt_msgs::msg::RPCRequest& request);

void ToWire(const std::string& name, const korvan::zelt::ToolParams& params,
            zelt_msgs::msg::ToolParams& out);

// One batch of checked commands of one kind (the real-time and non-real-time
// joint and Cartesian commands of the public interface) into `message`: a
// record of that kind per group, in ascending group order, each group sent as
// its low 16 bits; the records of the other kind and the sequence number stay
// as they were. A record reused from a command of another kind has that
// kind's fields cleared. The real-time position command carries a zero
// feed-forward torque for each of `dof` joints.
template <typename Cmd>
void ToMessage(const std::map<korvan::zelt::JointGroup, Cmd>& cmds, std::size_t dof,
               zelt_msgs::msg::MotionCommands& message);

// The automatic recovery's batch: non-real-time position commands that also
// carry a zero target acceleration for each of `dof` joints.
void ToRecoveryMessage(
    const std::map<korvan::zelt::JointGroup, korvan::zelt::NrtJointPositionCmd>& cmds,
    std::size_t dof, zelt_msgs::msg::MotionCommands& message);

} // namespace korvan::zelt_impl
