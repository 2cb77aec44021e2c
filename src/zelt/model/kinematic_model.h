#pragma once

// The arm's multibody with its tool, built once from the controller's robot
// description, and the kinematic and dynamic queries on it. No link: the
// model service fetches what it needs and builds one of these per Reload.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "dynamics/multibody.h"
#include "dynamics/multibody_data.h"
#include "korvan/zelt/tool.h"

namespace korvan::zelt {

// Name of the controller's tool that is only the bare flange.
inline constexpr std::string_view kFlangeToolName = "Flange";

class KinematicModel {
public:
  // Parses `description`, attaches the tool as the fixed body "tool" at its
  // TCP on "flange" unless it is the bare flange, and runs the kinematics at
  // zero positions and velocities. Throws what the parser throws,
  // std::logic_error when the description's DoF differ from `dof`, and
  // std::runtime_error when the tool has nowhere to go or its names are taken.
  KinematicModel(std::string_view description, std::size_t dof, const std::string& tool_name,
                 const ToolParams& tool, const Eigen::Vector3d& gravity);

  // Refuses a wrong size or a value that is not finite with
  // std::invalid_argument and leaves the state as it was.
  void Update(const std::vector<double>& positions, const std::vector<double>& velocities);

  Eigen::MatrixXd M();
  Eigen::MatrixXd C();
  Eigen::VectorXd g();
  Eigen::VectorXd c();
  // Unknown links throw std::invalid_argument.
  Eigen::MatrixXd J(const std::string& link_name);
  Eigen::MatrixXd dJ(const std::string& link_name);
  Eigen::Isometry3d T(const std::string& link_name) const;

  std::vector<std::string> joint_names() const;
  std::vector<std::string> link_names() const;
  std::size_t dof() const { return static_cast<std::size_t>(multibody_.dof()); }
  bool has_tool() const { return has_tool_; }

private:
  int Body(const std::string& link_name, const char* operation) const;

  dynamics::Multibody multibody_;
  dynamics::MultibodyData data_;
  Eigen::Vector3d gravity_;
  bool has_tool_;
};

} // namespace korvan::zelt
