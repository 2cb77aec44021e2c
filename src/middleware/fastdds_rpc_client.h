#pragma once

// Blocking remote call over a pair of DDS topics, service + "_request" and
// service + "_reply". One call at a time per client: the call mutex is held
// from writing the request until the reply is handed over or the wait ends.
//
// The first reply that arrives while a call waits ends the call. The wire
// carries nothing to correlate but the number both messages carry
// (procedure_id or request_id): a reply of another number ends the call as
// kOtherNumber at once, and a late reply to an earlier call of the same
// number is taken as this call's reply.
//
// The request writer and the reply reader are volatile: a request written
// before the writer has matched the server's reader is lost, and so is a
// reply written before the server's writer has matched ours. WaitMatched
// lets the owner hold its first call back until both have matched.
//
// Thread-safe: any thread may call SendRequestAndGetReply.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fastdds/dds/domain/DomainParticipant.hpp>

#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"

namespace korvan::middleware {

// How one call ended.
enum class CallStatus {
  kReplied,     // a reply of the request's number arrived in time
  kNotWritten,  // the request could not be written
  kNoReply,     // nothing arrived in time
  kOtherNumber, // the reply that arrived carries another number
};

// The number that ties a reply to its request, widened to 32 bits (the
// operations reply carries 32 bits where its request carries 16).
template <typename Message>
std::uint32_t CallNumber(const Message& message) {
  if constexpr (requires { message.procedure_id; }) {
    return static_cast<std::uint32_t>(message.procedure_id);
  } else {
    return static_cast<std::uint32_t>(message.request_id);
  }
}

template <typename RequestT, typename ReplyT>
class FastDDSRpcClient {
public:
  using Request = typename RequestT::type;
  using Reply = typename ReplyT::type;

  FastDDSRpcClient(eprosima::fastdds::dds::DomainParticipant* participant,
                   const std::string& service) {
    auto publisher =
        std::make_shared<FastDDSPublisher<RequestT>>(participant, service + "_request");
    publisher->InitializeDefaultProfile(10);
    request_publisher_ = std::move(publisher);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto subscriber = std::make_shared<FastDDSSubscriber<ReplyT>>(
        participant, service + "_reply", [this] { OnServerReply(); }, &reply_buffer_, 1);
    subscriber->InitializeDefaultProfile(10);
    reply_subscriber_ = std::move(subscriber);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The reader writes into the buffer and the slot below; it is deleted before
  // either goes away.
  virtual ~FastDDSRpcClient() {
    reply_subscriber_.reset();
    request_publisher_.reset();
  }

  FastDDSRpcClient(const FastDDSRpcClient&) = delete;
  FastDDSRpcClient& operator=(const FastDDSRpcClient&) = delete;

  // Writes the request and waits up to timeout_sec for its reply; true with
  // the reply filled in (whatever its number), false when the request was not
  // written or no reply came in time. An infinite time-out waits without limit.
  bool SendRequestAndGetReply(Request& request, Reply& reply, double timeout_sec) {
    const CallStatus status = Call(request, reply, timeout_sec);
    return status == CallStatus::kReplied || status == CallStatus::kOtherNumber;
  }

  // The same call, telling why it failed. The reply is filled in for
  // kReplied and kOtherNumber.
  CallStatus Call(Request& request, Reply& reply, double timeout_sec) {
    std::lock_guard<std::mutex> call_lock(call_mutex_);
    // NaN compares false with everything; refuse it with the other bad values.
    if (!(timeout_sec >= std::numeric_limits<double>::epsilon())) {
      throw std::invalid_argument("timeout_sec must be greater than 0");
    }

    // Ready for the reply before the request leaves: a fast reply must not
    // find the flag still down.
    std::future<bool> future;
    {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      reply_promise_ = std::promise<bool>();
      future = reply_promise_.get_future();
      reply_ready_ = false;
      waiting_.store(true);
    }

    if (request_publisher_->writer->write(&request) != eprosima::fastdds::dds::RETCODE_OK) {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      waiting_.store(false);
      return CallStatus::kNotWritten;
    }

    if (std::isinf(timeout_sec)) {
      future.wait();
    } else {
      future.wait_until(std::chrono::steady_clock::now() + ToMilliseconds(timeout_sec));
    }

    std::lock_guard<std::mutex> lock(reply_mutex_);
    waiting_.store(false);
    if (!reply_ready_) {
      return CallStatus::kNoReply;
    }
    reply = std::move(reply_slot_);
    reply_ready_ = false;
    return CallNumber(reply) == CallNumber(request) ? CallStatus::kReplied
                                                    : CallStatus::kOtherNumber;
  }

  // True once the request writer has matched a reader and the reply reader a
  // writer of the service.
  bool Matched() const {
    eprosima::fastdds::dds::PublicationMatchedStatus published;
    eprosima::fastdds::dds::SubscriptionMatchedStatus subscribed;
    return request_publisher_->writer->get_publication_matched_status(published) ==
               eprosima::fastdds::dds::RETCODE_OK &&
           reply_subscriber_->reader->get_subscription_matched_status(subscribed) ==
               eprosima::fastdds::dds::RETCODE_OK &&
           published.current_count > 0 && subscribed.current_count > 0;
  }

  // Polls Matched until it holds or the deadline passes; looks at least once.
  bool WaitMatched(std::chrono::steady_clock::time_point deadline) const {
    while (!Matched()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs on the reply listener's thread right after a reply was taken into
  // the buffer. Never takes the call mutex: the waiting caller holds it.
  void OnServerReply() {
    if (!waiting_.load()) {
      return;
    }
    std::lock_guard<std::mutex> lock(reply_mutex_);
    if (!waiting_.load() || reply_ready_) {
      return;
    }
    // The buffer is only the receive area of the next take; hand its content
    // to the waiting call.
    reply_slot_ = std::move(reply_buffer_);
    reply_ready_ = true;
    try {
      reply_promise_.set_value(true);
    } catch (const std::future_error&) {
    }
  }

private:
  // timeout_sec * 1000 truncated to an unsigned 32-bit count of milliseconds,
  // held at the largest count rather than overflowing.
  static std::chrono::milliseconds ToMilliseconds(double timeout_sec) {
    const double ms = timeout_sec * 1000.0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    return std::chrono::milliseconds(ms >= kMax ? std::numeric_limits<std::uint32_t>::max()
                                                : static_cast<std::uint32_t>(ms));
  }

  std::shared_ptr<FastDDSPublisher<RequestT>> request_publisher_;
  std::shared_ptr<FastDDSSubscriber<ReplyT>> reply_subscriber_;
  Reply reply_buffer_{};
  std::promise<bool> reply_promise_;
  std::atomic<bool> waiting_{false};
  std::mutex call_mutex_;

  // Guards the promise and the slot against the listener.
  std::mutex reply_mutex_;
  Reply reply_slot_{};
  bool reply_ready_ = false;
};

} // namespace korvan::middleware
