#include "base/kzo_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace korvan::base {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Converts an already rounded value; out-of-range values would be undefined
// behaviour in a plain cast, so they stop at the limits of int.
template <typename T>
int SaturateToInt(T r) {
  if (std::isnan(r)) {
    return 0;
  }
  if (r >= static_cast<T>(2147483648.0)) {
    return std::numeric_limits<int>::max();
  }
  if (r < static_cast<T>(-2147483648.0)) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(r);
}

Eigen::Vector4d WxyzOf(const Eigen::Quaterniond& q) { return {q.w(), q.x(), q.y(), q.z()}; }

} // namespace

double _ComputeVectorAngle(const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
  return std::atan2(u.cross(v).norm(), u.dot(v));
}

Eigen::Matrix3d _ComputeRotationMatrix(const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
  Eigen::Vector3d k = u.cross(v);
  const double kk = k.squaredNorm();
  if (kk > 0.0) {
    k /= std::sqrt(kk);
  } else if (u.dot(v) < 0.0) {
    // Opposite directions: Rodrigues' formula would give -I, a reflection.
    // Turn half way round an axis perpendicular to u instead, taken against
    // the coordinate axis u leans on least so the cross product is well sized.
    Eigen::Index least = 0;
    u.cwiseAbs().minCoeff(&least);
    const Eigen::Vector3d n = u.cross(Eigen::Vector3d::Unit(least)).normalized();
    return 2.0 * n * n.transpose() - Eigen::Matrix3d::Identity();
  }
  const double theta = _ComputeVectorAngle(u, v);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return c * Eigen::Matrix3d::Identity() + (1.0 - c) * k * k.transpose() +
         s * _SkewSymmetricMatrix(k);
}

double _ComputeQuatDistanceVec(const Eigen::Vector4d& a, const Eigen::Vector4d& b) {
  return 2.0 * std::min((a - b).norm(), (a + b).norm());
}

double _ComputeQuatDistance(const Eigen::Quaterniond& q1, const Eigen::Quaterniond& q2) {
  return _ComputeQuatDistanceVec(WxyzOf(q1), WxyzOf(q2));
}

bool _IsUnitQuaternion(const Eigen::Quaterniond& q) { return std::abs(q.norm() - 1.0) < 1e-9; }

bool _IsEqualWithinTolerance(const Eigen::VectorXd& a, const Eigen::VectorXd& b, double tolerance) {
  if (a.size() != b.size()) {
    return false;
  }
  return (a - b).norm() < tolerance;
}

Eigen::Quaterniond _InterpolateQuaternion(const Eigen::Quaterniond& q1,
                                          const Eigen::Quaterniond& q2, double t) {
  return q1.slerp(t, q2);
}

Eigen::Quaterniond _PureQuaternion(const Eigen::Vector3d& v) {
  return Eigen::Quaterniond(0.0, v.x(), v.y(), v.z());
}

Eigen::Quaterniond _QuaternionLogarithm(const Eigen::Quaterniond& q) {
  const double theta = std::acos(q.w());
  const double s = std::sin(theta);
  // A w just outside [-1, 1] makes theta NaN; the comparison then fails and
  // the vector part is zero, as for the identity.
  if (s > 1e-9) {
    return _PureQuaternion(q.vec() * theta / s);
  }
  return Eigen::Quaterniond(0.0, 0.0, 0.0, 0.0);
}

Eigen::Quaterniond _QuaternionExponential(const Eigen::Quaterniond& q) {
  const double phi = q.vec().norm();
  Eigen::Quaterniond r(std::cos(phi), 0.0, 0.0, 0.0);
  if (phi > 1e-9) {
    r.vec() = q.vec() * std::sin(phi) / phi;
  }
  return r;
}

Eigen::Quaterniond _QuaternionPow(const Eigen::Quaterniond& q, double p) {
  return _QuaternionExponential(_QuaternionLogarithm(q) * p);
}

Eigen::Quaterniond _SlerpQuaternion(const Eigen::Quaterniond& q1, const Eigen::Quaterniond& q2,
                                    double t, bool shortestPath) {
  double d = q1.dot(q2);
  if (d > 0.999999999 || d < -0.999999999) {
    return q1;
  }
  Eigen::Quaterniond q2s = q2;
  if (shortestPath && d < 0.0) {
    q2s = -q2s;
    d = -d;
  }
  if (std::abs(d + 1.0) < 1e-6) {
    q2s = -q2s;
    d = -d;
  }
  if (std::abs(d - 1.0) < 1e-6) {
    return q1 * (1.0 - t) + q2s * t;
  }
  const double theta = std::acos(d);
  Eigen::Quaterniond r =
      (q1 * std::sin((1.0 - t) * theta) + q2s * std::sin(t * theta)) / std::sin(theta);
  const double n = r.norm();
  if (n > 0.0) {
    r = r / n;
  }
  return r;
}

Eigen::Quaterniond _SquadQuaternion(const Eigen::Quaterniond& q0, const Eigen::Quaterniond& q1,
                                    const Eigen::Quaterniond& s0, const Eigen::Quaterniond& s1,
                                    double t) {
  return _SlerpQuaternion(_SlerpQuaternion(q0, q1, t, false), _SlerpQuaternion(s0, s1, t, false),
                          2.0 * t * (1.0 - t), false);
}

namespace {

// Time derivative of log(w) for a unit quaternion w moving at dw. The
// logarithm's vector part is f(theta) * vec(w) with theta = acos(w.w) and
// f = theta / sin(theta); near the identity f tends to 1 and f' to 0.
Eigen::Vector3d LogDerivative(const Eigen::Quaterniond& w, const Eigen::Quaterniond& dw) {
  const double theta = std::acos(std::clamp(w.w(), -1.0, 1.0));
  const double s = std::sin(theta);
  if (!(s > 1e-9)) {
    return dw.vec();
  }
  const double f = theta / s;
  const double df = (s - theta * std::cos(theta)) / (s * s);
  const double dtheta = -dw.w() / s;
  return df * dtheta * w.vec() + f * dw.vec();
}

// Time derivative of exp((0, a)) for a moving at da: exp = (cos p, a sin p / p)
// with p = |a|.
Eigen::Quaterniond ExpDerivative(const Eigen::Vector3d& a, const Eigen::Vector3d& da) {
  const double p = a.norm();
  if (!(p > 1e-9)) {
    Eigen::Quaterniond d;
    d.w() = -a.dot(da);
    d.vec() = da;
    return d;
  }
  const double dp = a.dot(da) / p;
  const double sinc = std::sin(p) / p;
  const double dsinc = (p * std::cos(p) - std::sin(p)) / (p * p);
  Eigen::Quaterniond d;
  d.w() = -std::sin(p) * dp;
  d.vec() = dsinc * dp * a + sinc * da;
  return d;
}

} // namespace

Eigen::Quaterniond _SquadFirstDerivative(const Eigen::Quaterniond& q0, const Eigen::Quaterniond& q1,
                                         const Eigen::Quaterniond& s0, const Eigen::Quaterniond& s1,
                                         double t) {
  // squad(t) = U * W^h with U = slerp(q0, q1, t), V = slerp(s0, s1, t),
  // W = U* V and h = 2t(1 - t). W and its rate need not share an axis, so
  // W^h = exp(h log W) is differentiated through log and exp rather than as
  // a scalar power.
  const Eigen::Quaterniond u = _SlerpQuaternion(q0, q1, t, false);
  const Eigen::Quaterniond v = _SlerpQuaternion(s0, s1, t, false);
  const Eigen::Quaterniond w = u.conjugate() * v;
  const Eigen::Quaterniond du = u * _QuaternionLogarithm(q0.conjugate() * q1);
  const Eigen::Quaterniond dv = v * _QuaternionLogarithm(s0.conjugate() * s1);
  const Eigen::Quaterniond dw = du.conjugate() * v + u.conjugate() * dv;
  const double h = 2.0 * t * (1.0 - t);
  const double dh = 2.0 - 4.0 * t;
  const Eigen::Vector3d logW = _QuaternionLogarithm(w).vec();
  const Eigen::Quaterniond dwh = ExpDerivative(h * logW, dh * logW + h * LogDerivative(w, dw));
  return u * dwh + du * _QuaternionPow(w, h);
}

Eigen::Quaterniond operator+(const Eigen::Quaterniond& q, const Eigen::Quaterniond& p) {
  return Eigen::Quaterniond(q.coeffs() + p.coeffs());
}

Eigen::Quaterniond operator-(const Eigen::Quaterniond& q, const Eigen::Quaterniond& p) {
  return Eigen::Quaterniond(q.coeffs() - p.coeffs());
}

Eigen::Quaterniond operator-(const Eigen::Quaterniond& q) {
  return Eigen::Quaterniond(-q.coeffs());
}

Eigen::Quaterniond operator*(const Eigen::Quaterniond& q, double s) {
  return Eigen::Quaterniond(q.coeffs() * s);
}

Eigen::Quaterniond operator/(const Eigen::Quaterniond& q, double s) {
  return Eigen::Quaterniond(q.coeffs() / s);
}

namespace {

// True unless some element of `above` is greater than its partner in `below`;
// a NaN compares false and so never fails the test.
bool NoneGreater(const Eigen::VectorXd& above, const Eigen::VectorXd& below) {
  if (above.size() != below.size()) {
    throw std::invalid_argument("lhs and rhs cannot have different size");
  }
  for (Eigen::Index i = 0; i < above.size(); ++i) {
    if (above[i] > below[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

bool operator>(const Eigen::VectorXd& lhs, const Eigen::VectorXd& rhs) {
  return NoneGreater(rhs, lhs);
}

bool operator<(const Eigen::VectorXd& lhs, const Eigen::VectorXd& rhs) {
  return NoneGreater(lhs, rhs);
}

namespace {

template <typename Scalar>
Eigen::Matrix<Scalar, 3, 3> SkewOf(const Eigen::Matrix<Scalar, 3, 1>& v) {
  Eigen::Matrix<Scalar, 3, 3> m;
  m << Scalar(0), -v.z(), v.y(), v.z(), Scalar(0), -v.x(), -v.y(), v.x(), Scalar(0);
  return m;
}

} // namespace

Eigen::Matrix3d _SkewSymmetricMatrix(const Eigen::Vector3d& v) { return SkewOf(v); }
Eigen::Matrix3f _SkewSymmetricMatrix(const Eigen::Vector3f& v) { return SkewOf(v); }

int _RoundToInt(double x) { return SaturateToInt(std::round(x)); }
int _RoundToInt(float x) { return SaturateToInt(std::round(x)); }
int _FloorToInt(double x) { return SaturateToInt(std::floor(x)); }
int _FloorToInt(float x) { return SaturateToInt(std::floor(x)); }

double _Wrap(double value, double lower, double upper) {
  if (value >= lower && value <= upper) {
    return value;
  }
  const double period = upper - lower;
  // A finite period implies finite bounds.
  if (!std::isfinite(value) || !std::isfinite(period) || !(period > 0.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Whole periods in one step rather than one at a time, so a value far out
  // costs no more than a near one. A single period is value - period, exactly
  // what stepping gives; the quotient may round one period off, which the
  // checks after it put right.
  double r;
  if (value > upper) {
    const double n = std::ceil((value - upper) / period);
    r = std::fma(-n, period, value);
  } else {
    const double n = std::ceil((lower - value) / period);
    r = std::fma(n, period, value);
  }
  if (r > upper) {
    r -= period;
  } else if (r < lower) {
    r += period;
  }
  if (!(r >= lower && r <= upper)) {
    // So far out that one unit in the last place of value spans periods; any
    // point of the interval is as right as another, take the exact remainder.
    r = lower + std::fmod(value - lower, period);
    if (r < lower) {
      r += period;
    }
    r = std::clamp(r, lower, upper);
  }
  return r;
}

double _Smoothstep(double edge0, double edge1, double x) {
  const double u = (x - edge0) / (edge1 - edge0);
  if (u < 0.0) {
    return 0.0;
  }
  if (u > 1.0) {
    return 1.0;
  }
  return u * u * (3.0 - 2.0 * u);
}

std::uint32_t _Factorial(std::uint32_t n) {
  std::uint32_t r = 1;
  for (std::uint32_t i = 2; i <= n; ++i) {
    r *= i;
  }
  return r;
}

void _FindNonZeroElements(const Eigen::SparseMatrix<double>& m, Eigen::VectorXi* vr,
                          Eigen::VectorXi* vc, Eigen::VectorXd* vs) {
  if (vr == nullptr) {
    throw std::invalid_argument("Input param <vr> is nullptr");
  }
  if (vc == nullptr) {
    throw std::invalid_argument("Input param <vc> is nullptr");
  }
  if (vs == nullptr) {
    throw std::invalid_argument("Input param <vs> is nullptr");
  }
  // nonZeros() counts the stored entries in both the compressed and the
  // uncompressed form, stored zeros included.
  const Eigen::Index count = m.nonZeros();
  vr->resize(count);
  vc->resize(count);
  vs->resize(count);
  Eigen::Index i = 0;
  for (Eigen::Index j = 0; j < m.outerSize(); ++j) {
    for (Eigen::SparseMatrix<double>::InnerIterator it(m, j); it; ++it, ++i) {
      (*vr)[i] = static_cast<int>(it.row());
      (*vc)[i] = static_cast<int>(it.col());
      (*vs)[i] = it.value();
    }
  }
}

Eigen::VectorXd _SoftNorm(const Eigen::VectorXd& v, double alpha) {
  const double k = std::abs(alpha) + 1e-9;
  const double n = v.norm();
  const double s = n + std::log(1.0 + std::exp(-2.0 * k * n)) / k;
  return v / s;
}

bool _Is3PtCollinear(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                     const Eigen::Vector3d& p3) {
  return (p2 - p1).cross(p3 - p1).norm() < 1e-9;
}

void _CubicEquationRealRoots(double a, double b, double c, std::vector<double>& roots) {
  roots.clear();
  const double q = (a * a - 3.0 * b) / 9.0;
  const double r = (2.0 * std::pow(a, 3) - 9.0 * a * b + 27.0 * c) / 54.0;
  const double q3 = std::pow(q, 3);
  const double d = r * r - q3;
  if (d > 0.0) {
    if (r == 0.0) {
      // x^3 + bx with b > 0 after the shift: the real root is the shift itself.
      roots.push_back(-a / 3.0);
      return;
    }
    const double s = r < 0.0 ? 1.0 : -1.0;
    const double l = std::pow(std::sqrt(d) + std::abs(r), 0.3333333333333333);
    roots.push_back(s * l + q / (s * l) - a / 3.0);
    return;
  }
  // Q = 0 here means R = 0 too, a triple root; R / sqrt(Q^3) would be 0/0,
  // and with sqrt(Q) = 0 any angle gives -a/3.
  const double theta = std::acos(q3 > 0.0 ? r / std::sqrt(q3) : 0.0);
  const double m = -2.0 * std::sqrt(q);
  roots.push_back(m * std::cos(theta / 3.0) - a / 3.0);
  roots.push_back(m * std::cos((theta - kTwoPi) / 3.0) - a / 3.0);
  roots.push_back(m * std::cos((theta + kTwoPi) / 3.0) - a / 3.0);
}

} // namespace korvan::base
