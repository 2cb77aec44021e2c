/*
 * Turns joint positions and speeds into the poses, twist and wrenches the controller reports for
 * its arm. UpdateCartesianStates gets the kinematics, built on first use and kept in the model,
 * and the active tool's TCP once, then fills each joint group whose joint count matches. The data
 * is computed from the model as it stands, so it has to be updated again after a change of joints,
 * tool or external wrench. The remaining functions give other code the same kinematics, the TCP
 * and the joint limits.
 */
#include "sim/arm_cartesian.h"

#include <limits>
#include <memory>

#include "sim/robot_description.h"

namespace korvan::sim {

namespace {

// More joints than any arm has: the description is not generated beyond.
constexpr std::int32_t kMaxJoints = 64;

template <typename Array>
void WritePose(const Eigen::Isometry3d& pose, Array& out) {
  const Eigen::Quaterniond rotation(pose.linear());
  const Eigen::Vector3d& p = pose.translation();
  out = {static_cast<float>(p.x()),        static_cast<float>(p.y()),
         static_cast<float>(p.z()),        static_cast<float>(rotation.w()),
         static_cast<float>(rotation.x()), static_cast<float>(rotation.y()),
         static_cast<float>(rotation.z())};
}

template <typename Array>
void WriteSix(const Eigen::Vector3d& first, const Eigen::Vector3d& second, Array& out) {
  for (int i = 0; i < 3; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<float>(first[i]);
    out[static_cast<std::size_t>(i + 3)] = static_cast<float>(second[i]);
  }
}

// A list of the wrong length counts as all zeros rather than being read in part. A group that
// reports no speeds therefore gets a zero twist.
Eigen::VectorXd JointValues(const std::vector<float>& values, Eigen::Index size) {
  Eigen::VectorXd out = Eigen::VectorXd::Zero(size);
  if (values.size() == static_cast<std::size_t>(size)) {
    for (Eigen::Index i = 0; i < size; ++i) {
      out[i] = values[static_cast<std::size_t>(i)];
    }
  }
  return out;
}

void FillGroup(const ControllerModel& model, const ArmKinematics& kinematics,
               const Eigen::Isometry3d& tcp, const JointData& joints, CartesianData& out) {
  const auto dof = static_cast<Eigen::Index>(kinematics.dof());
  const ArmPose pose = kinematics.Evaluate(JointValues(joints.link_position, dof), tcp);
  WritePose(pose.flange, out.flange_pose);
  WritePose(pose.tcp, out.tcp_pose);
  // The Jacobian has its linear rows first, so the head of the twist is the linear velocity and
  // the tail the angular one.
  const Eigen::Matrix<double, 6, 1> twist = pose.jacobian * JointValues(joints.link_velocity, dof);
  WriteSix(twist.head<3>(), twist.tail<3>(), out.tcp_twist);

  // The surroundings push on the TCP with a wrench fixed in the world; the
  // TCP feels it in its own axes, the flange sensor about its own origin.
  const auto& w = model.arm.external_wrench;
  const Eigen::Vector3d force(w[0], w[1], w[2]);
  const Eigen::Vector3d moment(w[3], w[4], w[5]);
  // The transpose of a rotation is its inverse, so this takes world vectors into the TCP's axes.
  // The reference point stays the TCP, so the moment needs no lever term here.
  const Eigen::Matrix3d to_tcp = pose.tcp.linear().transpose();
  WriteSix(to_tcp * force, to_tcp * moment, out.tcp_wrench_local);
  // The raw value is the same wrench, with no sensor error added.
  out.raw_tcp_wrench_local = out.tcp_wrench_local;
  if (model.info.has_FT_sensor) {
    const Eigen::Matrix3d to_flange = pose.flange.linear().transpose();
    // Moving the reference point from the TCP to the flange adds lever × force to the moment. With
    // the TCP 0.2 m from the flange along world z and a force of 10 N along world x, the flange
    // feels an extra 2 N·m about world y. The sum is formed in world axes and turned into the
    // flange's afterwards.
    const Eigen::Vector3d lever = pose.tcp.translation() - pose.flange.translation();
    WriteSix(to_flange * force, to_flange * (moment + lever.cross(force)), out.raw_ft_sensor);
  } else {
    // Zeros replace whatever reading was there before.
    out.raw_ft_sensor = {};
  }
}

} // namespace

const ArmKinematics* KinematicsOf(ControllerModel& model) {
  const std::int32_t dof = model.info.DoF_m;
  // The range is tested before the count is converted to an unsigned type, where a negative one
  // would become huge.
  if (dof < 1 || dof > kMaxJoints) {
    return nullptr;
  }
  // Parsing the description for every state sample would be wasteful, so the result is kept. The
  // model owns it: the returned pointer holds only until a later call builds it again. If building
  // throws, the earlier kinematics stay in place.
  if (!model.kinematics || model.kinematics->dof() != static_cast<std::size_t>(dof)) {
    model.kinematics = std::make_shared<const ArmKinematics>(
        RobotDescriptionXml(model.model_name, static_cast<std::size_t>(dof)));
  }
  return model.kinematics.get();
}

Eigen::Isometry3d ActiveTcp(const ControllerModel& model) {
  const auto& link = model.link;
  const auto it = link.tools.find(link.active_tool);
  Eigen::Isometry3d tcp = Eigen::Isometry3d::Identity();
  // A tool name that is not in the table is treated like the bare flange.
  if (link.active_tool == "Flange" || it == link.tools.end()) {
    return tcp;
  }
  const auto& t = it->second.tcp_location;
  // Eigen's constructor takes w first, which matches the stored order: position in 0 to 2, w in 3,
  // then x, y, z. The quaternion has to be scaled to unit length before it becomes a matrix, or
  // the result would not be a pure rotation.
  Eigen::Quaterniond rotation(t[3], t[4], t[5], t[6]);
  // A tool given without a usable orientation keeps the flange's.
  rotation = rotation.norm() > 1e-9 ? rotation.normalized() : Eigen::Quaterniond::Identity();
  tcp.linear() = rotation.toRotationMatrix();
  tcp.translation() = Eigen::Vector3d(t[0], t[1], t[2]);
  return tcp;
}

JointLimits LimitsOf(const ControllerModel& model, std::size_t dof) {
  constexpr double kUnbounded = std::numeric_limits<double>::infinity();
  const auto size = static_cast<Eigen::Index>(dof);
  // The fallbacks go in first, so a list that is short or empty leaves its missing joints with
  // them.
  JointLimits limits{Eigen::VectorXd::Constant(size, -kUnbounded),
                     Eigen::VectorXd::Constant(size, kUnbounded),
                     Eigen::VectorXd::Constant(size, kFallbackJointSpeed)};
  const auto& info = model.info;
  for (std::size_t j = 0; j < dof; ++j) {
    const auto i = static_cast<Eigen::Index>(j);
    // Both bounds must be present; a joint with just one of them stays unbounded on both sides.
    if (j < info.q_min.size() && j < info.q_max.size()) {
      limits.q_min[i] = info.q_min[j];
      limits.q_max[i] = info.q_max[j];
    }
    // A speed limit of zero or less counts as missing, since a joint could not move under it.
    if (j < info.dq_max.size() && info.dq_max[j] > 0.0f) {
      limits.dq_max[i] = info.dq_max[j];
    }
  }
  return limits;
}

bool ComputesCartesian(ControllerModel& model, std::size_t index) {
  const ArmKinematics* kinematics = KinematicsOf(model);
  // The index is checked before the group is read, so one past the last group gives false.
  return kinematics != nullptr && index < GroupCount(model.state) &&
         model.state.joint_data[index].link_position.size() == kinematics->dof();
}

void UpdateCartesianStates(ControllerModel& model) {
  const ArmKinematics* kinematics = KinematicsOf(model);
  if (kinematics == nullptr) {
    return;
  }
  const Eigen::Isometry3d tcp = ActiveTcp(model);
  auto& state = model.state;
  for (std::size_t g = 0; g < GroupCount(state); ++g) {
    // Groups with another joint count keep their Cartesian data untouched: with kinematics of 7
    // joints, a group of 2 is left as it is.
    if (state.joint_data[g].link_position.size() == kinematics->dof()) {
      FillGroup(model, *kinematics, tcp, state.joint_data[g], state.cartesian_data[g]);
    }
  }
}

} // namespace korvan::sim
