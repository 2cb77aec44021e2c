/*
 * Computes poses, velocities, Jacobians, the mass matrix and joint torques by walking a tree of
 * bodies outward from its root and back. ForwardKinematics comes first and ForwardVelocity follows
 * when rates matter; the other functions read what these two left in MultibodyData. Motions,
 * forces and inertias are expressed in base axes about the base origin, so values of different
 * bodies add without a transform. World inertias are computed on first need and kept until the
 * next ForwardKinematics. Results in progress also live in MultibodyData, so two threads must not
 * share one.
 */
#include "dynamics/algorithms.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace korvan::dynamics {
namespace {

void CheckSize(Eigen::Index rows, Eigen::Index cols, Eigen::Index want_rows, Eigen::Index want_cols,
               const char* what) {
  if (rows != want_rows || cols != want_cols) {
    throw std::invalid_argument(std::string(what) + ": expected " + std::to_string(want_rows) +
                                "x" + std::to_string(want_cols) + ", got " + std::to_string(rows) +
                                "x" + std::to_string(cols));
  }
}

void CheckBody(const Multibody& multibody, int body, const char* what) {
  // Body 0, the root, is a valid argument.
  if (body < 0 || body >= multibody.body_count()) {
    throw std::invalid_argument(std::string(what) + ": no body " + std::to_string(body));
  }
}

std::size_t At(int index) { return static_cast<std::size_t>(index); }

// r = r·Rot(axis, angle). A joint about a coordinate axis, the usual case,
// mixes two columns instead of multiplying matrices.
void Turn(const Body& body, double angle, Eigen::Matrix3d& r) {
  const double c = std::cos(angle), s = std::sin(angle);
  if (body.axis_index >= 0) {
    // The columns follow the axis in cyclic order, which keeps the turn right-handed: for z, index
    // 2, they are x and y.
    const int a = (body.axis_index + 1) % 3, b = (body.axis_index + 2) % 3;
    // A turn about the negative axis is a turn by the opposite angle; the cosine is the same for
    // both.
    const double sn = body.axis[body.axis_index] > 0 ? s : -s;
    // A copy, because column a is overwritten before column b needs its old value.
    const Eigen::Vector3d ca = r.col(a);
    r.col(a) = c * ca + sn * r.col(b);
    r.col(b) = c * r.col(b) - sn * ca;
    return;
  }
  r = r * Eigen::AngleAxisd(angle, body.axis).toRotationMatrix();
}

// World inertias of the bodies at the current poses, once per pose.
void EnsureInertias(const Multibody& multibody, MultibodyData& data) {
  // Several dynamics functions can run at one pose, and only the first of them pays for turning
  // the inertias.
  if (data.inertias_current) {
    return;
  }
  const int n = multibody.body_count();
  // The root is left out: it carries no joint, so no torque depends on its inertia.
  for (int b = 1; b < n; ++b) {
    const Body& body = multibody.body(b);
    BodyState& s = data.bodies[At(b)];
    if (body.massless) {
      continue; // stays zero from construction
    }
    const Eigen::Matrix3d& r = s.pose.rotation;
    // R·I·Rᵀ is symmetric: six entries, each a row of R·I against a row of R.
    Eigen::Matrix3d turned;
    MultiplyInto(r, body.inertia, turned);
    Eigen::Matrix3d& w = s.inertia_com;
    for (int i = 0; i < 3; ++i) {
      for (int k = i; k < 3; ++k) {
        w(k, i) = w(i, k) = turned.row(i).dot(r.row(k));
      }
    }
    // Parallel axes from the centre to the base origin: + m·(|c|²·1 - c·cᵀ).
    SpatialInertia& o = s.inertia;
    o.mass = body.mass;
    o.first_moment = body.mass * s.com;
    // With mass 2 and centre (0, 0, 3) hc is 18: the x and y diagonal entries grow by 18, while z
    // gains 18 - 6·3 = 0.
    const double hc = o.first_moment.dot(s.com);
    for (int i = 0; i < 3; ++i) {
      for (int k = i; k < 3; ++k) {
        o.rotational(k, i) = o.rotational(i, k) =
            w(i, k) + (i == k ? hc : 0.0) - o.first_moment[i] * s.com[k];
      }
    }
  }
  data.inertias_current = true;
}

// Recursive Newton-Euler with zero joint accelerations: the base accelerates
// by `base_linear` (minus gravity) and, with `with_velocity`, the bodies move
// at the velocities of the last ForwardVelocity.
void NewtonEuler(const Multibody& multibody, MultibodyData& data,
                 const Eigen::Vector3d& base_linear, bool with_velocity,
                 Eigen::Ref<Eigen::VectorXd> out) {
  CheckSize(out.rows(), out.cols(), multibody.dof(), 1, "joint torques");
  EnsureInertias(multibody, data);
  const int n = multibody.body_count();
  for (int b = 0; b < n; ++b) {
    const Body& body = multibody.body(b);
    BodyState& s = data.bodies[At(b)];
    if (body.parent < 0) {
      // The root's acceleration is inherited by the whole tree, which is how a uniform field such
      // as gravity reaches each body.
      s.acceleration = Motion{Eigen::Vector3d::Zero(), base_linear};
    } else {
      s.acceleration = data.bodies[At(body.parent)].acceleration;
      // With zero joint accelerations a joint adds only the rate of its axis times its speed.
      if (with_velocity && body.dof >= 0) {
        s.acceleration = s.acceleration + s.axis_rate * data.dq[body.dof];
      }
    }
    s.force = s.inertia * s.acceleration;
    if (with_velocity) {
      // The momentum I·v turns with the moving body, which takes a force even where the
      // acceleration is zero.
      s.force += CrossForce(s.velocity, s.inertia * s.velocity);
    }
  }
  // Children have higher indices than their parent, so s.force already holds the load of
  // everything further out when it is projected on the joint axis.
  for (int b = n - 1; b > 0; --b) {
    const Body& body = multibody.body(b);
    const BodyState& s = data.bodies[At(b)];
    if (body.dof >= 0) {
      out[body.dof] = s.force.Dot(s.axis);
    }
    data.bodies[At(body.parent)].force += s.force;
  }
}

} // namespace

void ForwardKinematics(const Multibody& multibody, MultibodyData& data,
                       const Eigen::Ref<const Eigen::VectorXd>& q) {
  CheckSize(q.rows(), q.cols(), multibody.dof(), 1, "joint positions");
  data.q = q;
  // Old velocities and inertias do not belong to the new pose. Until ForwardVelocity runs, the
  // queries see an arm at rest.
  data.dq.setZero();
  data.inertias_current = false;
  const int n = multibody.body_count();
  for (int b = 0; b < n; ++b) {
    const Body& body = multibody.body(b);
    BodyState& s = data.bodies[At(b)];
    s.axis_rate = Motion{};
    s.velocity = Motion{};
    if (body.parent < 0) {
      s.pose = Transform{};
      s.axis = Motion{};
      s.com = body.com;
      continue;
    }
    const Transform& parent = data.bodies[At(body.parent)].pose;
    Eigen::Matrix3d& r = s.pose.rotation;
    // This is the joint frame at joint position zero; the cases below read the axis from it and
    // then apply q.
    MultiplyInto(parent.rotation, body.joint_origin.rotation, r);
    s.pose.translation.noalias() = parent.rotation * body.joint_origin.translation;
    s.pose.translation += parent.translation;
    switch (body.joint_type) {
    case JointType::kRevolute: {
      const Eigen::Vector3d axis =
          body.axis_index >= 0
              ? Eigen::Vector3d(r.col(body.axis_index) * body.axis[body.axis_index])
              : Eigen::Vector3d(r * body.axis);
      // The linear part is the velocity at the base origin for a unit-speed turn about the joint
      // line. Axis z through (1, 0, 0) gives (0, -1, 0).
      s.axis = Motion{axis, s.pose.translation.cross(axis)};
      // The turn leaves its own axis unchanged, so the axis taken from r beforehand stays valid.
      Turn(body, q[body.dof], r);
      break;
    }
    case JointType::kPrismatic:
      // A slide has no angular part and moves all points alike, so the joint's position does not
      // enter.
      s.axis = Motion{Eigen::Vector3d::Zero(), r * body.axis};
      s.pose.translation += s.axis.linear * q[body.dof];
      break;
    case JointType::kFixed:
      s.axis = Motion{};
      break;
    }
    // Needs the final rotation and translation, so it follows the joint motion.
    s.com.noalias() = r * body.com;
    s.com += s.pose.translation;
  }
}

void ForwardVelocity(const Multibody& multibody, MultibodyData& data,
                     const Eigen::Ref<const Eigen::VectorXd>& dq) {
  CheckSize(dq.rows(), dq.cols(), multibody.dof(), 1, "joint velocities");
  // Inertias depend on the pose alone, so inertias_current stays untouched and new velocities can
  // be set repeatedly at one pose.
  data.dq = dq;
  const int n = multibody.body_count();
  // The root keeps the zero velocity that ForwardKinematics gave it.
  for (int b = 1; b < n; ++b) {
    const Body& body = multibody.body(b);
    BodyState& s = data.bodies[At(b)];
    const Motion& parent = data.bodies[At(body.parent)].velocity;
    if (body.dof >= 0) {
      // The axis is fixed in the parent body, so it turns with the parent.
      s.axis_rate = parent.Cross(s.axis);
      s.velocity = parent + s.axis * dq[body.dof];
    } else {
      s.velocity = parent;
    }
  }
}

void LinkJacobian(const Multibody& multibody, const MultibodyData& data, int body,
                  Eigen::Ref<Eigen::MatrixXd> out) {
  CheckBody(multibody, body, "Jacobian");
  CheckSize(out.rows(), out.cols(), 6, multibody.dof(), "Jacobian");
  // The loop writes only the columns of supporting joints; the others must not keep old contents.
  out.setZero();
  const Eigen::Vector3d& point = data.bodies[At(body)].pose.translation;
  for (const int j : multibody.body(body).support) {
    const Motion& axis = data.bodies[At(j)].axis;
    const int col = multibody.body(j).dof;
    // Moves the linear part from the base origin to the body's origin. Axis z through (1, 0, 0)
    // has (0, -1, 0) at the base origin and (0, 2, 0) at the point (3, 0, 0).
    out.block<3, 1>(0, col) = axis.PointVelocity(point);
    out.block<3, 1>(3, col) = axis.angular;
  }
}

void LinkJacobianDot(const Multibody& multibody, const MultibodyData& data, int body,
                     Eigen::Ref<Eigen::MatrixXd> out) {
  CheckBody(multibody, body, "Jacobian derivative");
  CheckSize(out.rows(), out.cols(), 6, multibody.dof(), "Jacobian derivative");
  out.setZero();
  const BodyState& s = data.bodies[At(body)];
  const Eigen::Vector3d& point = s.pose.translation;
  const Eigen::Vector3d point_rate = s.velocity.PointVelocity(point);
  for (const int j : multibody.body(body).support) {
    const Motion& axis = data.bodies[At(j)].axis;
    const Motion& rate = data.bodies[At(j)].axis_rate;
    const int col = multibody.body(j).dof;
    // The product rule on v + ω × p: the first term covers the changing axis, the second the
    // moving point.
    out.block<3, 1>(0, col) = rate.PointVelocity(point) + axis.angular.cross(point_rate);
    out.block<3, 1>(3, col) = rate.angular;
  }
}

void MassMatrix(const Multibody& multibody, MultibodyData& data, Eigen::Ref<Eigen::MatrixXd> out) {
  CheckSize(out.rows(), out.cols(), multibody.dof(), multibody.dof(), "mass matrix");
  EnsureInertias(multibody, data);
  // Two joints on separate branches never meet in the loop below, and their entry is zero.
  out.setZero();
  const int n = multibody.body_count();
  for (int b = 0; b < n; ++b) {
    // Summing happens in this copy, so the cached inertias stay those of single bodies and serve
    // later calls at the same pose.
    data.bodies[At(b)].composite = PackedInertia::From(data.bodies[At(b)].inertia);
  }
  // Children come after their parent, so a body's composite is complete when
  // the walk back reaches it.
  for (int b = n - 1; b > 0; --b) {
    const Body& body = multibody.body(b);
    const BodyState& s = data.bodies[At(b)];
    if (body.dof >= 0) {
      // The force that gives everything from this body outward a unit acceleration along its
      // joint.
      const Force f = s.composite * s.axis;
      for (const int j : body.support) {
        const int k = multibody.body(j).dof;
        // Projected on each joint inward, that force gives one entry of the matrix and its mirror;
        // the diagonal arises where j is b.
        out(k, body.dof) = out(body.dof, k) = f.Dot(data.bodies[At(j)].axis);
      }
    }
    data.bodies[At(body.parent)].composite += s.composite;
  }
}

void GravityTorques(const Multibody& multibody, MultibodyData& data, const Eigen::Vector3d& gravity,
                    Eigen::Ref<Eigen::VectorXd> out) {
  CheckSize(out.rows(), out.cols(), multibody.dof(), 1, "joint torques");
  // At rest only the weight acts: the force is m·(-g) at the centre of mass,
  // so mass and centre are all a body needs.
  const int n = multibody.body_count();
  for (int b = 0; b < n; ++b) {
    const Body& body = multibody.body(b);
    BodyState& s = data.bodies[At(b)];
    // Mass 2 under gravity (0, 0, -9.81) needs (0, 0, 19.62). With the centre at (0.5, 0, 0) its
    // moment is (0, -9.81, 0), so a y joint through the origin bears -9.81.
    s.force.force = -body.mass * gravity;
    s.force.moment = s.com.cross(s.force.force);
  }
  // Inward again, so a joint holds the weight of all bodies beyond it. The world inertias are not
  // needed and not computed here.
  for (int b = n - 1; b > 0; --b) {
    const Body& body = multibody.body(b);
    const BodyState& s = data.bodies[At(b)];
    if (body.dof >= 0) {
      out[body.dof] = s.force.Dot(s.axis);
    }
    data.bodies[At(body.parent)].force += s.force;
  }
}

void CoriolisTorques(const Multibody& multibody, MultibodyData& data,
                     Eigen::Ref<Eigen::VectorXd> out) {
  // A base at zero acceleration keeps gravity out of the result; after ForwardKinematics alone the
  // torques are zero.
  NewtonEuler(multibody, data, Eigen::Vector3d::Zero(), true, out);
}

void CoriolisMatrix(const Multibody& multibody, MultibodyData& data,
                    Eigen::Ref<Eigen::MatrixXd> out) {
  CheckSize(out.rows(), out.cols(), multibody.dof(), multibody.dof(), "Coriolis matrix");
  EnsureInertias(multibody, data);
  out.setZero();
  const int n = multibody.body_count();
  for (int b = 1; b < n; ++b) {
    const Body& body = multibody.body(b);
    const BodyState& s = data.bodies[At(b)];
    // A body that no joint moves, or that has no mass, adds nothing to the sum.
    if (body.support.empty() || body.massless) {
      continue;
    }
    const Eigen::Vector3d& com = s.com;
    const Eigen::Vector3d com_rate = s.velocity.PointVelocity(com);
    // These matrices are reused from body to body, and columns of the previous body's joints would
    // otherwise leak into this one.
    data.jv.setZero();
    data.djv.setZero();
    data.jw.setZero();
    data.djw.setZero();
    for (const int j : body.support) {
      const Motion& axis = data.bodies[At(j)].axis;
      const Motion& rate = data.bodies[At(j)].axis_rate;
      const int col = multibody.body(j).dof;
      data.jv.col(col) = axis.PointVelocity(com);
      // The same product rule as in LinkJacobianDot, taken at the centre of mass.
      data.djv.col(col) = rate.PointVelocity(com) + axis.angular.cross(com_rate);
      data.jw.col(col) = axis.angular;
      data.djw.col(col) = rate.angular;
    }
    // The part due to the world inertia turning with the body; it vanishes when the body does not
    // rotate.
    const Eigen::Matrix3d spin_inertia = Skew(s.velocity.angular) * s.inertia_com;
    out.noalias() += body.mass * data.jv.transpose() * data.djv;
    out.noalias() += data.jw.transpose() * (s.inertia_com * data.djw + spin_inertia * data.jw);
  }
}

} // namespace korvan::dynamics
