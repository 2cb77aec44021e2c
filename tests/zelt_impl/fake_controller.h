/*
 * A thread started by the constructor copies the current sample and writes it once a period while
 * streaming is on, and two subscriber callbacks append what arrives to growing vectors. One mutex
 * guards the sample and both vectors, while the pause flag, stop flag and last write time are
 * atomics, so a test can steer and read the object while it streams.
 */
#pragma once

// The controller's side of the link's own topics, for the link tests: real-time
// states written at a steady rate (paused and resumed at will), the heartbeat
// and the motion commands read back.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "middleware/topic_names.h"
#include "peers.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "zelt_msgs/msg/MotionCommandsPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

namespace korvan::testing {

class FakeController {
public:
  using Clock = std::chrono::steady_clock;

  explicit FakeController(const std::string& serial_number,
                          std::chrono::microseconds period = std::chrono::milliseconds(5))
      : suffix_(middleware::_TopicSuffix(serial_number)), period_(period),
        node_("link_test_controller", 10, {}),
        states_(middleware::kRtStatesTopicPrefix + suffix_, false) {
    // The callbacks capture this and may use the mutex and vectors, which are all constructed
    // before the constructor's body runs.
    heartbeats_ = std::make_shared<middleware::FastDDSSubscriber<std_msgs::msg::BoolPubSubType>>(
        node_.participant, middleware::kHeartbeatTopicPrefix + suffix_, [this] { OnHeartbeat(); },
        &heartbeat_, 1);
    heartbeats_->InitializeRealtimeSocketProfile();
    commands_ =
        std::make_shared<middleware::FastDDSSubscriber<zelt_msgs::msg::MotionCommandsPubSubType>>(
            node_.participant, middleware::kMotionCommandsTopicPrefix + suffix_,
            [this] { OnCommand(); }, &command_, 1);
    commands_->InitializeRealtimeSocketProfile();
    thread_ = std::thread([this] { Run(); });
  }

  ~FakeController() {
    stop_.store(true);
    // Run looks at the stop flag once a pass, so this can wait for about one period.
    thread_.join();
    // The subscribers go while the node and the buffers they were given still exist.
    commands_.reset();
    heartbeats_.reset();
  }

  // Takes effect at the next pass of Run; a write already under way still completes.
  void Pause() { streaming_.store(false); }
  void Resume() { streaming_.store(true); }

  void SetFailures(std::uint64_t failures) {
    std::lock_guard<std::mutex> lock(mutex_);
    sample_.system_status.timeliness_failures = failures;
  }
  // Replaces the whole sample, including a count set earlier through SetFailures.
  void SetSample(const zelt_msgs::msg::RealtimeStates& sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    sample_ = sample;
  }

  // Arrival times of the heartbeats seen so far.
  std::vector<Clock::time_point> Heartbeats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heartbeat_times_;
  }

  std::vector<zelt_msgs::msg::MotionCommands> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_seen_;
  }

  // Time of the last sample written before a Pause took effect.
  Clock::time_point LastWrite() const {
    // Before the first write the stored count is 0, which gives the clock's epoch.
    return Clock::time_point(Clock::duration(last_write_.load()));
  }

private:
  void Run() {
    auto next = Clock::now();
    while (!stop_.load()) {
      if (streaming_.load()) {
        zelt_msgs::msg::RealtimeStates sample;
        {
          // The lock covers only the copy, so a slow Write does not hold up the callbacks or the
          // test.
          std::lock_guard<std::mutex> lock(mutex_);
          sample = sample_;
        }
        states_.Write(sample);
        last_write_.store(Clock::now().time_since_epoch().count());
      }
      // Counts from the previous deadline, not from now, so the rate does not drift: with a 5 ms
      // period, a write of 1 ms leaves a sleep of 4 ms.
      next += period_;
      std::this_thread::sleep_until(next);
    }
  }

  void OnHeartbeat() {
    std::lock_guard<std::mutex> lock(mutex_);
    heartbeat_times_.push_back(Clock::now());
  }

  void OnCommand() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_seen_.push_back(command_);
  }

  // Must stay declared ahead of states_, whose initializer reads it, since members are initialized
  // in declaration order.
  std::string suffix_;
  std::chrono::microseconds period_;
  middleware::RealtimeUdpNode node_;
  TopicWriter<zelt_msgs::msg::RealtimeStatesPubSubType> states_;
  std::mutex mutex_;
  zelt_msgs::msg::RealtimeStates sample_{};
  std_msgs::msg::Bool heartbeat_{};
  zelt_msgs::msg::MotionCommands command_{};
  std::vector<Clock::time_point> heartbeat_times_;
  std::vector<zelt_msgs::msg::MotionCommands> commands_seen_;
  std::shared_ptr<middleware::FastDDSSubscriber<std_msgs::msg::BoolPubSubType>> heartbeats_;
  std::shared_ptr<middleware::FastDDSSubscriber<zelt_msgs::msg::MotionCommandsPubSubType>>
      commands_;
  std::atomic<bool> streaming_{true};
  std::atomic<bool> stop_{false};
  std::atomic<Clock::rep> last_write_{0};
  std::thread thread_;
};

} // namespace korvan::testing
