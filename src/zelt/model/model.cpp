/*
 * Public front of the model, which leaves the work to Impl. Construction obtains the link, refuses
 * families without a kinematic model and hands Impl the link, a way to read the robot's
 * information and the gravity vector. Update, the matrix, vector and pose queries and the name
 * lists go on to the KinematicModel behind impl_->kinematics(); the remaining calls end in Impl
 * itself. The KinematicModel is asked for on each call and no reference to it is kept, because a
 * Reload builds a new one.
 */
#include "korvan/zelt/model.h"

#include <stdexcept>

#include "zelt/errors.h"
#include "zelt/model/model_impl.h"
#include "zelt/robot/robot_access.h"
#include "zelt/robot_families.h"
#include "zelt/services/service_support.h"

namespace korvan::zelt {

// Every check comes before the first remote call: a refused robot costs the
// controller nothing.
Model::Model(const Robot& robot, const Eigen::Vector3d& gravity_vector) {
  std::shared_ptr<zelt_impl::ZELTClient> link = service::Link(robot, "Model");
  const RobotFamily* family = FamilyOf(RobotAccess::Model(robot));
  // Only a known family marked as having no kinematic model is refused. A robot whose model maps
  // to no family gives a null pointer and goes on.
  if (family != nullptr && !family->kinematic_model) {
    throw std::logic_error(
        errors::Message({"Model"}, std::string(family->name) + " is not supported"));
  }
  // The robot outlives the model, so its information is read where it lives.
  impl_ =
      std::make_unique<Impl>(std::move(link), [&robot] { return robot.info(); }, gravity_vector);
}

Model::~Model() = default;

void Model::Reload() { impl_->Reload(); }

void Model::Update(const std::vector<double>& positions, const std::vector<double>& velocities) {
  // Sizes and finiteness are checked inside KinematicModel::Update, which keeps the previous state
  // when it throws.
  impl_->kinematics().Update(positions, velocities);
}

// No joint state is passed in these queries, so call Update first for results at a given
// configuration.
Eigen::MatrixXd Model::M() { return impl_->kinematics().M(); }
Eigen::MatrixXd Model::C() { return impl_->kinematics().C(); }
Eigen::VectorXd Model::g() { return impl_->kinematics().g(); }
Eigen::VectorXd Model::c() { return impl_->kinematics().c(); }
Eigen::MatrixXd Model::J(const std::string& link_name) { return impl_->kinematics().J(link_name); }
Eigen::MatrixXd Model::dJ(const std::string& link_name) {
  return impl_->kinematics().dJ(link_name);
}
Eigen::Isometry3d Model::T(const std::string& link_name) {
  return impl_->kinematics().T(link_name);
}

std::vector<std::string> Model::joint_names() const { return impl_->kinematics().joint_names(); }
std::vector<std::string> Model::link_names() const { return impl_->kinematics().link_names(); }

std::pair<bool, std::vector<double>> Model::reachable(const std::array<double, kPoseSize>& pose,
                                                      const std::vector<double>& seed_positions,
                                                      bool free_orientation) const {
  // The seed comes from the caller; the positions given to Update are not passed along.
  return impl_->reachable(pose, seed_positions, free_orientation);
}

std::pair<double, double> Model::configuration_score() const {
  return impl_->configuration_score();
}

std::map<JointGroup, std::vector<Eigen::Vector3d>> Model::multi_contact_positions() const {
  return impl_->multi_contact_positions();
}

std::map<JointGroup, std::vector<Eigen::Vector3d>> Model::multi_contact_forces() const {
  return impl_->multi_contact_forces();
}

void Model::SyncURDF(const std::string& template_urdf_path) { impl_->SyncURDF(template_urdf_path); }

std::size_t Model::SyncKinematicsYAML(const std::string& template_yaml_path) {
  return impl_->SyncKinematicsYAML(template_yaml_path);
}

} // namespace korvan::zelt
