#pragma once

// Reading end of one DDS topic over a message adapter T (a ...PubSubType class).
// The listener takes samples into a receive buffer the owner supplies and runs
// the owner's callback on the draining thread (the library's, or one that
// drains by hand), on every filtering_factor-th valid sample, one callback at
// a time. Owners read the buffer only inside their callback. The listener also
// keeps the writers the reader is matched with.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "middleware/match_reports.h"
#include "middleware/matched_participants.h"
#include "middleware/qos_profiles.h"

namespace korvan::middleware {

template <typename T>
class FastDDSListener : public eprosima::fastdds::dds::DataReaderListener, public MatchedWriters {
public:
  using Message = typename T::type;

  ~FastDDSListener() override = default;

  void on_subscription_matched(
      eprosima::fastdds::dds::DataReader* reader,
      const eprosima::fastdds::dds::SubscriptionMatchedStatus& status) override {
    Note(status);
    NoteSubscriptionMatched(*reader, status);
  }

  // Takes every sample the reader holds, not only one per notification: a
  // sample that arrived together with another would otherwise wait for the
  // next notification, delaying an event or a reply.
  //
  // One thread drains at a time, yet no lock is held while the reader is
  // called: the library notifies with the reader's own lock held, so a lock
  // of ours around the take would be taken in both orders by a library
  // thread and a thread that drains by hand, and the two would wait on each
  // other for ever. A caller that finds a drain under way leaves the
  // samples to it instead of waiting.
  void on_data_available(eprosima::fastdds::dds::DataReader* reader) override {
    if (!BeginDrain()) {
      return;
    }
    do {
      while (reader->take_next_sample(message, &info) == eprosima::fastdds::dds::RETCODE_OK) {
        if (!info.valid_data || !callback) {
          continue;
        }
        if (++sample_count % filtering_factor == 0) {
          callback();
        }
      }
    } while (DrainAgain());
  }

  // Lets a drain under way finish, and starts none afterwards: the buffer
  // and the callback are the owner's again.
  void Close() {
    std::unique_lock<std::mutex> lock(state_mutex_);
    closed_ = true;
    drained_.wait(lock, [this] { return !draining_; });
  }

  // After Close and the deletion of the reader: drains may start again, and
  // the writers the next reader matches are noted afresh.
  void Reopen() {
    Clear();
    std::lock_guard<std::mutex> lock(state_mutex_);
    closed_ = false;
    again_ = false;
  }

  Message* message = nullptr;
  eprosima::fastdds::dds::SampleInfo info;
  std::function<void()> callback;
  std::uint32_t filtering_factor = 1;
  // Atomic so that others may watch it while the listener counts.
  std::atomic<std::uint64_t> sample_count{0};

private:
  // True when the caller is now the one drainer; otherwise the drainer is
  // told to look once more before it stops.
  bool BeginDrain() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (closed_) {
      return false;
    }
    if (draining_) {
      again_ = true;
      return false;
    }
    draining_ = true;
    return true;
  }

  bool DrainAgain() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (again_ && !closed_) {
      again_ = false;
      return true;
    }
    again_ = false;
    draining_ = false;
    // Under the lock: Close may destroy the listener as soon as it wakes.
    drained_.notify_all();
    return false;
  }

  // Guards the three flags only; never held while the reader or the
  // callback runs.
  std::mutex state_mutex_;
  std::condition_variable drained_;
  bool draining_ = false;
  bool again_ = false;
  bool closed_ = false;
};

template <typename T>
class FastDDSSubscriber {
public:
  using Message = typename T::type;

  FastDDSSubscriber(eprosima::fastdds::dds::DomainParticipant* participant_in,
                    const std::string& topic_string, std::function<void()> callback,
                    Message* message, std::uint32_t filtering_factor)
      : participant(participant_in), type_support(new T()) {
    if (message == nullptr) {
      throw std::invalid_argument("Input param <message> is nullptr");
    }
    if (filtering_factor == 0) {
      throw std::out_of_range("Input param <filtering_factor> must be positive");
    }
    type_support.register_type(participant);
    topic_name = "rt/" + topic_string;
    listener.callback = std::move(callback);
    listener.message = message;
    listener.filtering_factor = filtering_factor;
  }

  // A drain already under way still finishes with the buffer; none starts
  // afterwards, whatever the library does while the reader goes.
  virtual ~FastDDSSubscriber() {
    listener.Close();
    DeleteAll();
  }

  FastDDSSubscriber(const FastDDSSubscriber&) = delete;
  FastDDSSubscriber& operator=(const FastDDSSubscriber&) = delete;

  void InitializeRealtimeSocketProfile() {
    CreateSubscriberAndTopic();
    CreateReader(RealtimeSocketReaderQos(subscriber->get_default_datareader_qos()));
  }

  void InitializeDefaultProfile(int depth) {
    CreateSubscriberAndTopic();
    CreateReader(DefaultReaderQos(subscriber->get_default_datareader_qos(), depth));
  }

  // Deletes the reader, its subscriber and topic, and creates them again with
  // the same QoS and listener on `to`: the new reader knows no writer. A
  // drain under way ends first and the owner's buffer stays as it is.
  // Throws as the profiles do, leaving `reader` null. The owner makes sure
  // that nobody else uses `reader` meanwhile.
  void MoveTo(eprosima::fastdds::dds::DomainParticipant* to) {
    listener.Close();
    DeleteAll();
    listener.Reopen();
    participant = to;
    type_support.register_type(participant);
    CreateSubscriberAndTopic();
    CreateReader(reader_qos_);
  }

  std::string topic_name;
  eprosima::fastdds::dds::DomainParticipant* participant = nullptr;
  eprosima::fastdds::dds::Subscriber* subscriber = nullptr;
  eprosima::fastdds::dds::Topic* topic = nullptr;
  eprosima::fastdds::dds::DataReader* reader = nullptr;
  eprosima::fastdds::dds::TypeSupport type_support;
  FastDDSListener<T> listener;

private:
  void CreateSubscriberAndTopic() {
    namespace dds = eprosima::fastdds::dds;
    subscriber = participant->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT, nullptr);
    if (subscriber == nullptr) {
      throw std::runtime_error("Failed to create DDS subscriber");
    }
    topic = participant->create_topic(topic_name, type_support.get_type_name(),
                                      dds::TOPIC_QOS_DEFAULT, nullptr);
    if (topic == nullptr) {
      throw std::runtime_error("Failed to create DDS subscriber topic");
    }
  }

  // In reverse order of creation; every match the reader had ends with it.
  void DeleteAll() {
    DeleteEndpoint(*participant, reader, [this](auto* r) { subscriber->delete_datareader(r); });
    DeleteIfAny(topic, [this](auto* t) { participant->delete_topic(t); });
    DeleteIfAny(subscriber, [this](auto* s) { participant->delete_subscriber(s); });
  }

  void CreateReader(const eprosima::fastdds::dds::DataReaderQos& qos) {
    reader_qos_ = qos;
    reader = subscriber->create_datareader(topic, qos, &listener);
    if (reader == nullptr) {
      throw std::runtime_error("Failed to create DDS reader");
    }
  }

  eprosima::fastdds::dds::DataReaderQos reader_qos_;
};

} // namespace korvan::middleware
