/*
 * Turns the public command, tool and call-argument records into the controller's messages. A
 * motion batch enters through ToMessage, which picks the joint or the Cartesian record list at
 * compile time; ToRecords then sizes that list, walks the map and hands each command to the ToWire
 * overload of its kind. Because the records are reused from one batch to the next, each overload
 * also resets what its kind does not set. Service calls come in through ToRequest and the
 * named-tool ToWire instead. No function here keeps state, so threads only have to keep their
 * output messages apart.
 */
#include "zelt_impl/public_to_wire.h"

#include <algorithm>
#include <array>
#include <vector>

namespace korvan::zelt_impl {
namespace {

using korvan::zelt::JointGroup;

// Narrowed copy into a float sequence; keeps the sequence's storage.
void Narrow(const std::vector<double>& in, std::vector<float>& out) {
  // The transform writes through out.begin(), so the room must exist first. The length follows the
  // input and is not compared with the number of joints.
  out.resize(in.size());
  std::ranges::transform(in, out.begin(), [](double v) { return static_cast<float>(v); });
}

template <std::size_t N>
void Narrow(const std::array<double, N>& in, std::array<float, N>& out) {
  std::ranges::transform(in, out.begin(), [](double v) { return static_cast<float>(v); });
}

// A cleared vector has length zero but keeps its capacity. Without this call a torque command
// written into a record that last held a position command would still send the old q_d beside the
// new tau_d.
void ClearJointFields(zelt_msgs::msg::JointCommands& wire) {
  wire.tau_d.clear();
  wire.q_d.clear();
  wire.dq_d.clear();
  wire.ddq_d.clear();
  wire.max_vel.clear();
  wire.max_acc.clear();
  wire.disable_gravity_comp = false;
  wire.disable_soft_limit = false;
}

void ToWire(const korvan::zelt::RtJointTorqueCmd& cmd, std::size_t /*dof*/,
            zelt_msgs::msg::JointCommands& out) {
  ClearJointFields(out);
  Narrow(cmd.tau_d, out.tau_d);
  // The public flags say what to enable and the wire flags what to disable, so both are inverted.
  // The cleared value false therefore leaves both functions on for the position kinds.
  out.disable_gravity_comp = !cmd.enable_gravity_comp;
  out.disable_soft_limit = !cmd.enable_soft_limits;
}

void ToWire(const korvan::zelt::RtJointPositionCmd& cmd, std::size_t dof,
            zelt_msgs::msg::JointCommands& out) {
  ClearJointFields(out);
  // Sized by dof rather than by q_d, and needed after the clear, which left tau_d empty.
  out.tau_d.assign(dof, 0.0f);
  Narrow(cmd.q_d, out.q_d);
  Narrow(cmd.dq_d, out.dq_d);
  Narrow(cmd.ddq_d, out.ddq_d);
}

void ToWire(const korvan::zelt::NrtJointPositionCmd& cmd, std::size_t /*dof*/,
            zelt_msgs::msg::JointCommands& out) {
  ClearJointFields(out);
  Narrow(cmd.q_d, out.q_d);
  Narrow(cmd.dq_d, out.dq_d);
  // ddq_d stays empty for this kind; ToRecoveryMessage relies on filling it afterwards.
  Narrow(cmd.dq_max, out.max_vel);
  Narrow(cmd.ddq_max, out.max_acc);
}

void ToWire(const korvan::zelt::RtCartesianCmd& cmd, std::size_t /*dof*/,
            zelt_msgs::msg::CartesianCommands& out) {
  Narrow(cmd.pose_d, out.pose_d);
  Narrow(cmd.wrench_d, out.wrench_d);
  Narrow(cmd.twist_d, out.twist_d);
  Narrow(cmd.acc_d, out.acc_d);
  // Cartesian records have no clearing helper, so the limits are zeroed here; otherwise a record
  // last used for a non-real-time command would send that command's limits again.
  out.max_linear_vel = 0.0f;
  out.max_angular_vel = 0.0f;
  out.max_linear_acc = 0.0f;
  out.max_angular_acc = 0.0f;
}

void ToWire(const korvan::zelt::NrtCartesianCmd& cmd, std::size_t /*dof*/,
            zelt_msgs::msg::CartesianCommands& out) {
  Narrow(cmd.pose_d, out.pose_d);
  Narrow(cmd.wrench_d, out.wrench_d);
  Narrow(cmd.twist_d, out.twist_d);
  // This kind brings no acceleration, and a fixed-size array cannot be emptied, so zeros replace
  // what a real-time command may have left.
  out.acc_d.fill(0.0f);
  out.max_linear_vel = static_cast<float>(cmd.max_linear_vel);
  out.max_angular_vel = static_cast<float>(cmd.max_angular_vel);
  out.max_linear_acc = static_cast<float>(cmd.max_linear_acc);
  out.max_angular_acc = static_cast<float>(cmd.max_angular_acc);
}

// Whether a command kind goes out as a joint record (else a Cartesian one).
template <typename Cmd>
constexpr bool kJointKind = requires(const Cmd& cmd, std::size_t dof,
                                     zelt_msgs::msg::JointCommands& out) { ToWire(cmd, dof, out); };

// Resizing only when the number of groups changes keeps the records (and
// their sequences' storage) of a steady stream.
template <typename Cmd, typename Wire>
void ToRecords(const std::map<JointGroup, Cmd>& cmds, std::size_t dof, std::vector<Wire>& records,
               std::vector<std::uint16_t>& groups) {
  records.resize(cmds.size());
  groups.resize(cmds.size());
  std::size_t i = 0;
  for (const auto& [group, cmd] : cmds) {
    // One index serves both lists, so groups[i] names the group that records[i] belongs to.
    ToWire(cmd, dof, records[i]);
    groups[i] = static_cast<std::uint16_t>(static_cast<int>(group));
    ++i;
  }
}

} // namespace

void ToRequest(const GeneralCallArgs& args, zelt_msgs::msg::RPCRequest& request) {
  request.int_args = args.int_args;
  request.float_args = args.float_args;
  request.string_args = args.string_args;
  request.long_string_args.clear();
  request.long_string_args.reserve(args.long_string_args.size());
  for (const std::string& text : args.long_string_args) {
    // find gives npos, the largest size, when there is no NUL, so the minimum then falls to the
    // text's size or the cap. For the five characters "ab\0cd" find gives 2, and only "ab" is
    // sent.
    const std::size_t length = std::min({text.find('\0'), text.size(), kLongStringMax});
    // Default-built first: the buffer is zeroed, so the text stays terminated.
    request.long_string_args.emplace_back().assign(text.data(), length);
  }
  request.joint_groups.clear();
  request.joint_groups.reserve(args.joint_groups.size());
  for (int group : args.joint_groups) {
    // The conversion wraps modulo 65536 instead of failing: -1 goes out as 65535.
    request.joint_groups.push_back(static_cast<std::uint16_t>(group));
  }
}

void ToWire(const std::string& name, const korvan::zelt::ToolParams& params,
            zelt_msgs::msg::ToolParams& out) {
  out.name = name;
  out.mass = static_cast<float>(params.mass);
  Narrow(params.CoM, out.CoM);
  Narrow(params.inertia, out.inertia);
  Narrow(params.tcp_location, out.tcp_location);
}

// The branch not taken is discarded at compile time, which it must be, as no ToWire overload pairs
// a joint command with a Cartesian record. Both branches write the same joint_groups, so that list
// describes the latest batch only.
template <typename Cmd>
void ToMessage(const std::map<JointGroup, Cmd>& cmds, std::size_t dof,
               zelt_msgs::msg::MotionCommands& message) {
  if constexpr (kJointKind<Cmd>) {
    ToRecords(cmds, dof, message.joint_commands, message.joint_groups);
  } else {
    ToRecords(cmds, dof, message.cartesian_commands, message.joint_groups);
  }
}

// The template's body is visible only in this source file, so callers can link only against the
// kinds instantiated here. A new command kind needs its own line as well as a ToWire overload.
template void ToMessage(const std::map<JointGroup, korvan::zelt::RtJointTorqueCmd>&, std::size_t,
                        zelt_msgs::msg::MotionCommands&);
template void ToMessage(const std::map<JointGroup, korvan::zelt::RtJointPositionCmd>&, std::size_t,
                        zelt_msgs::msg::MotionCommands&);
template void ToMessage(const std::map<JointGroup, korvan::zelt::NrtJointPositionCmd>&, std::size_t,
                        zelt_msgs::msg::MotionCommands&);
template void ToMessage(const std::map<JointGroup, korvan::zelt::RtCartesianCmd>&, std::size_t,
                        zelt_msgs::msg::MotionCommands&);
template void ToMessage(const std::map<JointGroup, korvan::zelt::NrtCartesianCmd>&, std::size_t,
                        zelt_msgs::msg::MotionCommands&);

void ToRecoveryMessage(const std::map<JointGroup, korvan::zelt::NrtJointPositionCmd>& cmds,
                       std::size_t dof, zelt_msgs::msg::MotionCommands& message) {
  // ToMessage has to run first: it clears ddq_d in each record and sizes the list to this batch,
  // so zeros written earlier would be lost.
  ToMessage(cmds, dof, message);
  for (zelt_msgs::msg::JointCommands& record : message.joint_commands) {
    record.ddq_d.assign(dof, 0.0f);
  }
}

} // namespace korvan::zelt_impl
