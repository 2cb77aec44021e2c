#pragma once

// The whole link to one robot controller: both DDS participants, every link
// object, the heartbeat and the connection and timeliness monitors.
//
// Shared by the robot API and its auxiliary services; the link objects, the
// flags and the timeliness failure limit are read (and the limit written)
// directly. The flags and the limit are atomic; the link objects guard
// themselves as their headers say. Init is called once, before any use.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/kzo_state.h"
#include "middleware/fastdds_publisher.h"
#include "middleware/participant_nodes.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "zelt_impl/call_failure.h"
#include "zelt_impl/hivo_data_rpc.h"
#include "zelt_impl/hivo_data_stream.h"
#include "zelt_impl/hivo_log_event.h"
#include "zelt_impl/monitors.h"
#include "zelt_impl/motion_commands_pub.h"
#include "zelt_impl/operations_rpc.h"
#include "zelt_impl/realtime_states_sub.h"
#include "zelt_impl/reply_timeouts.h"
#include "zelt_impl/sole_controller.h"

namespace korvan::zelt_impl {

// The interface version the controller must report.
inline const std::string kClientVersion = "v2.0";

class ZELTClient {
public:
  // Creates both participants and the still unopened link objects; the
  // request/reply clients wait for their replies as long as reply_timeouts says.
  ZELTClient(const std::vector<std::string>& network_interface_whitelist, bool verbose,
             const ReplyTimeouts& reply_timeouts = {});
  virtual ~ZELTClient();
  ZELTClient(const ZELTClient&) = delete;
  ZELTClient& operator=(const ZELTClient&) = delete;

  // Opens the endpoints in their fixed order, fewer in lite mode; the first
  // failed status ends it.
  KzoSt InitMiddleware(const std::string& serial_number, bool lite);
  // InitMiddleware, then (unless lite) the monitors and a wait of up to 2 s
  // for the controller's real-time states; throws std::runtime_error when
  // none came. Lite mode does not wait. Either throws the sole controller
  // check's refusal when more than one controller has matched by then. The
  // services may match later: a first call waits for them.
  void Init(const std::string& serial_number, bool lite);

  // Starts the link afresh: both participants anew, every endpoint moved to
  // them, the waiting calls ended as unanswered. The connection monitor
  // calls it (RestartWatch); a failure is logged and the next try waits.
  void Restart();

  // Why the calling thread's latest failed remote call on any link failed,
  // e.g. "no reply to procedure 7 (SwitchCtrlMode) after 3 attempts of 2 s";
  // "" when none has failed. The status codes do not tell these apart.
  static const std::string& LastCallFailureReason() { return LastCallFailure().reason; }

  // Also starts the link afresh when RestartWatch says so.
  void MonitorConnection();
  void MonitorTimeliness(RealtimeStatesSub& rt_states);

  middleware::DefaultNode default_node;
  middleware::RealtimeUdpNode realtime_node;
  // Before the link objects: they hold it, it looks at their listeners.
  SoleController sole_controller;
  HIVODataRpc data_rpc;
  HIVODataStream data_stream;
  HIVOLogEvent log_event;
  RealtimeStatesSub rt_states_sub;
  MotionCommandsPub motion_commands_pub;
  OperationsRPC operations_rpc;
  std::thread connection_monitor;
  std::thread timeliness_monitor;
  std::atomic<bool> connected{false};
  std::atomic<bool> timeliness_degraded{false};
  std::atomic<bool> stop{false};
  // How often the link started afresh.
  std::atomic<std::uint32_t> restarts{0};
  std::shared_ptr<middleware::FastDDSPublisher<std_msgs::msg::BoolPubSubType>> heartbeat_pub;
  const bool verbose;
  // Percent of 1000 commands per second; the robot API keeps it within 0..100.
  std::atomic<double> timeliness_failure_limit{2.0};
  TimelinessWindow timeliness_window;

private:
  // The controller's participants, noted while its states flow, and how
  // many ms ago the latest of them announced itself within its lease
  // (RestartWatch::kNotHeard: none). Connection monitor only.
  void NoteControllerParticipants();
  std::int64_t ControllerAnnouncedAgoMs() const;

  std::vector<eprosima::fastdds::rtps::GuidPrefix_t> controller_participants_;
  // Set by a service whose calls went unanswered while the states flowed.
  std::atomic<bool> service_unserved_{false};
};

} // namespace korvan::zelt_impl
