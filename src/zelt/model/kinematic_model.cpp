/*
 * Turns a robot description and a tool into a multibody and answers kinematic and dynamic queries
 * on it. The constructor sends the text through Described, which parses it, checks the degrees of
 * freedom and adds the tool, and only then are multibody_ and data_ built. Update writes a joint
 * state into data_, and the queries work from there, so their results belong to the last accepted
 * Update, or to zero joints before the first. Nothing here locks, so threads sharing an instance
 * must keep Update and the queries apart.
 */
#include "zelt/model/kinematic_model.h"

#include <cmath>
#include <spdlog/spdlog.h>
#include <stdexcept>

#include "base/kzo_frame.h"
#include "dynamics/algorithms.h"
#include "zelt/errors.h"

namespace korvan::zelt {
namespace {

constexpr const char* kFlangeLink = "flange";
constexpr const char* kToolLink = "tool";
constexpr const char* kToolJoint = "tool_joint";

// The tool as a link fixed at the TCP of the flange. Its inertia is taken
// about its centre of mass in the axes it is given in.
void AttachTool(dynamics::RobotDescription& description, const ToolParams& tool) {
  // All checks run before the description is changed, so a throw leaves it as it was. The name
  // scans also keep a link or joint of the robot from sharing its name with the tool's.
  bool has_flange = false;
  for (const auto& link : description.links) {
    if (link.name == kToolLink) {
      throw std::runtime_error(
          errors::Message({"Model"}, "The robot description already has a link named [tool]"));
    }
    has_flange = has_flange || link.name == kFlangeLink;
  }
  for (const auto& joint : description.joints) {
    if (joint.name == kToolJoint) {
      throw std::runtime_error(errors::Message(
          {"Model"}, "The robot description already has a joint named [tool_joint]"));
    }
  }
  if (!has_flange) {
    throw std::runtime_error(errors::Message({"Model"},
                                             "The robot description has no [flange] link "
                                             "to attach the active tool to"));
  }
  // Pose of the tool link in the flange frame, read from seven consecutive doubles.
  base::KzoFrame tcp;
  tcp.setPoseVec(Eigen::Map<const Eigen::Matrix<double, 7, 1>>(tool.tcp_location.data()));
  const Eigen::Vector3d com_in_flange(tool.CoM[0], tool.CoM[1], tool.CoM[2]);
  const auto& in = tool.inertia; // Ixx, Iyy, Izz, Ixy, Ixz, Iyz
  dynamics::Inertial inertial;
  inertial.mass = tool.mass;
  // The centre of mass is given in the flange frame, but a link's inertial belongs to its own
  // frame, hence the inverse. With no rotation, a TCP at z = 0.2 and a centre of mass at z = 0.05
  // give z = -0.15 in the tool link.
  inertial.com = tcp.inverse() * com_in_flange;
  // Eigen's comma initialiser fills row by row, so the six values become a symmetric matrix: the
  // first row is Ixx, Ixy, Ixz, taken from in[0], in[3] and in[4].
  inertial.inertia << in[0], in[3], in[4], in[3], in[1], in[5], in[4], in[5], in[2];
  description.links.push_back({kToolLink, inertial});

  dynamics::JointDescription joint;
  joint.name = kToolJoint;
  // A fixed joint adds no degree of freedom, so the count checked before the tool was attached
  // still holds.
  joint.type = dynamics::JointType::kFixed;
  joint.parent = kFlangeLink;
  joint.child = kToolLink;
  joint.origin.rotation = tcp.rotation;
  joint.origin.translation = tcp.translation;
  description.joints.push_back(joint);
}

void RequireDof(std::size_t parsed, std::size_t dof) {
  if (parsed != dof) {
    throw std::logic_error(errors::Message(
        {"Model"}, "Incorrect robot degrees of freedom parsed from URDF: [" +
                       std::to_string(parsed) + "], expecting [" + std::to_string(dof) + "]"));
  }
}

// Joints the engine has no model for are refused as a mapping failure: by
// their motion freedoms first, as any description's count is checked, then
// because their coordinates have no joint index to go to.
void RequireMappable(const dynamics::RobotDescription& description, std::size_t dof) {
  if (description.unmapped.empty()) {
    return;
  }
  // A mapped joint counts one unless it is fixed, and an unmapped joint counts its own dof. Six
  // moving joints and an unmapped one with dof 3 make 9, which fails against 7 in RequireDof; with
  // dof 1 they make 7, pass the count and end in the mapping error below.
  std::size_t freedoms = 0;
  for (const auto& joint : description.joints) {
    freedoms += joint.type == dynamics::JointType::kFixed ? 0 : 1;
  }
  for (const auto& joint : description.unmapped) {
    freedoms += static_cast<std::size_t>(joint.dof);
  }
  RequireDof(freedoms, dof);
  throw std::logic_error(errors::Message({"Model"},
                                         "Failed to find mapping from generalized "
                                         "coordinates to dynamics engine's joint indices"));
}

dynamics::RobotDescription Described(std::string_view text, std::size_t dof,
                                     const std::string& tool_name, const ToolParams& tool) {
  dynamics::RobotDescription description = dynamics::ParseRobotDescription(text);
  RequireMappable(description, dof);
  // Built only to count the degrees of freedom of the robot without its tool, and then dropped.
  // The multibody that is kept is made by the constructor from the returned description.
  const dynamics::Multibody bare(description);
  RequireDof(static_cast<std::size_t>(bare.dof()), dof);
  spdlog::debug("[korvan::zelt::Model] Robot degrees of freedom parsed from URDF: [{}]", dof);
  // The name alone decides: for the bare flange the tool's parameters are not looked at.
  if (tool_name == kFlangeToolName) {
    spdlog::debug("[korvan::zelt::Model] No end-effector tool installed");
  } else {
    AttachTool(description, tool);
    spdlog::debug("[korvan::zelt::Model] Robot tool detected, including new tool model");
  }
  return description;
}

void CheckState(const std::vector<double>& values, std::size_t dof, const char* name) {
  constexpr errors::Op op{"Model", "Update"};
  errors::CheckSize(op, name, values.size(), dof);
  for (const double v : values) {
    // std::isfinite is enough because these values go to the algorithms as doubles, not to the
    // wire: 1e300 passes here although errors::FitsWireFloat would refuse it.
    if (!std::isfinite(v)) {
      errors::ThrowInvalidArgument(op, "Input vector [" + std::string(name) +
                                           "] holds a value that is not finite");
    }
  }
}

// A view of the vector's memory, not a copy, so the vector must outlive it and must not be resized
// meanwhile.
Eigen::Map<const Eigen::VectorXd> AsVector(const std::vector<double>& v) {
  return {v.data(), static_cast<Eigen::Index>(v.size())};
}

} // namespace

// multibody_ is declared before data_ in the class and must stay so, since members are initialised
// in declaration order and data_ is built from multibody_. has_tool_ makes the same name
// comparison as Described, so the two agree.
KinematicModel::KinematicModel(std::string_view description, std::size_t dof,
                               const std::string& tool_name, const ToolParams& tool,
                               const Eigen::Vector3d& gravity)
    : multibody_(Described(description, dof, tool_name, tool)), data_(multibody_),
      gravity_(gravity), has_tool_(tool_name != kFlangeToolName) {
  // With or without a tool, T and J are valid before the first Update.
  const Eigen::VectorXd zero = Eigen::VectorXd::Zero(multibody_.dof());
  dynamics::ForwardKinematics(multibody_, data_, zero);
  dynamics::ForwardVelocity(multibody_, data_, zero);
}

void KinematicModel::Update(const std::vector<double>& positions,
                            const std::vector<double>& velocities) {
  // Both vectors are checked before data_ is touched; otherwise bad velocities would leave the new
  // positions paired with the old velocities.
  CheckState(positions, dof(), "positions");
  CheckState(velocities, dof(), "velocities");
  dynamics::ForwardKinematics(multibody_, data_, AsVector(positions));
  // This call is given no positions, so the configuration has to be in data_ already:
  // ForwardKinematics must run first.
  dynamics::ForwardVelocity(multibody_, data_, AsVector(velocities));
}

Eigen::MatrixXd KinematicModel::M() {
  // Eigen does not initialise a matrix built from its size, so the algorithm has to write every
  // entry. The other queries that pass `out` rely on the same.
  Eigen::MatrixXd out(multibody_.dof(), multibody_.dof());
  dynamics::MassMatrix(multibody_, data_, out);
  return out;
}

Eigen::MatrixXd KinematicModel::C() {
  Eigen::MatrixXd out(multibody_.dof(), multibody_.dof());
  dynamics::CoriolisMatrix(multibody_, data_, out);
  return out;
}

Eigen::VectorXd KinematicModel::g() {
  Eigen::VectorXd out(multibody_.dof());
  // Gravity is fixed at construction; another vector needs another KinematicModel.
  dynamics::GravityTorques(multibody_, data_, gravity_, out);
  return out;
}

Eigen::VectorXd KinematicModel::c() {
  Eigen::VectorXd out(multibody_.dof());
  dynamics::CoriolisTorques(multibody_, data_, out);
  return out;
}

// Turns a link name into a body index, or throws in the name of the calling query: an unknown link
// given to J is reported under "[korvan::zelt::Model::J]".
int KinematicModel::Body(const std::string& link_name, const char* operation) const {
  const int body = multibody_.FindBody(link_name);
  if (body < 0) {
    errors::ThrowNameError({"Model", operation}, "link", link_name, false);
  }
  return body;
}

Eigen::MatrixXd KinematicModel::J(const std::string& link_name) {
  const int body = Body(link_name, "J");
  // Six rows for the spatial motion of the link, one column per degree of freedom.
  Eigen::MatrixXd out(6, multibody_.dof());
  dynamics::LinkJacobian(multibody_, data_, body, out);
  return out;
}

Eigen::MatrixXd KinematicModel::dJ(const std::string& link_name) {
  const int body = Body(link_name, "dJ");
  Eigen::MatrixXd out(6, multibody_.dof());
  dynamics::LinkJacobianDot(multibody_, data_, body, out);
  return out;
}

Eigen::Isometry3d KinematicModel::T(const std::string& link_name) const {
  // The cast to an unsigned index relies on Body having thrown for a negative one.
  const auto& pose = data_.bodies[static_cast<std::size_t>(Body(link_name, "T"))].pose;
  Eigen::Isometry3d out = Eigen::Isometry3d::Identity();
  out.linear() = pose.rotation;
  out.translation() = pose.translation;
  return out;
}

std::vector<std::string> KinematicModel::joint_names() const {
  std::vector<std::string> names;
  // Goes through dof_bodies, not all bodies, so a fixed joint such as tool_joint is not listed.
  for (const int b : multibody_.dof_bodies()) {
    names.push_back(multibody_.body(b).joint_name);
  }
  return names;
}

std::vector<std::string> KinematicModel::link_names() const {
  std::vector<std::string> names;
  // Takes every body, moving or fixed, so the list can be longer than joint_names.
  for (const auto& body : multibody_.bodies()) {
    names.push_back(body.name);
  }
  return names;
}

} // namespace korvan::zelt
