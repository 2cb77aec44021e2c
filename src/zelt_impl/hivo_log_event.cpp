/*
 * Collects the controller's event log: each received message is converted, appended to a list
 * under the mutex and echoed to the local log at a matching level. GetEvents hands out copies of
 * that list.
 */
#include "zelt_impl/hivo_log_event.h"

#include <chrono>

#include <spdlog/spdlog.h>

#include "protocol/topic_names.h"
#include "zelt_impl/link_util.h"
#include "zelt_impl/wire_to_public.h"

namespace korvan::zelt_impl {

HIVOLogEvent::~HIVOLogEvent() {
  // No callback may start once the list and the buffer go away.
  subscriber_.reset();
}

KzoSt HIVOLogEvent::Init(const middleware::DefaultNode& node, const std::string& serial_number) {
  subscriber_ = OpenSubscriber<korvan_hivo_msgs::msg::EventLogPubSubType>(
      node.participant, protocol::EventLogTopic(serial_number), [this] { SubCallback(); },
      &message_, false);
  return _MakeKzoState(KzoGeneralState::OK);
}

void HIVOLogEvent::SubCallback() {
  // Converted before locking, so the mutex is held only for the append. The time passed in is this
  // host's clock at reception.
  korvan::zelt::RobotEvent event = ToRobotEvent(message_, std::chrono::system_clock::now());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  constexpr const char* kFormat = "[Event Log] [{}] {}";
  switch (message_.level) {
  case 1:
    spdlog::info(kFormat, message_.id, message_.description);
    break;
  case 2:
    spdlog::warn(kFormat, message_.id, message_.description);
    break;
  case 3:
    spdlog::error(kFormat, message_.id, message_.description);
    break;
  case 4:
    spdlog::critical(kFormat, message_.id, message_.description);
    break;
  // An event of another level is stored but not printed.
  default:
    break;
  }
}

std::vector<korvan::zelt::RobotEvent> HIVOLogEvent::GetEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies without clearing, so a later call returns the same events again, followed by newer
  // ones.
  return events_;
}

} // namespace korvan::zelt_impl
