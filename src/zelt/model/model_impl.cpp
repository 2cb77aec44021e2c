/*
 * Answers model queries over the link to the controller and keeps a kinematic model built from the
 * controller's data. The constructor runs Reload, so a service that exists already holds a model
 * for kinematics() to dereference. Reload combines the tool data, the URDF text and the gravity
 * vector into that model, while the reachability, score and multi-contact queries go to the link
 * and leave the model alone. The two Sync methods pass GetUrdfContent on as a callback, so each
 * sync fetches the description afresh.
 */
#include "zelt/model/model_impl.h"

#include <algorithm>
#include <cmath>
#include <spdlog/spdlog.h>
#include <stdexcept>

#include "protocol/procedures.h"
#include "zelt/errors.h"
#include "zelt/model/model_templates.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt {
namespace {

// Score of one manipulability value against its breakpoints: 20 at `low`, 40
// at `mid`, 100 at `mid + span` and beyond; 0 for negative values and NaN.
double Score(double v, double low, double mid, double span) {
  // The tests run from the top down and NaN fails all three, so it ends at 0. With the translation
  // breakpoints (low 0.08, mid 0.15, span 0.07), 0.185 gives 0.035 / 0.07 * 60 + 40 = 70, 0.115
  // gives 0.035 / 0.07 * 20 + 20 = 30, and 0.04 gives 10.
  if (v >= mid) {
    return std::min((v - mid) / span * 60.0 + 40.0, 100.0);
  }
  if (v >= low) {
    return (v - low) / (mid - low) * 20.0 + 20.0;
  }
  if (v >= 0.0) {
    return v / low * 20.0;
  }
  return 0.0;
}

std::map<JointGroup, std::vector<Eigen::Vector3d>>
Triples(const std::map<JointGroup, std::vector<float>>& flat) {
  std::map<JointGroup, std::vector<Eigen::Vector3d>> out;
  for (const auto& [group, values] : flat) {
    // One group whose list is not made of whole triples throws here, and the caller then gets no
    // map at all.
    out[group] = _StdVec1dTo2d(values);
  }
  return out;
}

} // namespace

std::vector<Eigen::Vector3d> _StdVec1dTo2d(const std::vector<float>& v) {
  // This check is what keeps v[i + 1] and v[i + 2] in range below; an empty input passes it and
  // gives an empty result.
  if (v.size() % 3 != 0) {
    throw std::invalid_argument("_StdVec1dTo2d: Input size must be a multiple of 3.");
  }
  std::vector<Eigen::Vector3d> out;
  out.reserve(v.size() / 3);
  for (std::size_t i = 0; i < v.size(); i += 3) {
    out.emplace_back(v[i], v[i + 1], v[i + 2]);
  }
  return out;
}

std::pair<double, double> ConfigurationScores(double translation, double orientation) {
  return {Score(translation, 0.08, 0.15, 0.07), Score(orientation, 0.08, 0.3, 0.45)};
}

ModelService::ModelService(std::shared_ptr<zelt_impl::ZELTClient> link,
                           std::function<RobotInfo()> info, const Eigen::Vector3d& gravity)
    : link_(std::move(link)), info_(std::move(info)), gravity_(gravity) {
  // Reload uses link_ and info_, so both must be usable at construction; if it throws, no service
  // comes into being.
  Reload();
}

ModelService::~ModelService() = default;

std::optional<std::string> ModelService::GetUrdfContent() const {
  std::vector<std::uint8_t> bytes;
  const std::string name = info_().serial_num + ".urdf";
  if (!IsKzoOk(link_->operations_rpc.RequestFile(protocol::Procedure::kRobotDescriptionFile, name,
                                                 bytes))) {
    return std::nullopt;
  }
  // Only a failed request gives nullopt; a reply without bytes becomes an empty string, which
  // Reload passes on as content.
  return std::string(bytes.begin(), bytes.end());
}

void ModelService::Reload() {
  std::string tool_name;
  ToolParams tool{};
  errors::Require(link_->operations_rpc.RequestToolParams("", tool_name, tool), {"Model"},
                  "Failed to sync tool model data from server");
  spdlog::debug("[korvan::zelt::Model::Reload] Synced tool model data from server");
  const std::optional<std::string> content = GetUrdfContent();
  if (!content) {
    throw std::runtime_error(
        errors::Message({"Model"}, "Failed to sync robot model data from server"));
  }
  spdlog::debug("[korvan::zelt::Model::Reload] Synced robot model data from server");
  auto rebuilt = std::make_unique<KinematicModel>(*content, info_().DoF, tool_name, tool, gravity_);
  // The assignment destroys the previous model, so a reference taken from kinematics() before a
  // Reload must not be used after it.
  kinematics_ = std::move(rebuilt);
  spdlog::debug("[korvan::zelt::Model] Reload complete");
}

std::pair<bool, std::vector<double>>
ModelService::reachable(const std::array<double, kPoseSize>& pose,
                        const std::vector<double>& seed_positions, bool free_orientation) const {
  constexpr errors::Op op{"Model", "reachable"};
  errors::CheckSize(op, "seed_positions", seed_positions.size(), info_().DoF);
  // Asked with a value its floats cannot carry, the controller would answer
  // for another pose or seed than the one given.
  errors::CheckEachFitsWire(op, "pose", pose);
  errors::CheckEachFitsWire(op, "seed_positions", seed_positions);
  std::pair<bool, std::vector<double>> result;
  errors::RequireReply(
      link_->operations_rpc.RequestReachability(pose, seed_positions, free_orientation, result),
      op);
  return result;
}

std::pair<double, double> ModelService::configuration_score() const {
  std::array<double, 3> translation{}, orientation{};
  errors::RequireReply(link_->data_rpc.RequestManipulability(translation, orientation),
                       {"Model", "configuration_score"});
  return ConfigurationScores(translation[2], orientation[2]);
}

std::map<JointGroup, std::vector<Eigen::Vector3d>> ModelService::multi_contact_positions() const {
  return Triples(link_->data_stream.GetMultiContactPositions());
}

std::map<JointGroup, std::vector<Eigen::Vector3d>> ModelService::multi_contact_forces() const {
  return Triples(link_->data_stream.GetMultiContactForces());
}

void ModelService::SyncURDF(const std::string& template_urdf_path) const {
  // Capturing `this` is enough because the fetch runs inside this call and is not stored.
  SyncUrdfTemplate(template_urdf_path, [this] { return GetUrdfContent(); });
}

std::size_t ModelService::SyncKinematicsYAML(const std::string& template_yaml_path) const {
  return SyncKinematicsYamlTemplate(template_yaml_path, [this] { return GetUrdfContent(); });
}

} // namespace korvan::zelt
