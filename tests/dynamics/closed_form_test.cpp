// A pendulum and a planar two-link arm against their textbook closed forms.

#include <cmath>
#include <gtest/gtest.h>

#include "dynamics/algorithms.h"

namespace korvan::dynamics {
namespace {

// Each test writes a small URDF string from a struct of plain numbers, parses it into a Multibody
// and compares the algorithms with formulas built from the same numbers. In each pass
// ForwardKinematics and then ForwardVelocity bring MultibodyData to the state that the later calls
// read. Links with mass also get nonzero products of inertia, which the formulas leave out, so a
// term mixed in from the wrong axis shows up. Numbers reach the XML through std::to_string with
// six decimals; a finer value would be rounded there and break the 1e-12 bounds.
std::string Inertial(double mass, double com_x, double izz) {
  return "<inertial><origin xyz=\"" + std::to_string(com_x) + " 0 0\"/><mass value=\"" +
         std::to_string(mass) +
         "\"/><inertia ixx=\"0.01\" ixy=\"0.002\" ixz=\"0.003\" iyy=\"0.02\" iyz=\"0.001\" izz=\"" +
         std::to_string(izz) + "\"/></inertial>";
}

// A pendulum about y, hanging from (0, 0, 0.5), its centre at l along x, and
// a massless tip at tip_l along x.
struct Pendulum {
  // iyy repeats the 0.02 written inside Inertial, which takes no such argument, so the two must
  // change together.
  double m = 1.7, l = 0.35, tip_l = 0.6, iyy = 0.02;
  std::string Xml() const {
    return "<robot name=\"p\"><link name=\"base\"/>"
           "<joint name=\"j\" type=\"continuous\"><parent link=\"base\"/><child link=\"arm\"/>"
           "<origin xyz=\"0 0 0.5\"/><axis xyz=\"0 1 0\"/></joint>"
           "<link name=\"arm\">" +
           Inertial(m, l, 0.03) +
           "</link><joint name=\"t\" type=\"fixed\"><parent link=\"arm\"/>"
           "<child link=\"tip\"/><origin xyz=\"" +
           std::to_string(tip_l) + " 0 0\"/></joint><link name=\"tip\"/></robot>";
  }
};

TEST(ClosedForm, PendulumMassGravityAndTipJacobian) {
  const Pendulum p;
  const Multibody mb(ParseRobotDescription(p.Xml()));
  MultibodyData data(mb);
  const double g0 = 9.81;
  for (const double q : {0.0, 0.4, -1.2, 2.5, M_PI / 2}) {
    ForwardKinematics(mb, data, Eigen::VectorXd::Constant(1, q));
    // The speed is nonzero so that a false velocity torque would show in c below.
    ForwardVelocity(mb, data, Eigen::VectorXd::Constant(1, 1.3));
    Eigen::MatrixXd m(1, 1), j(6, 1);
    Eigen::VectorXd g(1), c(1);
    MassMatrix(mb, data, m);
    GravityTorques(mb, data, Eigen::Vector3d(0, 0, -g0), g);
    CoriolisTorques(mb, data, c);
    LinkJacobian(mb, data, mb.FindBody("tip"), j);
    // Parallel axis rule: 0.02 + 1.7 * 0.35 * 0.35 = 0.22825 at every angle.
    EXPECT_NEAR(m(0, 0), p.iyy + p.m * p.l * p.l, 1e-12);
    // A positive turn about y lowers the arm, so the height of its centre is 0.5 - l sin(q) and
    // the energy gradient is negative: about -5.837 at q = 0, and zero at a quarter turn, where
    // the arm hangs straight down.
    EXPECT_NEAR(g[0], -p.m * g0 * p.l * std::cos(q), 1e-12);
    EXPECT_NEAR(c[0], 0.0, 1e-12);
    Eigen::Matrix<double, 6, 1> expected;
    // Linear rows come first, then angular. They are the derivative of the tip position (tip_l
    // cos(q), 0, 0.5 - tip_l sin(q)), followed by the y axis.
    expected << -p.tip_l * std::sin(q), 0, -p.tip_l * std::cos(q), 0, 1, 0;
    EXPECT_LT((j.col(0) - expected).norm(), 1e-12) << j.transpose();
  }
}

// Two links turning about z, gravity along -y, so the arm moves in its plane.
struct PlanarArm {
  double m1 = 2.3, l1 = 0.45, c1 = 0.2, i1 = 0.04;
  double m2 = 1.1, c2 = 0.18, i2 = 0.015;
  std::string Xml() const {
    return "<robot name=\"a\"><link name=\"base\"/>"
           "<joint name=\"j1\" type=\"revolute\"><parent link=\"base\"/><child link=\"l1\"/>"
           "<axis xyz=\"0 0 1\"/></joint>"
           "<link name=\"l1\">" +
           Inertial(m1, c1, i1) +
           "</link><joint name=\"j2\" type=\"revolute\"><parent link=\"l1\"/><child link=\"l2\"/>"
           "<origin xyz=\"" +
           std::to_string(l1) + " 0 0\"/><axis xyz=\"0 0 1\"/></joint><link name=\"l2\">" +
           Inertial(m2, c2, i2) + "</link></robot>";
  }
};

TEST(ClosedForm, PlanarTwoLinkArmDynamics) {
  const PlanarArm a;
  const Multibody mb(ParseRobotDescription(a.Xml()));
  MultibodyData data(mb);
  const double g0 = 9.81;
  // sin(q2) vanishes in the first and last states, so only the middle two give velocity torques;
  // the last one folds the arm back on itself.
  const struct {
    double q1, q2, dq1, dq2;
  } cases[] = {{0, 0, 0, 0}, {0.3, -0.7, 1.2, -0.4}, {-2.1, 1.9, -0.8, 2.2}, {1.0, M_PI, 0.5, 0.5}};
  for (const auto& s : cases) {
    ForwardKinematics(mb, data, Eigen::Vector2d(s.q1, s.q2));
    ForwardVelocity(mb, data, Eigen::Vector2d(s.dq1, s.dq2));
    Eigen::MatrixXd m(2, 2), cm(2, 2);
    Eigen::VectorXd g(2), c(2);
    MassMatrix(mb, data, m);
    GravityTorques(mb, data, Eigen::Vector3d(0, -g0, 0), g);
    CoriolisTorques(mb, data, c);
    CoriolisMatrix(mb, data, cm);

    // In the second state h is about 0.0574, and the expected torques are -0.8 h and -1.44 h.
    const double cos2 = std::cos(s.q2), h = -a.m2 * a.l1 * a.c2 * std::sin(s.q2);
    Eigen::Matrix2d m_expected;
    m_expected(0, 0) = a.m1 * a.c1 * a.c1 + a.i1 +
                       a.m2 * (a.l1 * a.l1 + a.c2 * a.c2 + 2 * a.l1 * a.c2 * cos2) + a.i2;
    m_expected(0, 1) = m_expected(1, 0) = a.m2 * (a.c2 * a.c2 + a.l1 * a.c2 * cos2) + a.i2;
    m_expected(1, 1) = a.m2 * a.c2 * a.c2 + a.i2;
    const Eigen::Vector2d c_expected(h * (2 * s.dq1 * s.dq2 + s.dq2 * s.dq2), -h * s.dq1 * s.dq1);
    const Eigen::Vector2d g_expected((a.m1 * a.c1 + a.m2 * a.l1) * g0 * std::cos(s.q1) +
                                         a.m2 * a.c2 * g0 * std::cos(s.q1 + s.q2),
                                     a.m2 * a.c2 * g0 * std::cos(s.q1 + s.q2));
    EXPECT_LT((m - m_expected).norm(), 1e-12) << m;
    EXPECT_LT((c - c_expected).norm(), 1e-12) << c.transpose();
    EXPECT_LT((g - g_expected).norm(), 1e-12) << g.transpose();
    // Many matrices give the same product with the velocity, so only that product is compared
    // here, not the entries.
    EXPECT_LT((cm * Eigen::Vector2d(s.dq1, s.dq2) - c_expected).norm(), 1e-12);
  }
}

} // namespace
} // namespace korvan::dynamics
