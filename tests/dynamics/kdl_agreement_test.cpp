// Our dynamics against KDL on the served 7-joint descriptions, at many random
// configurations: link poses, link Jacobians, mass matrix, gravity and Coriolis
// torques.

#include <gtest/gtest.h>
#include <kdl/chaindynparam.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <random>

#include "dynamics/algorithms.h"
#include "kdl_oracle.h"
#include "sim/robot_description.h"

namespace korvan::dynamics {
namespace {

// The same XML feeds both our model and a KDL chain, and each sample writes the same angles and
// speeds to both sides. Link poses and Jacobians are compared first, going outwards along the
// chain, and then the joint-space results. The checks are ASSERTs, so a model stops at its first
// mismatch, with the sample and its angles in the trace.
constexpr double kRelative = 1e-9;

// |a - b| within kRelative of |b|, or of 1 when b is tiny.
::testing::AssertionResult Close(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  // A matrix of norm 50 may differ by 5e-8, while a torque vector of norm 0.01 is still allowed
  // 1e-9. A NaN on either side makes the comparison false and so counts as a failure.
  const double scale = std::max(b.norm(), 1.0);
  if ((a - b).norm() <= kRelative * scale) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "\nours:\n" << a << "\nKDL:\n" << b;
}

Eigen::Matrix4d Homogeneous(const KDL::Frame& f) {
  // The loops fill only the top three rows; the last row 0 0 0 1 is left from the identity.
  Eigen::Matrix4d h = Eigen::Matrix4d::Identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      h(r, c) = f.M(r, c);
    }
    h(r, 3) = f.p(r);
  }
  return h;
}

Eigen::Matrix4d Homogeneous(const Transform& t) {
  Eigen::Matrix4d h = Eigen::Matrix4d::Identity();
  h.topLeftCorner<3, 3>() = t.rotation;
  h.topRightCorner<3, 1>() = t.translation;
  return h;
}

class KdlAgreement : public ::testing::TestWithParam<const char*> {};

TEST_P(KdlAgreement, PosesJacobiansAndDynamicsAtRandomConfigurations) {
  const std::string xml = sim::RobotDescriptionXml(GetParam(), 7);
  const Multibody multibody(ParseRobotDescription(xml));
  MultibodyData data(multibody);
  std::vector<std::string> links;
  // links receives the link names that the segment loop below looks up in our model.
  const KDL::Chain chain = testing::KdlChain(xml, "flange", &links);
  // The arrays below are sized for seven joints, so both sides must have that many before anything
  // is compared.
  ASSERT_EQ(chain.getNrOfJoints(), 7u);
  ASSERT_EQ(multibody.dof(), 7);

  const KDL::Vector gravity(0.3, -0.2, -9.81); // tilted, so every axis matters
  KDL::ChainFkSolverPos_recursive fk(chain);
  KDL::ChainJntToJacSolver jacobian(chain);
  KDL::ChainDynParam dynamics(chain, gravity);

  std::mt19937 rng(22);
  std::uniform_real_distribution<double> angle(-3.0, 3.0), speed(-2.5, 2.5);
  const int n = 7;
  KDL::JntArray kq(n), kdq(n), kg(n), kc(n);
  KDL::JntSpaceInertiaMatrix km(n);
  KDL::Jacobian kj(n);
  KDL::Frame frame;
  Eigen::MatrixXd j(6, n), m(n, n);
  Eigen::VectorXd g(n), c(n);
  for (int sample = 0; sample < 1000; ++sample) {
    Eigen::VectorXd q(n), dq(n);
    for (int i = 0; i < n; ++i) {
      // One index serves both sides, so our coordinate order must match the joint order of the
      // chain.
      kq(i) = q[i] = angle(rng);
      kdq(i) = dq[i] = speed(rng);
    }
    ForwardKinematics(multibody, data, q);
    ForwardVelocity(multibody, data, dq);
    SCOPED_TRACE(::testing::Message() << "sample " << sample << " q = " << q.transpose());

    // KDL counts the segments to include, and 0 would mean the bare base, so segment 1 belongs to
    // links[0].
    for (std::size_t segment = 1; segment <= links.size(); ++segment) {
      const int body = multibody.FindBody(links[segment - 1]);
      ASSERT_GE(body, 0) << links[segment - 1];
      ASSERT_EQ(fk.JntToCart(kq, frame, static_cast<int>(segment)), 0);
      ASSERT_TRUE(
          Close(Homogeneous(data.bodies[static_cast<std::size_t>(body)].pose), Homogeneous(frame)))
          << links[segment - 1];
      ASSERT_EQ(jacobian.JntToJac(kq, kj, static_cast<int>(segment)), 0);
      LinkJacobian(multibody, data, body, j);
      // All seven columns are compared, so joints beyond this link must give zero columns on our
      // side too.
      ASSERT_TRUE(Close(j, kj.data)) << links[segment - 1];
    }
    MassMatrix(multibody, data, m);
    GravityTorques(multibody, data, Eigen::Vector3d(gravity.x(), gravity.y(), gravity.z()), g);
    CoriolisTorques(multibody, data, c);
    ASSERT_EQ(dynamics.JntToMass(kq, km), 0);
    ASSERT_EQ(dynamics.JntToGravity(kq, kg), 0);
    // KDL returns the torque vector, not a matrix, so it is compared with CoriolisTorques.
    ASSERT_EQ(dynamics.JntToCoriolis(kq, kdq, kc), 0);
    ASSERT_TRUE(Close(m, km.data));
    ASSERT_TRUE(Close(g, kg.data));
    ASSERT_TRUE(Close(c, kc.data));
  }
}

// Each name becomes a test of its own, so a mismatch in one model does not keep the others from
// running.
INSTANTIATE_TEST_SUITE_P(ServedModels, KdlAgreement,
                         ::testing::Values("Pellan4", "Pellan10", "QuorinL"));

} // namespace
} // namespace korvan::dynamics
