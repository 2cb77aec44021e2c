#pragma once

// Latest real-time states of the controller and the count of samples seen.
// Thread-safe: the listener writes the snapshot under the mutex, every getter
// copies out under it; the counter is lock-free for the connection monitor,
// and the control mode for the robot's real-time motion calls. Each sample
// also notes which control mode it showed and wakes the threads waiting for
// one, so a mode switch learns of its mode with the sample that shows it.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/kzo_state.h"
#include "korvan/zelt/gripper_states.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "protocol/controller_states.h"
#include "zelt_impl/link_util.h"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

namespace korvan::zelt_impl {

class RealtimeStatesSub {
public:
  RealtimeStatesSub() = default;
  virtual ~RealtimeStatesSub();
  RealtimeStatesSub(const RealtimeStatesSub&) = delete;
  RealtimeStatesSub& operator=(const RealtimeStatesSub&) = delete;

  KzoSt Init(const middleware::RealtimeUdpNode& node, const std::string& serial_number);

  // Listener callback: one locked copy, then the counter.
  void SubCallback();

  std::uint64_t TimelinessFailures();
  korvan::zelt::GripperStates GripperStates();
  // The gripper state with the arrival time of its sample (the clock's
  // epoch before the first one), read together.
  std::pair<korvan::zelt::GripperStates, std::chrono::steady_clock::time_point>
  GripperStatesArrived();
  bool ProgramRunning();
  // Passed on unchecked; the caller decides what an unknown mode means.
  kzo::ExtCtrlMode CurrExtCtrlMode();

  // Samples copied into the snapshot since construction.
  std::uint64_t ReceivedCount() const { return received_count_.load(); }

  // The samples taken so far, read in step with the modes they showed: a
  // sample counted after this mark arrived after the call.
  std::uint64_t SampleMark();
  // Whether a sample after `mark` showed the raw control `mode` (0 to 12).
  bool ModeShownSince(std::uint16_t mode, std::uint64_t mark);
  // Waits until a sample after `mark` shows `mode` or `deadline` passes;
  // true when one did.
  bool AwaitModeShown(std::uint16_t mode, std::uint64_t mark,
                      std::chrono::steady_clock::time_point deadline);

  // The writers of states matched now once Init has run, else null.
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
  zelt_msgs::msg::RealtimeStates message_{};
  zelt_msgs::msg::RealtimeStates snapshot_{};
  std::chrono::steady_clock::time_point snapshot_arrived_{};
  std::shared_ptr<middleware::FastDDSSubscriber<zelt_msgs::msg::RealtimeStatesPubSubType>>
      subscriber_;
  std::mutex mutex_;
  std::condition_variable sample_taken_;
  // Per raw control mode up to automatic recovery (12): the number of the
  // latest sample that showed it, 0 for none. Under the mutex.
  std::array<std::uint64_t, 13> mode_shown_at_{};
  std::atomic<std::uint64_t> received_count_{0};
  std::atomic<std::uint16_t> ctrl_mode_{0};
};

} // namespace korvan::zelt_impl
