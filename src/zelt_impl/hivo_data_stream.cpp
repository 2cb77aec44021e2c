#include "zelt_impl/hivo_data_stream.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <spdlog/spdlog.h>

#include "middleware/topic_names.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt_impl {
namespace {

using korvan::zelt::JointGroup;
using korvan::zelt::RobotStates;

template <typename Out>
void WidenInto(const std::vector<float>& in, Out& out) {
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

HIVODataStream::~HIVODataStream() {
  {
    // Let a callback already running finish before the reader goes.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  subscriber_.reset();
}

KzoSt HIVODataStream::Init(const middleware::RealtimeUdpNode& node, const std::string& suffix) {
  subscriber_ = OpenSubscriber<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(
      node.participant, middleware::kStateStreamTopicPrefix + suffix, [this] { SubCallback(); },
      &message_, true);
  return _MakeKzoState(KzoGeneralState::OK);
}

void HIVODataStream::SubCallback() {
  {
    // The receive buffer and the snapshot trade places: the lock is held for
    // a few pointer swaps instead of a deep copy, and the next take fills the
    // old snapshot's containers, whose capacity it reuses.
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(snapshot_, message_);
    const auto& status = snapshot_.system_status;
    std::uint8_t inputs = 0;
    for (std::size_t i = 0; i < status.safety_inputs.size(); ++i) {
      inputs = static_cast<std::uint8_t>(inputs | (status.safety_inputs[i] ? 1u << i : 0u));
    }
    system_state_.store(status.system_state);
    safety_state_.store(status.safety_state);
    safety_inputs_.store(inputs);
  }
  received_count_.fetch_add(1);
}

kzo::SystemState HIVODataStream::GetSystemState() {
  return static_cast<kzo::SystemState>(system_state_.load());
}

kzo::SafetyBoardState HIVODataStream::SafetyBoardState() {
  return static_cast<kzo::SafetyBoardState>(safety_state_.load());
}

std::array<bool, 8> HIVODataStream::SafetyInputs() {
  const std::uint8_t inputs = safety_inputs_.load();
  std::array<bool, 8> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = ((inputs >> i) & 1u) != 0;
  }
  return out;
}

std::array<bool, 24> HIVODataStream::GetDigitalInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_.system_status.digital_inputs;
}

void HIVODataStream::StoreForTesting(const korvan_hivo_msgs::msg::AllBasicStreamData& sample) {
  message_ = sample;
  SubCallback();
}

korvan_hivo_msgs::msg::AllBasicStreamData HIVODataStream::Snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_;
}

std::size_t HIVODataStream::ValidGroupCountLocked() const {
  for (std::uint16_t value : snapshot_.joint_groups) {
    if (value < static_cast<int>(JointGroup::FIRST) || value > static_cast<int>(JointGroup::LAST)) {
      spdlog::error(
          "[korvan::zelt::Robot] The received data contains invalid joint group index [{}]", value);
      return 0;
    }
  }
  return snapshot_.joint_groups.size();
}

std::vector<JointGroup> HIVODataStream::GetJointGroups() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<JointGroup> groups(ValidGroupCountLocked());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<JointGroup>(snapshot_.joint_groups[i]);
  }
  return groups;
}

std::map<JointGroup, RobotStates> HIVODataStream::GetRobotStates() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t groups = ValidGroupCountLocked();
  const std::size_t joints = snapshot_.joint_data.size();
  const std::size_t carts = snapshot_.cartesian_data.size();
  if (joints != groups || joints != carts) {
    spdlog::error("[korvan::zelt::Robot] The received data has mismatched sizes: joint_data size "
                  "is {}, cartesian_data size is {}, expected number of joint groups is {}",
                  joints, carts, groups);
    return {};
  }
  // Nothing is allocated here but the result itself.
  std::map<JointGroup, RobotStates> result;
  for (std::size_t i = 0; i < groups; ++i) {
    RobotStates& states = result[static_cast<JointGroup>(snapshot_.joint_groups[i])];
    states = RobotStates{}; // a repeated group: the last entry wins
    const auto& joint = snapshot_.joint_data[i];
    const auto& cart = snapshot_.cartesian_data[i];
    states.timestamp = {snapshot_.server_time.sec, static_cast<int>(snapshot_.server_time.nanosec)};
    WidenInto(joint.link_position, states.q);
    WidenInto(joint.motor_position, states.theta);
    WidenInto(joint.link_velocity, states.dq);
    WidenInto(joint.motor_velocity, states.dtheta);
    WidenInto(joint.torque, states.tau);
    WidenInto(joint.torque_des, states.tau_des);
    WidenInto(joint.torque_dot, states.tau_dot);
    WidenInto(joint.torque_ext, states.tau_ext);
    WidenInto(joint.torque_interact, states.tau_interact);
    WidenInto(joint.temperature, states.temperature);
    WidenInto(cart.flange_pose, states.flange_pose);
    WidenInto(cart.tcp_pose, states.tcp_pose);
    WidenInto(cart.tcp_twist, states.tcp_twist);
    WidenInto(cart.tcp_wrench_local, states.tcp_wrench_local);
    WidenInto(cart.raw_tcp_wrench_local, states.raw_tcp_wrench_local);
    WidenInto(cart.raw_ft_sensor, states.raw_ft_sensor);
    SetExtWrenchInWorld(states);
  }
  return result;
}

std::map<JointGroup, std::vector<float>>
HIVODataStream::MultiContact(std::vector<float> korvan_hivo_msgs::msg::BasicJointData::* field) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t groups = ValidGroupCountLocked();
  const std::size_t joints = snapshot_.joint_data.size();
  if (joints != groups) {
    spdlog::error("[korvan::zelt::Robot] The received data has mismatched sizes: joint_data size "
                  "is {}, expected number of joint groups is {}",
                  joints, groups);
    return {};
  }
  std::map<JointGroup, std::vector<float>> result;
  for (std::size_t i = 0; i < groups; ++i) {
    result[static_cast<JointGroup>(snapshot_.joint_groups[i])] = snapshot_.joint_data[i].*field;
  }
  return result;
}

std::map<JointGroup, std::vector<float>> HIVODataStream::GetMultiContactForces() {
  return MultiContact(&korvan_hivo_msgs::msg::BasicJointData::link_contact_force);
}

std::map<JointGroup, std::vector<float>> HIVODataStream::GetMultiContactPositions() {
  return MultiContact(&korvan_hivo_msgs::msg::BasicJointData::link_contact_pos);
}

void HIVODataStream::SetExtWrenchInWorld(RobotStates& states) {
  double w = states.tcp_pose[3];
  double x = states.tcp_pose[4];
  double y = states.tcp_pose[5];
  double z = states.tcp_pose[6];
  const double norm2 = w * w + x * x + y * y + z * z;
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
  Rotate3(r, states.tcp_wrench_local, states.tcp_wrench, 0);
  Rotate3(r, states.tcp_wrench_local, states.tcp_wrench, 3);
  Rotate3(r, states.raw_tcp_wrench_local, states.raw_tcp_wrench, 0);
  Rotate3(r, states.raw_tcp_wrench_local, states.raw_tcp_wrench, 3);
}

} // namespace korvan::zelt_impl
