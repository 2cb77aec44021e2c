#include "zelt/robot/motion_operations.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "zelt/errors.h"

namespace korvan::zelt::motion {

namespace {

using errors::AtLeast;
using errors::CheckSize;
using errors::RobotOp;

bool AllAtLeastEpsilon(const std::vector<double>& values) {
  return std::ranges::all_of(values, [](double v) { return AtLeast(v, DBL_EPSILON); });
}

} // namespace

void StreamJointTorqueOp::Check(const Cmd& cmd, std::size_t dof) {
  CheckSize(RobotOp(kName), "tau_d", cmd.tau_d.size(), dof);
}

void StreamJointPositionOp::Check(const Cmd& cmd, std::size_t dof) {
  CheckSize(RobotOp(kName), "q_d", cmd.q_d.size(), dof);
  CheckSize(RobotOp(kName), "dq_d", cmd.dq_d.size(), dof);
  CheckSize(RobotOp(kName), "ddq_d", cmd.ddq_d.size(), dof);
}

void SendJointPositionOp::Check(const Cmd& cmd, std::size_t dof) {
  CheckSize(RobotOp(kName), "q_d", cmd.q_d.size(), dof);
  CheckSize(RobotOp(kName), "dq_d", cmd.dq_d.size(), dof);
  CheckSize(RobotOp(kName), "dq_max", cmd.dq_max.size(), dof);
  CheckSize(RobotOp(kName), "ddq_max", cmd.ddq_max.size(), dof);
  if (!AllAtLeastEpsilon(cmd.dq_max) || !AllAtLeastEpsilon(cmd.ddq_max)) {
    errors::ThrowInvalidArgument(RobotOp(kName),
                                 "Input parameters [dq_max] and [ddq_max] must be greater than 0");
  }
}

void StreamCartesianMotionForceOp::Check(const Cmd& /*cmd*/, std::size_t /*dof*/) {}

void SendCartesianMotionForceOp::Check(const Cmd& cmd, std::size_t /*dof*/) {
  for (const double limit :
       {cmd.max_linear_vel, cmd.max_angular_vel, cmd.max_linear_acc, cmd.max_angular_acc}) {
    if (!AtLeast(limit, DBL_EPSILON)) {
      errors::ThrowInvalidArgument(RobotOp(kName),
                                   "Input parameters [max_linear_vel, max_angular_vel, "
                                   "max_linear_acc, max_angular_acc] must be greater than 0");
    }
  }
}

} // namespace korvan::zelt::motion
