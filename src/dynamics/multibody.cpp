/*
 * Turns a parsed description into a flat array of bodies in which a parent stands before its
 * children. The constructor checks names and joints while grouping the joints by parent link, then
 * walks the tree from the first link, and last fills the name index that lookups use. Link numbers
 * follow the document and body numbers follow the walk, so the two are not interchangeable.
 */
#include "dynamics/multibody.h"

#include <cmath>
#include <utility>

namespace korvan::dynamics {
namespace {

Body MakeBody(const LinkDescription& link) {
  Body b;
  b.name = link.name;
  if (link.inertial) {
    b.mass = link.inertial->mass;
    b.com = link.inertial->com;
    b.inertia = link.inertial->inertia;
  }
  // Exact test, with zero tolerance: a link with no mass but some inertia still counts as a body
  // with dynamics.
  b.massless = b.mass == 0.0 && b.inertia.isZero(0.0);
  return b;
}

} // namespace

Multibody::Multibody(const RobotDescription& description) {
  if (!description.unmapped.empty()) {
    const UnmappedJoint& joint = description.unmapped.front();
    FailJointType("<joint> [" + joint.name + "]", joint.type);
  }
  const auto& links = description.links;
  if (links.empty()) {
    FailDescription("no link");
  }
  std::unordered_map<std::string, int> link_index;
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (!link_index.emplace(links[i].name, static_cast<int>(i)).second) {
      FailDescription("two links named [" + links[i].name + "]");
    }
  }
  // Joints by parent link in document order; each link has at most one parent.
  std::vector<std::vector<const JointDescription*>> children(links.size());
  std::vector<bool> has_parent(links.size(), false);
  std::unordered_map<std::string, bool> joint_names;
  for (const auto& joint : description.joints) {
    if (!joint_names.emplace(joint.name, true).second) {
      FailDescription("two joints named [" + joint.name + "]");
    }
    const auto parent = link_index.find(joint.parent);
    const auto child = link_index.find(joint.child);
    if (parent == link_index.end() || child == link_index.end()) {
      FailDescription("joint [" + joint.name + "] joins an unknown link");
    }
    // With no joint into the root and one parent per link, a cycle cannot be reached from the
    // root, so the walk below ends.
    if (child->second == 0) {
      FailDescription("joint [" + joint.name + "] leads into the root link [" + links[0].name +
                      "]");
    }
    if (has_parent[static_cast<std::size_t>(child->second)]) {
      FailDescription("link [" + joint.child + "] has two parent joints");
    }
    has_parent[static_cast<std::size_t>(child->second)] = true;
    children[static_cast<std::size_t>(parent->second)].push_back(&joint);
  }

  // Depth-first pre-order without recursion: a description may be deep.
  bodies_.push_back(MakeBody(links[0]));
  std::vector<std::pair<const JointDescription*, int>> stack; // joint, parent body
  const auto push_children = [&](std::size_t link, int body) {
    const auto& list = children[link];
    // Pushed in reverse because the stack pops the last one first: for joints A, B the walk takes
    // A and its whole subtree before B.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      stack.emplace_back(*it, body);
    }
  };
  push_children(0, 0);
  while (!stack.empty()) {
    const auto [joint, parent] = stack.back();
    stack.pop_back();
    const auto link = static_cast<std::size_t>(link_index.at(joint->child));
    Body b = MakeBody(links[link]);
    b.joint_name = joint->name;
    b.parent = parent;
    b.joint_type = joint->type;
    b.joint_origin = joint->origin;
    b.axis = joint->axis;
    for (int k = 0; k < 3; ++k) {
      // Exact comparison: (0, -1, 0) gives index 1 with the sign left in the axis, while (0.6,
      // 0.8, 0) keeps -1.
      if (std::abs(b.axis[k]) == 1.0 && b.axis[(k + 1) % 3] == 0.0 && b.axis[(k + 2) % 3] == 0.0) {
        b.axis_index = k;
      }
    }
    const int index = static_cast<int>(bodies_.size());
    if (b.joint_type != JointType::kFixed) {
      b.dof = static_cast<int>(dof_bodies_.size());
      dof_bodies_.push_back(index);
      b.support.push_back(index);
    }
    // This reference points into bodies_, so it must be used before the push_back below, which may
    // reallocate. For a chain 0, 1 (revolute), 2 (fixed), 3 (revolute), body 3 gets support {3,
    // 1}.
    const auto& up = bodies_[static_cast<std::size_t>(parent)].support;
    b.support.insert(b.support.end(), up.begin(), up.end());
    bodies_.push_back(std::move(b));
    push_children(link, index);
  }
  // Filled from the bodies, not the links, so a link the root does not reach is not found by name.
  for (std::size_t i = 0; i < bodies_.size(); ++i) {
    index_.emplace(bodies_[i].name, static_cast<int>(i));
  }
}

int Multibody::FindBody(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

} // namespace korvan::dynamics
