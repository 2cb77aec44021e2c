#pragma once

// The controller's event log: every event that arrives is kept, in order of
// arrival and stamped with the local time of arrival, for the life of the link,
// and logged at the level that matches its own. Thread-safe: appends and copies
// take the same mutex, so a copy is always a whole prefix of the arrivals.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/kzo_state.h"
#include "korvan/zelt/data.h"
#include "korvan_hivo_msgs/msg/EventLogPubSubTypes.hpp"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"

namespace korvan::zelt_impl {

class HIVOLogEvent {
public:
  HIVOLogEvent() = default;
  virtual ~HIVOLogEvent();
  HIVOLogEvent(const HIVOLogEvent&) = delete;
  HIVOLogEvent& operator=(const HIVOLogEvent&) = delete;

  KzoSt Init(const middleware::DefaultNode& node, const std::string& serial_number);

  void SubCallback();

  // After Init: the reader anew on the node's participant (FastDDSSubscriber::MoveTo).
  void MoveTo(const middleware::DefaultNode& node) {
    if (subscriber_) {
      subscriber_->MoveTo(node.participant);
    }
  }

  std::vector<korvan::zelt::RobotEvent> GetEvents();

private:
  korvan_hivo_msgs::msg::EventLog message_{};
  std::shared_ptr<middleware::FastDDSSubscriber<korvan_hivo_msgs::msg::EventLogPubSubType>>
      subscriber_;
  std::vector<korvan::zelt::RobotEvent> events_;
  std::mutex mutex_;
};

} // namespace korvan::zelt_impl
