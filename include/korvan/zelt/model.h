#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "korvan/zelt/data.h"
#include "korvan/zelt/export.h"

namespace korvan::zelt {

class Robot;

/// Kinematics and dynamics of the connected arm, built from the robot
/// description the controller sends and the active tool, which is attached as
/// the fixed body "tool" at its TCP on "flange" (unless it is "Flange").
///
/// Set the joint state with Update, then query it. Local queries need no
/// controller; reachable, configuration_score and the contact queries ask it.
/// Use one Model from one thread at a time; the Robot must outlive it.
class KORVANZELT_API Model {
public:
  /// Fetches the active tool and the robot description and builds the model.
  /// Throws std::runtime_error when either cannot be fetched or the tool cannot
  /// be attached, std::logic_error for a robot model that is not supported or
  /// a description whose degrees of freedom differ from the robot's.
  explicit Model(const Robot& robot,
                 const Eigen::Vector3d& gravity_vector = Eigen::Vector3d(0.0, 0.0, -9.81));
  virtual ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  /// Fetches tool and description again and rebuilds. On failure the model
  /// stays as it was. After success the state is zero positions and velocities.
  void Reload();

  /// Sets joint positions and velocities (DoF each, finite) and runs the
  /// kinematics; throws std::invalid_argument otherwise, changing nothing.
  void Update(const std::vector<double>& positions, const std::vector<double>& velocities);

  /// Joint-space mass matrix, DoF x DoF.
  Eigen::MatrixXd M();
  /// Coriolis matrix C with C·dq = c() and dM/dt = C + Cᵀ, DoF x DoF.
  Eigen::MatrixXd C();
  /// Torques that hold the arm against gravity, DoF.
  Eigen::VectorXd g();
  /// Coriolis and centrifugal torques, DoF.
  Eigen::VectorXd c();
  /// Jacobian of the link's origin, 6 x DoF: linear rows first, base axes.
  Eigen::MatrixXd J(const std::string& link_name);
  /// Time derivative of J at the current velocities.
  Eigen::MatrixXd dJ(const std::string& link_name);
  /// Pose of the link in the base frame.
  Eigen::Isometry3d T(const std::string& link_name);

  /// Joints with a degree of freedom, in coordinate order.
  std::vector<std::string> joint_names() const;
  /// Every body, including "tool" when a tool is attached.
  std::vector<std::string> link_names() const;

  /// Asks the controller whether `pose` is reachable from the seed and for the
  /// joint positions that reach it. A value that is not finite or is beyond
  /// the float range throws std::invalid_argument before anything is sent.
  std::pair<bool, std::vector<double>> reachable(const std::array<double, kPoseSize>& pose,
                                                 const std::vector<double>& seed_positions,
                                                 bool free_orientation) const;
  /// Translation and orientation scores of the current configuration, 0 to 100.
  std::pair<double, double> configuration_score() const;
  /// Contact positions and forces of each joint group, from the state stream.
  std::map<JointGroup, std::vector<Eigen::Vector3d>> multi_contact_positions() const;
  std::map<JointGroup, std::vector<Eigen::Vector3d>> multi_contact_forces() const;

  /// Copies the controller's joint origins into the template URDF and saves it.
  void SyncURDF(const std::string& template_urdf_path);
  /// Writes the joint origins into the template's "kinematics" map and saves it;
  /// returns the number of joints synced.
  std::size_t SyncKinematicsYAML(const std::string& template_yaml_path);

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
