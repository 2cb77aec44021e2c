// Over the wire: the type information that a writer of each topic type announces is
// matched by a reader built from the dynamic reference, and refused by a reader whose
// type has one member renamed.

#include "reference_types.h"
#include "support.h"

#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/EventLogPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "zelt_msgs/msg/MotionCommandsPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicData.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicDataFactory.hpp>
#include <fastdds/dds/xtypes/dynamic_types/DynamicPubSubType.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>

namespace korvan::typeobj::testing {
namespace {

namespace dds = eprosima::fastdds::dds;
using namespace std::chrono_literals;

// Away from the link's domain 10, so the controller's traffic never meets these tests.
constexpr dds::DomainId_t kDomain = 44;
// The upper limit for each single wait, not for a whole test. The waits end as soon as their
// condition holds, so the full time passes only when something fails to arrive.
constexpr auto kDeadline = 20s;

// One topic type under test. The name must be known to ReferenceType as well, because the tests
// use it to build the reader's side.
struct TopicCase {
  const char* name;
  // Makes a new object on each call and hands over its ownership; the tests put it into a
  // TypeSupport at once, which deletes it.
  std::function<dds::TopicDataType*()> make;
};

void PrintTo(const TopicCase& c, std::ostream* out) { *out << c.name; }

// The tests run once for each row. A topic type that is added to the registry table is not picked
// up here by itself.
const TopicCase kTopics[] = {
    {"std_msgs::msg::dds_::Bool_", [] { return new std_msgs::msg::BoolPubSubType(); }},
    {"zelt_msgs::msg::dds_::RealtimeStates_",
     [] { return new zelt_msgs::msg::RealtimeStatesPubSubType(); }},
    {"zelt_msgs::msg::dds_::RPCRequest_",
     [] { return new zelt_msgs::msg::RPCRequestPubSubType(); }},
    {"zelt_msgs::msg::dds_::RPCReply_", [] { return new zelt_msgs::msg::RPCReplyPubSubType(); }},
    {"zelt_msgs::msg::dds_::MotionCommands_",
     [] { return new zelt_msgs::msg::MotionCommandsPubSubType(); }},
    {"korvan_hivo_msgs::msg::dds_::RPCRequest_",
     [] { return new korvan_hivo_msgs::msg::RPCRequestPubSubType(); }},
    {"korvan_hivo_msgs::msg::dds_::RPCReply_",
     [] { return new korvan_hivo_msgs::msg::RPCReplyPubSubType(); }},
    {"korvan_hivo_msgs::msg::dds_::EventLog_",
     [] { return new korvan_hivo_msgs::msg::EventLogPubSubType(); }},
    {"korvan_hivo_msgs::msg::dds_::AllBasicStreamData_",
     [] { return new korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType(); }},
};

// Marks this process's participants. Test processes running beside each other on the
// domain ignore one another: each registers other type objects under the same names,
// and the library's type lookup between them can crash a process that is tearing down.
std::vector<std::uint8_t> ProcessToken() {
  // The process id differs between processes that run at the same time, while the nodes within one
  // test share it and so accept each other.
  const std::string token = "korvanzelt-typeobj-" + std::to_string(getpid());
  return {token.begin(), token.end()};
}

// Remembers what discovery reported about the endpoints of one topic.
class DiscoveryListener : public dds::DomainParticipantListener {
public:
  explicit DiscoveryListener(std::string topic) : topic_(std::move(topic)) {}

  void on_participant_discovery(dds::DomainParticipant*,
                                eprosima::fastdds::rtps::ParticipantDiscoveryStatus,
                                const dds::ParticipantBuiltinTopicData& info,
                                bool& should_be_ignored) override {
    // Participants with another token, or with none, are ignored as a whole, so their endpoints
    // are never matched here.
    should_be_ignored = info.user_data.data_vec() != ProcessToken();
  }

  // Runs on a thread of the library, so the result is stored under the lock and the waiting test
  // is woken. The topic name filters out the endpoints of other topics.
  void on_data_writer_discovery(dds::DomainParticipant*,
                                eprosima::fastdds::rtps::WriterDiscoveryStatus,
                                const dds::PublicationBuiltinTopicData& info, bool&) override {
    if (info.topic_name.to_string() != topic_) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    writer_type_ = info.type_information;
    changed_.notify_all();
  }

  // Counts the reports instead of keeping them, since the test needs to know only that enough
  // readers have been seen.
  void on_data_reader_discovery(dds::DomainParticipant*,
                                eprosima::fastdds::rtps::ReaderDiscoveryStatus,
                                const dds::SubscriptionBuiltinTopicData& info, bool&) override {
    if (info.topic_name.to_string() != topic_) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++readers_seen_;
    changed_.notify_all();
  }

  // Returns at once if the writer was reported before the call, because the condition is checked
  // before sleeping; a report can't be missed. After the deadline the result is empty, and the
  // caller has to check it.
  std::optional<xt::TypeInformationParameter> WaitForWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kDeadline, [this] { return writer_type_.has_value(); });
    return writer_type_;
  }

  // Waits for at least the given number of reports and returns false when the deadline passes
  // first.
  bool WaitForReaders(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return readers_seen_ >= count; });
  }

private:
  std::string topic_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<xt::TypeInformationParameter> writer_type_;
  int readers_seen_ = 0;
};

// Reliable and transient local, so that a sample written before the match still arrives.
template <typename Qos>
Qos Reliable(Qos qos) {
  // The QoS arrives by value, so the library's default objects stay unchanged. Writer and reader
  // both go through here: the kept sample reaches a late reader only when both sides ask for it.
  qos.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
  qos.durability().kind = dds::TRANSIENT_LOCAL_DURABILITY_QOS;
  return qos;
}

// One participant (UDPv4 only) with one topic of the given type.
class Node {
public:
  // Any failure leaves topic_ null instead of throwing, and Writer and Reader then return null.
  // The tests therefore need to check only those pointers.
  Node(dds::TypeSupport type, const std::string& topic) : listener_(topic), type_(type) {
    dds::DomainParticipantQos qos;
    // Turns off the built-in transports, shared memory among them, before the UDPv4 one is added,
    // so the data really passes through the network stack.
    qos.transport().use_builtin_transports = false;
    qos.user_data().data_vec(ProcessToken());
    qos.transport().user_transports.push_back(
        std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>());
    // The empty mask switches off the status callbacks. The discovery callbacks that the tests
    // wait for don't depend on it.
    participant_ = dds::DomainParticipantFactory::get_instance()->create_participant(
        kDomain, qos, &listener_, dds::StatusMask::none());
    if (participant_ == nullptr || type_.register_type(participant_) != dds::RETCODE_OK) {
      return;
    }
    // Comes after the registration, because the topic refers to the type by its registered name.
    topic_ = participant_->create_topic(topic, type_.get_type_name(), dds::TOPIC_QOS_DEFAULT);
  }

  ~Node() {
    if (participant_ != nullptr) {
      // A participant that still holds entities can't be deleted, so the publisher, subscriber,
      // endpoint and topic go first. All this happens in the destructor's body, while the
      // listener, a member, is still alive for callbacks that come in late.
      participant_->delete_contained_entities();
      dds::DomainParticipantFactory::get_instance()->delete_participant(participant_);
    }
  }

  // Creates a new publisher and writer on each call. The participant owns both, so the caller must
  // not delete the pointer, and it is valid only as long as the node.
  dds::DataWriter* Writer() {
    if (topic_ == nullptr) {
      return nullptr;
    }
    return participant_->create_publisher(dds::PUBLISHER_QOS_DEFAULT)
        ->create_datawriter(topic_, Reliable(dds::DATAWRITER_QOS_DEFAULT));
  }

  // The counterpart of Writer, with the same ownership and the same null result after a failed
  // construction.
  dds::DataReader* Reader() {
    if (topic_ == nullptr) {
      return nullptr;
    }
    return participant_->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT)
        ->create_datareader(topic_, Reliable(dds::DATAREADER_QOS_DEFAULT));
  }

  DiscoveryListener& listener() { return listener_; }
  dds::TypeSupport& type() { return type_; }

private:
  DiscoveryListener listener_;
  dds::TypeSupport type_;
  dds::DomainParticipant* participant_ = nullptr;
  dds::Topic* topic_ = nullptr;
};

// The process id separates processes and the counter separates tests within one, so no test sees
// endpoints or kept samples of another. For the process 1234 the first name could be
// "typeobj_wire_match_1234_1".
std::string UniqueTopic(const char* purpose) {
  static int counter = 0;
  return std::string("typeobj_wire_") + purpose + "_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter);
}

dds::TypeSupport ReferenceSupport(const std::string& name, Mutation mutation) {
  // The TypeSupport takes ownership of the new object.
  return dds::TypeSupport(new dds::DynamicPubSubType(ReferenceType(name, mutation)));
}

// Waits for one sample on a reader of a dynamic type.
bool ReceiveOne(dds::DataReader* reader, const dds::DynamicType::_ref_type& type) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits in slices of one second, so the deadline is looked at between them and is overrun by
    // about one slice at most.
    if (!reader->wait_for_unread_message(dds::Duration_t(1, 0))) {
      continue;
    }
    // The data object has to be of the reader's own type, since the sample is decoded into it.
    auto data = dds::DynamicDataFactory::get_instance()->create_data(type);
    dds::SampleInfo info;
    // A sample can carry only a change of state and no data. Such a one is taken and skipped, and
    // the loop goes on waiting.
    if (reader->take_next_sample(&data, &info) == dds::RETCODE_OK && info.valid_data) {
      return true;
    }
  }
  return false;
}

// Sends a sample just as the type creates it, without filling in values, because the tests ask
// whether it arrives and not what it holds. Creation and deletion go through the same type
// support, which knows the real type behind the void pointer.
bool WriteOne(dds::DataWriter* writer, dds::TypeSupport& type) {
  void* sample = type.create_data();
  const bool written = writer->write(sample) == dds::RETCODE_OK;
  type.delete_data(sample);
  return written;
}

class WireTest : public ::testing::TestWithParam<TopicCase> {};

TEST_P(WireTest, ReferenceReaderSeesTheSameIdentifiersAndReceivesASample) {
  const std::string topic = UniqueTopic("match");
  Node writer_node(dds::TypeSupport(GetParam().make()), topic);
  dds::DataWriter* writer = writer_node.Writer();
  ASSERT_NE(writer, nullptr);

  const dds::DynamicType::_ref_type reference = ReferenceType(GetParam().name);
  Node reader_node(dds::TypeSupport(new dds::DynamicPubSubType(reference)), topic);
  dds::DataReader* reader = reader_node.Reader();
  ASSERT_NE(reader, nullptr);

  // The reader's participant reports what the remote writer announced, so this is the type
  // information as it came over the wire.
  const auto announced = reader_node.listener().WaitForWriter();
  ASSERT_TRUE(announced.has_value());
  ASSERT_TRUE(announced->assigned());
  // The identifiers that belong to the dynamic type. The generated writer type and the reference
  // were built in separate ways, so equal hashes show that both describe the same definition.
  const xt::TypeIdentifierPair& expected = reader_node.type()->type_identifiers();
  EXPECT_EQ(HashText(announced->type_information.complete().typeid_with_size().type_id()),
            HashText(Complete(expected)));
  EXPECT_EQ(HashText(announced->type_information.minimal().typeid_with_size().type_id()),
            HashText(Minimal(expected)));

  ASSERT_TRUE(WriteOne(writer, writer_node.type()));
  EXPECT_TRUE(ReceiveOne(reader, reference));
}

TEST_P(WireTest, ReaderWithARenamedMemberDoesNotMatch) {
  const std::string topic = UniqueTopic("mismatch");
  Node writer_node(dds::TypeSupport(GetParam().make()), topic);
  dds::DataWriter* writer = writer_node.Writer();
  ASSERT_NE(writer, nullptr);
  // Written before any reader exists and kept by the writer. A reader that matches later would
  // still receive it, so the empty renamed reader at the end means something.
  ASSERT_TRUE(WriteOne(writer, writer_node.type()));

  // A correct reader beside the renamed one shows that discovery ran its course.
  const dds::DynamicType::_ref_type reference = ReferenceType(GetParam().name);
  Node good_node(dds::TypeSupport(new dds::DynamicPubSubType(reference)), topic);
  dds::DataReader* good = good_node.Reader();
  Node renamed_node(ReferenceSupport(GetParam().name, Mutation::kRenamedMember), topic);
  dds::DataReader* renamed = renamed_node.Reader();
  ASSERT_NE(good, nullptr);
  ASSERT_NE(renamed, nullptr);

  // Absence can be checked only after discovery is over. The sample proves that the good reader
  // matched, the second wait that the renamed side knows the writer, and the third that the
  // writer's side has seen both readers. Checking the counts earlier could succeed merely because
  // nothing had happened yet.
  ASSERT_TRUE(ReceiveOne(good, reference));
  ASSERT_TRUE(renamed_node.listener().WaitForWriter().has_value());
  ASSERT_TRUE(writer_node.listener().WaitForReaders(2));

  dds::PublicationMatchedStatus published;
  ASSERT_EQ(writer->get_publication_matched_status(published), dds::RETCODE_OK);
  // Two readers are known on the topic, but only the good one may count as matched.
  EXPECT_EQ(published.current_count, 1);
  dds::SubscriptionMatchedStatus subscribed;
  ASSERT_EQ(renamed->get_subscription_matched_status(subscribed), dds::RETCODE_OK);
  // The total never goes down, so it would also reveal a match that was made and then dropped.
  EXPECT_EQ(subscribed.total_count, 0);
  EXPECT_EQ(renamed->get_unread_count(), 0u);
}

// Nine rows and two tests give eighteen cases, named after their types.
INSTANTIATE_TEST_SUITE_P(TopicTypes, WireTest, ::testing::ValuesIn(kTopics),
                         [](const auto& param_info) {
                           std::string text;
                           for (char c : std::string(param_info.param.name)) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "std_msgs::msg::dds_::Bool_" becomes
                             // "std_msgs__msg__dds___Bool_". The cast is needed because isalnum is
                             // undefined for negative values, which a plain char can have.
                             text += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return text;
                         });

} // namespace
} // namespace korvan::typeobj::testing
