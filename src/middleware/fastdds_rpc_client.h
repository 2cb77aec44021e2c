#pragma once

// Blocking remote call over a pair of DDS topics, service + "_request" and
// service + "_reply". One call at a time per client: the call mutex is held
// from writing the request until the reply is handed over or the wait ends.
//
// Every client of a service reads the one reply topic, so a reply that
// arrives while a call waits may belong to another program's call, or be the
// late answer to an earlier call of this one. Only the waiting call's own
// reply ends the wait; any other is set aside with a debug line and the call
// keeps waiting within its time-out:
// - a reply whose number (procedure_id or request_id) differs from the
//   request's is another call's;
// - a reply that names the request it answers (the DDS related sample
//   identity, when the server sets it) and names another request is another
//   call's too, whatever its number.
// A reply that names no request and carries the request's number cannot be
// told apart from the call's own and is taken. Replies arriving while no
// call waits are dropped.
//
// The request writer and the reply reader are volatile: a request written
// before the writer has matched the server's reader is lost, and so is a
// reply written before the server's writer has matched ours. So the first
// attempt on new endpoints waits for both to match within its time-out.
//
// Forged traffic can leave an endpoint's view of its peer wrong for good (a
// reply reader that takes every genuine reply as old, a server that drops
// our requests as old), and so can a controller whose side of the match was
// lost. Neither heals while the participant lives. So once kUnservedAfter
// attempts in a row, lasting kUnservedAfterSilence at least, heard no reply
// at all (no late one, none of another call) while the server was heard
// elsewhere (WatchServer: its states keep coming), the client tells its
// owner, which starts the link afresh (MoveTo). A server that refuses,
// answers late or answers other programs is heard, and one that is not heard
// at all is gone rather than misread: neither counts.
//
// Thread-safe: any thread may call SendRequestAndGetReply and MoveTo.
// Matched and WaitMatched must not run beside a call or a move; the owners
// look before their first call.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/rtps/common/SampleIdentity.hpp>
#include <fastdds/rtps/common/WriteParams.hpp>

#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/rpc_topics.h"

namespace korvan::middleware {

// How one call ended.
enum class CallStatus {
  kReplied,    // the call's own reply arrived in time
  kNotWritten, // the request could not be written
  kNoReply,    // the call's own reply did not arrive in time
};

// Replies that reached a waiting call but belonged to another one.
struct SetAsideReplies {
  std::uint32_t count = 0;
  std::uint32_t last_number = 0; // the number the last of them carried

  // Those of a later call, after these.
  void Add(const SetAsideReplies& later) {
    if (later.count > 0) {
      count += later.count;
      last_number = later.last_number;
    }
  }
};

// Why a reply was set aside, for the debug line.
enum class SetAsideReason {
  kOtherNumber,  // it carries another number than the waiting call's
  kOtherRequest, // it names another request than the waiting call's
};

// The debug line of a reply set aside on `service`: names the reply's number
// and the waiting call's.
void LogSetAsideReply(const std::string& service, SetAsideReason reason, std::uint32_t reply_number,
                      std::uint32_t call_number);

// The warning when `attempts` attempts on `service` heard nothing while the
// server was heard elsewhere.
void LogUnservedCalls(const std::string& service, int attempts);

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

// The request a received sample says it answers; unknown when it names none.
// A sample naming its own writer names no request (its number as read here
// may be counted from a base, the one it names is the writer's own).
inline eprosima::fastdds::rtps::SampleIdentity
AnsweredRequest(const eprosima::fastdds::dds::SampleInfo& info) {
  if (info.related_sample_identity.writer_guid() == info.sample_identity.writer_guid()) {
    return eprosima::fastdds::rtps::SampleIdentity::unknown();
  }
  return info.related_sample_identity;
}

template <typename RequestT, typename ReplyT>
class FastDDSRpcClient {
public:
  using Request = typename RequestT::type;
  using Reply = typename ReplyT::type;

  // on_request_written, when given, runs on the calling thread after each
  // request is written and before the replies that came during the write
  // are judged.
  FastDDSRpcClient(eprosima::fastdds::dds::DomainParticipant* participant,
                   const std::string& service, std::function<void()> on_request_written = {})
      : service_(service), on_request_written_(std::move(on_request_written)) {
    auto publisher =
        std::make_shared<FastDDSPublisher<RequestT>>(participant, RequestTopic(service));
    publisher->InitializeDefaultProfile(10);
    request_publisher_ = std::move(publisher);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto subscriber = std::make_shared<FastDDSSubscriber<ReplyT>>(
        participant, ReplyTopic(service), [this] { OnServerReply(); }, &reply_buffer_, 1);
    subscriber->InitializeDefaultProfile(10);
    reply_subscriber_ = std::move(subscriber);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The reader writes into the buffer and the slot below; it is deleted before
  // either goes away. The reply callback reads the subscriber pointer, so the
  // listener's drain ends before the pointer is cleared.
  virtual ~FastDDSRpcClient() {
    reply_subscriber_->listener.Close();
    reply_subscriber_.reset();
    request_publisher_.reset();
  }

  FastDDSRpcClient(const FastDDSRpcClient&) = delete;
  FastDDSRpcClient& operator=(const FastDDSRpcClient&) = delete;

  // Writes the request and waits up to timeout_sec for its own reply; true
  // with the reply filled in, false when the request was not written or its
  // reply did not come in time. An infinite time-out waits without limit.
  bool SendRequestAndGetReply(Request& request, Reply& reply, double timeout_sec) {
    return Call(request, reply, timeout_sec) == CallStatus::kReplied;
  }

  // The same call, telling why it failed; the reply is filled in for
  // kReplied only. set_aside, when given, receives the replies of other
  // calls that arrived during this one.
  CallStatus Call(Request& request, Reply& reply, double timeout_sec,
                  SetAsideReplies* set_aside = nullptr) {
    // NaN compares false with everything; refuse it with the other bad values.
    if (!(timeout_sec >= std::numeric_limits<double>::epsilon())) {
      throw std::invalid_argument("timeout_sec must be greater than 0");
    }
    const auto deadline = std::isinf(timeout_sec)
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + ToMilliseconds(timeout_sec);
    for (;;) {
      // A move holds the call mutex while it recreates the endpoints: the
      // call waits for it only within its own time.
      if (!WaitUntilNotMoving(deadline)) {
        return CallStatus::kNoReply;
      }
      std::unique_lock<std::mutex> call_lock(call_mutex_);
      // New endpoints are silent only from when they exist, and the wait for
      // their match is part of the attempt: a service that never matches
      // them is as unserved as one that never answers.
      const auto attempt_start = std::chrono::steady_clock::now();
      const std::uint64_t server_before = heard_ ? heard_() : 0;
      if (!matched_once_) {
        matched_once_ = WaitMatched(deadline);
      }
      bool moved = false;
      const CallStatus status = WriteAndWait(request, reply, deadline, moved);
      if (moved && std::chrono::steady_clock::now() < deadline) {
        // The endpoints are moving: the attempt runs again on the new ones,
        // within what is left of its time.
        continue;
      }
      NoteOutcome(status, server_before, attempt_start);
      if (set_aside != nullptr) {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        *set_aside = set_aside_;
      }
      return status;
    }
  }

  // True once the request writer has matched a reader and the reply reader a
  // writer of the service.
  bool Matched() const {
    eprosima::fastdds::dds::PublicationMatchedStatus published;
    eprosima::fastdds::dds::SubscriptionMatchedStatus subscribed;
    return request_publisher_->writer != nullptr && reply_subscriber_->reader != nullptr &&
           request_publisher_->writer->get_publication_matched_status(published) ==
               eprosima::fastdds::dds::RETCODE_OK &&
           reply_subscriber_->reader->get_subscription_matched_status(subscribed) ==
               eprosima::fastdds::dds::RETCODE_OK &&
           published.current_count > 0 && subscribed.current_count > 0;
  }

  // The attempts in a row, without a reply heard while the server was
  // heard elsewhere, after which the owner is told, and how long they must
  // have lasted from the first one's start: longer than one attempt of the
  // default time-out, far longer than a rematch takes.
  static constexpr int kUnservedAfter = 2;
  static constexpr std::chrono::seconds kUnservedAfterSilence{3};

  // `heard` counts what the server sends apart from this service (its
  // states); `unserved` runs on the calling thread once attempts went
  // unanswered as above, and again after as many more. Set before calls.
  void WatchServer(std::function<std::uint64_t()> heard, std::function<void()> unserved) {
    std::lock_guard<std::mutex> call_lock(call_mutex_);
    heard_ = std::move(heard);
    unserved_ = std::move(unserved);
  }

  // Ends the waiting attempt, if any, at once, then deletes both endpoints and
  // creates them on `to`; the attempt runs again on them, waiting for their
  // match within its time-out. Throws as the profiles do: the attempts that
  // follow then fail until the next move.
  void MoveTo(eprosima::fastdds::dds::DomainParticipant* to) {
    {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      moving_ = true;
      if (waiting_.load()) {
        Wake();
      }
    }
    std::lock_guard<std::mutex> call_lock(call_mutex_);
    const auto moved = [this] {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      moving_ = false;
      move_done_.notify_all();
    };
    matched_once_ = false;
    unanswered_ = 0;
    try {
      request_publisher_->MoveTo(to);
      reply_subscriber_->MoveTo(to);
    } catch (...) {
      moved();
      throw;
    }
    moved();
  }

  // The replies taken from the reader so far, whether a call took them or not.
  std::uint64_t RepliesHeard() const { return replies_heard_.load(); }

  // Polls Matched until it holds or the deadline passes (or a move begins);
  // looks at least once.
  bool WaitMatched(std::chrono::steady_clock::time_point deadline) const {
    while (!Matched()) {
      if (std::chrono::steady_clock::now() >= deadline || Moving()) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The writers of replies matched now, for owners that look at who answers.
  const MatchedWriters& reply_writers() const { return reply_subscriber_->listener; }

  // Runs on the reply listener's thread right after a reply was taken into
  // the buffer. Never takes the call mutex: the waiting caller holds it.
  void OnServerReply() {
    replies_heard_.fetch_add(1);
    if (!waiting_.load()) {
      return;
    }
    // The listener wrote the sample's information with the sample.
    const auto answered = AnsweredRequest(reply_subscriber_->listener.info);
    const std::uint32_t number = CallNumber(reply_buffer_);
    std::uint32_t call_number = 0;
    SetAsideReason reason{};
    {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      if (!waiting_.load() || reply_ready_) {
        return;
      }
      call_number = call_number_;
      if (number != call_number) {
        reason = SetAsideReason::kOtherNumber;
      } else if (answered == eprosima::fastdds::rtps::SampleIdentity::unknown()) {
        Accept(std::move(reply_buffer_));
        return;
      } else if (!request_known_) {
        Park(answered);
        return;
      } else if (answered == request_identity_) {
        Accept(std::move(reply_buffer_));
        return;
      } else {
        reason = SetAsideReason::kOtherRequest;
      }
      NoteSetAside(number);
    }
    LogSetAsideReply(service_, reason, number, call_number);
  }

private:
  // A reply that names the request it answers, received before the write of
  // this call's request returned and told its identity.
  struct EarlyReply {
    eprosima::fastdds::rtps::SampleIdentity answered;
    Reply reply;
  };
  // The reader's history depth: more early replies than it holds are not
  // kept for judging.
  static constexpr std::size_t kMaxEarlyReplies = 10;

  // `moved` tells that a move of the endpoints ended the attempt.
  CallStatus WriteAndWait(Request& request, Reply& reply,
                          std::chrono::steady_clock::time_point deadline, bool& moved) {
    // Ready for the reply before the request leaves: a fast reply must not
    // find the flag still down.
    std::future<bool> future;
    {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      reply_promise_ = std::promise<bool>();
      future = reply_promise_.get_future();
      reply_ready_ = false;
      call_number_ = CallNumber(request);
      request_known_ = false;
      early_.clear();
      set_aside_ = {};
      // A move under way ends the attempt before it writes on old endpoints.
      moved = moving_;
      if (moving_ || request_publisher_->writer == nullptr) {
        return CallStatus::kNotWritten;
      }
      waiting_.store(true);
    }

    // No lock across the write: a server in this process may answer on
    // this very thread before the write returns.
    eprosima::fastdds::rtps::WriteParams params;
    if (request_publisher_->writer->write(&request, params) != eprosima::fastdds::dds::RETCODE_OK) {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      waiting_.store(false);
      early_.clear();
      return CallStatus::kNotWritten;
    }
    if (on_request_written_) {
      on_request_written_();
    }
    JudgeEarlyReplies(params.sample_identity());

    if (deadline == std::chrono::steady_clock::time_point::max()) {
      future.wait();
    } else {
      future.wait_until(deadline);
    }

    std::lock_guard<std::mutex> lock(reply_mutex_);
    waiting_.store(false);
    if (!reply_ready_) {
      moved = moving_;
      return CallStatus::kNoReply;
    }
    reply = std::move(reply_slot_);
    reply_ready_ = false;
    return CallStatus::kReplied;
  }

  // The request's identity is known now: the early replies that name it
  // answer this call, the others are set aside.
  void JudgeEarlyReplies(const eprosima::fastdds::rtps::SampleIdentity& request) {
    std::vector<EarlyReply> early;
    std::uint32_t call_number = 0;
    {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      request_identity_ = request;
      request_known_ = true;
      early.swap(early_);
      call_number = call_number_;
      for (auto it = early.begin(); it != early.end(); ++it) {
        if (!reply_ready_ && it->answered == request) {
          Accept(std::move(it->reply));
          early.erase(it);
          break;
        }
      }
      for (std::size_t i = 0; i < early.size(); ++i) {
        NoteSetAside(call_number);
      }
    }
    for (std::size_t i = 0; i < early.size(); ++i) {
      LogSetAsideReply(service_, SetAsideReason::kOtherRequest, call_number, call_number);
    }
  }

  // Under the call mutex: counts the attempts that heard nothing, since the
  // attempt before ended, while the server was heard elsewhere, and notes
  // when the first of them started; any reply, or a server not heard, starts
  // the count afresh. An attempt whose request was not written counts not.
  void NoteOutcome(CallStatus status, std::uint64_t server_before,
                   std::chrono::steady_clock::time_point attempt_start) {
    if (status == CallStatus::kNotWritten) {
      return;
    }
    const std::uint64_t replies = replies_heard_.load();
    const bool nothing_heard = status == CallStatus::kNoReply && replies == replies_noted_;
    const bool server_heard = heard_ && heard_() != server_before;
    replies_noted_ = replies;
    if (!(nothing_heard && server_heard)) {
      unanswered_ = 0;
      return;
    }
    if (unanswered_ == 0) {
      silent_since_ = attempt_start;
    }
    ++unanswered_;
    const auto now = std::chrono::steady_clock::now();
    if (unanswered_ >= kUnservedAfter && now - silent_since_ >= kUnservedAfterSilence) {
      LogUnservedCalls(service_, unanswered_);
      unanswered_ = 0;
      if (unserved_) {
        unserved_();
      }
    }
  }

  bool Moving() const {
    std::lock_guard<std::mutex> lock(reply_mutex_);
    return moving_;
  }

  // False when a move is still under way at the deadline.
  bool WaitUntilNotMoving(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(reply_mutex_);
    const auto done = [this] { return !moving_; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      move_done_.wait(lock, done);
      return true;
    }
    return move_done_.wait_until(lock, deadline, done);
  }

  // Under the reply mutex.
  void Accept(Reply&& reply) {
    reply_slot_ = std::move(reply);
    reply_ready_ = true;
    Wake();
  }

  // Under the reply mutex: the waiting attempt looks at the slot now.
  void Wake() {
    try {
      reply_promise_.set_value(true);
    } catch (const std::future_error&) {
    }
  }

  // Under the reply mutex. The buffer is only the receive area of the next
  // take; an early reply moves out of it. Beyond what the reader itself
  // holds, early replies are dropped unjudged: the call then waits for its
  // own reply or runs into its time-out.
  void Park(const eprosima::fastdds::rtps::SampleIdentity& answered) {
    if (early_.size() < kMaxEarlyReplies) {
      early_.push_back({answered, std::move(reply_buffer_)});
    }
  }

  // Under the reply mutex.
  void NoteSetAside(std::uint32_t number) {
    ++set_aside_.count;
    set_aside_.last_number = number;
  }

  // timeout_sec * 1000 truncated to an unsigned 32-bit count of milliseconds,
  // held at the largest count rather than overflowing.
  static std::chrono::milliseconds ToMilliseconds(double timeout_sec) {
    const double ms = timeout_sec * 1000.0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    return std::chrono::milliseconds(ms >= kMax ? std::numeric_limits<std::uint32_t>::max()
                                                : static_cast<std::uint32_t>(ms));
  }

  const std::string service_;
  const std::function<void()> on_request_written_;
  std::shared_ptr<FastDDSPublisher<RequestT>> request_publisher_;
  std::shared_ptr<FastDDSSubscriber<ReplyT>> reply_subscriber_;
  Reply reply_buffer_{};
  std::promise<bool> reply_promise_;
  std::atomic<bool> waiting_{false};
  std::mutex call_mutex_;
  // Under the call mutex.
  std::function<std::uint64_t()> heard_;
  std::function<void()> unserved_;
  int unanswered_ = 0;
  // Whether the endpoints have matched the service since they were created.
  bool matched_once_ = false;
  std::chrono::steady_clock::time_point silent_since_; // the first unanswered attempt's start
  std::uint64_t replies_noted_ = 0;                    // replies heard when the last attempt ended
  // Every reply sample taken, waited for or not.
  std::atomic<std::uint64_t> replies_heard_{0};

  // Guards the promise, the slot, what the listener judges replies by and
  // whether a move is under way.
  mutable std::mutex reply_mutex_;
  bool moving_ = false;
  std::condition_variable move_done_;
  Reply reply_slot_{};
  bool reply_ready_ = false;
  std::uint32_t call_number_ = 0;
  eprosima::fastdds::rtps::SampleIdentity request_identity_;
  bool request_known_ = false;
  std::vector<EarlyReply> early_;
  SetAsideReplies set_aside_;
};

} // namespace korvan::middleware
