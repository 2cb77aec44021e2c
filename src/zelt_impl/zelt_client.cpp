/*
 * Runs the link to one controller: it opens the endpoints on two participants, watches whether
 * states keep arriving and rebuilds the link when the controller is heard but does not serve it.
 * Init calls InitMiddleware, starts the two monitor threads and waits for the connection thread to
 * report states. That thread also sends the heartbeat and carries out restarts, while the other
 * one rates timeliness. The threads and callers meet in atomic flags such as stop, connected and
 * service_unserved_. A lite link opens fewer endpoints and starts neither thread.
 */
#include "zelt_impl/zelt_client.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include <fastdds/rtps/common/InstanceHandle.hpp>
#include <spdlog/spdlog.h>

#include "middleware/datagram_guard.h"
#include "protocol/topic_names.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt_impl {

namespace {

// Names show in top, perf and /proc, next to the DDS library's own threads.
// Linux allows 15 characters.
void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// At most this many of the controller's participants are remembered: it
// serves from two, a restarted controller adds its new ones.
constexpr std::size_t kMaxControllerParticipants = 8;

// Moves one endpoint; a failure leaves it without its DDS entity until the
// next restart, and the others still move.
template <typename Move>
void MoveEndpoint(const char* what, Move&& move) {
  try {
    move();
  } catch (const std::exception& e) {
    spdlog::error("[korvan::zelt::Robot] The {} could not start afresh: {}", what, e.what());
  }
}

} // namespace

ZELTClient::ZELTClient(const std::vector<std::string>& network_interface_whitelist, bool verbose_in,
                       const ReplyTimeouts& reply_timeouts)
    : default_node("korvan_zelt_default_node", 0, protocol::kControllerDomain,
                   network_interface_whitelist),
      realtime_node("korvan_zelt_rt_udp_node", protocol::kControllerDomain,
                    network_interface_whitelist),
      data_rpc(reply_timeouts.data_sec), operations_rpc(reply_timeouts.operations_sec),
      verbose(verbose_in) {}

ZELTClient::~ZELTClient() {
  // Both loops test this flag once per cycle, so a join lasts at most the rest of a cycle,
  // including a restart in progress. The threads use the endpoints and must have ended before
  // anything below is taken down.
  stop.exchange(true);
  // Not joinable on a lite link, or when Init failed before starting the threads.
  if (connection_monitor.joinable()) {
    connection_monitor.join();
    spdlog::debug("Connection monitor thread exited");
  }
  if (timeliness_monitor.joinable()) {
    timeliness_monitor.join();
    spdlog::debug("Timeliness monitor thread exited");
  }
  if (verbose) {
    spdlog::info(">>>>> Korvan ZELT exited <<<<<");
  }
  // Nothing received is handled any more: deleting the endpoints then waits
  // for no forged traffic that keeps a receive thread busy.
  middleware::CloseReceiving(default_node.participant);
  middleware::CloseReceiving(realtime_node.participant);
  // Members go in reverse order: every endpoint before its participant.
}

KzoSt ZELTClient::InitMiddleware(const std::string& serial_number, bool lite) {
  const std::string suffix = protocol::TopicSuffix(serial_number);
  spdlog::debug("[korvan::zelt::Robot] Middleware topic suffix: [{}]", suffix);
  spdlog::debug("[korvan::zelt::Robot] Starting communication services ...");

  if (!lite) {
    const std::string topic = protocol::HeartbeatTopic(serial_number);
    auto heartbeat = std::make_shared<middleware::FastDDSPublisher<std_msgs::msg::BoolPubSubType>>(
        realtime_node.participant, topic);
    heartbeat->InitializeRealtimeSocketProfile(false);
    SleepMs(100);
    // Set only on a full link. MonitorConnection uses the pointer without a null test, which holds
    // because Init starts that thread only when lite is false.
    heartbeat_pub = std::move(heartbeat);

    if (KzoSt st = motion_commands_pub.Init(realtime_node, serial_number); IsKzoFault(st)) {
      return st;
    }
  }
  if (KzoSt st = rt_states_sub.Init(realtime_node, serial_number); IsKzoFault(st)) {
    return st;
  }
  if (KzoSt st = operations_rpc.Init(default_node, serial_number); IsKzoFault(st)) {
    return st;
  }
  if (!lite) {
    if (KzoSt st = data_stream.Init(realtime_node, serial_number); IsKzoFault(st)) {
      return st;
    }
    if (KzoSt st = log_event.Init(default_node, serial_number); IsKzoFault(st)) {
      return st;
    }
  }
  if (KzoSt st = data_rpc.Init(default_node, serial_number); IsKzoFault(st)) {
    return st;
  }
  // Comes after the Init calls because the writers of an endpoint not yet initialised are null,
  // and Watch drops nulls for good.
  sole_controller.Watch(serial_number, {rt_states_sub.writers(), operations_rpc.reply_writers(),
                                        data_rpc.reply_writers()});
  // A service that hears nothing while the states come starts the link afresh.
  const auto states = [this] { return rt_states_sub.ReceivedCount(); };
  // Only raises a flag, so the thread that notices the silence does not replace endpoints itself;
  // MonitorConnection picks the flag up and restarts on its own thread.
  const auto unserved = [this] { service_unserved_.store(true); };
  operations_rpc.WatchController(states, unserved);
  data_rpc.WatchController(states, unserved);
  operations_rpc.SetSoleController(&sole_controller);
  data_rpc.SetSoleController(&sole_controller);
  motion_commands_pub.SetSoleController(&sole_controller);
  spdlog::debug("[korvan::zelt::Robot] Communication services started");
  return _MakeKzoState(KzoGeneralState::OK);
}

void ZELTClient::Init(const std::string& serial_number, bool lite) {
  if (!IsKzoOk(InitMiddleware(serial_number, lite))) {
    throw std::runtime_error("[korvan::zelt::Robot] Failed to start communication services");
  }
  // With no monitor thread nothing would set connected, so a lite link returns without waiting for
  // states. A controller that is absent is therefore not reported here.
  if (lite) {
    sole_controller.Require();
    return;
  }
  connection_monitor = std::thread([this] {
    NameThisThread("zelt.connection");
    MonitorConnection();
  });
  timeliness_monitor = std::thread([this] {
    NameThisThread("zelt.timeliness");
    MonitorTimeliness(rt_states_sub);
  });
  if (verbose) {
    spdlog::info("[korvan::zelt::Robot] Searching for [{}] ...", serial_number);
  }
  // Waits at most 10 x 200 ms = 2 s and ends early once the connection thread has set connected.
  for (int i = 0; i < 10 && !connected.load(); ++i) {
    SleepMs(200);
  }
  // A second controller is as quick to match as the first: both answer the
  // same announcements, so what has matched by now is looked at without a
  // longer wait, and every later call looks again. The services may match
  // later than the states flow; a first call waits for them.
  const bool up = connected.load();
  // Asked before the connection result is used, so a second controller is reported as such and not
  // as a failed connection. If either throws, the monitor threads run on until the destructor
  // stops them.
  sole_controller.Require();
  if (up) {
    return;
  }
  throw std::runtime_error(
      "[korvan::zelt::Robot] Failed to connect to [" + serial_number +
      "]. Please check that: a) Remote mode (Ethernet) is enabled on the target robot; b) "
      "Ethernet connection with the target robot is established; c) The specified serial number "
      "of the target robot is correct; d) No firewall is active or this ZELT program is "
      "whitelisted; e) ZELT version is compatible with the target robot's software version");
}

// Each cycle sends a heartbeat, renews the sole-controller verdict, judges from the state count
// whether the link is alive, restarts it if needed and then publishes the result in connected.
// Restarting here keeps the heartbeat writer from being replaced while this loop is writing to it.
void ZELTClient::MonitorConnection() {
  std_msgs::msg::Bool heartbeat;
  heartbeat.data = false;
  ConnectionWatch watch;
  RestartWatch restart_watch;
  bool reported_connected = false;
  auto last_cycle = std::chrono::steady_clock::now();
  while (!stop.load()) {
    SleepMs(static_cast<int>(ConnectionWatch::kStepMs));
    const auto now = std::chrono::steady_clock::now();
    // Measured rather than taken as kStepMs, because a late wake-up or a restart makes a cycle
    // longer.
    const auto cycle_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - last_cycle).count();
    last_cycle = now;
    // The writer can be null after a restart in which it could not be moved. A missed beat does
    // not end the loop; the next cycle tries again.
    if (heartbeat_pub->writer == nullptr ||
        heartbeat_pub->writer->write(&heartbeat) != eprosima::fastdds::dds::RETCODE_OK) {
      if (verbose) {
        spdlog::warn("[korvan::zelt::Robot] Missed 1 heartbeat signal transmission");
      }
    }
    // Refused returns only the latest verdict without looking, so this regular look keeps it
    // current for code that does not call Require.
    sole_controller.Refresh();
    const bool alive = watch.Step(rt_states_sub.ReceivedCount());
    // Noted only while states arrive. The list is kept when they stop, and
    // ControllerAnnouncedAgoMs can then still tell whether those participants announce themselves.
    if (alive) {
      NoteControllerParticipants();
    }
    // The exchange hands a report to a single step and clears it in one go; a report raised after
    // it waits for the next cycle.
    if (restart_watch.Step(rt_states_sub.ReceivedCount(), data_stream.ReceivedCount(),
                           ControllerAnnouncedAgoMs(), service_unserved_.exchange(false),
                           cycle_ms)) {
      Restart();
    }
    if (alive != reported_connected) {
      if (verbose) {
        if (alive) {
          spdlog::info("[korvan::zelt::Robot] Connected to the robot");
        } else {
          spdlog::warn(
              "[korvan::zelt::Robot] Disconnected from the robot, waiting for reconnection ...");
        }
      }
      reported_connected = alive;
    }
    connected.exchange(alive);
  }
}

// Puts new participants into both nodes, then moves the endpoints over. For each node the order is
// fixed: stop the old participant's receiving, move its endpoints, and delete it only once they
// have left.
void ZELTClient::Restart() {
  ++restarts;
  spdlog::warn("[korvan::zelt::Robot] The controller is heard but does not serve this link: the "
               "link starts afresh");
  namespace dds = eprosima::fastdds::dds;
  dds::DomainParticipant* old_realtime = nullptr;
  dds::DomainParticipant* old_default = nullptr;
  try {
    old_realtime = middleware::RenewParticipant(realtime_node.participant);
    old_default = middleware::RenewParticipant(default_node.participant);
  } catch (const std::exception& e) {
    spdlog::error("[korvan::zelt::Robot] The link could not start afresh: {}", e.what());
  }
  // A null here means this participant was not renewed, so its endpoints are not moved. If the
  // first renewal throws, both pointers are null and nothing moves; if only the second throws, the
  // real-time half still starts afresh.
  if (old_realtime != nullptr) {
    // Nothing the old participant receives reaches Fast DDS any more.
    middleware::CloseReceiving(old_realtime);
    if (heartbeat_pub) {
      MoveEndpoint("heartbeat writer", [&] { heartbeat_pub->MoveTo(realtime_node.participant); });
    }
    MoveEndpoint("motion command writer", [&] { motion_commands_pub.MoveTo(realtime_node); });
    MoveEndpoint("real-time states reader", [&] { rt_states_sub.MoveTo(realtime_node); });
    MoveEndpoint("state stream reader", [&] { data_stream.MoveTo(realtime_node); });
    middleware::DeleteGuardedParticipant(old_realtime);
  }
  if (old_default != nullptr) {
    middleware::CloseReceiving(old_default);
    MoveEndpoint("operations service", [&] { operations_rpc.MoveTo(default_node); });
    MoveEndpoint("event log reader", [&] { log_event.MoveTo(default_node); });
    MoveEndpoint("data service", [&] { data_rpc.MoveTo(default_node); });
    middleware::DeleteGuardedParticipant(old_default);
  }
}

// Remembers which participants the matched writers belong to, so the controller can be recognised
// by its announcements after its endpoints have gone.
void ZELTClient::NoteControllerParticipants() {
  for (const middleware::MatchedWriters* writers :
       {rt_states_sub.writers(), data_stream.writers(), operations_rpc.reply_writers(),
        data_rpc.reply_writers()}) {
    if (writers == nullptr) {
      continue;
    }
    for (const auto& handle : writers->Writers()) {
      // The GUID prefix is shared by all writers of one participant, so several services served
      // from one participant make a single entry.
      const auto prefix = eprosima::fastdds::rtps::iHandle2GUID(handle).guidPrefix;
      if (std::ranges::find(controller_participants_, prefix) == controller_participants_.end()) {
        // The ninth participant pushes out the one noted first. Being seen again does not move an
        // entry back, so the order is that of first sight, not of last use.
        if (controller_participants_.size() == kMaxControllerParticipants) {
          controller_participants_.erase(controller_participants_.begin());
        }
        controller_participants_.push_back(prefix);
      }
    }
  }
}

// ControllerAnnouncedAgoMs mixes both constants in one maximum; if they differed, "no lease" could
// pass for a real time.
static_assert(RestartWatch::kNotHeard == middleware::ParticipantAdmission::kNoLease);

// Gives the milliseconds since the most recent announcement of any remembered participant, or
// kNotHeard if there is none, as with an empty list. With now at 5,000,000,000 ns and the latest
// at 3,500,000,000 ns the result is 1500.
std::int64_t ZELTClient::ControllerAnnouncedAgoMs() const {
  auto& guard = *middleware::ProcessDatagramGuard();
  const std::int64_t now = middleware::BootTimeNs();
  std::int64_t last = RestartWatch::kNotHeard;
  for (const auto& prefix : controller_participants_) {
    last = std::max(last, guard.participants.LastAnnounced(prefix.value, now));
  }
  // The marker is returned as it is, since subtracting it from now would turn it into a
  // meaningless age.
  return last == RestartWatch::kNotHeard ? last : (now - last) / 1'000'000;
}

// Samples the controller's failure counter with a pause of 1 ms between passes. The limit is read
// anew each time, so a change takes effect on the next pass.
void ZELTClient::MonitorTimeliness(RealtimeStatesSub& rt_states) {
  while (!stop.load()) {
    // The steady clock keeps changes of the system time out of the window.
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
    const std::uint32_t difference = timeliness_window.Add(now_ns, rt_states.TimelinessFailures());
    timeliness_degraded.exchange(
        TimelinessWindow::Degraded(difference, timeliness_failure_limit.load()));
    SleepMs(1);
  }
}

} // namespace korvan::zelt_impl
