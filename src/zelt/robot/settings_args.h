#pragma once

// The argument checks and remote-call arguments of the robot's impedance,
// force-control and null-space settings. Each function runs the checks that
// follow its operation's mode check, in their fixed order, throws
// std::invalid_argument with the operation's text at the first failure, and
// otherwise returns the call's arguments (numbers narrowed to float, flags as
// 1 or 0, the group as the only joint group, passed through unchecked).

#include <array>
#include <vector>

#include "korvan/zelt/data.h"
#include "zelt_impl/operations_rpc.h"

namespace korvan::zelt::settings {

using zelt_impl::GeneralCallArgs;

inline constexpr std::array kJointImpedanceModes{Mode::RT_JOINT_IMPEDANCE,
                                                 Mode::NRT_JOINT_IMPEDANCE};
inline constexpr std::array kCartesianModes{
    Mode::RT_CARTESIAN_MOTION_FORCE, Mode::NRT_CARTESIAN_MOTION_FORCE, Mode::NRT_SUPER_PRIMITIVE};

inline constexpr double kDefaultDampingRatio = 0.7;

// An empty Z_q stands for the default damping on every joint.
GeneralCallArgs JointImpedanceArgs(const RobotInfo& info, JointGroup group,
                                   const std::vector<double>& K_q, const std::vector<double>& Z_q);
GeneralCallArgs JointInertiaScaleArgs(const RobotInfo& info, JointGroup group,
                                      const std::vector<double>& inertia_scales);
GeneralCallArgs MaxContactTorqueArgs(const RobotInfo& info, JointGroup group,
                                     const std::vector<double>& max_torques);
GeneralCallArgs CartesianImpedanceArgs(const RobotInfo& info, JointGroup group,
                                       const std::array<double, kCartDoF>& K_x,
                                       const std::array<double, kCartDoF>& Z_x);
GeneralCallArgs MaxContactWrenchArgs(JointGroup group,
                                     const std::array<double, kCartDoF>& max_wrench);
GeneralCallArgs NullSpacePostureArgs(const RobotInfo& info, JointGroup group,
                                     const std::vector<double>& ref_positions);
GeneralCallArgs NullSpaceObjectivesArgs(JointGroup group, double linear_manipulability,
                                        double angular_manipulability,
                                        double ref_positions_tracking);
GeneralCallArgs ForceControlAxisArgs(JointGroup group,
                                     const std::array<bool, kCartDoF>& enabled_axes,
                                     const std::array<double, 3>& max_linear_vel);
GeneralCallArgs ForceControlFrameArgs(JointGroup group, CoordType root_coord,
                                      const std::array<double, kPoseSize>& T_in_root);
GeneralCallArgs PassiveForceControlArgs(JointGroup group, bool is_enabled);

} // namespace korvan::zelt::settings
