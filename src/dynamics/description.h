#pragma once

// A robot description (URDF) read into plain records: links with their
// inertial moved to the link frame, joints with their origins and unit axes.
// Nothing is interpreted beyond the text; the multibody checks the tree.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dynamics/spatial.h"

namespace korvan::dynamics {

// Raised for a description that cannot be read or built into a multibody.
class DescriptionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws DescriptionError with the message's common prefix.
[[noreturn]] void FailDescription(const std::string& what);

// Throws DescriptionError for a joint (`where`) of a type the engine does not model.
[[noreturn]] void FailJointType(const std::string& where, const std::string& type);

enum class JointType { kFixed, kRevolute, kPrismatic };

// Mass, centre of mass and rotational inertia about it, in link axes.
struct Inertial {
  double mass = 0.0;
  Eigen::Vector3d com = Eigen::Vector3d::Zero();
  Eigen::Matrix3d inertia = Eigen::Matrix3d::Zero();
};

struct LinkDescription {
  std::string name;
  std::optional<Inertial> inertial; // none: a massless (virtual) link
};

struct JointDescription {
  std::string name;
  JointType type = JointType::kFixed;
  std::string parent;
  std::string child;
  Transform origin;                                // parent link frame -> joint frame
  Eigen::Vector3d axis = Eigen::Vector3d::UnitX(); // unit length, joint frame
};

// A joint of a kind the engine has no model for (floating, planar, ball),
// with its motion freedoms, so that a caller can still count the
// description's degrees of freedom.
struct UnmappedJoint {
  std::string name;
  std::string type;
  int dof = 0;
};

struct RobotDescription {
  std::string name;
  std::vector<LinkDescription> links;   // document order; the first is the root
  std::vector<JointDescription> joints; // document order
  std::vector<UnmappedJoint> unmapped;  // document order; the multibody refuses them
};

// Reads a description; throws DescriptionError naming what is wrong. Continuous
// joints become revolute ones; floating, planar and ball joints are kept apart
// in `unmapped`.
RobotDescription ParseRobotDescription(std::string_view xml);

} // namespace korvan::dynamics
