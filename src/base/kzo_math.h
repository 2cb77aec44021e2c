#pragma once

// Rotation, quaternion and numeric helpers shared by the frame code and
// exported for native programs. Quaternion 4-vectors are ordered (w, x, y, z);
// no function normalises its quaternion inputs.

#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/SparseCore>

namespace korvan::base {

// Angle between two directions, in [0, pi]; 0 when either vector is zero.
double _ComputeVectorAngle(const Eigen::Vector3d& u, const Eigen::Vector3d& v);

// Rotation that turns the direction of u onto that of v. Opposite vectors give
// a half turn about an axis perpendicular to u.
Eigen::Matrix3d _ComputeRotationMatrix(const Eigen::Vector3d& u, const Eigen::Vector3d& v);

// 2 * min(|a - b|, |a + b|): q and -q count as the same orientation.
double _ComputeQuatDistanceVec(const Eigen::Vector4d& a, const Eigen::Vector4d& b);
double _ComputeQuatDistance(const Eigen::Quaterniond& q1, const Eigen::Quaterniond& q2);

bool _IsUnitQuaternion(const Eigen::Quaterniond& q);

// False for vectors of different sizes; otherwise |a - b| < tolerance.
bool _IsEqualWithinTolerance(const Eigen::VectorXd& a, const Eigen::VectorXd& b, double tolerance);

// Eigen's slerp: always the shorter arc, no normalisation of the result.
Eigen::Quaterniond _InterpolateQuaternion(const Eigen::Quaterniond& q1,
                                          const Eigen::Quaterniond& q2, double t);

Eigen::Quaterniond _PureQuaternion(const Eigen::Vector3d& v);
// Logarithm of a unit quaternion: (0, axis * angle / 2).
Eigen::Quaterniond _QuaternionLogarithm(const Eigen::Quaterniond& q);
// Exponential of the vector part; the scalar part is ignored.
Eigen::Quaterniond _QuaternionExponential(const Eigen::Quaterniond& q);
Eigen::Quaterniond _QuaternionPow(const Eigen::Quaterniond& q, double p);

Eigen::Quaterniond _SlerpQuaternion(const Eigen::Quaterniond& q1, const Eigen::Quaterniond& q2,
                                    double t, bool shortestPath);
Eigen::Quaterniond _SquadQuaternion(const Eigen::Quaterniond& q0, const Eigen::Quaterniond& q1,
                                    const Eigen::Quaterniond& s0, const Eigen::Quaterniond& s1,
                                    double t);
// d/dt of _SquadQuaternion, exact also when the rotations do not share an axis.
Eigen::Quaterniond _SquadFirstDerivative(const Eigen::Quaterniond& q0, const Eigen::Quaterniond& q1,
                                         const Eigen::Quaterniond& s0, const Eigen::Quaterniond& s1,
                                         double t);

// Coefficient-wise quaternion arithmetic, none of it normalising.
Eigen::Quaterniond operator+(const Eigen::Quaterniond& q, const Eigen::Quaterniond& p);
Eigen::Quaterniond operator-(const Eigen::Quaterniond& q, const Eigen::Quaterniond& p);
Eigen::Quaterniond operator-(const Eigen::Quaterniond& q);
Eigen::Quaterniond operator*(const Eigen::Quaterniond& q, double s);
Eigen::Quaterniond operator/(const Eigen::Quaterniond& q, double s);

// Element-wise "at least" and "at most"; different sizes throw
// std::invalid_argument.
bool operator>(const Eigen::VectorXd& lhs, const Eigen::VectorXd& rhs);
bool operator<(const Eigen::VectorXd& lhs, const Eigen::VectorXd& rhs);

Eigen::Matrix3d _SkewSymmetricMatrix(const Eigen::Vector3d& v);
Eigen::Matrix3f _SkewSymmetricMatrix(const Eigen::Vector3f& v);

// Round half away from zero / round down, then convert. Results beyond the
// range of int saturate at its limits and NaN gives 0.
int _RoundToInt(double x);
int _RoundToInt(float x);
int _FloorToInt(double x);
int _FloorToInt(float x);

// Brings value into [lower, upper] by whole periods (upper - lower). A value
// already inside comes back unchanged; one above ends in (lower, upper], one
// below in [lower, upper). NaN when it cannot be wrapped: a non-finite value
// or bound, or upper <= lower.
double _Wrap(double value, double lower, double upper);

double _Smoothstep(double edge0, double edge1, double x);

// n! in unsigned 32-bit arithmetic (wraps from 13 on); 1 for n <= 1.
std::uint32_t _Factorial(std::uint32_t n);

// Lists every stored entry of m, column by column: row index, column index,
// value. Throws std::invalid_argument for a null output and then writes nothing.
void _FindNonZeroElements(const Eigen::SparseMatrix<double>& m, Eigen::VectorXi* vr,
                          Eigen::VectorXi* vc, Eigen::VectorXd* vs);

// v divided by a smooth stand-in for |v| that stays positive at zero.
Eigen::VectorXd _SoftNorm(const Eigen::VectorXd& v, double alpha);

bool _Is3PtCollinear(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                     const Eigen::Vector3d& p3);

// Real roots of x^3 + a x^2 + b x + c = 0: one root, or three (repeated roots
// appear as equal values). The list is emptied first.
void _CubicEquationRealRoots(double a, double b, double c, std::vector<double>& roots);

} // namespace korvan::base
