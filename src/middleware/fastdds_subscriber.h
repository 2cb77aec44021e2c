#pragma once

// Reading end of one DDS topic over a message adapter T (a ...PubSubType class).
// The listener takes samples into a receive buffer the owner supplies and runs
// the owner's callback on the library's thread, on every filtering_factor-th
// valid sample. Owners read the buffer only inside their callback.

#include <atomic>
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

#include "middleware/qos_profiles.h"

namespace korvan::middleware {

template <typename T>
class FastDDSListener : public eprosima::fastdds::dds::DataReaderListener {
public:
  using Message = typename T::type;

  ~FastDDSListener() override = default;

  // Takes every sample the reader holds, not only one per notification: a
  // sample that arrived together with another would otherwise wait for the
  // next notification, delaying an event or a reply. The handler is serialised
  // in case the library notifies one reader from two threads at once.
  void on_data_available(eprosima::fastdds::dds::DataReader* reader) override {
    std::lock_guard<std::mutex> lock(mutex_);
    while (reader->take_next_sample(message, &info) == eprosima::fastdds::dds::RETCODE_OK) {
      if (!info.valid_data || !callback) {
        continue;
      }
      if (++sample_count % filtering_factor == 0) {
        callback();
      }
    }
  }

  // Returns once no notification is being handled any more.
  void WaitIdle() { std::lock_guard<std::mutex> lock(mutex_); }

  Message* message = nullptr;
  eprosima::fastdds::dds::SampleInfo info;
  std::function<void()> callback;
  std::uint32_t filtering_factor = 1;
  // Atomic so that others may watch it while the listener counts.
  std::atomic<std::uint64_t> sample_count{0};

private:
  std::mutex mutex_;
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

  // The reader goes first, so no notification reaches the listener (and the
  // owner's buffer) once the destructor has started.
  virtual ~FastDDSSubscriber() {
    if (reader != nullptr) {
      subscriber->delete_datareader(reader);
      // A notification already under way still finishes with the buffer.
      listener.WaitIdle();
    }
    if (topic != nullptr) {
      participant->delete_topic(topic);
    }
    if (subscriber != nullptr) {
      participant->delete_subscriber(subscriber);
    }
  }

  FastDDSSubscriber(const FastDDSSubscriber&) = delete;
  FastDDSSubscriber& operator=(const FastDDSSubscriber&) = delete;

  void InitializeRealtimeSocketProfile() {
    CreateSubscriberAndTopic();
    CreateReader(_RealtimeSocketReaderQos(subscriber->get_default_datareader_qos()));
  }

  void InitializeDefaultProfile(int depth) {
    CreateSubscriberAndTopic();
    CreateReader(_DefaultReaderQos(subscriber->get_default_datareader_qos(), depth));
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

  void CreateReader(const eprosima::fastdds::dds::DataReaderQos& qos) {
    reader = subscriber->create_datareader(topic, qos, &listener);
    if (reader == nullptr) {
      throw std::runtime_error("Failed to create DDS reader");
    }
  }
};

} // namespace korvan::middleware
