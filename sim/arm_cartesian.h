#pragma once

// The Cartesian side of the controller's arm: its kinematics from the
// description it serves for its model, the active tool's TCP, and the
// Cartesian data of every joint group those kinematics fit, as each state
// sample reports it. Work on the controller model under its lock.

#include <cstddef>

#include <Eigen/Geometry>

#include "sim/arm_kinematics.h"
#include "sim/cartesian_motion.h"
#include "sim/controller_model.h"

namespace korvan::sim {

// Speed of a joint whose limit the robot information lacks, in rad/s.
inline constexpr float kFallbackJointSpeed = 1.0f;

// The kinematics of the description the controller serves for its model and
// joint count (built again when the count changes); null for a joint count
// no arm has.
const ArmKinematics* KinematicsOf(ControllerModel& model);

// The active tool's TCP in the flange frame; the bare flange for "Flange".
Eigen::Isometry3d ActiveTcp(const ControllerModel& model);

// The joints' limits from the robot information; a joint it has none for is
// unbounded and moves at kFallbackJointSpeed.
JointLimits LimitsOf(const ControllerModel& model, std::size_t dof);

// True when the group at `index` has as many joints as the kinematics: its
// poses, twist and wrenches are the controller's to compute.
bool ComputesCartesian(ControllerModel& model, std::size_t index);

// Fills the Cartesian data of every group the kinematics fit from its joint
// positions and speeds, the active tool and the external wrench: flange and
// TCP poses (x, y, z, then the quaternion w, x, y, z) and the TCP's twist in
// the world frame, the wrench at the TCP in the TCP's frame, and the flange
// sensor's reading in the flange frame on a model that has one.
void UpdateCartesianStates(ControllerModel& model);

} // namespace korvan::sim
