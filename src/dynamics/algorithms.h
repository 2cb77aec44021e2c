#pragma once

// Kinematics and dynamics of a fixed-base multibody. The kinematic queries
// read what ForwardKinematics and ForwardVelocity left in the data; vectors
// and matrix columns are ordered by generalized coordinate. Sizes are checked
// and a wrong one throws std::invalid_argument.

#include "dynamics/multibody.h"
#include "dynamics/multibody_data.h"

namespace korvan::dynamics {

// Poses, joint axes and inertias in the base frame; velocities become zero.
void ForwardKinematics(const Multibody& multibody, MultibodyData& data,
                       const Eigen::Ref<const Eigen::VectorXd>& q);
// Body velocities and the rates of the joint axes; needs ForwardKinematics.
void ForwardVelocity(const Multibody& multibody, MultibodyData& data,
                     const Eigen::Ref<const Eigen::VectorXd>& dq);

// Jacobian of the origin of `body`, 6 x dof: linear velocity rows first, then
// angular, both in base axes; columns of joints off the path are zero.
void LinkJacobian(const Multibody& multibody, const MultibodyData& data, int body,
                  Eigen::Ref<Eigen::MatrixXd> out);
// Its time derivative at the current velocities.
void LinkJacobianDot(const Multibody& multibody, const MultibodyData& data, int body,
                     Eigen::Ref<Eigen::MatrixXd> out);

// Joint-space mass matrix by composite rigid bodies.
void MassMatrix(const Multibody& multibody, MultibodyData& data, Eigen::Ref<Eigen::MatrixXd> out);
// Torques that hold the arm against `gravity` (m/s², base axes) at rest.
void GravityTorques(const Multibody& multibody, MultibodyData& data, const Eigen::Vector3d& gravity,
                    Eigen::Ref<Eigen::VectorXd> out);
// Coriolis and centrifugal torques at the current velocities, without gravity.
void CoriolisTorques(const Multibody& multibody, MultibodyData& data,
                     Eigen::Ref<Eigen::VectorXd> out);
// The Coriolis matrix as the sum over bodies of
//   m·Jvᵀ·dJv + Jωᵀ·Iw·dJω + Jωᵀ·[ω]×·Iw·Jω
// with the Jacobians of the body's centre of mass: C·dq = Coriolis torques and
// dM/dt = C + Cᵀ.
void CoriolisMatrix(const Multibody& multibody, MultibodyData& data,
                    Eigen::Ref<Eigen::MatrixXd> out);

} // namespace korvan::dynamics
