#pragma once

// The simulated controller: a real DDS peer that plays the robot controller
// for one serial number. It publishes the real-time states, the state stream
// and events, listens to the heartbeat and the motion commands, and serves the
// operations and data request/reply services from its controller model.
//
// Tests steer it through this class (same process) or through the line
// protocol of control_protocol.h (another process). Every member function is
// thread-safe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/EventLogPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "sim/controller_model.h"
#include "sim/motion_tracker.h"
#include "sim/procedures.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "zelt_msgs/msg/MotionCommandsPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

namespace korvan::sim {

using OperationsDispatcher =
    Dispatcher<zelt_msgs::msg::RPCRequest, zelt_msgs::msg::RPCReply, Procedure>;
using DataDispatcher =
    Dispatcher<korvan_hivo_msgs::msg::RPCRequest, korvan_hivo_msgs::msg::RPCReply, DataProcedure>;

// Procedures 3 (interface version), 6 (robot information) and plain
// acknowledgements for the procedures that carry no reply data.
void RegisterDefaultProcedures(OperationsDispatcher& dispatcher);

enum class Service { kOperations, kData };

// What goes wrong with the replies to one procedure or request number.
enum class Fault {
  kNone,
  kNoReply,         // the request is swallowed
  kDelay,           // the reply leaves `delay` after the request
  kFail,            // success false
  kWrongProcedure,  // the reply carries the number + 1
  kShortContainers, // every non-empty container loses its last element
};

// A tool record as an operations reply carries it.
struct NamedTool {
  std::string name;
  ToolRecord record;
};

// Reply contents that replace what the handler would answer.
struct ScriptedReply {
  bool success = true;
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  std::vector<std::string> strings;
  std::vector<std::uint8_t> bytes{}; // operations replies only
  std::optional<NamedTool> tool{};   // operations replies only
};

// One more reply to the same request, with a fault and contents of its own.
struct ReplyStep {
  Fault fault = Fault::kNone;
  std::chrono::milliseconds delay{0};
  std::optional<ScriptedReply> reply;
};

struct Script {
  Fault fault = Fault::kNone;
  std::chrono::milliseconds delay{0};
  int count = -1; // requests it answers; -1 until cleared
  std::optional<ScriptedReply> reply;
  // Sent after the first reply to the same request, in this order: a request
  // may get several replies, for instance one of another number and then its own.
  std::vector<ReplyStep> more_replies{};
};

// One request as the controller received it.
struct ReceivedRequest {
  std::chrono::steady_clock::time_point received_at;
  Service service = Service::kOperations;
  std::uint16_t number = 0;
  std::vector<std::int32_t> joint_groups;
  std::vector<std::string> long_string_args;
  std::vector<std::int32_t> int_args;
  std::vector<float> float_args;
  std::vector<std::string> string_args;
  std::vector<std::uint8_t> raw_bytes{};
  // The tool record: its name, then mass, centre of mass, inertia and TCP.
  std::string tool_name;
  std::vector<float> tool_values;
};

enum class Stream { kRealtimeStates, kStateStream };

struct SimOptions {
  std::string serial_number = "Pellan4-SIM0001";
  std::uint32_t domain_id = 10;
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

  const SimOptions& options() const { return options_; }

  ControllerModel Model() const;
  void UpdateModel(const std::function<void(ControllerModel&)>& change);

  OperationsDispatcher& operations() { return operations_; }
  DataDispatcher& data() { return data_; }

  // Replaces every script of the number with this one.
  void SetScript(Service service, std::uint16_t number, Script script);
  // Appends a script that takes over once those before it ran out, so
  // consecutive requests of one number get replies of their own.
  void QueueScript(Service service, std::uint16_t number, Script script);
  void ClearScripts();

  std::vector<ReceivedRequest> Requests() const;
  std::uint64_t HeartbeatCount() const { return heartbeats_.load(); }
  std::optional<bool> LastHeartbeat() const;
  std::uint64_t MotionCommandCount() const { return motion_count_.load(); }
  std::vector<zelt_msgs::msg::MotionCommands> MotionCommands() const; // the last 1000
  // Called on the listener thread with every motion command as it arrives;
  // set it before the client starts writing.
  void SetMotionObserver(std::function<void(const zelt_msgs::msg::MotionCommands&)> observer);
  // Arrival times and sequence numbers of the motion commands, and what they
  // tell of losses, reordering and lateness.
  std::vector<MotionArrival> MotionArrivals() const { return motion_tracker_.Arrivals(); }
  // True once a client's motion-commands writer has been matched: commands
  // are best effort, so one written before is lost.
  bool MotionWriterMatched() const;
  MotionSummary MotionCommandSummary() const { return motion_tracker_.Summary(); }
  // From now on, each command that arrives more than `limit` after the one
  // before counts as a timeliness failure; nullopt stops counting.
  void SetLatenessLimit(std::optional<std::chrono::nanoseconds> limit) {
    motion_tracker_.SetLatenessLimit(limit);
  }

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
  template <typename Reply>
  struct Pending {
    std::chrono::steady_clock::time_point due;
    Reply reply;
  };

  void OnOperationsRequest();
  void OnDataRequest();
  std::optional<Script> TakeScript(Service service, std::uint16_t number);
  void Record(ReceivedRequest request);
  // Scripted or dispatched reply, then the scripted fault: sent, dropped or queued.
  template <typename Request, typename Reply, typename Key, typename Queue>
  void Answer(Service service, std::uint16_t number, const Request& request, Reply& reply,
              const Dispatcher<Request, Reply, Key>& dispatcher, Queue& delayed);
  void Send(zelt_msgs::msg::RPCReply& reply);
  void Send(korvan_hivo_msgs::msg::RPCReply& reply);
  void RunRealtimeStates();
  void RunStateStream();
  void RunDelayedReplies();

  SimOptions options_;
  OperationsDispatcher operations_;
  DataDispatcher data_;

  mutable std::mutex model_mutex_;
  ControllerModel model_;
  std::optional<korvan_hivo_msgs::msg::AllBasicStreamData> injected_stream_;

  mutable std::mutex record_mutex_;
  std::map<std::pair<Service, std::uint16_t>, std::deque<Script>> scripts_;
  std::vector<ReceivedRequest> requests_;
  std::deque<zelt_msgs::msg::MotionCommands> motion_commands_;
  std::optional<bool> last_heartbeat_;
  std::atomic<std::uint64_t> heartbeats_{0};
  std::atomic<std::uint64_t> motion_count_{0};
  std::atomic<bool> rt_paused_{false};
  std::atomic<bool> stream_paused_{false};
  // Held by a stream from its pause check through its write, so no sample
  // goes out once Pause has returned.
  std::mutex publish_mutex_;
  std::atomic<std::uint64_t> rt_published_{0};
  std::atomic<std::uint64_t> stream_published_{0};

  // Receive buffers of the listeners; each read only in its own callback.
  zelt_msgs::msg::RPCRequest operations_request_;
  korvan_hivo_msgs::msg::RPCRequest data_request_;
  std_msgs::msg::Bool heartbeat_;
  zelt_msgs::msg::MotionCommands motion_;
  std::function<void(const zelt_msgs::msg::MotionCommands&)> motion_observer_;
  MotionTracker motion_tracker_;

  std::mutex reply_mutex_; // one writer call at a time per reply topic
  std::condition_variable delayed_cv_;
  std::deque<Pending<zelt_msgs::msg::RPCReply>> delayed_operations_;
  std::deque<Pending<korvan_hivo_msgs::msg::RPCReply>> delayed_data_;
  bool stopping_ = false;

  std::unique_ptr<middleware::DefaultNode> default_node_;
  std::unique_ptr<middleware::RealtimeUdpNode> realtime_node_;
  std::shared_ptr<middleware::FastDDSPublisher<zelt_msgs::msg::RPCReplyPubSubType>>
      operations_reply_;
  std::shared_ptr<middleware::FastDDSPublisher<korvan_hivo_msgs::msg::RPCReplyPubSubType>>
      data_reply_;
  std::shared_ptr<middleware::FastDDSPublisher<korvan_hivo_msgs::msg::EventLogPubSubType>> events_;
  std::shared_ptr<middleware::FastDDSPublisher<zelt_msgs::msg::RealtimeStatesPubSubType>>
      rt_states_;
  std::shared_ptr<middleware::FastDDSPublisher<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>>
      state_stream_;
  std::shared_ptr<middleware::FastDDSSubscriber<zelt_msgs::msg::RPCRequestPubSubType>>
      operations_request_sub_;
  std::shared_ptr<middleware::FastDDSSubscriber<korvan_hivo_msgs::msg::RPCRequestPubSubType>>
      data_request_sub_;
  std::shared_ptr<middleware::FastDDSSubscriber<std_msgs::msg::BoolPubSubType>> heartbeat_sub_;
  std::shared_ptr<middleware::FastDDSSubscriber<zelt_msgs::msg::MotionCommandsPubSubType>>
      motion_sub_;

  std::atomic<bool> stop_{false};
  std::thread rt_thread_;
  std::thread stream_thread_;
  std::thread delayed_thread_;
};

} // namespace korvan::sim
