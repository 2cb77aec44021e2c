#pragma once

// Spatial algebra on fixed-size Eigen types. Every spatial quantity of the
// algorithms is expressed in base axes at the base origin, so values of
// different bodies add without a change of frame.

#include <array>
#include <cstddef>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace korvan::dynamics {

// out = a·b, written out column by column: Eigen leaves a fixed 3x3 product
// as an out-of-line call, which costs more than the product itself here.
[[gnu::always_inline]] inline void MultiplyInto(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b,
                                                Eigen::Matrix3d& out) {
  for (int c = 0; c < 3; ++c) {
    out.col(c) = a.col(0) * b(0, c) + a.col(1) * b(1, c) + a.col(2) * b(2, c);
  }
}

// A rigid transform that maps child coordinates to parent coordinates.
struct Transform {
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();

  Transform operator*(const Transform& child) const {
    return {rotation * child.rotation, rotation * child.translation + translation};
  }
  Eigen::Vector3d operator*(const Eigen::Vector3d& point) const {
    return rotation * point + translation;
  }
};

// Roll about x, then pitch about y, then yaw about z, all in the parent's axes.
inline Eigen::Matrix3d RotationFromRpy(double roll, double pitch, double yaw) {
  return (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()) *
          Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
          Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()))
      .toRotationMatrix();
}

// Velocity or acceleration of a rigid body: angular part and the linear
// velocity of the body point that coincides with the base origin.
struct Motion {
  Eigen::Vector3d angular = Eigen::Vector3d::Zero();
  Eigen::Vector3d linear = Eigen::Vector3d::Zero();

  Motion operator+(const Motion& o) const { return {angular + o.angular, linear + o.linear}; }
  Motion operator*(double s) const { return {angular * s, linear * s}; }
  // Motion cross product: the rate of change of `m` carried along by this motion.
  Motion Cross(const Motion& m) const {
    return {angular.cross(m.angular), angular.cross(m.linear) + linear.cross(m.angular)};
  }
  // Velocity of the body point at `point`.
  Eigen::Vector3d PointVelocity(const Eigen::Vector3d& point) const {
    return linear + angular.cross(point);
  }
};

// Moment about the base origin and force.
struct Force {
  Eigen::Vector3d moment = Eigen::Vector3d::Zero();
  Eigen::Vector3d force = Eigen::Vector3d::Zero();

  Force& operator+=(const Force& o) {
    moment += o.moment;
    force += o.force;
    return *this;
  }
  double Dot(const Motion& m) const { return moment.dot(m.angular) + force.dot(m.linear); }
};

// Force cross product: the rate of change of a momentum `f` carried by motion `v`.
inline Force CrossForce(const Motion& v, const Force& f) {
  return {v.angular.cross(f.moment) + v.linear.cross(f.force), v.angular.cross(f.force)};
}

// Rigid-body inertia about the base origin: mass, first moment (mass times
// centre of mass) and rotational inertia about the origin.
struct SpatialInertia {
  double mass = 0.0;
  Eigen::Vector3d first_moment = Eigen::Vector3d::Zero();
  Eigen::Matrix3d rotational = Eigen::Matrix3d::Zero();

  // Inlined: called per body in the inner loops of the dynamics.
  [[gnu::always_inline]] Force operator*(const Motion& m) const {
    return {rotational * m.angular + first_moment.cross(m.linear),
            mass * m.linear - first_moment.cross(m.angular)};
  }
  SpatialInertia& operator+=(const SpatialInertia& o) {
    mass += o.mass;
    first_moment += o.first_moment;
    rotational += o.rotational;
    return *this;
  }
};

// A spatial inertia as ten plain doubles: mass, first moment (x, y, z) and the
// rotational inertia's xx, yy, zz, xy, xz, yz. The mass matrix sums these up the
// tree and reads each sum right after its last write; with every write and read
// done a double or a matching pair at a time, the processor forwards the stored
// values instead of stalling as it does when a wide read spans narrow writes.
struct alignas(16) PackedInertia {
  std::array<double, 10> v{};

  static PackedInertia From(const SpatialInertia& s) {
    const Eigen::Matrix3d& r = s.rotational;
    return {{s.mass, s.first_moment.x(), s.first_moment.y(), s.first_moment.z(), r(0, 0), r(1, 1),
             r(2, 2), r(0, 1), r(0, 2), r(1, 2)}};
  }
  PackedInertia& operator+=(const PackedInertia& o) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i] += o.v[i];
    }
    return *this;
  }
  // As SpatialInertia::operator*.
  Force operator*(const Motion& m) const {
    const Eigen::Vector3d h(v[1], v[2], v[3]);
    const Eigen::Vector3d& w = m.angular;
    const Eigen::Vector3d rotated(v[4] * w.x() + v[7] * w.y() + v[8] * w.z(),
                                  v[7] * w.x() + v[5] * w.y() + v[9] * w.z(),
                                  v[8] * w.x() + v[9] * w.y() + v[6] * w.z());
    return {rotated + h.cross(m.linear), v[0] * m.linear - h.cross(w)};
  }
};

inline Eigen::Matrix3d Skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
  return m;
}

} // namespace korvan::dynamics
