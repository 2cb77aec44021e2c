/*
 * Reduces a robot description to the chain of moving joints that leads to the flange, then
 * computes poses and the TCP's Jacobian along it. The constructor walks from the flange up to the
 * first link, which it takes as the root, and merges fixed joints into their neighbours. Evaluate
 * then needs nothing but that chain, and changes none of it.
 */
#include "sim/arm_kinematics.h"

#include <stdexcept>
#include <string>

#include "dynamics/description.h"

namespace korvan::sim {

namespace {

constexpr std::string_view kFlange = "flange";

Eigen::Isometry3d ToIsometry(const dynamics::Transform& t) {
  Eigen::Isometry3d out = Eigen::Isometry3d::Identity();
  out.linear() = t.rotation;
  out.translation() = t.translation;
  return out;
}

// The joints from the root link to `tip`, root first.
std::vector<const dynamics::JointDescription*> PathTo(const dynamics::RobotDescription& d,
                                                      std::string_view tip) {
  std::vector<const dynamics::JointDescription*> path;
  std::string link(tip);
  // Walking up from the tip avoids searching branches, because each link has one parent but may
  // have several children. If the tip is itself the root, the path is empty.
  while (link != d.links.front().name) {
    const dynamics::JointDescription* into = nullptr;
    for (const auto& joint : d.joints) {
      if (joint.child == link) {
        into = &joint;
      }
    }
    // A tree has one joint into each link, so the walk ends within as many steps.
    if (into == nullptr || path.size() > d.joints.size()) {
      throw std::runtime_error("the robot description has no chain from [" + d.links.front().name +
                               "] to [" + std::string(tip) + "]");
    }
    // The walk meets the joint nearest the tip first, so each further one goes to the front.
    path.insert(path.begin(), into);
    link = into->parent;
  }
  return path;
}

} // namespace

ArmKinematics::ArmKinematics(std::string_view description) {
  const dynamics::RobotDescription parsed = dynamics::ParseRobotDescription(description);
  if (parsed.links.empty()) {
    throw std::runtime_error("the robot description has no links");
  }
  // Fixed joints fold into the origin of the next moving one, or into the tail.
  Eigen::Isometry3d pending = Eigen::Isometry3d::Identity();
  for (const auto* joint : PathTo(parsed, kFlange)) {
    // Transforms are gathered until a moving joint takes them: a fixed joint 0.1 m up followed by
    // a moving one 0.2 m further up, with no rotation, gives that joint an origin at 0.3 m.
    pending = pending * ToIsometry(joint->origin);
    if (joint->type == dynamics::JointType::kFixed) {
      continue;
    }
    // The axis must have unit length, as both the rotation and the Jacobian columns rely on it.
    // Without that, a prismatic joint would also travel the wrong distance.
    joints_.push_back(
        {pending, joint->axis.normalized(), joint->type == dynamics::JointType::kPrismatic});
    pending = Eigen::Isometry3d::Identity();
  }
  tail_ = pending;
}

ArmPose ArmKinematics::Evaluate(const Eigen::VectorXd& q, const Eigen::Isometry3d& tcp) const {
  ArmPose out;
  // Zeroing matters for prismatic joints, whose angular rows are not written below.
  out.jacobian.setZero(6, static_cast<Eigen::Index>(joints_.size()));
  std::vector<Eigen::Vector3d> axes, origins;
  Eigen::Isometry3d frame = Eigen::Isometry3d::Identity();
  for (std::size_t i = 0; i < joints_.size(); ++i) {
    const Joint& joint = joints_[i];
    frame = frame * joint.origin;
    // Axis and origin are stored before the joint's own motion is applied. Turning about an axis
    // or sliding along it does not change the axis direction, so the later Jacobian may use them.
    axes.push_back(frame.linear() * joint.axis);
    origins.push_back(frame.translation());
    const double position = q[static_cast<Eigen::Index>(i)];
    if (joint.prismatic) {
      frame = frame * Eigen::Translation3d(joint.axis * position);
    } else {
      frame = frame * Eigen::AngleAxisd(position, joint.axis);
    }
  }
  out.flange = frame * tail_;
  out.tcp = out.flange * tcp;
  const Eigen::Vector3d point = out.tcp.translation();
  // A second loop is needed because each column depends on the TCP's position, known only at the
  // end of the chain.
  for (std::size_t i = 0; i < joints_.size(); ++i) {
    const auto column = static_cast<Eigen::Index>(i);
    if (joints_[i].prismatic) {
      out.jacobian.col(column).head<3>() = axes[i];
    } else {
      // A turning joint moves the TCP at right angles to its axis and to the arm between them.
      // With the axis along z through the root and the TCP at (0.5, 0, 0), the linear part is (0,
      // 0.5, 0) and the angular part (0, 0, 1).
      out.jacobian.col(column).head<3>() = axes[i].cross(point - origins[i]);
      out.jacobian.col(column).tail<3>() = axes[i];
    }
  }
  return out;
}

} // namespace korvan::sim
