#pragma once

// The model service behind korvan::zelt::Model: the robot's link, the robot
// information it needs, and the kinematic model, replaced whole by Reload.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "korvan/zelt/model.h"
#include "zelt/model/kinematic_model.h"

namespace korvan::zelt_impl {
class ZELTClient;
}

namespace korvan::zelt {

// Flat x, y, z triples as vectors; std::invalid_argument when the size is not
// a multiple of three.
std::vector<Eigen::Vector3d> _StdVec1dTo2d(const std::vector<float>& v);

// Translation and orientation scores from the third values of the controller's
// manipulability triples.
std::pair<double, double> ConfigurationScores(double translation, double orientation);

// Everything a Model does, built from the link and the robot information
// alone, so that tests can build it without a Robot.
class ModelService {
public:
  // `info` gives the robot information as the robot last read it.
  ModelService(std::shared_ptr<zelt_impl::ZELTClient> link, std::function<RobotInfo()> info,
               const Eigen::Vector3d& gravity);
  virtual ~ModelService();
  ModelService(const ModelService&) = delete;
  ModelService& operator=(const ModelService&) = delete;

  // Builds a new kinematic model and replaces the current one only when every
  // step succeeded.
  void Reload();

  KinematicModel& kinematics() { return *kinematics_; }
  const KinematicModel& kinematics() const { return *kinematics_; }

  std::pair<bool, std::vector<double>> reachable(const std::array<double, kPoseSize>& pose,
                                                 const std::vector<double>& seed_positions,
                                                 bool free_orientation) const;
  std::pair<double, double> configuration_score() const;
  std::map<JointGroup, std::vector<Eigen::Vector3d>> multi_contact_positions() const;
  std::map<JointGroup, std::vector<Eigen::Vector3d>> multi_contact_forces() const;
  void SyncURDF(const std::string& template_urdf_path) const;
  std::size_t SyncKinematicsYAML(const std::string& template_yaml_path) const;

private:
  // The description named after the robot's serial number; nothing on failure.
  std::optional<std::string> GetUrdfContent() const;

  std::shared_ptr<zelt_impl::ZELTClient> link_;
  std::function<RobotInfo()> info_;
  Eigen::Vector3d gravity_;
  std::unique_ptr<KinematicModel> kinematics_;
};

class Model::Impl : public ModelService {
public:
  using ModelService::ModelService;
};

} // namespace korvan::zelt
