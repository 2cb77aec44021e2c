// libFuzzer target of the robot-description reader and of the dynamics run on
// whatever it accepts: a description must either be refused with
// DescriptionError or give a multibody every algorithm can run on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dynamics/algorithms.h"

using namespace korvan::dynamics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Multibody multibody(ParseRobotDescription(text));
    MultibodyData state(multibody);
    const int n = multibody.dof();
    const Eigen::VectorXd q = Eigen::VectorXd::LinSpaced(n, -1.0, 1.0);
    ForwardKinematics(multibody, state, q);
    ForwardVelocity(multibody, state, q.reverse());
    Eigen::MatrixXd m(n, n), c(n, n), j(6, n);
    Eigen::VectorXd t(n);
    MassMatrix(multibody, state, m);
    CoriolisMatrix(multibody, state, c);
    GravityTorques(multibody, state, Eigen::Vector3d(0, 0, -9.81), t);
    CoriolisTorques(multibody, state, t);
    for (int b = 0; b < multibody.body_count(); ++b) {
      LinkJacobian(multibody, state, b, j);
      LinkJacobianDot(multibody, state, b, j);
    }
  } catch (const DescriptionError&) {
  }
  return 0;
}
