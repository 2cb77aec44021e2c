#pragma once

// From the per-group command records of the public interface to the wire
// records of one motion-commands message: the checks of each record and one
// operation description per command kind; the field mapping itself is the
// link's (zelt_impl/public_to_wire.h).
//
// A batch keeps its wire records between calls: a stream of commands of one
// shape (same groups, same joint count) reuses every buffer and allocates
// nothing after its first call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvan/zelt/data.h"
#include "zelt_msgs/msg/MotionCommands.hpp"

namespace korvan::zelt::motion {

// Which publisher store a command kind goes through.
enum class Store { kJoint, kCartesian };

// What every command kind shares: its record, the wire record its store
// takes, and whether it streams.
template <typename CmdT, Store kStoreV, bool kStreamingV>
struct OpKind {
  using Cmd = CmdT;
  using Wire = std::conditional_t<kStoreV == Store::kJoint, zelt_msgs::msg::JointCommands,
                                  zelt_msgs::msg::CartesianCommands>;
  static constexpr Store kStore = kStoreV;
  static constexpr bool kStreaming = kStreamingV;
};

struct StreamJointTorqueOp : OpKind<RtJointTorqueCmd, Store::kJoint, true> {
  static constexpr std::string_view kName = "StreamJointTorque";
  static constexpr std::array kModes{Mode::RT_JOINT_TORQUE};
  static void Check(const Cmd& cmd, std::size_t dof);
  static void Fill(const Cmd& cmd, std::size_t dof, Wire& wire);
};

struct StreamJointPositionOp : OpKind<RtJointPositionCmd, Store::kJoint, true> {
  static constexpr std::string_view kName = "StreamJointPosition";
  static constexpr std::array kModes{Mode::RT_JOINT_IMPEDANCE, Mode::RT_JOINT_POSITION};
  static void Check(const Cmd& cmd, std::size_t dof);
  static void Fill(const Cmd& cmd, std::size_t dof, Wire& wire);
};

struct SendJointPositionOp : OpKind<NrtJointPositionCmd, Store::kJoint, false> {
  static constexpr std::string_view kName = "SendJointPosition";
  static constexpr std::array kModes{Mode::NRT_JOINT_IMPEDANCE, Mode::NRT_JOINT_POSITION};
  static void Check(const Cmd& cmd, std::size_t dof);
  static void Fill(const Cmd& cmd, std::size_t dof, Wire& wire);
};

struct StreamCartesianMotionForceOp : OpKind<RtCartesianCmd, Store::kCartesian, true> {
  static constexpr std::string_view kName = "StreamCartesianMotionForce";
  static constexpr std::array kModes{Mode::RT_CARTESIAN_MOTION_FORCE};
  static void Check(const Cmd& cmd, std::size_t dof);
  static void Fill(const Cmd& cmd, std::size_t dof, Wire& wire);
};

struct SendCartesianMotionForceOp : OpKind<NrtCartesianCmd, Store::kCartesian, false> {
  static constexpr std::string_view kName = "SendCartesianMotionForce";
  static constexpr std::array kModes{Mode::NRT_CARTESIAN_MOTION_FORCE, Mode::NRT_SUPER_PRIMITIVE};
  static void Check(const Cmd& cmd, std::size_t dof);
  static void Fill(const Cmd& cmd, std::size_t dof, Wire& wire);
};

// The wire records and groups of one message under construction.
template <typename Wire>
struct Batch {
  std::vector<Wire> commands;
  std::vector<std::uint16_t> groups;
};

// Checks and fills entry by entry in ascending group order; the first failed
// check throws and leaves the batch half-filled, to be overwritten next time.
template <typename Op>
void BuildBatch(const std::map<JointGroup, typename Op::Cmd>& cmds, std::size_t dof,
                Batch<typename Op::Wire>& batch) {
  // Growing or shrinking only when the number of groups changes keeps the
  // records (and their sequences' storage) of a steady stream.
  batch.commands.resize(cmds.size());
  batch.groups.resize(cmds.size());
  std::size_t i = 0;
  for (const auto& [group, cmd] : cmds) {
    Op::Check(cmd, dof);
    Op::Fill(cmd, dof, batch.commands[i]);
    batch.groups[i] = static_cast<std::uint16_t>(static_cast<int>(group));
    ++i;
  }
}

// True when `mode` is one the operation runs in.
template <typename Op>
bool InApplicableMode(Mode mode) {
  for (const Mode m : Op::kModes) {
    if (m == mode) {
      return true;
    }
  }
  return false;
}

} // namespace korvan::zelt::motion
