/*
 * Checks public motion commands and narrows their doubles into the float wire records. For each
 * group BuildBatch calls an operation's Check and then its Fill, so Fill relies on sizes and
 * limits already tested. Wire records are reused between calls, so each Fill has to set or clear
 * every field that another kind of command could have left behind. The joint kinds do this through
 * ClearJointFields, the Cartesian kinds by assigning each field.
 */
#include "zelt/motion_batch.h"

#include <algorithm>
#include <cfloat>

#include "zelt/argument_checks.h"

namespace korvan::zelt::motion {

namespace {

using checks::AtLeast;
using checks::CheckSize;

// Narrowed copy into a float sequence; keeps the sequence's storage.
template <typename Range>
void Narrow(const Range& in, std::vector<float>& out) {
  // resize keeps the capacity when the size shrinks or stays, so a steady stream does not allocate
  // here.
  out.resize(in.size());
  std::ranges::transform(in, out.begin(), [](double v) { return static_cast<float>(v); });
}

// Serves fixed-size fields, where the shared N makes the compiler refuse arrays of different
// lengths.
template <std::size_t N>
void Narrow(const std::array<double, N>& in, std::array<float, N>& out) {
  std::ranges::transform(in, out.begin(), [](double v) { return static_cast<float>(v); });
}

// A record reused from an earlier command may carry another kind's fields.
void ClearJointFields(zelt_msgs::msg::JointCommands& wire) {
  // clear empties a sequence but keeps its storage for the next Narrow. A Fill must call this
  // first and then write its own fields; whatever it leaves out goes out empty or false.
  wire.tau_d.clear();
  wire.q_d.clear();
  wire.dq_d.clear();
  wire.ddq_d.clear();
  wire.max_vel.clear();
  wire.max_acc.clear();
  wire.disable_gravity_comp = false;
  wire.disable_soft_limit = false;
}

// An empty vector passes, so this says nothing about missing values; the size checks have to come
// first.
bool AllAtLeastEpsilon(const std::vector<double>& values) {
  return std::ranges::all_of(values, [](double v) { return AtLeast(v, DBL_EPSILON); });
}

} // namespace

void StreamJointTorqueOp::Check(const Cmd& cmd, std::size_t dof) {
  CheckSize(kName, "tau_d", cmd.tau_d.size(), dof);
}

void StreamJointTorqueOp::Fill(const Cmd& cmd, std::size_t /*dof*/, Wire& wire) {
  ClearJointFields(wire);
  Narrow(cmd.tau_d, wire.tau_d);
  // The public flags say enable and the wire flags say disable, hence the negation:
  // enable_gravity_comp = false is sent as disable_gravity_comp = true.
  wire.disable_gravity_comp = !cmd.enable_gravity_comp;
  wire.disable_soft_limit = !cmd.enable_soft_limits;
}

void StreamJointPositionOp::Check(const Cmd& cmd, std::size_t dof) {
  CheckSize(kName, "q_d", cmd.q_d.size(), dof);
  CheckSize(kName, "dq_d", cmd.dq_d.size(), dof);
  CheckSize(kName, "ddq_d", cmd.ddq_d.size(), dof);
}

void StreamJointPositionOp::Fill(const Cmd& cmd, std::size_t dof, Wire& wire) {
  ClearJointFields(wire);
  // The controller takes a zero feed-forward torque per joint alongside.
  wire.tau_d.assign(dof, 0.0f);
  Narrow(cmd.q_d, wire.q_d);
  Narrow(cmd.dq_d, wire.dq_d);
  Narrow(cmd.ddq_d, wire.ddq_d);
}

void SendJointPositionOp::Check(const Cmd& cmd, std::size_t dof) {
  CheckSize(kName, "q_d", cmd.q_d.size(), dof);
  CheckSize(kName, "dq_d", cmd.dq_d.size(), dof);
  CheckSize(kName, "dq_max", cmd.dq_max.size(), dof);
  CheckSize(kName, "ddq_max", cmd.ddq_max.size(), dof);
  // Tested on the doubles, before narrowing. The bound is DBL_EPSILON, about 2.2e-16, rather than
  // zero, so a tiny positive limit such as 1e-17 is meant to be refused as well.
  if (!AllAtLeastEpsilon(cmd.dq_max) || !AllAtLeastEpsilon(cmd.ddq_max)) {
    checks::ThrowInvalidArgument(kName,
                                 "Input parameters [dq_max] and [ddq_max] must be greater than 0");
  }
}

void SendJointPositionOp::Fill(const Cmd& cmd, std::size_t /*dof*/, Wire& wire) {
  ClearJointFields(wire);
  // tau_d and ddq_d stay empty for this kind, which carries velocity and acceleration limits
  // instead.
  Narrow(cmd.q_d, wire.q_d);
  Narrow(cmd.dq_d, wire.dq_d);
  Narrow(cmd.dq_max, wire.max_vel);
  Narrow(cmd.ddq_max, wire.max_acc);
}

void StreamCartesianMotionForceOp::Check(const Cmd& /*cmd*/, std::size_t /*dof*/) {}

void StreamCartesianMotionForceOp::Fill(const Cmd& cmd, std::size_t /*dof*/, Wire& wire) {
  Narrow(cmd.pose_d, wire.pose_d);
  Narrow(cmd.wrench_d, wire.wrench_d);
  Narrow(cmd.twist_d, wire.twist_d);
  Narrow(cmd.acc_d, wire.acc_d);
  // The streamed command has no limits of its own; writing zeros removes those a
  // SendCartesianMotionForce may have left in a reused record.
  wire.max_linear_vel = 0.0f;
  wire.max_angular_vel = 0.0f;
  wire.max_linear_acc = 0.0f;
  wire.max_angular_acc = 0.0f;
}

void SendCartesianMotionForceOp::Check(const Cmd& cmd, std::size_t /*dof*/) {
  for (const double limit :
       {cmd.max_linear_vel, cmd.max_angular_vel, cmd.max_linear_acc, cmd.max_angular_acc}) {
    if (!AtLeast(limit, DBL_EPSILON)) {
      checks::ThrowInvalidArgument(kName,
                                   "Input parameters [max_linear_vel, max_angular_vel, "
                                   "max_linear_acc, max_angular_acc] must be greater than 0");
    }
  }
}

void SendCartesianMotionForceOp::Fill(const Cmd& cmd, std::size_t /*dof*/, Wire& wire) {
  Narrow(cmd.pose_d, wire.pose_d);
  Narrow(cmd.wrench_d, wire.wrench_d);
  Narrow(cmd.twist_d, wire.twist_d);
  // No acceleration is taken from this command, so the field is zeroed rather than left with a
  // streamed command's acc_d.
  wire.acc_d.fill(0.0f);
  wire.max_linear_vel = static_cast<float>(cmd.max_linear_vel);
  wire.max_angular_vel = static_cast<float>(cmd.max_angular_vel);
  wire.max_linear_acc = static_cast<float>(cmd.max_linear_acc);
  wire.max_angular_acc = static_cast<float>(cmd.max_angular_acc);
}

} // namespace korvan::zelt::motion
