// Each topic type's adapter registers with a participant, and one sample of
// every topic type travels from a writer to a reader of another participant
// over UDPv4 (no shared memory, no intra-process shortcut).
#include <gtest/gtest.h>

#include <fastdds/LibrarySettings.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/wire_samples.h"

namespace {

using namespace eprosima::fastdds::dds;
using namespace wiretest;

// Away from the link's domain 10 and from the environment check's 42.
constexpr DomainId_t kDomain = 43;

// Owns one participant that can talk only over UDPv4. Creation failure does not throw; it leaves
// get() null, so a test has to check that before use.
class Node {
public:
  Node() {
    DomainParticipantQos qos;
    // The builtin transports include shared memory. They must be switched off before
    // create_participant, which fixes the transports for the participant's lifetime.
    qos.transport().use_builtin_transports = false;
    qos.transport().user_transports.push_back(
        std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>());
    participant_ = DomainParticipantFactory::get_instance()->create_participant(kDomain, qos);
  }
  ~Node() {
    if (participant_ != nullptr) {
      // Fast DDS refuses to delete a participant that still has entities. This call also removes
      // the topics, publishers and subscribers the test creates and never deletes itself.
      participant_->delete_contained_entities();
      DomainParticipantFactory::get_instance()->delete_participant(participant_);
    }
  }
  // A copy would delete the same participant a second time.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  DomainParticipant* get() const { return participant_; }

private:
  DomainParticipant* participant_ = nullptr;
};

template <class Adapter>
class WireDdsSmoke : public testing::Test {
protected:
  // Runs once per adapter, before that suite creates its nodes. The library settings have to be in
  // place before any participant exists, which holds because each test destroys both nodes when it
  // ends.
  static void SetUpTestSuite() {
    // Samples must cross the UDP transport even though both ends live here.
    eprosima::fastdds::LibrarySettings settings;
    settings.intraprocess_delivery = eprosima::fastdds::INTRAPROCESS_OFF;
    DomainParticipantFactory::get_instance()->set_library_settings(settings);
  }
};

using TopicAdapters = testing::Types<
    std_msgs::msg::BoolPubSubType, zelt_msgs::msg::RealtimeStatesPubSubType,
    zelt_msgs::msg::RPCRequestPubSubType, zelt_msgs::msg::RPCReplyPubSubType,
    zelt_msgs::msg::MotionCommandsPubSubType, korvan_hivo_msgs::msg::RPCRequestPubSubType,
    korvan_hivo_msgs::msg::RPCReplyPubSubType, korvan_hivo_msgs::msg::EventLogPubSubType,
    korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>;
TYPED_TEST_SUITE(WireDdsSmoke, TopicAdapters);

template <class T>
T sampleToSend() {
  T value = Sample<T>::make();
  // The branch must be resolved at compile time, since the other message types need not have a
  // raw_bytes_arg member. 200'000 bytes exceed the 64 KB limit of one UDP datagram.
  if constexpr (std::is_same_v<T, zelt_msgs::msg::RPCRequest>) {
    value.raw_bytes_arg.assign(200'000, 0x3C); // needs fragments on the way
  }
  return value;
}

TYPED_TEST(WireDdsSmoke, OneSampleTravelsOverUdp) {
  using T = typename TypeParam::type;
  // The nodes clean up in their destructors, so an ASSERT that leaves the test early still removes
  // both participants.
  Node sender;
  Node receiver;
  ASSERT_NE(sender.get(), nullptr);
  ASSERT_NE(receiver.get(), nullptr);

  // TypeSupport takes ownership of the new adapter. Each participant gets its own instance, so the
  // two sides share no type object.
  TypeSupport send_type(new TypeParam());
  TypeSupport receive_type(new TypeParam());
  ASSERT_EQ(send_type.register_type(sender.get()), RETCODE_OK);
  ASSERT_EQ(receive_type.register_type(receiver.get()), RETCODE_OK);

  // The process id keeps test runs that happen at the same time in this domain from matching each
  // other's endpoints.
  const std::string topic_name =
      "korvanzelt_wire_smoke/" + send_type.get_type_name() + "/" + std::to_string(::getpid());
  Topic* out_topic =
      sender.get()->create_topic(topic_name, send_type.get_type_name(), TOPIC_QOS_DEFAULT);
  Topic* in_topic =
      receiver.get()->create_topic(topic_name, receive_type.get_type_name(), TOPIC_QOS_DEFAULT);
  ASSERT_NE(out_topic, nullptr);
  ASSERT_NE(in_topic, nullptr);

  DataWriterQos wqos = DATAWRITER_QOS_DEFAULT;
  wqos.reliability().kind = RELIABLE_RELIABILITY_QOS;
  // Data sharing would let endpoints on one host exchange samples through shared memory, past the
  // UDP transport. It is off on both sides.
  wqos.data_sharing().off();
  DataReaderQos rqos = DATAREADER_QOS_DEFAULT;
  // Readers default to best effort, where a lost fragment would lose the sample; reliable delivery
  // has it sent again.
  rqos.reliability().kind = RELIABLE_RELIABILITY_QOS;
  rqos.data_sharing().off();
  DataWriter* writer =
      sender.get()->create_publisher(PUBLISHER_QOS_DEFAULT)->create_datawriter(out_topic, wqos);
  DataReader* reader =
      receiver.get()->create_subscriber(SUBSCRIBER_QOS_DEFAULT)->create_datareader(in_topic, rqos);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);

  // One limit of 20 seconds covers both discovery and delivery, so time spent matching is taken
  // from the wait for the sample.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  PublicationMatchedStatus matched;
  // The reader has the default volatile durability, so a sample written before discovery would not
  // be delivered to it later. Hence the writer waits for its match first.
  while (writer->get_publication_matched_status(matched) == RETCODE_OK &&
         matched.current_count == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(matched.current_count, 1);

  const T sent = sampleToSend<T>();
  ASSERT_EQ(writer->write(&sent), RETCODE_OK);

  T received{};
  bool got = false;
  while (!got && std::chrono::steady_clock::now() < deadline) {
    // Waits at most 200 ms at a time, so the deadline is checked again between attempts.
    if (!reader->wait_for_unread_message(Duration_t(0, 200'000'000))) {
      continue;
    }
    SampleInfo info;
    // A sample without valid_data reports only a state change and fills in no message, so the loop
    // goes on.
    got = reader->take_next_sample(&received, &info) == RETCODE_OK && info.valid_data;
  }
  ASSERT_TRUE(got) << "no sample of " << send_type.get_type_name();
  EXPECT_EQ(received, sent);
}

} // namespace
