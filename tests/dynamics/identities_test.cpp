// Identities that hold for any correct rigid-body model, checked by finite
// differences of the forward kinematics on a served 7-joint description.

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>
#include <random>

#include "dynamics/algorithms.h"
#include "sim/robot_description.h"

namespace korvan::dynamics {
namespace {

// Random states go through the algorithms, and the results are held against numerical derivatives
// taken at nearby states of the same arm. At builds a new MultibodyData on each call, so stepping
// a joint forwards and backwards leaves the state under test untouched. The checks build on each
// other: Jacobians are compared with poses, their rates with Jacobians, and the Coriolis matrix
// with mass matrices and with centre-of-mass motion. Bounds are tight where two computed results
// meet and looser where a difference quotient adds its own error.
const Eigen::Vector3d kGravity(0.0, 0.0, -9.81);

class Identities : public ::testing::Test {
protected:
  Identities() : multibody_(ParseRobotDescription(sim::RobotDescriptionXml("Pellan10", 7))) {}

  int n() const { return multibody_.dof(); }

  // A state of the arm after the kinematics at (q, dq).
  MultibodyData At(const Eigen::VectorXd& q, const Eigen::VectorXd& dq) const {
    MultibodyData data(multibody_);
    ForwardKinematics(multibody_, data, q);
    ForwardVelocity(multibody_, data, dq);
    return data;
  }
  MultibodyData At(const Eigen::VectorXd& q) const { return At(q, Eigen::VectorXd::Zero(n())); }

  Eigen::MatrixXd Mass(const Eigen::VectorXd& q) const {
    MultibodyData data = At(q);
    Eigen::MatrixXd m(n(), n());
    MassMatrix(multibody_, data, m);
    return m;
  }

  // googletest makes a new fixture for each test, so the generator restarts from its seed and the
  // states do not depend on which tests ran before.
  std::vector<std::pair<Eigen::VectorXd, Eigen::VectorXd>> States(int count) {
    std::vector<std::pair<Eigen::VectorXd, Eigen::VectorXd>> states;
    for (int i = 0; i < count; ++i) {
      states.emplace_back(Eigen::VectorXd::NullaryExpr(n(), [&] { return angle_(rng_); }),
                          Eigen::VectorXd::NullaryExpr(n(), [&] { return speed_(rng_); }));
    }
    return states;
  }

  const Multibody multibody_;
  std::mt19937 rng_{1022};
  std::uniform_real_distribution<double> angle_{-3.0, 3.0}, speed_{-2.0, 2.0};
};

// Angular velocity that turns `before` into `after` in time 2h.
Eigen::Vector3d Spin(const Eigen::Matrix3d& after, const Eigen::Matrix3d& before, double h) {
  // This order of the product gives the turn in world axes, matching the angular rows of the
  // Jacobians; the reverse order would give it in body axes. The angle is never negative and at
  // most pi, so the step must be small. With no turn the angle is 0 and so is the result.
  const Eigen::AngleAxisd turn(after * before.transpose());
  return turn.axis() * turn.angle() / (2 * h);
}

// Centre-of-mass Jacobians of body `b` by central differences over each joint.
template <typename At>
void ComJacobians(const At& at, const Eigen::VectorXd& q, std::size_t b, Eigen::MatrixXd& jv,
                  Eigen::MatrixXd& jw) {
  const double h = 1e-5;
  const auto n = q.size();
  // setZero with sizes also resizes, so callers may pass empty matrices.
  jv.setZero(3, n);
  jw.setZero(3, n);
  // One joint is moved at a time, by h to each side, which leaves an error of order h squared.
  for (Eigen::Index i = 0; i < n; ++i) {
    Eigen::VectorXd up = q, down = q;
    up[i] += h;
    down[i] -= h;
    const MultibodyData a = at(up), z = at(down);
    jv.col(i) = (a.bodies[b].com - z.bodies[b].com) / (2 * h);
    jw.col(i) = Spin(a.bodies[b].pose.rotation, z.bodies[b].pose.rotation, h);
  }
}

// The cross product as a matrix: Hat(v) * u equals v x u. For v along z it takes x to y.
Eigen::Matrix3d Hat(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return m;
}

TEST_F(Identities, JacobianMatchesDifferencesOfLinkPoses) {
  const double h = 1e-6;
  Eigen::MatrixXd j(6, n());
  for (const auto& [q, dq] : States(20)) {
    const MultibodyData data = At(q);
    // The root and the joints beyond a body are included on purpose: their columns must come out
    // as zero.
    for (int b = 0; b < multibody_.body_count(); ++b) {
      LinkJacobian(multibody_, data, b, j);
      for (int i = 0; i < n(); ++i) {
        Eigen::VectorXd up = q, down = q;
        up[i] += h;
        down[i] -= h;
        const MultibodyData ahead = At(up), behind = At(down);
        const Transform& a = ahead.bodies[static_cast<std::size_t>(b)].pose;
        const Transform& z = behind.bodies[static_cast<std::size_t>(b)].pose;
        Eigen::Matrix<double, 6, 1> expected;
        expected << (a.translation - z.translation) / (2 * h), Spin(a.rotation, z.rotation, h);
        EXPECT_LT((j.col(i) - expected).norm(), 1e-7) << multibody_.body(b).name << " joint " << i;
      }
    }
  }
}

TEST_F(Identities, JacobianDerivativeMatchesDifferenceOfJacobiansAlongVelocity) {
  const double h = 1e-6;
  Eigen::MatrixXd dj(6, n()), ja(6, n()), jz(6, n());
  for (const auto& [q, dq] : States(20)) {
    const MultibodyData data = At(q, dq);
    // Stepping q along dq gives the time derivative at that velocity. The two outer states need no
    // speed, as the Jacobian itself depends on position alone.
    const MultibodyData ahead = At(q + h * dq), behind = At(q - h * dq);
    for (int b = 0; b < multibody_.body_count(); ++b) {
      LinkJacobianDot(multibody_, data, b, dj);
      LinkJacobian(multibody_, ahead, b, ja);
      LinkJacobian(multibody_, behind, b, jz);
      EXPECT_LT((dj - (ja - jz) / (2 * h)).norm(), 1e-6) << multibody_.body(b).name;
    }
  }
}

TEST_F(Identities, GravityTorquesAreTheGradientOfPotentialEnergy) {
  const auto potential = [&](const Eigen::VectorXd& q) {
    const MultibodyData data = At(q);
    double v = 0;
    for (int b = 0; b < multibody_.body_count(); ++b) {
      // The minus sign makes energy grow with height: raising 2 kg by 1 m adds 19.62. The gravity
      // torques are therefore those that hold the arm up, not those with which gravity pulls.
      v -= multibody_.body(b).mass * kGravity.dot(data.bodies[static_cast<std::size_t>(b)].com);
    }
    return v;
  };
  const double h = 1e-6;
  Eigen::VectorXd g(n());
  for (const auto& [q, dq] : States(20)) {
    MultibodyData data = At(q);
    GravityTorques(multibody_, data, kGravity, g);
    Eigen::VectorXd gradient(n());
    for (int i = 0; i < n(); ++i) {
      Eigen::VectorXd up = q, down = q;
      up[i] += h;
      down[i] -= h;
      gradient[i] = (potential(up) - potential(down)) / (2 * h);
    }
    // The bound scales with the torques but never drops below 1e-6, so small torques are not held
    // to an impossible ratio.
    EXPECT_LT((g - gradient).norm(), 1e-6 * std::max(1.0, g.norm())) << g.transpose();
    EXPECT_GT(g.norm(), 1.0); // a loaded arm, not a vacuous match
  }
}

TEST_F(Identities, MassMatrixIsSymmetricPositiveDefinite) {
  for (const auto& [q, dq] : States(50)) {
    const Eigen::MatrixXd m = Mass(q);
    // Exact equality, so MassMatrix has to mirror its entries; computing both halves separately
    // could differ in the last bits.
    EXPECT_EQ(m, m.transpose());
    // This solver reads only the lower triangle, so it would not notice an asymmetry by itself.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(m);
    EXPECT_GT(eigen.eigenvalues().minCoeff(), 1e-6) << eigen.eigenvalues().transpose();
  }
}

TEST_F(Identities, CoriolisMatrixGivesTheTorquesAndTheRateOfTheMassMatrix) {
  const double h = 1e-6;
  Eigen::MatrixXd c(n(), n());
  Eigen::VectorXd torques(n());
  for (const auto& [q, dq] : States(20)) {
    MultibodyData data = At(q, dq);
    CoriolisMatrix(multibody_, data, c);
    CoriolisTorques(multibody_, data, torques);
    EXPECT_LT((c * dq - torques).norm(), 1e-10 * std::max(1.0, torques.norm()));
    const Eigen::MatrixXd m_rate = (Mass(q + h * dq) - Mass(q - h * dq)) / (2 * h);
    // The rate of the mass matrix must equal C plus its transpose, which c * dq alone does not
    // ensure.
    EXPECT_LT((m_rate - c - c.transpose()).norm(), 1e-6 * m_rate.norm());
    const Eigen::MatrixXd skew = m_rate - 2 * c;
    // With a symmetric rate this sum is twice the difference tested above, so it is the stricter
    // of the two bounds.
    EXPECT_LT((skew + skew.transpose()).norm(), 1e-6 * m_rate.norm());
    EXPECT_GT(c.norm(), 1e-3);
  }
}

TEST_F(Identities, CoriolisMatrixIsTheBodySumOfCentreOfMassJacobians) {
  // The inner differences use 1e-5 and carry rounding errors near 1e-11; dividing by 2e-4 here
  // keeps those near 1e-7. A much smaller outer step would let them swamp the result.
  const double h = 1e-4;
  // At is overloaded, so it cannot be passed to the template by name; the lambda picks the
  // position-only form.
  const auto at = [&](const Eigen::VectorXd& q) { return At(q); };
  Eigen::MatrixXd c(n(), n()), jv, jw, jv_a, jw_a, jv_z, jw_z;
  for (const auto& [q, dq] : States(5)) {
    MultibodyData data = At(q, dq);
    CoriolisMatrix(multibody_, data, c);
    Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(n(), n());
    // The root does not move, so its Jacobians are zero and it is skipped.
    for (int b = 1; b < multibody_.body_count(); ++b) {
      const auto i = static_cast<std::size_t>(b);
      const Body& body = multibody_.body(b);
      ComJacobians(at, q, i, jv, jw);
      ComJacobians(at, q + h * dq, i, jv_a, jw_a);
      ComJacobians(at, q - h * dq, i, jv_z, jw_z);
      const Eigen::MatrixXd djv = (jv_a - jv_z) / (2 * h), djw = (jw_a - jw_z) / (2 * h);
      const Eigen::Matrix3d& r = data.bodies[i].pose.rotation;
      // The stored inertia is in link axes and is turned into world axes to match jw.
      const Eigen::Matrix3d iw = r * body.inertia * r.transpose();
      const Eigen::Vector3d w = jw * dq;
      expected += body.mass * jv.transpose() * djv + jw.transpose() * iw * djw +
                  jw.transpose() * Hat(w) * iw * jw;
    }
    EXPECT_LT((c - expected).norm(), 1e-5 * expected.norm()) << "\n" << c << "\n\n" << expected;
  }
}

} // namespace
} // namespace korvan::dynamics
