/*
 * Copies received messages into the public records, widening the numbers on the way. ToRobotStates
 * takes one group out of a stream sample and finishes with SetExtWrenchInWorld, which derives the
 * world-frame wrenches from the pose and local wrenches just written. ToToolParams is built on
 * ToPayloadParams and adds only the TCP. The functions hold no state and take no locks, so the
 * caller guards whatever it passes in.
 */
#include "zelt_impl/wire_to_public.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace korvan::zelt_impl {
namespace {

void WidenInto(const std::vector<float>& in, std::vector<double>& out) {
  // The length comes from the wire, so an empty sequence empties the output. Widening is exact but
  // does not restore digits lost in float: 0.1f arrives as about 0.1000000015.
  out.assign(in.begin(), in.end());
}

template <std::size_t N>
void WidenInto(const std::array<float, N>& in, std::array<double, N>& out) {
  std::ranges::copy(in, out.begin());
}

// out[offset..offset+2] = R * in[offset..offset+2]
void Rotate3(const double (&r)[3][3], const std::array<double, 6>& in, std::array<double, 6>& out,
             std::size_t offset) {
  for (std::size_t row = 0; row < 3; ++row) {
    out[offset + row] =
        r[row][0] * in[offset] + r[row][1] * in[offset + 1] + r[row][2] * in[offset + 2];
  }
}

} // namespace

void ToRobotStates(const korvan_hivo_msgs::msg::AllBasicStreamData& sample, std::size_t index,
                   korvan::zelt::RobotStates& out) {
  const auto& joint = sample.joint_data[index];
  const auto& cart = sample.cartesian_data[index];
  out.timestamp = {sample.server_time.sec, static_cast<int>(sample.server_time.nanosec)};
  WidenInto(joint.link_position, out.q);
  WidenInto(joint.motor_position, out.theta);
  WidenInto(joint.link_velocity, out.dq);
  WidenInto(joint.motor_velocity, out.dtheta);
  WidenInto(joint.torque, out.tau);
  WidenInto(joint.torque_des, out.tau_des);
  WidenInto(joint.torque_dot, out.tau_dot);
  WidenInto(joint.torque_ext, out.tau_ext);
  WidenInto(joint.torque_interact, out.tau_interact);
  WidenInto(joint.temperature, out.temperature);
  WidenInto(cart.flange_pose, out.flange_pose);
  WidenInto(cart.tcp_pose, out.tcp_pose);
  WidenInto(cart.tcp_twist, out.tcp_twist);
  WidenInto(cart.tcp_wrench_local, out.tcp_wrench_local);
  WidenInto(cart.raw_tcp_wrench_local, out.raw_tcp_wrench_local);
  WidenInto(cart.raw_ft_sensor, out.raw_ft_sensor);
  // Has to stay last, since it reads the tcp_pose and both local wrenches filled above.
  SetExtWrenchInWorld(out);
}

void SetExtWrenchInWorld(korvan::zelt::RobotStates& states) {
  // The pose holds the position in elements 0 to 2 and the quaternion in 3 to 6, with w first.
  double w = states.tcp_pose[3];
  double x = states.tcp_pose[4];
  double y = states.tcp_pose[5];
  double z = states.tcp_pose[6];
  const double norm2 = w * w + x * x + y * y + z * z;
  // The matrix below is a pure rotation only for a unit quaternion. For (0, 0, 0, 2) the norm is 2
  // and z becomes 1, giving 1 - 2 = -1 as the first element; undivided, it would be 1 - 8 = -7 and
  // would scale the wrench. The test also avoids dividing by zero.
  if (norm2 > 0.0) {
    const double norm = std::sqrt(norm2);
    w /= norm;
    x /= norm;
    y /= norm;
    z /= norm;
  }
  // A zero quaternion gives the identity, so the wrench stays as measured.
  const double r[3][3] = {
      {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
      {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
      {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
  };
  // Each triple is turned by the same matrix with no lever-arm term, so only the axes change, not
  // the reference point. A quarter turn about z (w = z = 0.7071) takes (1, 0, 0) to (0, 1, 0).
  Rotate3(r, states.tcp_wrench_local, states.tcp_wrench, 0);
  Rotate3(r, states.tcp_wrench_local, states.tcp_wrench, 3);
  Rotate3(r, states.raw_tcp_wrench_local, states.raw_tcp_wrench, 0);
  Rotate3(r, states.raw_tcp_wrench_local, states.raw_tcp_wrench, 3);
}

korvan::zelt::RobotEvent ToRobotEvent(const korvan_hivo_msgs::msg::EventLog& message,
                                      std::chrono::system_clock::time_point received_at) {
  korvan::zelt::RobotEvent event;
  event.level = static_cast<korvan::zelt::RobotEvent::Level>(message.level);
  event.id = message.id;
  event.description = message.description;
  event.consequences = message.consequences;
  event.probable_causes = message.probable_causes;
  event.recommended_actions = message.recommended_actions;
  event.timestamp = received_at;
  return event;
}

korvan::zelt::GripperStates ToGripperStates(const zelt_msgs::msg::GripperStates& wire) {
  return {static_cast<double>(wire.width), static_cast<double>(wire.force), wire.is_moving};
}

void ToToolParams(const zelt_msgs::msg::ToolParams& wire, korvan::zelt::ToolParams& out) {
  ToPayloadParams(wire, out);
  WidenInto(wire.tcp_location, out.tcp_location);
}

void ToPayloadParams(const zelt_msgs::msg::ToolParams& wire, korvan::zelt::ToolParams& out) {
  out.mass = wire.mass;
  WidenInto(wire.CoM, out.CoM);
  WidenInto(wire.inertia, out.inertia);
}

} // namespace korvan::zelt_impl
