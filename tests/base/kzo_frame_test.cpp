/*
 * Exercises a rigid-body frame made of a rotation matrix, a translation and a separately stored
 * record of user Euler angles in degrees. Expected rotations are built from hand-written
 * elementary matrices, so an error in the frame's own conversions cannot cancel itself out. Many
 * cases turn on the record, which can differ from the rotation: some operations rewrite it, others
 * leave it, and composing or inverting zeroes it until the getter derives it again. Exact
 * comparisons mark values that must pass through unchanged, tolerances those that are computed.
 */
#include "base/kzo_frame.h"

#include "base/kzo_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "support/random_values.h"

namespace {

using Eigen::Matrix3d;
using Eigen::Matrix4d;
using Eigen::Vector3d;
using Eigen::Vector4d;
using korvan::base::KzoFrame;
using Pose = Eigen::Matrix<double, 7, 1>;
using Twist = Eigen::Matrix<double, 6, 1>;

using korvan::testing::kPi;
using korvan::testing::Uniform;
// Used in exact comparisons below, so multiplying by it has to give the very doubles the frame
// stores.
constexpr double kRadToDeg = 57.29577951308232;

// Elementary rotations written out, independent of the quaternion route the
// frame takes.
Matrix3d Rz(double a) {
  Matrix3d m;
  m << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
  return m;
}
Matrix3d Ry(double b) {
  Matrix3d m;
  m << std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b);
  return m;
}
Matrix3d Rx(double c) {
  Matrix3d m;
  m << 1, 0, 0, 0, std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c);
  return m;
}
// The first angle turns about z, the second about y and the third about x. A vector meets the x
// turn first, because the rightmost factor acts first.
Matrix3d Rzyx(const Vector3d& e) { return Rz(e[0]) * Ry(e[1]) * Rx(e[2]); }

// The middle angle stops at 1.5, short of pi/2 (about 1.5708), where the first and third axes line
// up and the Euler triple is no longer unique.
KzoFrame RandomFrame() {
  KzoFrame f;
  f.translation = Vector3d(Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2));
  f.setEulerAngleZYX(Uniform(-kPi, kPi), Uniform(-1.5, 1.5), Uniform(-kPi, kPi));
  return f;
}

// The scalar part w comes right after the position, unlike Eigen's internal coefficient order x,
// y, z, w.
Pose PoseOf(double x, double y, double z, double w, double qx, double qy, double qz) {
  Pose p;
  p << x, y, z, w, qx, qy, qz;
  return p;
}

TEST(FrameTest, DefaultAndClearedAreIdentity) {
  KzoFrame def;
  KzoFrame cleared(Vector3d(1, 2, 3), Rz(0.4));
  // Gives the record values of its own, so that clear() has to reset it as well as the pose;
  // equality compares the record too.
  cleared.setUserEulerAngleZYX(5, 6, 7);
  cleared.clear();
  EXPECT_TRUE(def == cleared);
  EXPECT_EQ(def.getHomo(), Matrix4d::Identity());
  EXPECT_EQ(cleared.getHomo(), Matrix4d::Identity());
  EXPECT_EQ(def.getPoseVec(), PoseOf(0, 0, 0, 1, 0, 0, 0));
  EXPECT_EQ(def.userEulerAngle, Vector3d::Zero());
}

TEST(FrameTest, EqualityIsExact) {
  KzoFrame a(Vector3d(1, 2, 3), Rz(0.3));
  KzoFrame b = a;
  EXPECT_TRUE(a == b);
  b.userEulerAngle[2] = std::nextafter(b.userEulerAngle[2], 1.0);
  EXPECT_FALSE(a == b);
  b = a;
  // Rz leaves a 0 in this entry, so even 1e-300 changes it. Added to an entry such as cos(0.3) it
  // would be rounded away and the frames would stay equal.
  b.rotation(2, 1) += 1e-300;
  EXPECT_FALSE(a == b);
  b = a;
  b.translation.x() = std::numeric_limits<double>::quiet_NaN();
  const KzoFrame copy(b);
  EXPECT_FALSE(b == copy);
  // NaN differs from itself, so a frame holding one is unequal even to itself; a shortcut on equal
  // addresses would break this.
  EXPECT_FALSE(b == b);
}

TEST(FrameTest, CopyAndAssignmentCarryAllFields) {
  KzoFrame a;
  a.translation = Vector3d(1, -2, 3);
  a.setUserEulerAngleZYX(10, 20, 30);
  const KzoFrame copied(a);
  KzoFrame assigned;
  assigned = a;
  // The cast gives both list elements the same pointer type, without which the loop's list type
  // cannot be deduced.
  for (const KzoFrame* f : {&copied, static_cast<const KzoFrame*>(&assigned)}) {
    EXPECT_EQ(f->rotation, a.rotation);
    EXPECT_EQ(f->translation, a.translation);
    EXPECT_EQ(f->userEulerAngle, Vector3d(10, 20, 30));
  }
  KzoFrame& self = assigned;
  assigned = self;
  EXPECT_TRUE(assigned == a);
}

TEST(FrameTextTest, IdentityMatchesEigenDefaultFormat) {
  // The middle angle comes out as negative zero. A numeric comparison would not notice, but the
  // text does, and its two characters also pad the other zeros to " 0".
  EXPECT_EQ(KzoFrame().str(), "\ntranslation = 0 0 0\nrotation = \n1 0 0\n0 1 0\n0 0 1\n"
                              "EulerAngleFromRot (rad) = \n 0\n-0\n 0\n"
                              "UserEulerAngle (deg) = \n 0\n-0\n 0");
}

TEST(FrameTextTest, AlignsEachBlockAndShowsDerivedAngles) {
  Matrix3d halfTurnX = Matrix3d::Zero();
  halfTurnX.diagonal() << 1, -1, -1;
  KzoFrame f(Vector3d(1.5, -2, 1e-7), halfTurnX);
  // The text shows the angles of the rotation, not the stored record.
  f.userEulerAngle = Vector3d(1, 2, 3);
  EXPECT_EQ(f.str(),
            "\ntranslation =   1.5    -2 1e-07\nrotation = \n 1  0  0\n 0 -1  0\n 0  0 -1\n"
            "EulerAngleFromRot (rad) = \n      0\n     -0\n3.14159\n"
            "UserEulerAngle (deg) = \n  0\n -0\n180");

  KzoFrame g;
  g.translation = Vector3d(1234567, 0.5, -0.25);
  // The cut takes the whole translation line: 15 characters up to the first number, then three
  // columns of 11 and two separating spaces, 50 in total. The width of 11 comes from 1.23457e+06.
  EXPECT_EQ(g.str().substr(0, 50), "\ntranslation = 1.23457e+06         0.5       -0.25");
}

TEST(FrameEulerTest, FoldedAndUnfoldedTriples) {
  struct Case {
    Vector3d set, derived;
  };
  // A negative first angle is folded by adding pi to it, replacing b by pi - b and shifting the
  // third by pi, which is the same rotation. So (-0.5, 0.3, 0.2) reads back as about (2.6416,
  // 2.8416, -2.9416). With b = -0.4, pi - b would exceed pi, so it wraps to -pi + 0.4.
  const Case cases[] = {
      {{-0.5, 0.3, 0.2}, {kPi - 0.5, kPi - 0.3, 0.2 - kPi}},
      {{0.5, 0.3, 0.2}, {0.5, 0.3, 0.2}},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
      {{-2.0, -0.4, 1.0}, {kPi - 2.0, -kPi + 0.4, 1.0 - kPi}},
      {{3.0, -1.2, -2.5}, {3.0, -1.2, -2.5}},
  };
  for (const auto& c : cases) {
    KzoFrame f;
    f.setEulerAngleZYX(c.set[0], c.set[1], c.set[2]);
    const Vector3d e = f.getEulerAngleZYX();
    // isApprox scales its tolerance by the smaller norm, which leaves none against the zero
    // triple; the absolute bound covers that row.
    EXPECT_TRUE(e.isApprox(c.derived, 1e-12) || (e - c.derived).norm() < 1e-14)
        << e.transpose() << " vs " << c.derived.transpose();
    EXPECT_TRUE(Rzyx(e).isApprox(f.rotation, 1e-12));
    EXPECT_TRUE(f.rotation.isApprox(Rzyx(c.set), 1e-14) ||
                (f.rotation - Rzyx(c.set)).norm() < 1e-15);
    // The record keeps the triple as it was set, not the folded one: -0.5 rad reads back as about
    // -28.65 degrees although the rotation yields 2.6416 rad.
    EXPECT_EQ(f.getUserEulerAngleZYX(), c.set * kRadToDeg);
  }
}

TEST(FrameEulerTest, FirstAngleAlwaysInZeroToPiAndReproducesRotation) {
  for (int i = 0; i < 200; ++i) {
    const KzoFrame f = RandomFrame();
    const Vector3d e = f.getEulerAngleZYX();
    EXPECT_GE(e[0], 0.0);
    EXPECT_LE(e[0], kPi);
    EXPECT_TRUE(Rzyx(e).isApprox(f.rotation, 1e-12));
  }
}

TEST(FrameEulerTest, UserDegreesAreStoredAsGiven) {
  KzoFrame f;
  f.setUserEulerAngleZYX(30, 20, 10);
  EXPECT_EQ(f.userEulerAngle, Vector3d(30, 20, 10));
  // A first angle of 30 degrees already lies within 0 to 180, so no folding occurs and the derived
  // angles match the given ones.
  EXPECT_TRUE((f.getEulerAngleZYX() * kRadToDeg).isApprox(Vector3d(30, 20, 10), 1e-13));
  EXPECT_TRUE(f.rotation.isApprox(Rzyx(Vector3d(30, 20, 10) * kPi / 180), 1e-14));
}

TEST(FrameEulerTest, WhatEachOperationLeavesInTheRecord) {
  const Matrix3d r = Rz(0.7) * Rx(-0.2);
  const Vector3d derived = KzoFrame(Vector3d::Zero(), r).getEulerAngleZYX() * kRadToDeg;
  // Guards the test itself: the derived record must be clearly nonzero, or a record that was
  // merely zeroed could not be told from a derived one by eye or by the checks.
  ASSERT_GT(derived.norm(), 1.0);
  const Pose pose = KzoFrame(Vector3d(1, 2, 3), r).getPoseVec();
  const Eigen::AngleAxisd aa(r);
  // Rotation vector form: the direction is the axis and the length is the angle in radians.
  const Vector3d rotVec = aa.angle() * aa.axis();
  const Vector3d user(1, 2, 3);

  struct Case {
    const char* op;
    std::function<void(KzoFrame&)> apply;
    bool derivesRecord; // else the record stays as it was
  };
  const Case cases[] = {
      {"setRotVec", [&](KzoFrame& f) { f.setRotVec(pose.tail<4>()); }, true},
      {"setPoseVec", [&](KzoFrame& f) { f.setPoseVec(pose); }, true},
      {"updateUserEulerAngle",
       [&](KzoFrame& f) {
         f.rotation = r;
         f.updateUserEulerAngle();
       },
       true},
      {"setAxisAngleRotation", [&](KzoFrame& f) { f.setAxisAngleRotation(rotVec); }, false},
      {"orthonormalizeRotationMatrix",
       [&](KzoFrame& f) {
         // The uniform 1 % stretch is removed by normalizing the columns, so the result must be r
         // again while the record stays untouched.
         f.rotation = r * 1.01;
         f.orthonormalizeRotationMatrix();
       },
       false},
  };
  for (const auto& c : cases) {
    KzoFrame f;
    // Starts from a record that fits neither the identity nor r (about 40.1, 0, -11.5 degrees), so
    // keeping and deriving give different results.
    f.userEulerAngle = user;
    c.apply(f);
    EXPECT_TRUE(f.rotation.isApprox(r, 1e-14)) << c.op;
    if (c.derivesRecord) {
      EXPECT_TRUE(f.userEulerAngle.isApprox(derived, 1e-14)) << c.op;
    } else {
      EXPECT_EQ(f.userEulerAngle, user) << c.op;
    }
  }
  // The constructor derives the record at once, with no getter call needed.
  EXPECT_EQ(KzoFrame(Vector3d(1, 2, 3), r).userEulerAngle, derived);
}

TEST(FrameEulerTest, ComposedAndInvertedFramesDeriveTheirRecordOnDemand) {
  KzoFrame a;
  a.setUserEulerAngleZYX(30, 20, 10);
  KzoFrame b;
  b.setUserEulerAngleZYX(-15, 5, 40);
  // The loop takes copies because the getter writes the derived angles back into the frame, and
  // the elements of the list are const.
  for (KzoFrame f : {a * b, a.inverse()}) {
    // A zero record marks angles not yet derived; the getter below fills it in and stores what it
    // returns.
    EXPECT_EQ(f.userEulerAngle, Vector3d::Zero());
    const Vector3d got = f.getUserEulerAngleZYX();
    EXPECT_TRUE(got.isApprox(f.getEulerAngleZYX() * kRadToDeg, 1e-15));
    EXPECT_EQ(f.userEulerAngle, got);
    EXPECT_GT(got.norm(), 1.0);
  }
  // User angles genuinely (0, 0, 0) over a turned rotation are re-derived too.
  KzoFrame z;
  z.setUserEulerAngleZYX(0, 0, 0);
  z.setAxisAngleRotation(Vector3d(0, 0, 0.5));
  EXPECT_TRUE(z.getUserEulerAngleZYX().isApprox(Vector3d(0.5 * kRadToDeg, 0, 0), 1e-13));
  // A record above the threshold is kept even if it disagrees with the rotation.
  KzoFrame kept;
  kept.userEulerAngle = Vector3d(1e-8, 0, 0);
  kept.setAxisAngleRotation(Vector3d(0, 0, 0.5));
  EXPECT_EQ(kept.getUserEulerAngleZYX(), Vector3d(1e-8, 0, 0));
}

TEST(FrameRotationTest, AxisAngle) {
  KzoFrame f;
  f.setUserEulerAngleZYX(10, 20, 30);
  // A zero vector has no axis to normalize, so it must give the exact identity rather than NaN,
  // and the record must survive.
  f.setAxisAngleRotation(Vector3d::Zero());
  EXPECT_EQ(f.rotation, Matrix3d::Identity());
  EXPECT_EQ(f.userEulerAngle, Vector3d(10, 20, 30));

  const Vector3d vs[] = {{0, 0, kPi / 2}, {0.3, -0.2, 1.1}, {-2, 1, 0.5}, {1e-20, 0, 0}};
  for (const auto& v : vs) {
    f.setAxisAngleRotation(v);
    const Matrix3d expected = Eigen::AngleAxisd(v.norm(), v.normalized()).toRotationMatrix();
    EXPECT_TRUE(f.rotation.isApprox(expected, 1e-14)) << v.transpose();
    // The axis stays put and the trace gives the angle back.
    EXPECT_TRUE((f.rotation * v - v).norm() < 1e-14 * (1 + v.norm()));
    // The trace of a rotation is 1 + 2 cos(angle). For (-2, 1, 0.5) the angle is about 2.2913 rad
    // and the trace about -0.32.
    EXPECT_NEAR(f.rotation.trace(), 1 + 2 * std::cos(v.norm()), 1e-14);
  }
  f.setAxisAngleRotation(Vector3d(0, 0, kPi / 2));
  EXPECT_TRUE(f.rotation.isApprox(Rz(kPi / 2), 1e-15));
}

TEST(FrameRotationTest, NonUnitQuaternionsAreUsedAsGiven) {
  struct Case {
    Vector4d q;
    Matrix3d r;
  };
  // Without normalization, x = 2 gives 1 - 2 * (2 * 2) = -7 on the other two diagonal entries,
  // while the first has no x term and stays 1.
  Matrix3d d17 = Matrix3d::Zero();
  d17.diagonal() << 1, -7, -7;
  Matrix3d halfZ = Matrix3d::Zero();
  halfZ.diagonal() << -1, -1, 1;
  // A lone w of 2 still gives the identity, since w enters the matrix only in products with x, y
  // or z. Negating a quaternion changes no product, so the last two rows agree.
  const Case cases[] = {
      {{2, 0, 0, 0}, Matrix3d::Identity()},
      {{0, 2, 0, 0}, d17},
      {{0, 0, 0, 1}, halfZ},
      {{0, 0, 0, -1}, halfZ},
  };
  for (const auto& c : cases) {
    KzoFrame f;
    f.setRotVec(c.q);
    EXPECT_EQ(f.rotation, c.r) << c.q.transpose();
  }
}

TEST(FrameRotationTest, QuaternionOfRotation) {
  struct Case {
    Matrix3d r;
    Vector4d q; // (w, x, y, z)
  };
  Matrix3d halfX = Matrix3d::Zero();
  halfX.diagonal() << 1, -1, -1;
  Matrix3d halfY = Matrix3d::Zero();
  halfY.diagonal() << -1, 1, -1;
  const double h = std::sqrt(0.5);
  // Components use half the angle: a quarter turn about z has w = z = cos(45 degrees) = h. For
  // Rx(-2.5) the x component is taken as positive, about 0.949, which forces w to about -0.315.
  const Case cases[] = {
      {Matrix3d::Identity(), {1, 0, 0, 0}},
      {Rz(kPi / 2), {h, 0, 0, h}},
      {halfX, {0, 1, 0, 0}},
      {halfY, {0, 0, 1, 0}},
      // Negative trace: no sign is chosen afterwards, so w comes out negative here.
      {Rx(-2.5), {-std::cos(1.25), std::sin(1.25), 0, 0}},
  };
  for (const auto& c : cases) {
    const KzoFrame f(Vector3d(4, 5, 6), c.r);
    Vector4d q = f.getQuatVec();
    EXPECT_TRUE(q.isApprox(c.q, 1e-15) || (q - c.q).norm() < 1e-15) << q.transpose();
    EXPECT_EQ(f.getPoseVec(), PoseOf(4, 5, 6, q[0], q[1], q[2], q[3]));
    EXPECT_EQ(f.getQuat().w(), q[0]);
  }
  for (int i = 0; i < 100; ++i) {
    const KzoFrame f = RandomFrame();
    KzoFrame back;
    back.setPoseVec(f.getPoseVec());
    // Rotations are compared rather than quaternions, because q and -q describe the same one.
    EXPECT_TRUE(back.rotation.isApprox(f.rotation, 1e-14));
    EXPECT_EQ(back.translation, f.translation);
  }
}

TEST(FrameTransformTest, ComposeAndInverseIdentities) {
  for (int i = 0; i < 100; ++i) {
    const KzoFrame a = RandomFrame(), b = RandomFrame();
    const Vector3d p(Uniform(-3, 3), Uniform(-3, 3), Uniform(-3, 3));

    const KzoFrame id = a * a.inverse();
    EXPECT_TRUE(id.rotation.isApprox(Matrix3d::Identity(), 1e-14));
    // The target is zero, so only an absolute bound works here; a relative tolerance would shrink
    // with the value itself.
    EXPECT_LT(id.translation.norm(), 1e-14);
    EXPECT_LT((a.inverse() * a).translation.norm(), 1e-14);

    // In a product the right-hand frame acts on the point first, the same order as for the 4x4
    // matrices below.
    EXPECT_TRUE(((a * b) * p).isApprox(a * (b * p), 1e-14));
    EXPECT_TRUE((a.inverse() * (a * p)).isApprox(p, 1e-14));
    EXPECT_TRUE((a * b).getHomo().isApprox(a.getHomo() * b.getHomo(), 1e-14));
    EXPECT_TRUE(a.inverse().getHomo().isApprox(a.getHomo().inverse(), 1e-14));

    const Matrix4d h = a.getHomo();
    EXPECT_EQ(h.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    EXPECT_EQ(Vector3d(h.topRightCorner<3, 1>()), a.translation);
  }
}

TEST(FrameTransformTest, PointTransformWorkedExample) {
  const KzoFrame f(Vector3d(1, 2, 3), Rz(kPi / 2));
  // The quarter turn takes (1, 0, 0) to (0, 1, 0), and adding (1, 2, 3) gives (1, 3, 3).
  EXPECT_TRUE((f * Vector3d(1, 0, 0)).isApprox(Vector3d(1, 3, 3), 1e-15));
  const KzoFrame g = f.inverse();
  // The inverse translation is the old one turned back and negated: (1, 2, 3) becomes (2, -1, 3),
  // then (-2, 1, -3).
  EXPECT_TRUE(g.translation.isApprox(Vector3d(-2, 1, -3), 1e-15));
}

TEST(FrameCompareTest, PositionDistance) {
  KzoFrame a, b;
  b.translation = Vector3d(3, 4, 0);
  EXPECT_EQ(a.computePosDistance(b), 5.0);
  EXPECT_EQ(b.computePosDistance(a), 5.0);
}

TEST(FrameCompareTest, IsEqualBoundsAreInclusive) {
  KzoFrame a, b;
  // 0.5 is exact in binary, so the distance equals the bound without rounding and tests whether
  // the bound itself passes.
  b.translation = Vector3d(0.5, 0, 0);
  EXPECT_TRUE(a.isEqual(b, 0.5, 0.0));
  // A huge orientation tolerance cannot make up for a position that is out of bounds.
  EXPECT_FALSE(a.isEqual(b, 0.4999, 1e9));

  // Orientation is examined once the position passes.
  b.setAxisAngleRotation(Vector3d(0, 0, 0.1));
  // Taking the bound from the distance function itself lets the next lower double show that the
  // limit is inclusive to the last bit.
  const double d = korvan::base::_ComputeQuatDistanceVec(a.getQuatVec(), b.getQuatVec());
  ASSERT_GT(d, 0.0);
  EXPECT_TRUE(a.isEqual(b, 0.5, d));
  EXPECT_FALSE(a.isEqual(b, 0.5, std::nextafter(d, 0.0)));

  // q and -q are the same orientation.
  KzoFrame c, e;
  c.setRotVec(Vector4d(0, 0, 0, 1));
  e.setRotVec(Vector4d(0, 0, 0, -1));
  EXPECT_TRUE(c.isEqual(e, 0.0, 0.0));
}

TEST(FrameCompareTest, EulerAngleDistanceComesBackIntoRange) {
  struct Case {
    Vector3d self, other, distance;
  };
  // Each component is other minus self, brought back by a full turn when it leaves -pi to pi: 3.0
  // - (-3.0) = 6.0 becomes about -0.2832. The first angles are positive, so none of these triples
  // is folded beforehand.
  const Case cases[] = {
      {{0.2, 0.1, 0.3}, {0.5, -0.2, 0.4}, {0.3, -0.3, 0.1}},
      {{0.2, 0.1, -3.0}, {0.2, 0.1, 3.0}, {0, 0, 6.0 - 2 * kPi}},
      {{0.2, 0.1, 3.0}, {0.2, 0.1, -3.0}, {0, 0, -6.0 + 2 * kPi}},
      {{0.2, 1.4, -3.0}, {0.2, -1.4, 3.0}, {0, -2.8, 6.0 - 2 * kPi}},
  };
  for (const auto& c : cases) {
    KzoFrame s, o;
    s.setEulerAngleZYX(c.self[0], c.self[1], c.self[2]);
    o.setEulerAngleZYX(c.other[0], c.other[1], c.other[2]);
    const Vector3d d = s.computeEulerAngleDistance(o);
    EXPECT_TRUE((d - c.distance).norm() < 1e-12) << d.transpose();
    EXPECT_LE(d.cwiseAbs().maxCoeff(), kPi);
  }
}

// Linear components come first, then angular ones.
Twist TwistOf(double a, double b, double c, double d, double e, double f) {
  Twist t;
  t << a, b, c, d, e, f;
  return t;
}

TEST(FrameDifferenceTest, PoseDifference) {
  KzoFrame id;
  const KzoFrame rz90(Vector3d::Zero(), Rz(kPi / 2));
  EXPECT_EQ(rz90 - rz90, Twist::Zero());
  // The angular part is the rotation vector leading from the right operand to the left one, so
  // swapping the operands flips its sign.
  EXPECT_TRUE((rz90 - id).isApprox(TwistOf(0, 0, 0, 0, 0, kPi / 2), 1e-15));
  EXPECT_TRUE((id - rz90).isApprox(TwistOf(0, 0, 0, 0, 0, -kPi / 2), 1e-15));

  // o turned 90 degrees about x; this frame a further 30 degrees about o's z,
  // which is the parent's -y.
  const KzoFrame o(Vector3d(1, 2, 3), Rx(kPi / 2));
  const KzoFrame t(Vector3d(1.5, 2, 2), Rx(kPi / 2) * Rz(kPi / 6));
  // The linear part is a plain subtraction in the parent's axes: (1.5 - 1, 2 - 2, 2 - 3) = (0.5,
  // 0, -1).
  EXPECT_TRUE((t - o).isApprox(TwistOf(0.5, 0, -1, 0, -kPi / 6, 0), 1e-14)) << (t - o).transpose();
}

TEST(FrameDifferenceTest, RelativeVelocityPointsFromOtherToThis) {
  const double dt = 0.5;
  const KzoFrame o;
  // A turn about z leaves that axis common to both frames, so the angular part can be compared
  // with the pose difference whichever frame's axes it uses. With dt = 0.5 it is 0.6 rad/s, and
  // the linear part is about (1.911, -0.591, 0).
  const KzoFrame t(Vector3d(1, 0, 0), Rz(0.3));
  const Twist v = t.computeRelativeVelocity(o, dt);
  // Linear: t - t_o in this frame's axes; angular: the turn from o to this.
  EXPECT_TRUE(v.head<3>().isApprox(Rz(-0.3) * Vector3d(1, 0, 0) / dt, 1e-15));
  EXPECT_TRUE(v.tail<3>().isApprox(Vector3d(0, 0, 0.3 / dt), 1e-14)) << v.transpose();
  // Same turning sense as the pose difference over the same interval.
  EXPECT_TRUE(v.tail<3>().isApprox((t - o).tail<3>() / dt, 1e-14));
  EXPECT_TRUE(
      o.computeRelativeVelocity(t, dt).tail<3>().isApprox(Vector3d(0, 0, -0.3 / dt), 1e-14));
}

TEST(FrameOrthonormalizeTest, Cases) {
  // An exact rotation stays as it is.
  KzoFrame exact;
  exact.setEulerAngleZYX(0.4, -0.7, 1.9);
  const Matrix3d before = exact.rotation;
  exact.orthonormalizeRotationMatrix();
  EXPECT_TRUE(exact.rotation.isApprox(before, 1e-15));

  // Skewed columns: the first column keeps its direction, the rest follow by
  // Gram-Schmidt, each on the side of its old column.
  KzoFrame skewed;
  skewed.translation = Vector3d(1, 2, 3);
  skewed.userEulerAngle = Vector3d(4, 5, 6);
  // The distortion only stretches a column or mixes in earlier ones, which Gram-Schmidt removes:
  // taking 0.03 of the first column back out of the second restores its old direction.
  Matrix3d m = before;
  m.col(0) *= 1.02;
  m.col(1) += 0.03 * before.col(0);
  m.col(2) += -0.02 * before.col(1) + 0.01 * before.col(0);
  skewed.rotation = m;
  skewed.orthonormalizeRotationMatrix();
  const Matrix3d& r = skewed.rotation;
  EXPECT_TRUE((r.transpose() * r).isApprox(Matrix3d::Identity(), 1e-14));
  // Orthonormal columns alone would also admit a reflection; the determinant of +1 rules that out.
  EXPECT_NEAR(r.determinant(), 1.0, 1e-14);
  EXPECT_TRUE(r.col(0).isApprox(m.col(0).normalized(), 1e-15));
  const Vector3d c1 = (m.col(1) - m.col(1).dot(r.col(0)) * r.col(0)).normalized();
  EXPECT_TRUE(r.col(1).isApprox(c1, 1e-14));
  EXPECT_TRUE(r.col(2).isApprox(r.col(0).cross(r.col(1)), 1e-14));
  EXPECT_EQ(skewed.translation, Vector3d(1, 2, 3));
  EXPECT_EQ(skewed.userEulerAngle, Vector3d(4, 5, 6));

  // Every column keeps its sign, so a reflection stays a reflection.
  KzoFrame mirror;
  // A default frame has zeros off the diagonal, so setting the diagonal defines the whole matrix.
  // Two negative entries make it a stretched half turn about x, with a positive determinant.
  mirror.rotation.diagonal() << 2, -1, -3;
  mirror.orthonormalizeRotationMatrix();
  Matrix3d expected = Matrix3d::Zero();
  expected.diagonal() << 1, -1, -1;
  EXPECT_TRUE(mirror.rotation.isApprox(expected, 1e-15));
  KzoFrame reflect;
  // Here the cross product of the first two columns would be +z, so building the third column that
  // way would flip its sign and turn the determinant from -1 to +1.
  reflect.rotation.diagonal() << 1, 1, -1;
  reflect.orthonormalizeRotationMatrix();
  EXPECT_NEAR(reflect.rotation.determinant(), -1.0, 1e-15);
  EXPECT_TRUE(reflect.rotation.isApprox(Matrix3d(Eigen::Vector3d(1, 1, -1).asDiagonal()), 1e-15));
}

} // namespace
