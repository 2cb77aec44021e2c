#pragma once

// The workspace every algorithm writes into, sized once for one multibody, so
// that no algorithm allocates. All spatial values are in base axes at the base
// origin (see spatial.h).

#include <vector>

#include "dynamics/multibody.h"
#include "dynamics/spatial.h"

namespace korvan::dynamics {

struct BodyState {
  Transform pose;   // body frame -> base frame
  Motion axis;      // the joint's motion per unit speed; zero when fixed
  Motion axis_rate; // its time derivative
  Motion velocity;  // spatial velocity of the body
  Eigen::Vector3d com = Eigen::Vector3d::Zero(); // centre of mass, base frame
  // Computed on demand by the dynamics: about the centre in base axes, and
  // about the base origin.
  Eigen::Matrix3d inertia_com = Eigen::Matrix3d::Zero();
  SpatialInertia inertia;
  // Scratch of the recursive algorithms.
  Motion acceleration;
  Force force;
  PackedInertia composite;
};

class MultibodyData {
public:
  explicit MultibodyData(const Multibody& multibody)
      : bodies(static_cast<std::size_t>(multibody.body_count())),
        q(Eigen::VectorXd::Zero(multibody.dof())), dq(Eigen::VectorXd::Zero(multibody.dof())),
        jv(3, multibody.dof()), djv(3, multibody.dof()), jw(3, multibody.dof()),
        djw(3, multibody.dof()) {}

  std::vector<BodyState> bodies;
  Eigen::VectorXd q;             // positions of the last forward kinematics
  Eigen::VectorXd dq;            // velocities of the last forward velocity
  bool inertias_current = false; // world inertias match the poses
  // Centre-of-mass Jacobians of one body, for the Coriolis matrix.
  Eigen::Matrix<double, 3, Eigen::Dynamic> jv, djv, jw, djw;
};

} // namespace korvan::dynamics
