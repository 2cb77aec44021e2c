#pragma once

// The checks of the per-group command records of the public interface (sizes,
// limits, values the wire's floats cannot carry) and one operation description
// per command kind. The records go to the link as they
// are: its publisher fills the wire message from them
// (zelt_impl/public_to_wire.h).

#include <array>
#include <cstddef>
#include <map>
#include <string_view>

#include "korvan/zelt/data.h"

namespace korvan::zelt::motion {

// What every command kind shares: its record and whether it streams.
template <typename CmdT, bool kStreamingV>
struct OpKind {
  using Cmd = CmdT;
  static constexpr bool kStreaming = kStreamingV;
};

struct StreamJointTorqueOp : OpKind<RtJointTorqueCmd, true> {
  static constexpr std::string_view kName = "StreamJointTorque";
  static constexpr std::array kModes{Mode::RT_JOINT_TORQUE};
  static void Check(const Cmd& cmd, std::size_t dof);
};

struct StreamJointPositionOp : OpKind<RtJointPositionCmd, true> {
  static constexpr std::string_view kName = "StreamJointPosition";
  static constexpr std::array kModes{Mode::RT_JOINT_IMPEDANCE, Mode::RT_JOINT_POSITION};
  static void Check(const Cmd& cmd, std::size_t dof);
};

struct SendJointPositionOp : OpKind<NrtJointPositionCmd, false> {
  static constexpr std::string_view kName = "SendJointPosition";
  static constexpr std::array kModes{Mode::NRT_JOINT_IMPEDANCE, Mode::NRT_JOINT_POSITION};
  static void Check(const Cmd& cmd, std::size_t dof);
};

struct StreamCartesianMotionForceOp : OpKind<RtCartesianCmd, true> {
  static constexpr std::string_view kName = "StreamCartesianMotionForce";
  static constexpr std::array kModes{Mode::RT_CARTESIAN_MOTION_FORCE};
  static void Check(const Cmd& cmd, std::size_t dof);
};

struct SendCartesianMotionForceOp : OpKind<NrtCartesianCmd, false> {
  static constexpr std::string_view kName = "SendCartesianMotionForce";
  static constexpr std::array kModes{Mode::NRT_CARTESIAN_MOTION_FORCE, Mode::NRT_SUPER_PRIMITIVE};
  static void Check(const Cmd& cmd, std::size_t dof);
};

// Checks entry by entry in ascending group order, the order the entries go
// out in; the first failed check throws.
template <typename Op>
void CheckBatch(const std::map<JointGroup, typename Op::Cmd>& cmds, std::size_t dof) {
  for (const auto& entry : cmds) {
    Op::Check(entry.second, dof);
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
