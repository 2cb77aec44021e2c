#pragma once

// A participant of the controller's domain with the probe type, for tests of
// what reaches its readers: behind a guard of its own (its matches reported,
// unless `reports` is false, which leaves its guard without records), or
// plain when given no counters; reliable probe writers and readers by topic.
// Given `handed_on`, it keeps what its guard hands on to Fast DDS.

#include <cstdint>
#include <memory>
#include <stdexcept>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include "middleware/datagram_guard.h"
#include "middleware/match_reports.h"
#include "protocol/topic_names.h"
#include "support/handed_on.h"
#include "test_types.h"

namespace korvan::testing {

class ProbeNode {
public:
  explicit ProbeNode(std::shared_ptr<middleware::DatagramGuardCounters> counters,
                     bool reports = true, std::shared_ptr<HandedOn> handed_on = nullptr) {
    namespace dds = eprosima::fastdds::dds;
    constexpr std::uint32_t kDomain = protocol::kControllerDomain;
    dds::DomainParticipantQos qos;
    qos.transport().use_builtin_transports = false;
    auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
    if (counters && handed_on) {
      qos.transport().user_transports.push_back(
          std::make_shared<HandedOnDescriptor>(udp, std::move(counters), std::move(handed_on)));
    } else if (counters) {
      qos.transport().user_transports.push_back(
          std::make_shared<middleware::GuardedTransportDescriptor>(udp, std::move(counters)));
    } else {
      qos.transport().user_transports.push_back(udp);
    }
    participant_ =
        reports ? middleware::CreateGuardedParticipant(kDomain, qos)
                : dds::DomainParticipantFactory::get_instance()->create_participant(kDomain, qos);
    if (participant_ == nullptr) {
      throw std::runtime_error("no participant");
    }
    dds::TypeSupport type(new ProbePubSubType());
    type.register_type(participant_);
  }
  ~ProbeNode() {
    participant_->delete_contained_entities();
    middleware::DeleteGuardedParticipant(participant_);
  }
  ProbeNode(const ProbeNode&) = delete;
  ProbeNode& operator=(const ProbeNode&) = delete;

  // The records of the participant's own guard.
  const middleware::WriterSequences& Records() const {
    return middleware::GuardOf(*participant_)->records;
  }

  eprosima::fastdds::dds::DataWriter* Writer(const char* topic, int depth = 1) {
    namespace dds = eprosima::fastdds::dds;
    return participant_->create_publisher(dds::PUBLISHER_QOS_DEFAULT)
        ->create_datawriter(Topic(topic), Reliable(dds::DATAWRITER_QOS_DEFAULT, depth));
  }
  eprosima::fastdds::dds::DataReader* Reader(const char* topic, int depth = 1) {
    namespace dds = eprosima::fastdds::dds;
    return participant_->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT)
        ->create_datareader(Topic(topic), Reliable(dds::DATAREADER_QOS_DEFAULT, depth));
  }

private:
  // A writer's or reader's default QoS, reliable and keeping the last `depth`.
  template <typename Qos>
  static Qos Reliable(Qos qos, int depth) {
    qos.reliability().kind = eprosima::fastdds::dds::RELIABLE_RELIABILITY_QOS;
    qos.history().depth = depth;
    return qos;
  }

  eprosima::fastdds::dds::Topic* Topic(const char* name) {
    namespace dds = eprosima::fastdds::dds;
    if (auto* found = dynamic_cast<dds::Topic*>(participant_->lookup_topicdescription(name))) {
      return found;
    }
    return participant_->create_topic(name, ProbePubSubType().get_name(), dds::TOPIC_QOS_DEFAULT);
  }

  eprosima::fastdds::dds::DomainParticipant* participant_ = nullptr;
};

} // namespace korvan::testing
