#include "zelt/robot/motion_operations.h"

#include <algorithm>
#include <cfloat>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "zelt/errors.h"

namespace korvan::zelt::motion {

namespace {

using errors::AtLeast;
using errors::CheckFinite;
using errors::RobotOp;

bool AllAtLeastEpsilon(const std::vector<double>& values) {
  return std::ranges::all_of(values, [](double v) { return AtLeast(v, DBL_EPSILON); });
}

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
    errors::CheckEachFinite(op, f.name, f.values);
  }
}

} // namespace

// Per entry: every size, then every field's values finite, in field order,
// then the limits. A set-point that is not a number means nothing to any
// controller, and a NaN limit is named as what it is.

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
  const auto fields = {Field{"q_d", cmd.q_d}, Field{"dq_d", cmd.dq_d}, Field{"dq_max", cmd.dq_max},
                       Field{"ddq_max", cmd.ddq_max}};
  CheckSizes(op, dof, fields);
  CheckValues(op, fields);
  if (!AllAtLeastEpsilon(cmd.dq_max) || !AllAtLeastEpsilon(cmd.ddq_max)) {
    errors::ThrowInvalidArgument(op,
                                 "Input parameters [dq_max] and [ddq_max] must be greater than 0");
  }
}

void StreamCartesianMotionForceOp::Check(const Cmd& cmd, std::size_t /*dof*/) {
  CheckValues(RobotOp(kName), {{"pose_d", cmd.pose_d},
                               {"wrench_d", cmd.wrench_d},
                               {"twist_d", cmd.twist_d},
                               {"acc_d", cmd.acc_d}});
}

void SendCartesianMotionForceOp::Check(const Cmd& cmd, std::size_t /*dof*/) {
  constexpr errors::Op op = RobotOp(kName);
  CheckValues(op, {{"pose_d", cmd.pose_d}, {"wrench_d", cmd.wrench_d}, {"twist_d", cmd.twist_d}});
  CheckFinite(op, "max_linear_vel", cmd.max_linear_vel);
  CheckFinite(op, "max_angular_vel", cmd.max_angular_vel);
  CheckFinite(op, "max_linear_acc", cmd.max_linear_acc);
  CheckFinite(op, "max_angular_acc", cmd.max_angular_acc);
  for (const double limit :
       {cmd.max_linear_vel, cmd.max_angular_vel, cmd.max_linear_acc, cmd.max_angular_acc}) {
    if (!AtLeast(limit, DBL_EPSILON)) {
      errors::ThrowInvalidArgument(op, "Input parameters [max_linear_vel, max_angular_vel, "
                                       "max_linear_acc, max_angular_acc] must be greater than 0");
    }
  }
}

} // namespace korvan::zelt::motion
