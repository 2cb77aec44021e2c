#pragma once

// The controller's own kinematics of its arm: the serial chain of its robot
// description from the root link to "flange", and the active tool's TCP after
// it. Poses are in the world frame, the frame of the root link.

#include <cstddef>
#include <string_view>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace korvan::sim {

using Matrix6X = Eigen::Matrix<double, 6, Eigen::Dynamic>;

// Where the arm is at one set of joint positions.
struct ArmPose {
  Eigen::Isometry3d flange = Eigen::Isometry3d::Identity();
  Eigen::Isometry3d tcp = Eigen::Isometry3d::Identity();
  // Velocity of the TCP per joint speed: linear rows first, then angular,
  // world axes.
  Matrix6X jacobian;
};

class ArmKinematics {
public:
  // Throws std::runtime_error when the description has no chain from its root
  // link to "flange" or a joint on it moves in a way the chain cannot model.
  explicit ArmKinematics(std::string_view description);

  std::size_t dof() const { return joints_.size(); }

  // `q` holds dof() positions; `tcp` is the TCP in the flange frame.
  ArmPose Evaluate(const Eigen::VectorXd& q, const Eigen::Isometry3d& tcp) const;

private:
  struct Joint {
    Eigen::Isometry3d origin; // previous joint's frame (or the root) -> this joint's frame
    Eigen::Vector3d axis;     // unit, in the joint's frame
    bool prismatic = false;
  };
  std::vector<Joint> joints_;
  Eigen::Isometry3d tail_ = Eigen::Isometry3d::Identity(); // last joint -> flange
};

} // namespace korvan::sim
