/*
 * Implements a rigid transform whose rotation matrix is the working state, while a cached set of
 * Z-Y-X angles in degrees travels beside it. The constructor and the quaternion setters rederive
 * that cache from the matrix, whereas the Euler setters store the caller's angles and build the
 * matrix from them. Composition and inversion leave the cache at zero, which the user-angle getter
 * takes as a request to derive it. Code that writes the matrix directly must call
 * updateUserEulerAngle itself if the cache is to follow.
 */
#include "base/kzo_frame.h"

#include <cmath>
#include <sstream>

#include <Eigen/QR>

#include "base/kzo_math.h"

namespace korvan::base {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

// Rz(a) * Ry(b) * Rx(c), formed as a product of quaternions.
Eigen::Matrix3d RotationZYX(double a, double b, double c) {
  const Eigen::Quaterniond q = Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(b, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(c, Eigen::Vector3d::UnitX());
  return q.toRotationMatrix();
}

// Rotation vector (angle in [0, pi] times axis) of the rotation matrix m.
Eigen::Vector3d RotationVector(const Eigen::Matrix3d& m) {
  const Eigen::AngleAxisd aa{Eigen::Quaterniond(m)};
  // The identity has angle 0, so the product is the zero vector whatever axis Eigen reports.
  return aa.angle() * aa.axis();
}

} // namespace

KzoFrame::KzoFrame(const Eigen::Vector3d& translation_, const Eigen::Matrix3d& rotation_)
    : rotation(rotation_), translation(translation_) {
  updateUserEulerAngle();
}

// The cached angles count too: a frame obtained by composition, with its cache still zero, differs
// from one constructed with the same nonzero rotation. isEqual compares the pose alone.
bool KzoFrame::operator==(const KzoFrame& o) const {
  return rotation == o.rotation && translation == o.translation &&
         userEulerAngle == o.userEulerAngle;
}

Eigen::Vector3d KzoFrame::operator*(const Eigen::Vector3d& p) const {
  return rotation * p + translation;
}

KzoFrame KzoFrame::operator*(const KzoFrame& b) const {
  KzoFrame r;
  r.rotation = rotation * b.rotation;
  r.translation = rotation * b.translation + translation;
  return r;
}

KzoFrame KzoFrame::inverse() const {
  KzoFrame r;
  // The transpose equals the inverse only while the rotation is orthonormal.
  r.rotation = rotation.transpose();
  r.translation = -(r.rotation * translation);
  return r;
}

Eigen::Matrix4d KzoFrame::getHomo() const {
  Eigen::Matrix4d h = Eigen::Matrix4d::Identity();
  h.topLeftCorner<3, 3>() = rotation;
  h.topRightCorner<3, 1>() = translation;
  return h;
}

Eigen::Quaterniond KzoFrame::getQuat() const { return Eigen::Quaterniond(rotation); }

Eigen::Vector4d KzoFrame::getQuatVec() const {
  const Eigen::Quaterniond q = getQuat();
  return {q.w(), q.x(), q.y(), q.z()};
}

Eigen::Matrix<double, 7, 1> KzoFrame::getPoseVec() const {
  Eigen::Matrix<double, 7, 1> p;
  p << translation, getQuatVec();
  return p;
}

Eigen::Vector3d KzoFrame::getEulerAngleZYX() const {
  // Spelled out rather than left to Eigen's eulerAngles, whose ranges changed
  // after 3.4; the folding of the first angle into [0, pi] is part of the
  // contract.
  const Eigen::Matrix3d& m = rotation;
  double a = std::atan2(m(1, 0), m(0, 0));
  const double c = std::sqrt(m(2, 2) * m(2, 2) + m(2, 1) * m(2, 1));
  double b;
  // Adding pi to the first angle flips its sine and cosine, so the cosine of the second must turn
  // negative to describe the same matrix. A turn of -30 degrees about z thus reads as 150 about z
  // with half turns about y and x.
  if (a < 0.0) {
    a += kPi;
    b = std::atan2(-m(2, 0), -c);
  } else {
    b = std::atan2(-m(2, 0), c);
  }
  const double s = std::sin(a);
  const double k = std::cos(a);
  // Uses the middle row of Rz(-a) * R, which is (0, cos x, -sin x). The second angle has dropped
  // out, so this stays well defined when its cosine is zero.
  const double x = std::atan2(s * m(0, 2) - k * m(1, 2), k * m(1, 1) - s * m(0, 1));
  return {a, b, x};
}

double KzoFrame::computePosDistance(const KzoFrame& o) const {
  return (o.translation - translation).norm();
}

Eigen::Vector3d KzoFrame::computeEulerAngleDistance(const KzoFrame& o) const {
  Eigen::Vector3d d = o.getEulerAngleZYX() - getEulerAngleZYX();
  // Each angle lies within [-pi, pi], so one full turn is enough: from 170 to -170 degrees the raw
  // -340 becomes 20.
  for (Eigen::Index i = 0; i < 3; ++i) {
    if (d[i] < -kPi) {
      d[i] += 2.0 * kPi;
    } else if (d[i] > kPi) {
      d[i] -= 2.0 * kPi;
    }
  }
  return d;
}

bool KzoFrame::isEqual(const KzoFrame& o, double posTol, double oriTol) const {
  if ((translation - o.translation).norm() > posTol) {
    return false;
  }
  // For unit quaternions this distance is 4 sin(angle / 4), close to the angle in radians when
  // small; a quarter turn gives about 1.531 rather than 1.571.
  return _ComputeQuatDistanceVec(getQuatVec(), o.getQuatVec()) <= oriTol;
}

Eigen::Matrix<double, 6, 1> KzoFrame::operator-(const KzoFrame& o) const {
  Eigen::Matrix<double, 6, 1> d;
  // The relative rotation vector comes out in o's axes; the leading o.rotation brings it into the
  // parent frame, matching the translation part.
  d << translation - o.translation, o.rotation * RotationVector(o.rotation.transpose() * rotation);
  return d;
}

Eigen::Matrix<double, 6, 1> KzoFrame::computeRelativeVelocity(const KzoFrame& o, double dt) const {
  const Eigen::Matrix3d rinv = rotation.inverse();
  // The rotation vector of Rinv * R_o carries this frame onto o; negated, it
  // carries o onto this frame, the same way round as the linear part.
  Eigen::Matrix<double, 6, 1> v;
  v << rinv * (translation - o.translation) / dt, -RotationVector(rinv * o.rotation) / dt;
  return v;
}

std::string KzoFrame::str() const {
  const Eigen::Vector3d e = getEulerAngleZYX();
  std::ostringstream os;
  os << "\ntranslation = " << translation.transpose() << "\nrotation = \n"
     << rotation << "\nEulerAngleFromRot (rad) = \n"
     << e << "\nUserEulerAngle (deg) = \n"
     << e * kRadToDeg;
  return os.str();
}

void KzoFrame::setRotVec(const Eigen::Vector4d& q) {
  rotation = Eigen::Quaterniond(q[0], q[1], q[2], q[3]).toRotationMatrix();
  updateUserEulerAngle();
}

void KzoFrame::setPoseVec(const Eigen::Matrix<double, 7, 1>& p) {
  translation = p.head<3>();
  setRotVec(p.tail<4>());
}

void KzoFrame::setEulerAngleZYX(double a, double b, double c) {
  rotation = RotationZYX(a, b, c);
  userEulerAngle = Eigen::Vector3d(a, b, c) * kRadToDeg;
}

void KzoFrame::setUserEulerAngleZYX(double a, double b, double c) {
  userEulerAngle = Eigen::Vector3d(a, b, c);
  rotation = RotationZYX(a * kDegToRad, b * kDegToRad, c * kDegToRad);
}

void KzoFrame::setAxisAngleRotation(const Eigen::Vector3d& v) {
  const double vv = v.dot(v);
  // Guards the division by theta; a zero vector means no rotation.
  if (vv > 0.0) {
    const double theta = std::sqrt(vv);
    rotation = Eigen::AngleAxisd(theta, v / theta).toRotationMatrix();
  } else {
    rotation = Eigen::Matrix3d::Identity();
  }
}

void KzoFrame::updateUserEulerAngle() { userEulerAngle = getEulerAngleZYX() * kRadToDeg; }

Eigen::Vector3d KzoFrame::getUserEulerAngleZYX() {
  // A zero cache is filled here, which is why the method is not const and why calling it can
  // change a later operator== result.
  if (userEulerAngle.norm() < 1e-9) {
    updateUserEulerAngle();
  }
  return userEulerAngle;
}

void KzoFrame::orthonormalizeRotationMatrix() {
  const Eigen::HouseholderQR<Eigen::Matrix3d> qr(rotation);
  Eigen::Matrix3d q = qr.householderQ();
  for (Eigen::Index i = 0; i < 3; ++i) {
    // Householder QR fixes each column only up to sign, so a column pointing against its original
    // is flipped back.
    if (q.col(i).dot(rotation.col(i)) < 0.0) {
      q.col(i) = -q.col(i);
    }
  }
  rotation = q;
}

void KzoFrame::clear() {
  rotation.setIdentity();
  translation.setZero();
  userEulerAngle.setZero();
}

} // namespace korvan::base
