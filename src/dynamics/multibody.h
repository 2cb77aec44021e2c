#pragma once

// The immutable tree of rigid bodies built once from a description. Bodies are
// the links in depth-first pre-order from the root (the first link, fixed to
// the base), children in the document order of their joints; the body frame
// is the link frame. Each body carries the joint that joins it to its parent.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dynamics/description.h"
#include "dynamics/spatial.h"

namespace korvan::dynamics {

struct Body {
  std::string name;
  std::string joint_name; // empty for the root
  int parent = -1;        // -1 for the root
  JointType joint_type = JointType::kFixed;
  Transform joint_origin; // parent body frame -> joint frame
  Eigen::Vector3d axis = Eigen::Vector3d::UnitX();
  int axis_index = -1; // 0, 1 or 2 when the axis is a coordinate axis (either sign)
  int dof = -1;        // generalized coordinate of the joint; -1 when fixed
  // Mass, centre of mass and inertia about it, in body axes; zero when massless.
  double mass = 0.0;
  Eigen::Vector3d com = Eigen::Vector3d::Zero();
  Eigen::Matrix3d inertia = Eigen::Matrix3d::Zero();
  bool massless = true; // zero mass and inertia: the dynamics skip it
  // Bodies with a movable joint from the root to this one, this one included,
  // nearest first.
  std::vector<int> support;
};

class Multibody {
public:
  // Throws DescriptionError for a description that is not a tree: an unknown
  // link, a link with two parents, duplicate names, a joint into the root.
  // Links the root does not reach are left out.
  explicit Multibody(const RobotDescription& description);

  int body_count() const { return static_cast<int>(bodies_.size()); }
  int dof() const { return static_cast<int>(dof_bodies_.size()); }
  const Body& body(int index) const { return bodies_[static_cast<std::size_t>(index)]; }
  const std::vector<Body>& bodies() const { return bodies_; }
  // The body of each generalized coordinate, in coordinate order.
  const std::vector<int>& dof_bodies() const { return dof_bodies_; }
  // Index of the body named `name`, or -1.
  int FindBody(std::string_view name) const;

private:
  std::vector<Body> bodies_;
  std::vector<int> dof_bodies_;
  // Looked up by string_view without making a string: a query allocates nothing.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> index_;
};

} // namespace korvan::dynamics
