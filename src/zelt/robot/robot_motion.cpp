// Motion commands: the robot's preconditions, then the shared sender builds,
// numbers and writes one message. Nothing here allocates or logs on a
// streaming call that succeeds.

#include <stdexcept>

#include "zelt/errors.h"
#include "zelt/robot/motion_operations.h"
#include "zelt/robot/robot_impl.h"

namespace korvan::zelt {

namespace {

template <typename Op>
void SendMotion(const Robot& robot, Robot::Impl& impl,
                const std::map<JointGroup, typename Op::Cmd>& cmds) {
  // No lite exemption: a lite robot has no motion-command writer.
  errors::RequireOperational(impl.operational_status(), errors::RobotOp(Op::kName));
  if (!motion::InApplicableMode<Op>(robot.mode())) {
    throw std::logic_error(errors::Message(errors::RobotOp(Op::kName), errors::kNotApplicableMode));
  }
  impl.motion_sender.Send<Op>(*impl.client, cmds, impl.info.DoF, impl.verbose, impl.motion_counter);
}

} // namespace

void Robot::StreamJointTorque(const std::map<JointGroup, RtJointTorqueCmd>& cmds) {
  SendMotion<motion::StreamJointTorqueOp>(*this, *impl_, cmds);
}

void Robot::StreamJointPosition(const std::map<JointGroup, RtJointPositionCmd>& cmds) {
  SendMotion<motion::StreamJointPositionOp>(*this, *impl_, cmds);
}

void Robot::SendJointPosition(const std::map<JointGroup, NrtJointPositionCmd>& cmds) {
  SendMotion<motion::SendJointPositionOp>(*this, *impl_, cmds);
}

void Robot::StreamCartesianMotionForce(const std::map<JointGroup, RtCartesianCmd>& cmds) {
  SendMotion<motion::StreamCartesianMotionForceOp>(*this, *impl_, cmds);
}

void Robot::SendCartesianMotionForce(const std::map<JointGroup, NrtCartesianCmd>& cmds) {
  SendMotion<motion::SendCartesianMotionForceOp>(*this, *impl_, cmds);
}

std::uint64_t Robot::motion_publish_failures() const {
  return impl_->motion_sender.failed_publishes();
}

} // namespace korvan::zelt
