#pragma once

// Rigid transform: rotation R, translation t, and the Z-Y-X Euler angles (in
// degrees) the user last gave, kept beside R because angles folded back out of
// a matrix are not the ones that went in.

#include <string>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace korvan::base {

class KzoFrame {
public:
  // Column i is the frame's i-th axis in the parent frame.
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  // Origin of the frame in the parent frame.
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();
  // About z, then y, then x, in degrees; zero means "not set".
  Eigen::Vector3d userEulerAngle = Eigen::Vector3d::Zero();

  KzoFrame() = default;
  // Takes the rotation as given, orthonormal or not.
  KzoFrame(const Eigen::Vector3d& translation, const Eigen::Matrix3d& rotation);
  KzoFrame(const KzoFrame&) = default;
  KzoFrame& operator=(const KzoFrame&) = default;
  virtual ~KzoFrame() = default;

  // Exact comparison of all fifteen numbers; NaN never compares equal.
  bool operator==(const KzoFrame& o) const;

  // The point p of this frame in the parent frame.
  Eigen::Vector3d operator*(const Eigen::Vector3d& p) const;
  // Composition; the result carries no user angles.
  KzoFrame operator*(const KzoFrame& b) const;
  // Rt, -Rt t; the result carries no user angles.
  KzoFrame inverse() const;

  Eigen::Matrix4d getHomo() const;
  Eigen::Quaterniond getQuat() const;
  // (w, x, y, z)
  Eigen::Vector4d getQuatVec() const;
  // (x, y, z, w, qx, qy, qz)
  Eigen::Matrix<double, 7, 1> getPoseVec() const;
  // (about z, about y, about x) in radians, the first folded into [0, pi].
  Eigen::Vector3d getEulerAngleZYX() const;

  double computePosDistance(const KzoFrame& o) const;
  // o's angles minus this frame's, each brought into [-pi, pi].
  Eigen::Vector3d computeEulerAngleDistance(const KzoFrame& o) const;
  // Both bounds inclusive.
  bool isEqual(const KzoFrame& o, double posTol, double oriTol) const;
  // Pose of this frame relative to o in the parent frame: t - t_o, then the
  // rotation vector carrying o's rotation onto this one.
  Eigen::Matrix<double, 6, 1> operator-(const KzoFrame& o) const;
  // Motion from o to this frame over dt, expressed in this frame: linear,
  // then angular.
  Eigen::Matrix<double, 6, 1> computeRelativeVelocity(const KzoFrame& o, double dt) const;

  // Eigen's default matrix text of the translation, the rotation and the
  // angles derived from the rotation in radians and in degrees.
  std::string str() const;

  // Quaternion (w, x, y, z), used as it is: a non-unit one gives a scaled,
  // non-orthonormal matrix.
  void setRotVec(const Eigen::Vector4d& q);
  void setPoseVec(const Eigen::Matrix<double, 7, 1>& p);
  // Radians; the user angles become exactly these, in degrees.
  void setEulerAngleZYX(double a, double b, double c);
  // Degrees, stored as given.
  void setUserEulerAngleZYX(double a, double b, double c);
  // Rotation vector: axis times angle in radians. Leaves the user angles alone.
  void setAxisAngleRotation(const Eigen::Vector3d& v);
  void updateUserEulerAngle();
  // Derives the user angles from the rotation first when none are set.
  Eigen::Vector3d getUserEulerAngleZYX();
  // Gram-Schmidt over the columns x, y, z, each keeping its direction.
  void orthonormalizeRotationMatrix();
  void clear();
};

} // namespace korvan::base
