// Impedance, force-control and null-space settings: the mode check, then the
// checked arguments (settings_args.h), then one remote call.

#include <stdexcept>
#include <string>

#include "zelt/errors.h"
#include "zelt/robot/robot_impl.h"
#include "zelt/robot/settings_args.h"

namespace korvan::zelt {

namespace {

using protocol::Procedure;
using zelt_impl::GeneralCallArgs;

// The argument record is built in the caller's argument list, so it is complete before this body
// runs; an exception thrown while building it means no remote call is made.
void Deliver(const Robot::Impl& impl, Procedure procedure, const GeneralCallArgs& args,
             const char* op) {
  errors::RequireDelivered(impl.client->operations_rpc.GeneralCall(procedure, args),
                           errors::RobotOp(op));
}

} // namespace

// The operation name is written twice, for the mode check and for the delivery check; keep both
// equal, or one call reports under two names.
void Robot::SetJointImpedance(JointGroup group, const std::vector<double>& K_q,
                              const std::vector<double>& Z_q) {
  errors::RequireMode(mode(), errors::RobotOp("SetJointImpedance"), settings::kJointImpedanceModes);
  // The robot information carries the nominal joint stiffness filled at construction. That list
  // may be shorter than DoF, so its length cannot stand in for the joint count.
  Deliver(*impl_, Procedure::kSetJointImpedance,
          settings::JointImpedanceArgs(impl_->info, group, K_q, Z_q), "SetJointImpedance");
}

// Shares its mode list with SetJointImpedance and SetMaxContactTorque; editing that list changes
// when all three are accepted.
void Robot::SetJointInertiaScale(JointGroup group, const std::vector<double>& inertia_scales) {
  errors::RequireMode(mode(), errors::RobotOp("SetJointInertiaScale"),
                      settings::kJointImpedanceModes);
  Deliver(*impl_, Procedure::kSetJointInertiaScale,
          settings::JointInertiaScaleArgs(impl_->info, group, inertia_scales),
          "SetJointInertiaScale");
}

void Robot::SetMaxContactTorque(JointGroup group, const std::vector<double>& max_torques) {
  errors::RequireMode(mode(), errors::RobotOp("SetMaxContactTorque"),
                      settings::kJointImpedanceModes);
  Deliver(*impl_, Procedure::kSetMaxContactTorque,
          settings::MaxContactTorqueArgs(impl_->info, group, max_torques), "SetMaxContactTorque");
}

// The array types fix both lengths at kCartDoF at compile time, unlike the joint setters, whose
// vectors can arrive with any length.
void Robot::SetCartesianImpedance(JointGroup group, const std::array<double, kCartDoF>& K_x,
                                  const std::array<double, kCartDoF>& Z_x) {
  errors::RequireMode(mode(), errors::RobotOp("SetCartesianImpedance"), settings::kCartesianModes);
  Deliver(*impl_, Procedure::kSetCartesianImpedance,
          settings::CartesianImpedanceArgs(impl_->info, group, K_x, Z_x), "SetCartesianImpedance");
}

// The robot information is not passed here, so the argument builder has only the group and the
// wrench to judge by.
void Robot::SetMaxContactWrench(JointGroup group, const std::array<double, kCartDoF>& max_wrench) {
  errors::RequireMode(mode(), errors::RobotOp("SetMaxContactWrench"), settings::kCartesianModes);
  Deliver(*impl_, Procedure::kSetMaxContactWrench,
          settings::MaxContactWrenchArgs(group, max_wrench), "SetMaxContactWrench");
}

// A joint-space vector set under the Cartesian mode list: the posture has its own length, so the
// robot information goes along with it.
void Robot::SetNullSpacePosture(JointGroup group, const std::vector<double>& ref_positions) {
  errors::RequireMode(mode(), errors::RobotOp("SetNullSpacePosture"), settings::kCartesianModes);
  Deliver(*impl_, Procedure::kSetNullSpacePosture,
          settings::NullSpacePostureArgs(impl_->info, group, ref_positions), "SetNullSpacePosture");
}

// Three doubles in a row: swapping two of them still compiles, so keep the same order here and in
// the builder call.
void Robot::SetNullSpaceObjectives(JointGroup group, double linear_manipulability,
                                   double angular_manipulability, double ref_positions_tracking) {
  errors::RequireMode(mode(), errors::RobotOp("SetNullSpaceObjectives"), settings::kCartesianModes);
  Deliver(*impl_, Procedure::kSetNullSpaceObjectives,
          settings::NullSpaceObjectivesArgs(group, linear_manipulability, angular_manipulability,
                                            ref_positions_tracking),
          "SetNullSpaceObjectives");
}

// The two arrays differ in length: one flag for each of the kCartDoF axes, but only three velocity
// limits.
void Robot::SetForceControlAxis(JointGroup group, const std::array<bool, kCartDoF>& enabled_axes,
                                const std::array<double, 3>& max_linear_vel) {
  errors::RequireMode(mode(), errors::RobotOp("SetForceControlAxis"), settings::kCartesianModes);
  Deliver(*impl_, Procedure::kSetForceControlAxis,
          settings::ForceControlAxisArgs(group, enabled_axes, max_linear_vel),
          "SetForceControlAxis");
}

// The pose and the coordinate it is given in travel in one call, so neither is updated without the
// other.
void Robot::SetForceControlFrame(JointGroup group, CoordType root_coord,
                                 const std::array<double, kPoseSize>& T_in_root) {
  errors::RequireMode(mode(), errors::RobotOp("SetForceControlFrame"), settings::kCartesianModes);
  Deliver(*impl_, Procedure::kSetForceControlFrame,
          settings::ForceControlFrameArgs(group, root_coord, T_in_root), "SetForceControlFrame");
}

// Gated on the robot being idle rather than on a mode list, so RequireIdle takes the robot itself
// instead of the result of mode().
void Robot::SetPassiveForceControl(JointGroup group, bool is_enabled) {
  errors::RequireIdle(*this, errors::RobotOp("SetPassiveForceControl"));
  Deliver(*impl_, Procedure::kSetPassiveForceControl,
          settings::PassiveForceControlArgs(group, is_enabled), "SetPassiveForceControl");
}

} // namespace korvan::zelt
