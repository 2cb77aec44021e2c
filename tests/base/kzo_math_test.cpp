/*
 * Checks free functions on rotations, quaternions, vectors, rounding, wrapping, sparse matrices
 * and polynomials. Fixed tables pin known results and edge inputs, while random inputs are held to
 * properties, such as exp undoing log, or to a slower computation of the same result. Quaternion
 * order matters throughout: the four-number Quaterniond constructor takes w first, but coeffs()
 * yields x, y, z, w, and expected coefficient vectors follow the latter.
 */
#include "base/kzo_math.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/non_finite.h"
#include "support/random_values.h"

namespace {

using namespace korvan::base;
using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using Eigen::Vector4d;
using Eigen::VectorXd;

using korvan::testing::kInf;
using korvan::testing::kNaN;
using korvan::testing::kPi;
using korvan::testing::Rng;
using korvan::testing::Uniform;

// The components are drawn separately, so the length can approach scale * sqrt(3), and directions
// are not spread evenly over the sphere.
Vector3d RandomVector(double scale) {
  return {Uniform(-scale, scale), Uniform(-scale, scale), Uniform(-scale, scale)};
}

// The scalar part is drawn from both signs, so q and -q forms of a rotation both turn up. The sign
// checks of the slerp and logarithm tests depend on that.
Quaterniond RandomUnitQuaternion() {
  Quaterniond q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
  q.normalize();
  return q;
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation. That lets tests check which sign is returned. A tolerance of 0 demands equality.
void ExpectQuatNear(const Quaterniond& a, const Quaterniond& b, double tol) {
  EXPECT_NEAR(a.w(), b.w(), tol);
  EXPECT_NEAR(a.x(), b.x(), tol);
  EXPECT_NEAR(a.y(), b.y(), tol);
  EXPECT_NEAR(a.z(), b.z(), tol);
}

// Orthogonality alone would also accept a reflection, whose determinant is -1, so the determinant
// is checked as well.
void ExpectProperRotation(const Matrix3d& r) {
  EXPECT_TRUE((r * r.transpose()).isApprox(Matrix3d::Identity(), 1e-12)) << r;
  EXPECT_NEAR(r.determinant(), 1.0, 1e-12) << r;
}

TEST(VectorAngleTest, Cases) {
  struct Case {
    Vector3d u, v;
    double angle;
  };
  // Lengths must not matter, and a zero vector, which has no direction, gives angle 0 rather than
  // NaN. In the last case the cosine is -1 / sqrt(2), hence 135 degrees.
  const Case cases[] = {
      {{1, 0, 0}, {0, 2, 0}, kPi / 2},      {{1, 0, 0}, {-3, 0, 0}, kPi},
      {{1, 1, 0}, {5, 0, 0}, kPi / 4},      {{0, 0, 0}, {1, 2, 3}, 0.0},
      {{1, 2, 3}, {0, 0, 0}, 0.0},          {{2, 2, 2}, {1, 1, 1}, 0.0},
      {{0, 0, 1}, {0, 1, -1}, 3 * kPi / 4},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(_ComputeVectorAngle(c.u, c.v), c.angle, 1e-15)
        << c.u.transpose() << " / " << c.v.transpose();
  }
}

TEST(RotationMatrixTest, QuarterTurnAndParallel) {
  const Matrix3d r = _ComputeRotationMatrix({1, 0, 0}, {0, 1, 0});
  // Turning x onto y is a quarter turn about z: the first column becomes (0, 1, 0), the second
  // (-1, 0, 0), and z stays put. The signs at (0, 1) and (1, 0) tell it from the opposite turn.
  EXPECT_NEAR(r(0, 1), -1.0, 1e-15);
  EXPECT_NEAR(r(1, 0), 1.0, 1e-15);
  EXPECT_NEAR(r(2, 2), 1.0, 1e-15);
  ExpectProperRotation(r);

  // Parallel or zero-length input must give the identity exactly, so no tolerance is used.
  EXPECT_EQ(_ComputeRotationMatrix({1, 0, 0}, {2, 0, 0}), Matrix3d::Identity());
  EXPECT_EQ(_ComputeRotationMatrix({0, 0, 0}, {2, 0, 0}), Matrix3d::Identity());
}

TEST(RotationMatrixTest, TurnsUOntoVForGeneralPairs) {
  for (int i = 0; i < 50; ++i) {
    const Vector3d u = RandomVector(3);
    const Vector3d v = RandomVector(3);
    const Matrix3d r = _ComputeRotationMatrix(u, v);
    ExpectProperRotation(r);
    // A rotation keeps lengths, and u and v differ in length, so only their directions can be
    // compared.
    EXPECT_TRUE((r * u.normalized()).isApprox(v.normalized(), 1e-12));
  }
}

// The cross product of opposite vectors is zero and names no axis, and every axis perpendicular to
// u would do. The test therefore checks properties instead of a fixed matrix. Negating all
// coordinates would also send u to -u, but its determinant is -1.
TEST(RotationMatrixTest, OppositeVectorsGiveHalfTurnNotReflection) {
  const Vector3d us[] = {{1, 0, 0}, {0, -2, 0}, {0, 0, 5}, {1, 2, 3}, {-0.3, 1e-3, 7}};
  for (const auto& u : us) {
    const Matrix3d r = _ComputeRotationMatrix(u, -2.0 * u);
    ExpectProperRotation(r);
    EXPECT_TRUE((r * u).isApprox(-u, 1e-12)) << u.transpose();
    // A half turn squares to the identity.
    EXPECT_TRUE((r * r).isApprox(Matrix3d::Identity(), 1e-12));
  }
}

TEST(QuatDistanceTest, Cases) {
  struct Case {
    Vector4d a, b;
    double distance;
  };
  // The expected value is twice the smaller of |a - b| and |a + b|, so the sign of a quaternion
  // does not count. For (0.6, 0.8) and (0.8, 0.6) the difference is (-0.2, 0.2), with squared
  // length 0.08. In the last case the sum has that length instead.
  const Case cases[] = {
      {{1, 0, 0, 0}, {-1, 0, 0, 0}, 0.0},
      {{1, 0, 0, 0}, {0, 1, 0, 0}, 2 * std::sqrt(2.0)},
      {{1, 0, 0, 0}, {1, 0, 0, 0}, 0.0},
      {{0.6, 0.8, 0, 0}, {0.8, 0.6, 0, 0}, 2 * std::sqrt(0.08)},
      {{0.6, 0.8, 0, 0}, {-0.8, -0.6, 0, 0}, 2 * std::sqrt(0.08)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(_ComputeQuatDistanceVec(c.a, c.b), c.distance, 1e-15);
    EXPECT_NEAR(_ComputeQuatDistanceVec(c.b, c.a), c.distance, 1e-15);
    // The table vectors hold the scalar part first, so their elements go to the constructor in
    // order. Building from the whole Vector4d would take the last element as w.
    const Quaterniond qa(c.a[0], c.a[1], c.a[2], c.a[3]);
    const Quaterniond qb(c.b[0], c.b[1], c.b[2], c.b[3]);
    EXPECT_NEAR(_ComputeQuatDistance(qa, qb), c.distance, 1e-15);
  }
}

TEST(UnitQuaternionTest, ToleranceBand) {
  const Quaterniond dir = Quaterniond(1, 2, 3, 4).normalized();
  struct Case {
    double norm;
    bool unit;
  };
  // The accepted deviation of the norm lies between 5e-10 and 2e-9, on both sides of 1. The zero
  // quaternion is refused too.
  const Case cases[] = {{1.0, true},       {1 + 5e-10, true}, {1 - 5e-10, true}, {1 + 2e-9, false},
                        {1 - 2e-9, false}, {2.0, false},      {0.0, false}};
  for (const auto& c : cases) {
    // Constructing from coefficients does not normalise, so the scaled norm reaches the function
    // intact.
    EXPECT_EQ(_IsUnitQuaternion(Quaterniond(dir.coeffs() * c.norm)), c.unit) << c.norm;
  }
}

TEST(EqualWithinToleranceTest, Cases) {
  VectorXd a3(3), b3(3), b2(2);
  a3 << 0, 0, 0;
  b3 << 3, 4, 0;
  b2 << 3, 4;
  // Vectors of different size are unequal however large the tolerance.
  EXPECT_FALSE(_IsEqualWithinTolerance(a3, b2, 100.0));
  EXPECT_FALSE(_IsEqualWithinTolerance(a3, b3, 5.0)) << "the bound is strict";
  // The distance between a3 and b3 is exactly 5, so the next double above 5 is the smallest
  // tolerance that accepts them.
  EXPECT_TRUE(_IsEqualWithinTolerance(a3, b3, std::nextafter(5.0, 6.0)));
  EXPECT_TRUE(_IsEqualWithinTolerance(VectorXd(), VectorXd(), 1e-12));
  // Two empty vectors are at distance 0, which is still not below a tolerance of 0.
  EXPECT_FALSE(_IsEqualWithinTolerance(VectorXd(), VectorXd(), 0.0));
}

TEST(QuaternionLogExpTest, FixedValues) {
  // At the identity the vector part has length zero, where dividing by it would give NaN.
  // Tolerance 0 demands the exact limit value, in both directions.
  ExpectQuatNear(_QuaternionLogarithm(Quaterniond::Identity()), Quaterniond(0, 0, 0, 0), 0.0);
  ExpectQuatNear(_QuaternionExponential(Quaterniond(0, 0, 0, 0)), Quaterniond::Identity(), 0.0);
  // Half turn about z: log = (0, 0, 0, pi/2).
  ExpectQuatNear(_QuaternionLogarithm(Quaterniond(0, 0, 0, 1)), Quaterniond(0, 0, 0, kPi / 2),
                 1e-15);
  // The scalar part of the exponent is ignored.
  ExpectQuatNear(_QuaternionExponential(Quaterniond(7, 0, 0, kPi / 2)), Quaterniond(0, 0, 0, 1),
                 1e-15);
  EXPECT_EQ(_PureQuaternion({1, 2, 3}).coeffs(), Vector4d(1, 2, 3, 0));
}

TEST(QuaternionLogExpTest, InverseOfEachOther) {
  for (int i = 0; i < 200; ++i) {
    const Quaterniond q = RandomUnitQuaternion();
    const Quaterniond l = _QuaternionLogarithm(q);
    // The logarithm of a unit quaternion is pure, and its scalar part has to be exactly zero, not
    // just small.
    EXPECT_EQ(l.w(), 0.0);
    ExpectQuatNear(_QuaternionExponential(l), q, 1e-12);

    // Vector parts shorter than pi come back from exp through log.
    Vector3d v = RandomVector(1.0);
    // Rescales v to a length between 0 and 3, below pi. A longer vector would come back different:
    // length 4 returns as 2 * pi - 4, about 2.28, in the opposite direction.
    v *= Uniform(0.0, 3.0) / v.norm();
    ExpectQuatNear(_QuaternionLogarithm(_QuaternionExponential(_PureQuaternion(v))),
                   _PureQuaternion(v), 1e-12);
  }
}

TEST(QuaternionPowTest, PowersCompose) {
  for (int i = 0; i < 100; ++i) {
    const Quaterniond q = RandomUnitQuaternion();
    ExpectQuatNear(_QuaternionPow(q, 1.0), q, 1e-12);
    ExpectQuatNear(_QuaternionPow(q, 0.0), Quaterniond::Identity(), 1e-15);
    // Squaring the half power must give q itself and not -q, even when the scalar part of q is
    // negative.
    const Quaterniond h = _QuaternionPow(q, 0.5);
    ExpectQuatNear(h * h, q, 1e-12);
    // The inverse of a unit quaternion is its conjugate, so no separate inverse is needed for
    // comparison.
    ExpectQuatNear(_QuaternionPow(q, -1.0), q.conjugate(), 1e-12);
  }
}

TEST(InterpolateQuaternionTest, HalfwayAndShorterArc) {
  const Quaterniond q1 = Quaterniond::Identity();
  const Quaterniond q2(Eigen::AngleAxisd(kPi / 2, Vector3d::UnitZ()));
  const Quaterniond half(Eigen::AngleAxisd(kPi / 4, Vector3d::UnitZ()));
  // q2 is a turn of 90 degrees about z, so halfway from the identity is 45 degrees.
  ExpectQuatNear(_InterpolateQuaternion(q1, q2, 0.5), half, 1e-15);
  // The sign of q2 does not change the way taken.
  ExpectQuatNear(_InterpolateQuaternion(q1, Quaterniond(-q2.coeffs()), 0.5), half, 1e-15);
  // Parallel inputs blend linearly, without normalising.
  const Quaterniond big(q1.coeffs() * 2.0);
  // Halfway between scalar parts 1 and 2 is 1.5. A normalised blend would give 1.
  ExpectQuatNear(_InterpolateQuaternion(q1, big, 0.5), Quaterniond(1.5, 0, 0, 0), 1e-15);
}

TEST(SlerpQuaternionTest, NearlyParallelReturnsFirst) {
  // Lies 5e-10 below 1, closer to it than 0.999999999, so the two quaternions count as the same
  // rotation.
  const double d = 0.9999999995;
  const Quaterniond q1 = Quaterniond::Identity();
  const Quaterniond q2(d, std::sqrt(1 - d * d), 0, 0);
  // Confirms that the constructed pair really has the intended dot product. Otherwise the checks
  // below could exercise another branch unnoticed.
  ASSERT_NEAR(q1.dot(q2), d, 1e-16);
  // The result is q1 bit for bit although t is 0.7. The next check expects the same for a dot
  // product close to -1, even when the long way is asked for.
  EXPECT_EQ(_SlerpQuaternion(q1, q2, 0.7, true).coeffs(), q1.coeffs());
  EXPECT_EQ(_SlerpQuaternion(q1, Quaterniond(-q2.coeffs()), 0.7, false).coeffs(), q1.coeffs());
}

TEST(SlerpQuaternionTest, LongAndShortArc) {
  // q2 is a turn of 240 degrees about x, that is -120 degrees; q1 . q2 = -0.5.
  const Quaterniond q1 = Quaterniond::Identity();
  // The scalar part is the cosine of half the angle: cos(120 degrees) = -0.5 stands for a turn of
  // 240 degrees, and sqrt(0.75) is the matching sine.
  const Quaterniond q2(-0.5, std::sqrt(0.75), 0, 0);
  const auto aboutX = [](double deg) {
    return Quaterniond(Eigen::AngleAxisd(deg * kPi / 180, Vector3d::UnitX()));
  };
  // Long way: 0 -> 240 degrees, halfway at 120.
  ExpectQuatNear(_SlerpQuaternion(q1, q2, 0.5, false), aboutX(120), 1e-12);
  // Short way: q2 negated, 0 -> -120 degrees, halfway at -60.
  ExpectQuatNear(_SlerpQuaternion(q1, q2, 0.5, true), aboutX(-60), 1e-12);
}

TEST(SlerpQuaternionTest, AlmostOppositeBlendsTowardsNegatedSecond) {
  // Between -0.999999999 and -0.999999: q2 is flipped and blended linearly.
  const double d = -0.9999995;
  const Quaterniond q1 = Quaterniond::Identity();
  // The x component is about 1e-3, which keeps q2 at unit length.
  const Quaterniond q2(d, std::sqrt(1 - d * d), 0, 0);
  // At t = 1 the result is -q2, the same rotation with the other sign, even though the short way
  // was not requested.
  ExpectQuatNear(_SlerpQuaternion(q1, q2, 1.0, false), Quaterniond(-q2.coeffs()), 1e-15);
  // The midpoint is left unnormalised: its w is 0.99999975, while normalising would raise it by
  // about 1.25e-7, far beyond the tolerance.
  ExpectQuatNear(_SlerpQuaternion(q1, q2, 0.5, false),
                 Quaterniond((q1.coeffs() - q2.coeffs()) * 0.5), 1e-15);
}

TEST(SlerpQuaternionTest, EndpointsAndUnitNorm) {
  for (int i = 0; i < 100; ++i) {
    const Quaterniond q1 = RandomUnitQuaternion();
    const Quaterniond q2 = RandomUnitQuaternion();
    for (bool shortest : {false, true}) {
      // With the short way and a negative dot product the path ends at -q2, so the sign of the
      // expected end depends on both.
      const Quaterniond end = (shortest && q1.dot(q2) < 0) ? Quaterniond(-q2.coeffs()) : q2;
      ExpectQuatNear(_SlerpQuaternion(q1, q2, 0.0, shortest), q1, 1e-12);
      ExpectQuatNear(_SlerpQuaternion(q1, q2, 1.0, shortest), end, 1e-12);
      for (double t : {0.1, 0.37, 0.5, 0.9}) {
        const Quaterniond s = _SlerpQuaternion(q1, q2, t, shortest);
        EXPECT_NEAR(s.norm(), 1.0, 1e-12);
        if (shortest) {
          // Since end already lies on the near side of q1, the call without the short-way option
          // must trace the same arc.
          ExpectQuatNear(s, _SlerpQuaternion(q1, end, t, false), 1e-12);
        }
        // Constant angular speed: the angle to q1 grows linearly with t.
        EXPECT_NEAR(std::acos(std::clamp(s.dot(q1), -1.0, 1.0)),
                    t * std::acos(std::clamp(end.dot(q1), -1.0, 1.0)), 1e-9);
      }
    }
  }
}

TEST(SquadTest, EndpointsAreTheKeyRotations) {
  for (int i = 0; i < 20; ++i) {
    const Quaterniond q0 = RandomUnitQuaternion(), q1 = RandomUnitQuaternion();
    // The controls are drawn independently of the keys, so the end values can match only if s0 and
    // s1 have no influence at t = 0 and t = 1.
    const Quaterniond s0 = RandomUnitQuaternion(), s1 = RandomUnitQuaternion();
    ExpectQuatNear(_SquadQuaternion(q0, q1, s0, s1, 0.0), q0, 1e-12);
    ExpectQuatNear(_SquadQuaternion(q0, q1, s0, s1, 1.0), q1, 1e-12);
  }
}

void ExpectSquadDerivative(const Quaterniond& q0, const Quaterniond& q1, const Quaterniond& s0,
                           const Quaterniond& s1, double t) {
  // Central difference: the step is small enough for a tiny truncation error and large enough that
  // rounding, about 1e-16 / 1e-6, stays well under the bound. At t = 0 and t = 1 one sample falls
  // just outside [0, 1], so _SquadQuaternion must continue smoothly there. Clamping t would
  // roughly halve the quotient.
  const double h = 1e-6;
  const Vector4d fd = (_SquadQuaternion(q0, q1, s0, s1, t + h).coeffs() -
                       _SquadQuaternion(q0, q1, s0, s1, t - h).coeffs()) /
                      (2 * h);
  const Vector4d d = _SquadFirstDerivative(q0, q1, s0, s1, t).coeffs();
  // The bound is absolute for small derivatives and relative for large ones, because of the added
  // 1.
  EXPECT_LT((d - fd).norm(), 1e-7 * (1 + fd.norm()))
      << "t = " << t << ": " << d.transpose() << " vs " << fd.transpose();
}

TEST(SquadTest, DerivativeMatchesDifferenceQuotient) {
  // Keys and controls on one axis, where every factor commutes.
  const Vector3d axis = Vector3d(1, 2, 3).normalized();
  const auto about = [&](double angle) { return Quaterniond(Eigen::AngleAxisd(angle, axis)); };
  for (double t : {0.0, 0.2, 0.5, 0.8, 1.0}) {
    ExpectSquadDerivative(about(0.1), about(1.3), about(0.2), about(1.0), t);
  }
  // General rotations, close together as a spline builds them and far apart.
  for (int i = 0; i < 40; ++i) {
    const Quaterniond q0 = RandomUnitQuaternion(), q1 = RandomUnitQuaternion();
    // A spread of 0.2 puts each control a fifth of the way from its key towards a random rotation.
    // A spread of 1.0 makes the control that random rotation, up to sign.
    const double spread = i < 20 ? 0.2 : 1.0;
    const Quaterniond s0 = _SlerpQuaternion(q0, RandomUnitQuaternion(), spread, false);
    const Quaterniond s1 = _SlerpQuaternion(q1, RandomUnitQuaternion(), spread, false);
    for (double t : {0.1, 0.5, 0.75}) {
      ExpectSquadDerivative(q0, q1, s0, s1, t);
    }
  }
}

TEST(QuaternionOperatorTest, CoefficientWise) {
  const Quaterniond q(1, 2, 3, 4), p(0.5, -1, 2, 8);
  // In x, y, z, w order q is (2, 3, 4, 1) and p is (-1, 2, 8, 0.5), so the sum is (1, 5, 12, 1.5).
  EXPECT_EQ((q + p).coeffs(), Vector4d(1, 5, 12, 1.5));
  EXPECT_EQ((q - p).coeffs(), Vector4d(3, 1, -4, 0.5));
  EXPECT_EQ((-q).coeffs(), Vector4d(-2, -3, -4, -1));
  EXPECT_EQ((q * 2.0).coeffs(), Vector4d(4, 6, 8, 2));
  EXPECT_EQ((q / 4.0).coeffs(), Vector4d(0.5, 0.75, 1, 0.25));
}

// Builds a vector whose size is known only at run time. An empty list gives a vector of size 0,
// which the comparison table needs.
VectorXd Vec(std::initializer_list<double> v) {
  VectorXd r(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double x : v) {
    r[i++] = x;
  }
  return r;
}

TEST(VectorCompareTest, ElementWiseAtLeastAndAtMost) {
  struct Case {
    VectorXd lhs, rhs;
    bool greater, less;
  };
  // Here > holds when no element of lhs is smaller, and < when none is larger. Equal vectors
  // satisfy both and {0, 5} against {1, 1} satisfies neither, so one operator is not the negation
  // of the other. A NaN element does not make a comparison fail, but another element still can, as
  // 3 against 4 does.
  const Case cases[] = {
      {Vec({1, 2}), Vec({1, 1}), true, false},
      {Vec({1, 2}), Vec({1, 3}), false, true},
      {Vec({1, 2}), Vec({1, 2}), true, true},
      {Vec({0, 5}), Vec({1, 1}), false, false},
      {Vec({}), Vec({}), true, true},
      {Vec({kNaN, 0}), Vec({1, 0}), true, true},
      {Vec({2, 3}), Vec({kNaN, 4}), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lhs > c.rhs, c.greater) << c.lhs.transpose() << " > " << c.rhs.transpose();
    EXPECT_EQ(c.lhs < c.rhs, c.less) << c.lhs.transpose() << " < " << c.rhs.transpose();
  }
}

TEST(VectorCompareTest, SizeMismatchThrows) {
  const VectorXd a = Vec({1, 2}), b = Vec({1, 2, 3});
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not share one list.
  for (auto compare : {+[](const VectorXd& l, const VectorXd& r) { return l > r; },
                       +[](const VectorXd& l, const VectorXd& r) { return l < r; }}) {
    try {
      compare(a, b);
      // Reached only when the comparison returns normally. An exception of another type leaves
      // this try block and fails the test as well.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "lhs and rhs cannot have different size");
    }
  }
}

TEST(SkewSymmetricTest, MatchesCrossProduct) {
  const Vector3d v(1, -2, 3), w(0.5, 4, -1);
  const Matrix3d s = _SkewSymmetricMatrix(v);
  // Multiplying by the matrix must equal v x w, here (-10, 2.5, 5). All products and sums are
  // exact in binary, so equality is safe to demand, also in float below.
  EXPECT_EQ(s * w, v.cross(w));
  EXPECT_EQ(s.transpose(), -s);
  const Eigen::Vector3f vf(1, -2, 3), wf(0.5f, 4, -1);
  EXPECT_EQ(_SkewSymmetricMatrix(vf) * wf, vf.cross(wf));
}

TEST(RoundingTest, HalfAwayFromZeroAndFloor) {
  struct Case {
    double x;
    int round, floor;
  };
  // Halves move away from zero when rounded, so -2.5 gives -3, while floor goes towards minus
  // infinity, so -1.4 gives -2.
  const Case cases[] = {
      {2.5, 3, 2},
      {-2.5, -3, -3},
      {0.5, 1, 0},
      {-0.5, -1, -1},
      {1.4, 1, 1},
      {-1.4, -1, -2},
      {3.0, 3, 3},
      {-3.0, -3, -3},
      {0.0, 0, 0},
      // Just below a half: adding 0.5 and flooring would round it up.
      {0.49999999999999994, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_RoundToInt(c.x), c.round) << c.x;
    EXPECT_EQ(_FloorToInt(c.x), c.floor) << c.x;
    // The cast can change the value before rounding: 0.49999999999999994 becomes 0.5f, which
    // rounds to 1, not 0. The expectation is therefore the double result for the cast value.
    EXPECT_EQ(_RoundToInt(static_cast<float>(c.x)),
              _RoundToInt(static_cast<double>(static_cast<float>(c.x))))
        << c.x;
    // The casts do not carry a table value across a whole number, so the floor column still holds.
    EXPECT_EQ(_FloorToInt(static_cast<float>(c.x)), c.floor) << c.x;
  }
  EXPECT_EQ(_RoundToInt(2.5f), 3);
  EXPECT_EQ(_RoundToInt(-2.5f), -3);
}

TEST(RoundingTest, OutOfRangeSaturates) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  struct Case {
    double x;
    int result;
  };
  // Converting an out-of-range double or NaN to int is undefined in C++, so the functions have to
  // settle these values before converting. 2147483647.6 rounds to 2147483648, one past the
  // maximum, while its floor is exactly the maximum. Both must give kMax.
  const Case cases[] = {{1e10, kMax},
                        {-1e10, kMin},
                        {kInf, kMax},
                        {-kInf, kMin},
                        {kNaN, 0},
                        {2147483647.4, kMax},
                        {2147483647.6, kMax},
                        {-2147483648.4, kMin},
                        {-2147483649.0, kMin}};
  for (const auto& c : cases) {
    EXPECT_EQ(_RoundToInt(c.x), c.result) << c.x;
    EXPECT_EQ(_FloorToInt(c.x), c.result) << c.x;
    // Values next to the int limits are left out of the float check, since the cast moves them:
    // 2147483647.4 becomes 2147483648. NaN needs its own test because it compares false with 3e9.
    if (std::abs(c.x) > 3e9 || std::isnan(c.x)) {
      EXPECT_EQ(_RoundToInt(static_cast<float>(c.x)), c.result) << c.x;
      EXPECT_EQ(_FloorToInt(static_cast<float>(c.x)), c.result) << c.x;
    }
  }
}

// What stepping one period at a time gives, for values a few periods out.
double WrapByStepping(double value, double lower, double upper) {
  // The loops below end only if this period is positive and large enough to change value when
  // subtracted, so callers keep to a few periods.
  const double p = upper - lower;
  if (value > upper) {
    while (value > upper) {
      value -= p;
    }
  } else {
    while (value < lower) {
      value += p;
    }
  }
  return value;
}

TEST(WrapTest, Cases) {
  struct Case {
    double value, lower, upper, result;
  };
  // Both bounds belong to the interval, and the side a value comes from decides which end it lands
  // on: in [0, 5], 10 steps down and stops at 5, while -5 steps up and stops at 0. Likewise -12
  // passes -7 and -2 to reach 3.
  const Case cases[] = {
      {7, 0, 5, 2},
      {-1, 0, 5, 4},
      {5, 0, 5, 5},
      {0, 0, 5, 0},
      {10, 0, 5, 5},
      {-5, 0, 5, 0},
      {12, 0, 5, 2},
      {-12, 0, 5, 3},
      {3, -1, 1, 1},
      {-3, -1, 1, -1},
      {0.75, -0.5, 0.5, -0.25},
      {1e6 + 0.25, 0, 1, 0.25},
      {-1e6 - 0.25, 0, 1, 0.75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_Wrap(c.value, c.lower, c.upper), c.result)
        << c.value << " in [" << c.lower << ", " << c.upper << "]";
  }
}

TEST(WrapTest, AgreesWithSteppingForOrdinaryValues) {
  const double bounds[][2] = {{-kPi, kPi}, {0, 2 * kPi}, {0.1, 0.5}, {-180, 180}, {1, 7.3}};
  for (const auto& b : bounds) {
    const double p = b[1] - b[0];
    for (int i = 0; i < 200; ++i) {
      // Reaches up to six periods beyond either bound, so values inside, one period out and
      // several periods out all occur.
      const double v = Uniform(b[0] - 6 * p, b[1] + 6 * p);
      const double expected = WrapByStepping(v, b[0], b[1]);
      const double got = _Wrap(v, b[0], b[1]);
      EXPECT_GE(got, b[0]);
      EXPECT_LE(got, b[1]);
      if ((v > b[1] && v - p <= b[1]) || (v < b[0] && v + p >= b[0])) {
        EXPECT_EQ(got, expected) << v; // one period: the same subtraction
      } else {
        // Repeated subtraction gathers rounding errors that a direct computation does not share,
        // so the tolerance grows with the value and the period.
        EXPECT_NEAR(got, expected, 1e-12 * (std::abs(v) + p)) << v;
      }
    }
  }
}

TEST(WrapTest, FarValuesReturnInsideTheInterval) {
  // At 1e17 neighbouring doubles are 16 apart, more than either period, so the place within the
  // interval carries no meaning and only the bounds are checked. Stepping would never end here,
  // since subtracting 5 from 1e300 changes nothing.
  const double values[] = {1e300, -1e300, 1e17, -1e17, 3.5e15, std::numeric_limits<double>::max()};
  for (double v : values) {
    const double r = _Wrap(v, -kPi, kPi);
    EXPECT_GE(r, -kPi) << v;
    EXPECT_LE(r, kPi) << v;
    const double r2 = _Wrap(v, 0, 5);
    EXPECT_GE(r2, 0.0) << v;
    EXPECT_LE(r2, 5.0) << v;
  }
}

TEST(WrapTest, NaNWhenItCannotWrap) {
  struct Case {
    double value, lower, upper;
  };
  // Covers values that are not finite, an infinite or NaN bound, an empty period, and bounds in
  // the wrong order. In the last row the bounds are finite but their difference, 1.85e308,
  // overflows to infinity.
  const Case cases[] = {
      {kInf, 0, 5},
      {-kInf, 0, 5},
      {kNaN, 0, 5},
      {-7, 0, kInf},
      {7, -kInf, 5},
      {7, 5, 5},
      {4, 5, 5},
      {7, 5, 0},
      {2, 5, 0},
      {7, kNaN, 5},
      {1e308, -1e308, 1.7e308 / 2},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(std::isnan(_Wrap(c.value, c.lower, c.upper)))
        << c.value << " in [" << c.lower << ", " << c.upper << "]";
  }
  // Inside the bounds the value comes back as it is, even for an empty period.
  EXPECT_EQ(_Wrap(5, 5, 5), 5.0);
  EXPECT_EQ(_Wrap(3, 0, kInf), 3.0);
}

TEST(SmoothstepTest, Cases) {
  struct Case {
    double e0, e1, x, result;
  };
  // With t = (x - e0) / (e1 - e0) clamped to [0, 1], the result is t * t * (3 - 2 * t): t = 0.25
  // gives 0.0625 * 2.5 = 0.15625. Reversed edges work too, as 3.5 between 4 and 2 also has t =
  // 0.25. Equal edges act as a step on either side.
  const Case cases[] = {
      {0, 1, 0.5, 0.5}, {0, 1, -1, 0},  {0, 1, 2, 1}, {0, 1, 0.25, 0.15625}, {0, 1, 0, 0},
      {0, 1, 1, 1},     {2, 4, 3, 0.5}, {1, 1, 0, 0}, {1, 1, 2, 1},          {4, 2, 3.5, 0.15625},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(_Smoothstep(c.e0, c.e1, c.x), c.result) << c.e0 << " " << c.e1 << " " << c.x;
  }
  // Exactly on coinciding edges the quotient is 0 / 0, so the result is NaN.
  EXPECT_TRUE(std::isnan(_Smoothstep(1, 1, 1)));
}

TEST(FactorialTest, Cases) {
  // 12! is the largest factorial that fits in 32 bits. 13! is 6227020800 and wraps to 6227020800 -
  // 4294967296 = 1932053504.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 1}, {1, 1}, {2, 2}, {5, 120}, {12, 479001600u}, {13, 1932053504u} /* 13! mod 2^32 */};
  for (const auto& [n, f] : cases) {
    EXPECT_EQ(_Factorial(n), f) << n;
  }
}

// Parallel lists: the same index in all three describes one stored entry.
struct Entries {
  std::vector<int> rows, cols;
  std::vector<double> values;
};

Entries ListEntries(const Eigen::SparseMatrix<double>& m) {
  Eigen::VectorXi vr, vc;
  VectorXd vs;
  // The outputs start with size 0, so the function has to size them itself.
  _FindNonZeroElements(m, &vr, &vc, &vs);
  return {{vr.begin(), vr.end()}, {vc.begin(), vc.end()}, {vs.begin(), vs.end()}};
}

TEST(FindNonZeroElementsTest, CompressedAndUncompressed) {
  Eigen::SparseMatrix<double> m(3, 2);
  // Room for three entries per column, so the matrix stays uncompressed with
  // gaps between the columns.
  m.reserve(Eigen::VectorXi::Constant(2, 3));
  m.insert(2, 0) = 5;
  m.insert(0, 1) = 7;
  ASSERT_FALSE(m.isCompressed());
  // The first pass lists the matrix with gaps between its columns, the second after makeCompressed
  // has closed them. Both must give the same entries.
  for (int pass = 0; pass < 2; ++pass) {
    const Entries e = ListEntries(m);
    EXPECT_THAT(e.rows, testing::ElementsAre(2, 0));
    EXPECT_THAT(e.cols, testing::ElementsAre(0, 1));
    EXPECT_THAT(e.values, testing::ElementsAre(5, 7));
    m.makeCompressed();
  }
}

TEST(FindNonZeroElementsTest, StorageOrderAndStoredZeros) {
  Eigen::SparseMatrix<double> m(4, 3);
  // The triplets are deliberately out of order. The listing goes column by column with rows
  // ascending, skips the empty column 1, and keeps the explicitly stored zero at (1, 2).
  std::vector<Eigen::Triplet<double>> t = {{3, 0, 1}, {0, 0, 2}, {1, 2, 0}, {2, 2, -4}, {1, 0, 3}};
  m.setFromTriplets(t.begin(), t.end());
  const Entries e = ListEntries(m);
  EXPECT_THAT(e.rows, testing::ElementsAre(0, 1, 3, 1, 2));
  EXPECT_THAT(e.cols, testing::ElementsAre(0, 0, 0, 2, 2));
  EXPECT_THAT(e.values, testing::ElementsAre(2, 3, 1, 0, -4));

  const Entries empty = ListEntries(Eigen::SparseMatrix<double>(5, 5));
  EXPECT_TRUE(empty.rows.empty() && empty.cols.empty() && empty.values.empty());
}

TEST(FindNonZeroElementsTest, NullOutputsThrowInOrderAndWriteNothing) {
  Eigen::SparseMatrix<double> m(2, 2);
  m.insert(1, 1) = 4;
  // The -1 entries and the size of 1 serve as marks: any write or resize by the function would
  // show.
  Eigen::VectorXi vr = Eigen::VectorXi::Constant(1, -1), vc = vr;
  VectorXd vs = VectorXd::Constant(1, -1);
  struct Case {
    Eigen::VectorXi* vr;
    Eigen::VectorXi* vc;
    VectorXd* vs;
    const char* message;
  };
  // The pointers are checked in the order vr, vc, vs, and the message names the first null one.
  const Case cases[] = {{nullptr, nullptr, nullptr, "Input param <vr> is nullptr"},
                        {&vr, nullptr, nullptr, "Input param <vc> is nullptr"},
                        {nullptr, &vc, &vs, "Input param <vr> is nullptr"},
                        {&vr, &vc, nullptr, "Input param <vs> is nullptr"}};
  for (const auto& c : cases) {
    try {
      _FindNonZeroElements(m, c.vr, c.vc, c.vs);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Two rows pass some valid outputs along with a null one, so all pointers must be checked
    // before anything is written.
    EXPECT_EQ(vr, Eigen::VectorXi::Constant(1, -1));
    EXPECT_EQ(vc, Eigen::VectorXi::Constant(1, -1));
    EXPECT_EQ(vs, VectorXd::Constant(1, -1));
  }
}

TEST(SoftNormTest, Cases) {
  // A zero vector has no direction. The result must be zero, not NaN.
  EXPECT_EQ(_SoftNorm(VectorXd::Zero(3), 1.0), VectorXd::Zero(3));
  EXPECT_EQ(_SoftNorm(VectorXd(), 1.0).size(), 0);

  // Large k|v|: close to v / |v|.
  const VectorXd v = Vec({3, 4});
  EXPECT_TRUE(_SoftNorm(v, 100.0).isApprox(Vec({0.6, 0.8}), 1e-12));

  // Moderate k|v|: the smoothing term shows; the sign of alpha does not matter.
  const double k = 0.5 + 1e-9;
  // The divisor is |v| plus a smoothing term, with 1e-9 added to |alpha| even when alpha is not
  // zero. Here |v| = 5 and s is about 5.0134.
  const double s = 5 + std::log(1 + std::exp(-2 * k * 5)) / k;
  EXPECT_TRUE(_SoftNorm(v, 0.5).isApprox(v / s, 1e-14));
  EXPECT_EQ(_SoftNorm(v, -0.5), _SoftNorm(v, 0.5));

  // Zero alpha is replaced by 1e-9: near zero the result is about v * k / ln 2.
  const VectorXd tiny = Vec({1e-12, 0});
  EXPECT_NEAR(_SoftNorm(tiny, 0.0)[0], 1e-12 * 1e-9 / std::log(2.0), 1e-30);
}

TEST(CollinearTest, AbsoluteThreshold) {
  struct Case {
    Vector3d p1, p2, p3;
    bool collinear;
  };
  // The outcomes follow the length of the cross product of p2 - p1 and p3 - p1, not the angle:
  // 1e-10 passes and 1e-8 does not. In the last row 1e6 * 1e-14 is again 1e-8. A repeated point
  // gives zero and counts as collinear.
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, true},
      {{0, 0, 0}, {1, 0, 0}, {0, 1e-8, 0}, false},
      {{0, 0, 0}, {1, 0, 0}, {0, 1e-10, 0}, true},
      {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}, true},
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
      // Long arms make a small angle large in absolute terms.
      {{0, 0, 0}, {1e6, 0, 0}, {1e6, 1e-14, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_Is3PtCollinear(c.p1, c.p2, c.p3), c.collinear)
        << c.p1.transpose() << " | " << c.p2.transpose() << " | " << c.p3.transpose();
  }
}

TEST(CubicRootsTest, Cases) {
  struct Case {
    double a, b, c;
    std::vector<double> roots; // in the order produced
    double tol;
  };
  // The coefficients belong to x^3 + a x^2 + b x + c, so (-6, 11, -6) is (x - 1)(x - 2)(x - 3).
  // Complex roots are left out, which is why x^3 = 8 yields a single value, while a triple root is
  // listed three times.
  const Case cases[] = {
      {-6, 11, -6, {1, 2, 3}, 1e-12},
      {0, 0, -8, {2}, 1e-12},
      {0, 1, 0, {0}, 0.0},          // x^3 + x: R = 0 with a single real root
      {-3, 4, -2, {1}, 1e-12},      // (x - 1)(x^2 - 2x + 2), R = 0 after the shift
      {0, 0, 0, {0, 0, 0}, 0.0},    // triple root
      {-6, 12, -8, {2, 2, 2}, 0.0}, // (x - 2)^3
      {0, 1, 1, {-0.6823278038280193}, 1e-12},
      {0, -7, 6, {-3, 1, 2}, 1e-12},
  };
  for (const auto& c : cases) {
    // Starts with stale values to show that the function replaces the contents instead of
    // appending.
    std::vector<double> roots = {42.0, 43.0};
    _CubicEquationRealRoots(c.a, c.b, c.c, roots);
    // Must stop the test on a mismatch, since the loop below indexes both lists.
    ASSERT_EQ(roots.size(), c.roots.size()) << c.a << " " << c.b << " " << c.c;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      EXPECT_NEAR(roots[i], c.roots[i], c.tol) << c.a << " " << c.b << " " << c.c << " #" << i;
    }
  }
}

TEST(CubicRootsTest, RepeatedRootsComeOutClose) {
  // (x - r)^2 (x - s): D sits on zero, so either branch may run; whatever
  // comes out is a root, the double one accurate to about sqrt(epsilon).
  const double pairs[][2] = {{1, 2}, {-3, 0.5}, {0.1, 0.7}, {2, -1}, {1.5, 1.5 + 1e-3}};
  for (const auto& p : pairs) {
    const double r = p[0], s = p[1];
    // Expands (x - r)^2 (x - s). For r = 1 and s = 2 this gives a = -4, b = 5, c = -2.
    const double a = -(2 * r + s), b = r * r + 2 * r * s, c = -r * r * s;
    std::vector<double> roots;
    _CubicEquationRealRoots(a, b, c, roots);
    // The number of roots is left open, but an empty list would let the loop below pass without
    // checking anything.
    ASSERT_FALSE(roots.empty());
    for (double x : roots) {
      EXPECT_FALSE(std::isnan(x)) << r << " " << s;
      EXPECT_LT(std::min(std::abs(x - r), std::abs(x - s)), 1e-6) << r << " " << s;
    }
  }
}

} // namespace
