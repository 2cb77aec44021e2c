#pragma once

// What a simulated controller holds behind its handle: the DDS participants
// and endpoints, the threads that publish and answer, and the state they
// share. Only the controller's own source includes it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/EventLogPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "sim/motion_tracker.h"
#include "sim/sim_controller.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "zelt_msgs/msg/MotionCommandsPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

namespace korvan::sim {

struct SimController::Impl {
  explicit Impl(SimOptions options);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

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
  // goes out once Pause has returned; always taken after the model's lock.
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

  template <typename T>
  using Writer = std::shared_ptr<middleware::FastDDSPublisher<T>>;
  template <typename T>
  using Reader = std::shared_ptr<middleware::FastDDSSubscriber<T>>;

  std::unique_ptr<middleware::DefaultNode> default_node_;
  std::unique_ptr<middleware::RealtimeUdpNode> realtime_node_;
  Writer<zelt_msgs::msg::RPCReplyPubSubType> operations_reply_;
  Writer<korvan_hivo_msgs::msg::RPCReplyPubSubType> data_reply_;
  Writer<korvan_hivo_msgs::msg::EventLogPubSubType> events_;
  Writer<zelt_msgs::msg::RealtimeStatesPubSubType> rt_states_;
  Writer<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType> state_stream_;
  Reader<zelt_msgs::msg::RPCRequestPubSubType> operations_request_sub_;
  Reader<korvan_hivo_msgs::msg::RPCRequestPubSubType> data_request_sub_;
  Reader<std_msgs::msg::BoolPubSubType> heartbeat_sub_;
  Reader<zelt_msgs::msg::MotionCommandsPubSubType> motion_sub_;

  std::atomic<bool> stop_{false};
  std::thread rt_thread_;
  std::thread stream_thread_;
  std::thread delayed_thread_;
};

} // namespace korvan::sim
