#pragma once

// The simulated controller: a real DDS peer that plays the robot controller
// for one serial number. It publishes the real-time states, the state stream
// and events, listens to the heartbeat and the motion commands, and serves the
// operations and data request/reply services from its controller model.
//
// Tests steer it through this class (same process) or through the line
// protocol of control_protocol.h (another process). Every member function is
// thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Only the plain wire structs the interface names: the DDS entities behind
// them stay in the implementation, out of every test that steers a controller.
#include "korvan_hivo_msgs/msg/AllBasicStreamData.hpp"
#include "korvan_hivo_msgs/msg/EventLog.hpp"
#include "protocol/topic_names.h"
#include "sim/controller_model.h"
#include "sim/dispatch.h"
#include "sim/motion_arrivals.h"
#include "sim/scripts.h"
#include "zelt_msgs/msg/MotionCommands.hpp"

namespace korvan::sim {

enum class Stream { kRealtimeStates, kStateStream };

struct SimOptions {
  std::string serial_number = "Pellan4-SIM0001";
  std::uint32_t domain_id = protocol::kControllerDomain;
  double realtime_states_hz = 1000.0; // 0: not published
  double state_stream_hz = 1000.0;    // 0: not published
  std::vector<std::string> network_interface_whitelist;
};

class SimController {
public:
  // Joins the domain and starts serving; throws std::invalid_argument for a
  // serial number of an unknown model and std::runtime_error when a DDS
  // entity cannot be created.
  explicit SimController(SimOptions options);
  virtual ~SimController();
  SimController(const SimController&) = delete;
  SimController& operator=(const SimController&) = delete;

  const SimOptions& options() const;

  ControllerModel Model() const;
  void UpdateModel(const std::function<void(ControllerModel&)>& change);

  OperationsDispatcher& operations();
  DataDispatcher& data();

  // Replaces every script of the number with this one.
  void SetScript(Service service, std::uint16_t number, Script script);
  // Appends a script that takes over once those before it ran out, so
  // consecutive requests of one number get replies of their own.
  void QueueScript(Service service, std::uint16_t number, Script script);
  void ClearScripts();

  std::vector<ReceivedRequest> Requests() const;
  std::uint64_t HeartbeatCount() const;
  std::optional<bool> LastHeartbeat() const;
  std::uint64_t MotionCommandCount() const;
  std::vector<zelt_msgs::msg::MotionCommands> MotionCommands() const; // the last 1000
  // Called on the listener thread with every motion command as it arrives;
  // set it before the client starts writing.
  void SetMotionObserver(std::function<void(const zelt_msgs::msg::MotionCommands&)> observer);
  // Arrival times and sequence numbers of the motion commands, and what they
  // tell of losses, reordering and lateness.
  std::vector<MotionArrival> MotionArrivals() const;
  // True once a client's motion-commands writer has been matched: commands
  // are best effort, so one written before is lost.
  bool MotionWriterMatched() const;
  MotionSummary MotionCommandSummary() const;
  // From now on, each command that arrives more than `limit` after the one
  // before counts as a timeliness failure; nullopt stops counting.
  void SetLatenessLimit(std::optional<std::chrono::nanoseconds> limit);

  // Once Pause(stream, true) has returned, no sample of the stream goes out.
  void Pause(Stream stream, bool paused);
  std::uint64_t Published(Stream stream) const;

  // Publishes one event on the event-log topic; false when the write fails.
  bool PublishEvent(const korvan_hivo_msgs::msg::EventLog& event);
  // True once a client's event-log reader has been matched: events are
  // volatile, so one published before is lost.
  bool EventReaderMatched() const;
  // True once every reader has acknowledged the events published so far;
  // false when `limit` passes first.
  bool WaitEventsAcknowledged(std::chrono::milliseconds limit);

  // A scripted fault of the state stream: while set, every sample published
  // is this one, as it is (server time included), in place of the
  // controller's own state; nullopt goes back to the controller's state. The
  // controller's processes go on meanwhile.
  void InjectStateStream(std::optional<korvan_hivo_msgs::msg::AllBasicStreamData> sample);

private:
  // The DDS participants, endpoints and threads, and the state they share.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::sim
