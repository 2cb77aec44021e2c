#include "zelt/robot/motion_operations.h"

#include <cfloat>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zelt/errors.h"

namespace korvan::zelt::motion {

namespace {

using errors::AtLeast;
using errors::RobotOp;

// One vector or array of a command record, by its name in the messages.
struct Field {
  std::string_view name;
  std::span<const double> values;
};

void CheckSizes(errors::Op op, std::size_t dof, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    errors::CheckSize(op, f.name, f.values.size(), dof);
  }
}

void CheckValues(errors::Op op, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    errors::CheckEachFitsWire(op, f.name, f.values);
  }
}

// The first limit that is no positive number the wire carries decides the
// text: one too large for a float (infinity too) is named as such, any other
// (zero, negative, NaN) is told to be greater than 0.
void CheckJointLimits(errors::Op op, std::initializer_list<Field> limits) {
  for (const Field& f : limits) {
    for (const double v : f.values) {
      if (errors::BeyondFloatRange(v)) {
        errors::ThrowElementBeyondFloatRange(op, f.name);
      }
      if (!AtLeast(v, DBL_EPSILON)) {
        errors::ThrowInvalidArgument(
            op, "Input parameters [dq_max] and [ddq_max] must be greater than 0");
      }
    }
  }
}

} // namespace

// Per entry: every size, then the limits, then the set-points' values in
// field order. A set-point has no range of its own, and one that is not a
// number the wire carries means nothing to any controller.

void StreamJointTorqueOp::Check(const Cmd& cmd, std::size_t dof) {
  constexpr errors::Op op = RobotOp(kName);
  const auto fields = {Field{"tau_d", cmd.tau_d}};
  CheckSizes(op, dof, fields);
  CheckValues(op, fields);
}

void StreamJointPositionOp::Check(const Cmd& cmd, std::size_t dof) {
  constexpr errors::Op op = RobotOp(kName);
  const auto fields = {Field{"q_d", cmd.q_d}, Field{"dq_d", cmd.dq_d}, Field{"ddq_d", cmd.ddq_d}};
  CheckSizes(op, dof, fields);
  CheckValues(op, fields);
}

void SendJointPositionOp::Check(const Cmd& cmd, std::size_t dof) {
  constexpr errors::Op op = RobotOp(kName);
  CheckSizes(
      op, dof,
      {{"q_d", cmd.q_d}, {"dq_d", cmd.dq_d}, {"dq_max", cmd.dq_max}, {"ddq_max", cmd.ddq_max}});
  CheckJointLimits(op, {{"dq_max", cmd.dq_max}, {"ddq_max", cmd.ddq_max}});
  CheckValues(op, {{"q_d", cmd.q_d}, {"dq_d", cmd.dq_d}});
}

void StreamCartesianMotionForceOp::Check(const Cmd& cmd, std::size_t /*dof*/) {
  CheckValues(RobotOp(kName), {{"pose_d", cmd.pose_d},
                               {"wrench_d", cmd.wrench_d},
                               {"twist_d", cmd.twist_d},
                               {"acc_d", cmd.acc_d}});
}

void SendCartesianMotionForceOp::Check(const Cmd& cmd, std::size_t /*dof*/) {
  constexpr errors::Op op = RobotOp(kName);
  const std::pair<std::string_view, double> limits[] = {{"max_linear_vel", cmd.max_linear_vel},
                                                        {"max_angular_vel", cmd.max_angular_vel},
                                                        {"max_linear_acc", cmd.max_linear_acc},
                                                        {"max_angular_acc", cmd.max_angular_acc}};
  for (const auto& [name, limit] : limits) {
    if (errors::BeyondFloatRange(limit)) {
      errors::ThrowBeyondFloatRange(op, name);
    }
    if (!AtLeast(limit, DBL_EPSILON)) {
      errors::ThrowInvalidArgument(op, "Input parameters [max_linear_vel, max_angular_vel, "
                                       "max_linear_acc, max_angular_acc] must be greater than 0");
    }
  }
  CheckValues(op, {{"pose_d", cmd.pose_d}, {"wrench_d", cmd.wrench_d}, {"twist_d", cmd.twist_d}});
}

} // namespace korvan::zelt::motion
