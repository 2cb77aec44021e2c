#pragma once

// Writing end of one DDS topic over a message adapter T (a ...PubSubType class).
// The constructor registers the type; exactly one profile operation then
// creates publisher, topic and writer. Owners write through `writer` directly.
// The writer has no listener: its matches reach the participant's, which
// tells the datagram guard (match_reports.h).
// Not thread-safe: each instance is set up, written and destroyed by one
// thread at a time.

#include <stdexcept>
#include <string>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "middleware/match_reports.h"
#include "middleware/qos_profiles.h"

namespace korvan::middleware {

template <typename T>
class FastDDSPublisher {
public:
  FastDDSPublisher(eprosima::fastdds::dds::DomainParticipant* participant_in,
                   const std::string& topic_string)
      : participant(participant_in), type_support(new T()) {
    // A failed registration surfaces as a failed topic creation.
    type_support.register_type(participant);
    topic_name = "rt/" + topic_string;
  }

  virtual ~FastDDSPublisher() { DeleteAll(); }

  FastDDSPublisher(const FastDDSPublisher&) = delete;
  FastDDSPublisher& operator=(const FastDDSPublisher&) = delete;

  void InitializeRealtimeSocketProfile(bool synchronous) {
    CreatePublisherAndTopic();
    CreateWriter(RealtimeSocketWriterQos(publisher->get_default_datawriter_qos(), synchronous));
  }

  void InitializeDefaultProfile(int depth) {
    CreatePublisherAndTopic();
    CreateWriter(DefaultWriterQos(publisher->get_default_datawriter_qos(), depth));
  }

  // Deletes the writer, its publisher and topic, and creates them again with
  // the same QoS on `to`: the new writer has a GUID of its own, numbers its
  // samples from 1 and knows no reader. Throws as the profiles do, leaving
  // `writer` null. The owner makes sure that nobody uses `writer` meanwhile.
  void MoveTo(eprosima::fastdds::dds::DomainParticipant* to) {
    DeleteAll();
    participant = to;
    type_support.register_type(participant);
    CreatePublisherAndTopic();
    CreateWriter(writer_qos_);
  }

  std::string topic_name;
  eprosima::fastdds::dds::DomainParticipant* participant = nullptr;
  eprosima::fastdds::dds::Publisher* publisher = nullptr;
  eprosima::fastdds::dds::Topic* topic = nullptr;
  eprosima::fastdds::dds::DataWriter* writer = nullptr;
  eprosima::fastdds::dds::TypeSupport type_support;

private:
  void CreatePublisherAndTopic() {
    namespace dds = eprosima::fastdds::dds;
    publisher = participant->create_publisher(dds::PUBLISHER_QOS_DEFAULT, nullptr);
    if (publisher == nullptr) {
      throw std::runtime_error("Failed to create DDS publisher");
    }
    topic = participant->create_topic(topic_name, type_support.get_type_name(),
                                      dds::TOPIC_QOS_DEFAULT, nullptr);
    if (topic == nullptr) {
      throw std::runtime_error("Failed to create DDS publisher topic");
    }
  }

  // In reverse order of creation; every match the writer had ends with it.
  void DeleteAll() {
    DeleteEndpoint(*participant, writer, [this](auto* w) { publisher->delete_datawriter(w); });
    DeleteIfAny(publisher, [this](auto* p) { participant->delete_publisher(p); });
    DeleteIfAny(topic, [this](auto* t) { participant->delete_topic(t); });
  }

  void CreateWriter(const eprosima::fastdds::dds::DataWriterQos& qos) {
    writer_qos_ = qos;
    writer = publisher->create_datawriter(topic, qos, nullptr);
    if (writer == nullptr) {
      throw std::runtime_error("Failed to create DDS data writer");
    }
  }

  eprosima::fastdds::dds::DataWriterQos writer_qos_;
};

} // namespace korvan::middleware
