// Two processes discover each other over UDPv4 only and exchange one sample.
// This shows that the test namespace carries DDS discovery and multicast.

#include <gtest/gtest.h>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicData.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicDataFactory.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicPubSubType.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicTypeBuilderFactory.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace eprosima::fastdds::dds;

// Away from the link's domain, so it never meets the system's own traffic.
constexpr DomainId_t kDomain = 42;
// Must not be zero, because the reading loop takes zero to mean that nothing has arrived yet.
constexpr std::uint32_t kPayload = 0x5a17c0de;

DynamicType::_ref_type PingType() {
  auto factory = DynamicTypeBuilderFactory::get_instance();
  TypeDescriptor::_ref_type type{traits<TypeDescriptor>::make_shared()};
  type->kind(TK_STRUCTURE);
  type->name("korvanzelt_envcheck::Ping");
  auto builder = factory->create_type(type);
  MemberDescriptor::_ref_type member{traits<MemberDescriptor>::make_shared()};
  member->name("value");
  member->type(factory->get_primitive_type(TK_UINT32));
  builder->add_member(member);
  return builder->build();
}

// One participant, its type and topic, UDPv4 as the only transport.
struct Endpoint {
  // Stays null when creation fails, and topic then stays null too, so callers need to test only
  // topic.
  DomainParticipant* participant = nullptr;
  Topic* topic = nullptr;
  DynamicType::_ref_type type;

  Endpoint() {
    DomainParticipantQos qos;
    // The builtin transports include shared memory, which two processes on one host could use, and
    // the test would then pass without UDP working.
    qos.transport().use_builtin_transports = false;
    qos.transport().user_transports.push_back(
        std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>());
    participant = DomainParticipantFactory::get_instance()->create_participant(kDomain, qos);
    if (participant == nullptr) {
      return;
    }
    type = PingType();
    // TypeSupport takes ownership of the raw pointer.
    TypeSupport support(new DynamicPubSubType(type));
    support.register_type(participant);
    topic = participant->create_topic("korvanzelt_envcheck", support.get_type_name(),
                                      TOPIC_QOS_DEFAULT);
  }

  ~Endpoint() {
    if (participant != nullptr) {
      // The topic and endpoints must go first, since the factory refuses to delete a participant
      // that still holds entities.
      participant->delete_contained_entities();
      DomainParticipantFactory::get_instance()->delete_participant(participant);
    }
  }
};

DataWriterQos ReliableWriterQos() {
  DataWriterQos qos = DATAWRITER_QOS_DEFAULT;
  qos.reliability().kind = RELIABLE_RELIABILITY_QOS;
  // The two sides may not see the match at the same moment. Transient local keeps the sample for a
  // reader that completes its match after the write; the reader asks for the same kind.
  qos.durability().kind = TRANSIENT_LOCAL_DURABILITY_QOS;
  return qos;
}

// Runs in the child process: waits for the reader, writes one sample.
int Publish() {
  // Each failing step returns its own code, 2 to 6, which reaches the parent as the exit status
  // and tells where the child stopped.
  Endpoint ep;
  if (ep.topic == nullptr) {
    return 2;
  }
  Publisher* publisher = ep.participant->create_publisher(PUBLISHER_QOS_DEFAULT);
  DataWriter* writer = publisher->create_datawriter(ep.topic, ReliableWriterQos());
  if (writer == nullptr) {
    return 3;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  PublicationMatchedStatus matched;
  while (writer->get_publication_matched_status(matched) == RETCODE_OK &&
         matched.current_count == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto data = DynamicDataFactory::get_instance()->create_data(ep.type);
  data->set_uint32_value(data->get_member_id_by_name("value"), kPayload);
  if (writer->write(&data) != RETCODE_OK) {
    return 5;
  }
  // Returning destroys the endpoint, so the writer first waits up to 10 seconds for the reader to
  // confirm the sample; otherwise it could vanish before delivery.
  return writer->wait_for_acknowledgments(Duration_t(10, 0)) == RETCODE_OK ? 0 : 6;
}

TEST(DdsNamespaceTest, TwoProcessesExchangeASampleOverUdp) {
  // The fork comes before any Fast DDS call because a child inherits only the calling thread, not
  // threads the library has started.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Leaves without returning into GoogleTest, so the child neither runs the parent's half nor
    // reports results of its own.
    _exit(Publish());
  }

  Endpoint ep;
  ASSERT_NE(ep.topic, nullptr);
  Subscriber* subscriber = ep.participant->create_subscriber(SUBSCRIBER_QOS_DEFAULT);
  DataReaderQos qos = DATAREADER_QOS_DEFAULT;
  qos.reliability().kind = RELIABLE_RELIABILITY_QOS;
  qos.durability().kind = TRANSIENT_LOCAL_DURABILITY_QOS;
  DataReader* reader = subscriber->create_datareader(ep.topic, qos);
  ASSERT_NE(reader, nullptr);

  std::uint32_t received = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (received == 0 && std::chrono::steady_clock::now() < deadline) {
    // Waits at most one second at a time, so the deadline is checked again even when nothing
    // arrives.
    if (!reader->wait_for_unread_message(Duration_t(1, 0))) {
      continue;
    }
    auto data = DynamicDataFactory::get_instance()->create_data(ep.type);
    SampleInfo info;
    // A sample can carry only a state change and no data, in which case it is taken and the loop
    // goes on.
    if (reader->take_next_sample(&data, &info) == RETCODE_OK && info.valid_data) {
      data->get_uint32_value(received, data->get_member_id_by_name("value"));
    }
  }
  // On a timeout this compares zero and fails, but as an EXPECT it still lets the child be reaped
  // below.
  EXPECT_EQ(received, kPayload);

  int status = 0;
  // The parent's endpoint is still alive here, so its reader can acknowledge the sample while the
  // child waits for that.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has meaning only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
