#pragma once

// The controller's state stream: the last sample, and its views per joint
// group. Thread-safe: the listener swaps each received sample into the
// snapshot under the mutex (two buffers that trade places, no copy) and every
// getter reads one consistent sample under it. The system state, safety-board
// state and safety inputs are also kept in atomics and read without the lock,
// so a real-time caller checking the robot's status never waits behind a
// thread that is copying out per-group states. Each store wakes the threads
// waiting for a number of samples.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/kzo_state.h"
#include "korvan/zelt/data.h"
#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "protocol/controller_states.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt_impl {

class HIVODataStream {
public:
  HIVODataStream() = default;
  virtual ~HIVODataStream();
  HIVODataStream(const HIVODataStream&) = delete;
  HIVODataStream& operator=(const HIVODataStream&) = delete;

  KzoSt Init(const middleware::RealtimeUdpNode& node, const std::string& serial_number);

  // The reader's: stores the sample it has just taken into the receive buffer.
  void SubCallback();

  // Makes `sample` the latest one. It trades places with the snapshot and so
  // comes back holding the previous sample, whose containers the next fill of
  // it reuses. Thread-safe for callers that each fill their own buffer.
  void Store(korvan_hivo_msgs::msg::AllBasicStreamData& sample);

  // Samples stored since construction; 0 means every getter still reads the
  // zero defaults, not the controller.
  std::uint64_t ReceivedCount() const { return received_count_.load(); }
  // Waits until `count` samples have been stored or `deadline` passes; true
  // when they have.
  bool AwaitReceived(std::uint64_t count, std::chrono::steady_clock::time_point deadline);

  kzo::SystemState GetSystemState();
  kzo::SafetyBoardState SafetyBoardState();
  std::array<bool, 8> SafetyInputs();
  std::array<bool, 24> GetDigitalInput();

  // Empty, with an error line, when any group is not 2, 3 or 4.
  std::vector<korvan::zelt::JointGroup> GetJointGroups();
  // One entry per group, wrenches rotated into the world frame; empty, with an
  // error line, when the joint or Cartesian entries do not match the groups.
  std::map<korvan::zelt::JointGroup, korvan::zelt::RobotStates> GetRobotStates();
  std::map<korvan::zelt::JointGroup, std::vector<float>> GetMultiContactForces();
  std::map<korvan::zelt::JointGroup, std::vector<float>> GetMultiContactPositions();

  // A copy of the latest sample, whole.
  korvan_hivo_msgs::msg::AllBasicStreamData Snapshot();

  // The writers of the stream matched now once Init has run, else null.
  const middleware::MatchedWriters* writers() const {
    return subscriber_ ? &subscriber_->listener : nullptr;
  }

  // After Init: the reader anew on the node's participant (FastDDSSubscriber::MoveTo).
  void MoveTo(const middleware::RealtimeUdpNode& node) {
    if (subscriber_) {
      subscriber_->MoveTo(node.participant);
    }
  }

private:
  // Both need the mutex held by the caller, so groups and data come from one
  // sample. The number of groups, or 0 (with an error line) when any is not
  // 2, 3 or 4.
  std::size_t ValidGroupCountLocked() const;
  std::map<korvan::zelt::JointGroup, std::vector<float>>
  MultiContact(std::vector<float> korvan_hivo_msgs::msg::BasicJointData::* field);

  korvan_hivo_msgs::msg::AllBasicStreamData message_{};
  korvan_hivo_msgs::msg::AllBasicStreamData snapshot_{};
  std::atomic<std::uint16_t> system_state_{0};
  std::atomic<std::int16_t> safety_state_{0};
  std::atomic<std::uint8_t> safety_inputs_{0}; // bit i: input i
  std::shared_ptr<
      middleware::FastDDSSubscriber<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>>
      subscriber_;
  std::mutex mutex_;
  std::condition_variable sample_stored_;
  // Written under the mutex, so a waiter cannot miss a store.
  std::atomic<std::uint64_t> received_count_{0};
};

} // namespace korvan::zelt_impl
