#include "sim/sim_controller.h"

#include <random>
#include <stdexcept>

#include "middleware/datagram_guard.h"
#include "middleware/rpc_topics.h"
#include "protocol/topic_names.h"
#include "sim/arm_behaviour.h"
#include "sim/arm_cartesian.h"
#include "sim/arm_procedures.h"
#include "sim/link_services.h"
#include "sim/service_procedures.h"
#include "sim/setting_procedures.h"
#include "sim/sim_controller_impl.h"

namespace korvan::sim {

namespace dds = eprosima::fastdds::dds;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kKeptMotionCommands = 1000;

// Paces a loop at `hz` on absolute deadlines, so the work does not stretch the period.
template <typename Body>
void RunAtRate(double hz, const std::atomic<bool>& stop, Body body) {
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
  auto next = Clock::now();
  while (!stop.load()) {
    body();
    next += period;
    const auto now = Clock::now();
    if (next < now) {
      next = now; // fell behind: do not burst to catch up
    }
    std::this_thread::sleep_until(next);
  }
}

// The library hands samples between endpoints of one process directly, and
// a reliable writer that delivers so sends no periodic heartbeat: a reader
// that missed the writer's first one takes none of its samples once the
// writer has sent more than the reader's history holds. The controller's
// reliable participant therefore names another process, so that a program
// running this controller meets it as it meets a controller of its own, on
// the network. Its host stays this one, so its loopback addresses serve.
eprosima::fastdds::rtps::GuidPrefix_t
AnotherProcessOnThisHost(const eprosima::fastdds::rtps::GuidPrefix_t& ours) {
  std::random_device random;
  eprosima::fastdds::rtps::GuidPrefix_t prefix = ours;
  do {
    // Vendor and host (bytes 0 to 3) stay; process and participant are drawn.
    for (std::size_t i = 4; i < eprosima::fastdds::rtps::GuidPrefix_t::size; ++i) {
      prefix.value[i] = static_cast<eprosima::fastdds::rtps::octet>(random());
    }
  } while (prefix.is_on_same_process_as(ours));
  return prefix;
}

} // namespace

SimController::Impl::Impl(SimOptions options)
    : options_(std::move(options)), model_(MakeControllerModel(options_.serial_number)) {
  RegisterDefaultProcedures(operations_);
  RegisterArmProcedures(operations_);
  RegisterLinkProcedures(operations_, data_);
  RegisterServiceProcedures(operations_);
  RegisterSettingProcedures(operations_);

  const std::string& serial = options_.serial_number;
  realtime_node_ = std::make_unique<middleware::RealtimeUdpNode>(
      "korvan_sim_rt_udp_node", options_.domain_id, options_.network_interface_whitelist);
  default_node_ = std::make_unique<middleware::DefaultNode>(
      "korvan_sim_default_node", 0, options_.domain_id, options_.network_interface_whitelist,
      AnotherProcessOnThisHost(realtime_node_->participant->guid().guidPrefix));
  auto* reliable = default_node_->participant;
  auto* realtime = realtime_node_->participant;

  // Reply writers before request readers, so no request finds its reply
  // topic missing.
  operations_reply_ =
      std::make_shared<middleware::FastDDSPublisher<zelt_msgs::msg::RPCReplyPubSubType>>(
          reliable, middleware::ReplyTopic(protocol::OperationsService(serial)));
  operations_reply_->InitializeDefaultProfile(10);
  data_reply_ =
      std::make_shared<middleware::FastDDSPublisher<korvan_hivo_msgs::msg::RPCReplyPubSubType>>(
          reliable, middleware::ReplyTopic(protocol::DataService(serial)));
  data_reply_->InitializeDefaultProfile(10);
  events_ =
      std::make_shared<middleware::FastDDSPublisher<korvan_hivo_msgs::msg::EventLogPubSubType>>(
          reliable, protocol::EventLogTopic(serial));
  events_->InitializeDefaultProfile(10);
  rt_states_ =
      std::make_shared<middleware::FastDDSPublisher<zelt_msgs::msg::RealtimeStatesPubSubType>>(
          realtime, protocol::RealtimeStatesTopic(serial));
  rt_states_->InitializeRealtimeSocketProfile(true);
  state_stream_ = std::make_shared<
      middleware::FastDDSPublisher<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>>(
      realtime, protocol::StateStreamTopic(serial));
  state_stream_->InitializeRealtimeSocketProfile(true);

  delayed_thread_ = std::thread([this] { RunDelayedReplies(); });

  operations_request_sub_ =
      std::make_shared<middleware::FastDDSSubscriber<zelt_msgs::msg::RPCRequestPubSubType>>(
          reliable, middleware::RequestTopic(protocol::OperationsService(serial)),
          [this] { OnOperationsRequest(); }, &operations_request_, 1);
  operations_request_sub_->InitializeDefaultProfile(10);
  data_request_sub_ =
      std::make_shared<middleware::FastDDSSubscriber<korvan_hivo_msgs::msg::RPCRequestPubSubType>>(
          reliable, middleware::RequestTopic(protocol::DataService(serial)),
          [this] { OnDataRequest(); }, &data_request_, 1);
  data_request_sub_->InitializeDefaultProfile(10);
  heartbeat_sub_ = std::make_shared<middleware::FastDDSSubscriber<std_msgs::msg::BoolPubSubType>>(
      realtime, protocol::HeartbeatTopic(serial),
      [this] {
        {
          std::lock_guard<std::mutex> lock(record_mutex_);
          last_heartbeat_ = heartbeat_.data;
        }
        ++heartbeats_;
      },
      &heartbeat_, 1);
  heartbeat_sub_->InitializeRealtimeSocketProfile();
  motion_sub_ =
      std::make_shared<middleware::FastDDSSubscriber<zelt_msgs::msg::MotionCommandsPubSubType>>(
          realtime, protocol::MotionCommandsTopic(serial),
          [this] {
            const auto arrived = Clock::now();
            bool taken = false;
            {
              std::lock_guard<std::mutex> lock(model_mutex_);
              taken = motion_tracker_.OnCommand(motion_, arrived, model_);
            }
            if (taken) {
              std::lock_guard<std::mutex> lock(model_mutex_);
              OnMotionCommands(model_, motion_);
            }
            {
              std::lock_guard<std::mutex> lock(record_mutex_);
              if (motion_observer_) {
                motion_observer_(motion_);
              }
              motion_commands_.push_back(motion_);
              if (motion_commands_.size() > kKeptMotionCommands) {
                motion_commands_.pop_front();
              }
            }
            ++motion_count_;
          },
          &motion_, 1);
  motion_sub_->InitializeRealtimeSocketProfile();

  if (options_.realtime_states_hz > 0) {
    rt_thread_ = std::thread([this] { RunRealtimeStates(); });
  }
  if (options_.state_stream_hz > 0) {
    stream_thread_ = std::thread([this] { RunStateStream(); });
  }
}

SimController::Impl::~Impl() {
  stop_ = true;
  if (rt_thread_.joinable()) {
    rt_thread_.join();
  }
  if (stream_thread_.joinable()) {
    stream_thread_.join();
  }
  // Nothing received is handled any more, so deleting the readers waits for
  // no receive thread that stray traffic keeps busy.
  middleware::CloseReceiving(default_node_->participant);
  middleware::CloseReceiving(realtime_node_->participant);
  // Readers first: their callbacks write into members and queue replies.
  motion_sub_.reset();
  heartbeat_sub_.reset();
  data_request_sub_.reset();
  operations_request_sub_.reset();
  {
    std::lock_guard<std::mutex> lock(reply_mutex_);
    stopping_ = true;
  }
  delayed_cv_.notify_all();
  delayed_thread_.join();
  state_stream_.reset();
  rt_states_.reset();
  events_.reset();
  data_reply_.reset();
  operations_reply_.reset();
  realtime_node_.reset();
  default_node_.reset();
}

SimController::SimController(SimOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

SimController::~SimController() = default;

const SimOptions& SimController::options() const { return impl_->options_; }
OperationsDispatcher& SimController::operations() { return impl_->operations_; }
DataDispatcher& SimController::data() { return impl_->data_; }
std::uint64_t SimController::HeartbeatCount() const { return impl_->heartbeats_.load(); }
std::uint64_t SimController::MotionCommandCount() const { return impl_->motion_count_.load(); }

std::vector<MotionArrival> SimController::MotionArrivals() const {
  return impl_->motion_tracker_.Arrivals();
}

MotionSummary SimController::MotionCommandSummary() const {
  return impl_->motion_tracker_.Summary();
}

void SimController::SetLatenessLimit(std::optional<std::chrono::nanoseconds> limit) {
  impl_->motion_tracker_.SetLatenessLimit(limit);
}

ControllerModel SimController::Model() const {
  std::lock_guard<std::mutex> lock(impl_->model_mutex_);
  return impl_->model_;
}

void SimController::UpdateModel(const std::function<void(ControllerModel&)>& change) {
  std::lock_guard<std::mutex> lock(impl_->model_mutex_);
  change(impl_->model_);
}

void SimController::SetScript(Service service, std::uint16_t number, Script script) {
  std::lock_guard<std::mutex> lock(impl_->record_mutex_);
  auto& queue = impl_->scripts_[{service, number}];
  queue.clear();
  queue.push_back(std::move(script));
}

void SimController::QueueScript(Service service, std::uint16_t number, Script script) {
  std::lock_guard<std::mutex> lock(impl_->record_mutex_);
  impl_->scripts_[{service, number}].push_back(std::move(script));
}

void SimController::ClearScripts() {
  std::lock_guard<std::mutex> lock(impl_->record_mutex_);
  impl_->scripts_.clear();
}

std::vector<ReceivedRequest> SimController::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->record_mutex_);
  return impl_->requests_;
}

void SimController::SetMotionObserver(
    std::function<void(const zelt_msgs::msg::MotionCommands&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->record_mutex_);
  impl_->motion_observer_ = std::move(observer);
}

std::optional<bool> SimController::LastHeartbeat() const {
  std::lock_guard<std::mutex> lock(impl_->record_mutex_);
  return impl_->last_heartbeat_;
}

bool SimController::MotionWriterMatched() const {
  dds::SubscriptionMatchedStatus status;
  return impl_->motion_sub_->reader->get_subscription_matched_status(status) == dds::RETCODE_OK &&
         status.current_count > 0;
}

std::vector<zelt_msgs::msg::MotionCommands> SimController::MotionCommands() const {
  std::lock_guard<std::mutex> lock(impl_->record_mutex_);
  return {impl_->motion_commands_.begin(), impl_->motion_commands_.end()};
}

void SimController::Pause(Stream stream, bool paused) {
  std::lock_guard<std::mutex> publishing(impl_->publish_mutex_);
  (stream == Stream::kRealtimeStates ? impl_->rt_paused_ : impl_->stream_paused_).store(paused);
}

std::uint64_t SimController::Published(Stream stream) const {
  return (stream == Stream::kRealtimeStates ? impl_->rt_published_ : impl_->stream_published_)
      .load();
}

bool SimController::PublishEvent(const korvan_hivo_msgs::msg::EventLog& event) {
  auto copy = event;
  return impl_->events_->writer->write(&copy) == dds::RETCODE_OK;
}

bool SimController::EventReaderMatched() const {
  dds::PublicationMatchedStatus status;
  return impl_->events_->writer->get_publication_matched_status(status) == dds::RETCODE_OK &&
         status.current_count > 0;
}

bool SimController::WaitEventsAcknowledged(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds);
  return impl_->events_->writer->wait_for_acknowledgments(
             dds::Duration_t(static_cast<std::int32_t>(seconds.count()),
                             static_cast<std::uint32_t>(nanos.count()))) == dds::RETCODE_OK;
}

void SimController::InjectStateStream(
    std::optional<korvan_hivo_msgs::msg::AllBasicStreamData> sample) {
  std::lock_guard<std::mutex> lock(impl_->model_mutex_);
  impl_->injected_stream_ = std::move(sample);
}

void SimController::Impl::RunRealtimeStates() {
  // Samples as the model held them, oldest first, until they are due.
  std::deque<std::pair<Clock::time_point, zelt_msgs::msg::RealtimeStates>> taken;
  RunAtRate(options_.realtime_states_hz, stop_, [&] {
    const auto now = Clock::now();
    std::chrono::milliseconds lag{};
    {
      std::lock_guard<std::mutex> lock(model_mutex_);
      zelt_msgs::msg::RealtimeStates sample;
      sample.system_status.program_running = model_.program_running;
      sample.system_status.timeliness_failures = model_.timeliness_failures;
      sample.system_status.ctrl_mode = model_.ctrl_mode;
      sample.gripper_states.width = model_.gripper_width;
      sample.gripper_states.force = model_.gripper_force;
      sample.gripper_states.is_moving = model_.gripper_is_moving;
      taken.emplace_back(now, sample);
      lag = std::chrono::milliseconds(model_.realtime_states_lag_ms);
    }
    // The newest sample that is due; nothing goes out before the first is.
    while (taken.size() > 1 && taken[1].first + lag <= now) {
      taken.pop_front();
    }
    if (taken.front().first + lag > now) {
      return;
    }
    // Never taken before the model's lock: tests pause a stream from inside a
    // model update.
    std::lock_guard<std::mutex> publishing(publish_mutex_);
    if (rt_paused_.load()) {
      return;
    }
    if (rt_states_->writer->write(&taken.front().second) == dds::RETCODE_OK) {
      ++rt_published_;
    }
  });
}

void SimController::Impl::RunStateStream() {
  auto last = Clock::now();
  RunAtRate(options_.state_stream_hz, stop_, [&] {
    // The controller's own processes run on the stream's clock, paused or not.
    const auto tick = Clock::now();
    {
      std::lock_guard<std::mutex> lock(model_mutex_);
      const double dt = std::chrono::duration<double>(tick - last).count();
      Advance(model_, tick, dt);
      AdvanceServices(model_, tick, dt);
      UpdateCartesianStates(model_);
    }
    last = tick;
    StreamState sample;
    {
      std::lock_guard<std::mutex> lock(model_mutex_);
      if (stream_paused_.load()) {
        return;
      }
      motion_tracker_.Step(model_, Clock::now());
      UpdateCartesianStates(model_);
      if (!injected_stream_) {
        // The controller's state goes out as it is, stamped with the wall clock.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto sec = std::chrono::duration_cast<std::chrono::seconds>(now);
        model_.state.server_time.sec = static_cast<std::int32_t>(sec.count());
        model_.state.server_time.nanosec = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - sec).count());
      }
      sample = injected_stream_ ? *injected_stream_ : model_.state;
    }
    // Written without the model's lock: a loop that has fallen behind its
    // rate takes the lock again at once, and holding it through the write as
    // well left the real-time states a few samples a second under load.
    std::lock_guard<std::mutex> publishing(publish_mutex_);
    if (stream_paused_.load()) {
      return;
    }
    if (state_stream_->writer->write(&sample) == dds::RETCODE_OK) {
      ++stream_published_;
    }
  });
}

} // namespace korvan::sim
