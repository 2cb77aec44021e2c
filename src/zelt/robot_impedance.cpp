// Impedance, force-control and null-space settings: the mode check, then the
// checked arguments (settings_args.h), then one remote call.

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>

#include "zelt/robot_checks.h"
#include "zelt/robot_impl.h"
#include "zelt/settings_args.h"

namespace korvan::zelt {

namespace {

using protocol::Procedure;
using zelt_impl::GeneralCallArgs;

// Builds the qualified name that error messages carry in brackets, for example
// "korvan::zelt::Robot::SetJointImpedance".
std::string RobotWhere(const char* op) { return std::string("korvan::zelt::Robot::") + op; }

// Takes a span because the mode lists are named constants of different lengths, two joint modes
// and three Cartesian ones. The text matches that of checks::RequireMode.
void RequireOneOf(const Robot& robot, const char* op, std::span<const Mode> modes) {
  if (std::ranges::find(modes, robot.mode()) == modes.end()) {
    throw std::logic_error(
        checks::Message(RobotWhere(op), "Robot is not in an applicable control mode"));
  }
}

void Deliver(const Robot::Impl& impl, Procedure procedure, const GeneralCallArgs& args,
             const char* op) {
  // One call per setting, without a retry: a status that is not OK becomes std::runtime_error. The
  // temporary name lives until the check returns, so viewing it there is fine.
  checks::RequireDelivered(impl.client->operations_rpc.GeneralCall(procedure, args),
                           RobotWhere(op));
}

} // namespace

void Robot::SetJointImpedance(JointGroup group, const std::vector<double>& K_q,
                              const std::vector<double>& Z_q) {
  // The mode check stands first in each setter, so in a wrong mode the caller hears of the mode
  // even if the arguments are bad too.
  RequireOneOf(*this, "SetJointImpedance", settings::kJointImpedanceModes);
  // The arguments are built and checked before Deliver runs, so a refused value throws without
  // anything being sent. With 7 joints and an empty Z_q the call carries 14 floats: seven
  // stiffnesses, then seven times 0.7.
  Deliver(*impl_, Procedure::kSetJointImpedance,
          settings::JointImpedanceArgs(impl_->info, group, K_q, Z_q), "SetJointImpedance");
}

void Robot::SetJointInertiaScale(JointGroup group, const std::vector<double>& inertia_scales) {
  RequireOneOf(*this, "SetJointInertiaScale", settings::kJointImpedanceModes);
  // Needs one scale per joint, each from 0.75 to 1.0.
  Deliver(*impl_, Procedure::kSetJointInertiaScale,
          settings::JointInertiaScaleArgs(impl_->info, group, inertia_scales),
          "SetJointInertiaScale");
}

void Robot::SetMaxContactTorque(JointGroup group, const std::vector<double>& max_torques) {
  // The upper bound is the robot's own tau_max, joint by joint, so the same list may pass on one
  // robot and fail on another.
  RequireOneOf(*this, "SetMaxContactTorque", settings::kJointImpedanceModes);
  Deliver(*impl_, Procedure::kSetMaxContactTorque,
          settings::MaxContactTorqueArgs(impl_->info, group, max_torques), "SetMaxContactTorque");
}

void Robot::SetCartesianImpedance(JointGroup group, const std::array<double, kCartDoF>& K_x,
                                  const std::array<double, kCartDoF>& Z_x) {
  RequireOneOf(*this, "SetCartesianImpedance", settings::kCartesianModes);
  // Stiffness and damping are checked in pairs, so a bad Z_x[0] is reported before a bad K_x[1].
  // Damping has no default here and must lie between 0.3 and 0.8.
  Deliver(*impl_, Procedure::kSetCartesianImpedance,
          settings::CartesianImpedanceArgs(impl_->info, group, K_x, Z_x), "SetCartesianImpedance");
}

void Robot::SetMaxContactWrench(JointGroup group, const std::array<double, kCartDoF>& max_wrench) {
  RequireOneOf(*this, "SetMaxContactWrench", settings::kCartesianModes);
  // Takes no robot information, as the wrench has no upper limit: only negative values and those
  // that do not fit a float are refused.
  Deliver(*impl_, Procedure::kSetMaxContactWrench,
          settings::MaxContactWrenchArgs(group, max_wrench), "SetMaxContactWrench");
}

void Robot::SetNullSpacePosture(JointGroup group, const std::vector<double>& ref_positions) {
  RequireOneOf(*this, "SetNullSpacePosture", settings::kCartesianModes);
  // Each reference position must lie within that joint's q_min and q_max.
  Deliver(*impl_, Procedure::kSetNullSpacePosture,
          settings::NullSpacePostureArgs(impl_->info, group, ref_positions), "SetNullSpacePosture");
}

void Robot::SetNullSpaceObjectives(JointGroup group, double linear_manipulability,
                                   double angular_manipulability, double ref_positions_tracking) {
  RequireOneOf(*this, "SetNullSpaceObjectives", settings::kCartesianModes);
  // The three weights travel in parameter order. Each may go up to 1, but tracking starts at 0.1
  // where the others start at 0, so a tracking weight of 0.05 is refused.
  Deliver(*impl_, Procedure::kSetNullSpaceObjectives,
          settings::NullSpaceObjectivesArgs(group, linear_manipulability, angular_manipulability,
                                            ref_positions_tracking),
          "SetNullSpaceObjectives");
}

void Robot::SetForceControlAxis(JointGroup group, const std::array<bool, kCartDoF>& enabled_axes,
                                const std::array<double, 3>& max_linear_vel) {
  RequireOneOf(*this, "SetForceControlAxis", settings::kCartesianModes);
  // Flags go out as integers and speeds as floats, in separate lists. The speeds are checked
  // whether or not their axis is enabled, so 0 is refused even for a disabled axis; the range is
  // 0.005 to 2.0.
  Deliver(*impl_, Procedure::kSetForceControlAxis,
          settings::ForceControlAxisArgs(group, enabled_axes, max_linear_vel),
          "SetForceControlAxis");
}

void Robot::SetForceControlFrame(JointGroup group, CoordType root_coord,
                                 const std::array<double, kPoseSize>& T_in_root) {
  RequireOneOf(*this, "SetForceControlFrame", settings::kCartesianModes);
  // The root coordinate is sent as text, "WORLD" or "TCP"; another value throws before the pose is
  // looked at.
  Deliver(*impl_, Procedure::kSetForceControlFrame,
          settings::ForceControlFrameArgs(group, root_coord, T_in_root), "SetForceControlFrame");
}

void Robot::SetPassiveForceControl(JointGroup group, bool is_enabled) {
  // Unlike the other settings this one requires IDLE, so it has to be made before switching to a
  // motion mode.
  checks::RequireIdle(*this, RobotWhere("SetPassiveForceControl"));
  Deliver(*impl_, Procedure::kSetPassiveForceControl,
          settings::PassiveForceControlArgs(group, is_enabled), "SetPassiveForceControl");
}

} // namespace korvan::zelt
