/*
 * Keeps the controller's latest state sample and serves it whole or per joint group. The reader
 * fills message_, and its callback swaps that into snapshot_ under the mutex, refreshes the
 * atomics and raises the sample count. Getters of larger data copy out under the same mutex, while
 * the system state and safety getters read only the atomics. AwaitReceived sleeps until the count
 * reaches a given value.
 */
#include "zelt_impl/hivo_data_stream.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "protocol/topic_names.h"
#include "zelt_impl/link_util.h"
#include "zelt_impl/wire_to_public.h"

namespace korvan::zelt_impl {

using korvan::zelt::JointGroup;
using korvan::zelt::RobotStates;

HIVODataStream::~HIVODataStream() {
  {
    // Let a callback already running finish before the reader goes.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  // Members are destroyed in reverse order of declaration, so without this reset the mutex and
  // condition variable would go before the reader whose callback uses them. It stays outside the
  // lock so that a callback waiting for the mutex can still finish.
  subscriber_.reset();
}

KzoSt HIVODataStream::Init(const middleware::RealtimeUdpNode& node,
                           const std::string& serial_number) {
  subscriber_ = OpenSubscriber<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(
      node.participant, protocol::StateStreamTopic(serial_number), [this] { SubCallback(); },
      &message_, true);
  return _MakeKzoState(KzoGeneralState::OK);
}

void HIVODataStream::SubCallback() { Store(message_); }

void HIVODataStream::Store(korvan_hivo_msgs::msg::AllBasicStreamData& sample) {
  {
    // The sample and the snapshot trade places: the lock is held for a few
    // pointer swaps instead of a deep copy, and the next take into the
    // receive buffer fills the old snapshot's containers, reusing their
    // capacity.
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(snapshot_, sample);
    // Read from snapshot_, since after the swap sample holds the previous data.
    const auto& status = snapshot_.system_status;
    std::uint8_t inputs = 0;
    for (std::size_t i = 0; i < status.safety_inputs.size(); ++i) {
      // Packs the inputs into one byte so that they can be published in a single atomic store:
      // inputs 0 and 2 set give 1 | 4 = 5.
      inputs = static_cast<std::uint8_t>(inputs | (status.safety_inputs[i] ? 1u << i : 0u));
    }
    // Each atomic is replaced on its own, so a lock-free reader that takes two of them may get
    // values from neighbouring samples.
    system_state_.store(status.system_state);
    safety_state_.store(status.safety_state);
    safety_inputs_.store(inputs);
    received_count_.fetch_add(1);
  }
  // Notifying after the lock is released lets woken threads take the mutex at once.
  sample_stored_.notify_all();
}

bool HIVODataStream::AwaitReceived(std::uint64_t count,
                                   std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count is a total since construction, not a number of further samples. To wait for a fresh
  // one after 41 have arrived, pass 42; a total already reached returns true at once.
  return sample_stored_.wait_until(lock, deadline, [&] { return received_count_.load() >= count; });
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
    // Undoes the packing in Store: 5 gives true at 0 and 2, false elsewhere.
    out[i] = ((inputs >> i) & 1u) != 0;
  }
  return out;
}

std::array<bool, 24> HIVODataStream::GetDigitalInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_.system_status.digital_inputs;
}

korvan_hivo_msgs::msg::AllBasicStreamData HIVODataStream::Snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The whole copy is made under the lock, so a Store arriving meanwhile waits for it.
  return snapshot_;
}

std::size_t HIVODataStream::ValidGroupCountLocked() const {
  for (std::uint16_t value : snapshot_.joint_groups) {
    if (value < static_cast<int>(JointGroup::FIRST) || value > static_cast<int>(JointGroup::LAST)) {
      spdlog::error(
          "[korvan::zelt::Robot] The received data contains invalid joint group index [{}]", value);
      // One bad index discards the whole sample's groups instead of skipping that entry, so
      // positions never shift against the joint and Cartesian data.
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
  // Both comparisons together require three equal sizes. An invalid group index makes groups 0, so
  // a sample with joint data then fails here as well and logs a second error line.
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
    // A repeated group: the last entry wins, every field overwritten.
    ToRobotStates(snapshot_, i, states);
  }
  return result;
}

// The member pointer picks which per-joint vector is copied, so forces and positions share the
// same checks. Cartesian data plays no part here, and its size is not compared.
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
    // As in GetRobotStates, a repeated group keeps its last entry.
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

} // namespace korvan::zelt_impl
