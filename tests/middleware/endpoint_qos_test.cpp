// QoS read back from the created writers and readers, and the fixed texts of
// the creation failures.

#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_types.h"

namespace {

using korvan::middleware::DefaultNode;
using korvan::middleware::FastDDSPublisher;
using korvan::middleware::FastDDSSubscriber;
using korvan::testing::OtherProbePubSubType;
using korvan::testing::Probe;
using korvan::testing::ProbePubSubType;
namespace dds = eprosima::fastdds::dds;

// Creates writers and readers on one participant shared by the suite and compares the QoS they
// report with an expected profile, so a setting lost on the way to the endpoint shows up.
// ExpectProfile checks what the profiles have in common and takes the rest from Expected; the
// writer tests check the publish mode themselves. The later tests cover topic names, refused
// arguments and a topic clash, where the state left after the failure matters too.
class EndpointQosTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { node_ = new DefaultNode("endpoint_qos_test", 0, 10, {}); }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  static dds::DomainParticipant* participant() { return node_->participant; }

  // Topics unique to this test, so parallel tests never share them.
  static std::string Topic(const std::string& leaf) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("endpoint_qos/") + info->name() + "/" + leaf;
  }

  static inline DefaultNode* node_ = nullptr;
};

// What varies between the profiles; depth is also the expected per-instance limit and the number
// of preallocated samples.
struct Expected {
  bool reliable;
  int depth;
  int max_samples;
};

// Takes writer and reader QoS alike, since both offer the accessors used here; publish mode exists
// on writers only, so it stays with the callers.
template <typename Qos>
void ExpectProfile(const Qos& qos, const Expected& e) {
  EXPECT_EQ(qos.durability().kind, dds::VOLATILE_DURABILITY_QOS);
  EXPECT_EQ(qos.reliability().kind,
            e.reliable ? dds::RELIABLE_RELIABILITY_QOS : dds::BEST_EFFORT_RELIABILITY_QOS);
  if (!e.reliable) {
    // Seconds and nanoseconds: 50000 ns is 50 microseconds. The value is checked for best-effort
    // endpoints only.
    EXPECT_EQ(qos.reliability().max_blocking_time, dds::Duration_t(0, 50000));
  }
  EXPECT_EQ(qos.history().kind, dds::KEEP_LAST_HISTORY_QOS);
  EXPECT_EQ(qos.history().depth, e.depth);
  EXPECT_EQ(qos.resource_limits().max_samples, e.max_samples);
  EXPECT_EQ(qos.resource_limits().max_samples_per_instance, e.depth);
  EXPECT_EQ(qos.resource_limits().allocated_samples, e.depth);
  EXPECT_EQ(qos.resource_limits().extra_samples, 1);
  EXPECT_EQ(qos.endpoint().history_memory_policy,
            eprosima::fastdds::rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE);
  EXPECT_EQ(qos.data_sharing().kind(), dds::OFF);
  EXPECT_TRUE(qos.data_sharing().shm_directory().empty());
  EXPECT_TRUE(qos.data_sharing().domain_ids().empty());
}

TEST_F(EndpointQosTest, RealtimeSocketWritersDifferOnlyInPublishMode) {
  for (bool synchronous : {true, false}) {
    SCOPED_TRACE(synchronous);
    auto pub = std::make_shared<FastDDSPublisher<ProbePubSubType>>(
        participant(), Topic(synchronous ? "sync" : "async"));
    pub->InitializeRealtimeSocketProfile(synchronous);
    ASSERT_NE(pub->writer, nullptr);
    const auto qos = pub->writer->get_qos();
    // Best effort, depth 1, at most 10 samples, whichever publish mode was asked for.
    ExpectProfile(qos, {false, 1, 10});
    EXPECT_EQ(qos.publish_mode().kind,
              synchronous ? dds::SYNCHRONOUS_PUBLISH_MODE : dds::ASYNCHRONOUS_PUBLISH_MODE);
  }
}

TEST_F(EndpointQosTest, DefaultProfileDepthsOnWritersAndReaders) {
  // The sample limit is ten times the depth, so 10 gives 100. Depths 0 and -5 are raised to 1 and
  // give 10.
  const struct {
    int depth;
    Expected expected;
  } cases[] = {{10, {true, 10, 100}}, {0, {true, 1, 10}}, {-5, {true, 1, 10}}};
  Probe buffer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const auto leaf = "depth" + std::to_string(c.depth);
    auto pub = std::make_shared<FastDDSPublisher<ProbePubSubType>>(participant(), Topic(leaf));
    pub->InitializeDefaultProfile(c.depth);
    ASSERT_NE(pub->writer, nullptr);
    ExpectProfile(pub->writer->get_qos(), c.expected);
    EXPECT_EQ(pub->writer->get_qos().publish_mode().kind, dds::ASYNCHRONOUS_PUBLISH_MODE);

    // One participant holds one topic per name, so the reader gets its own.
    auto sub = std::make_shared<FastDDSSubscriber<ProbePubSubType>>(
        participant(), Topic(leaf + "_reader"), nullptr, &buffer, 1);
    sub->InitializeDefaultProfile(c.depth);
    ASSERT_NE(sub->reader, nullptr);
    ExpectProfile(sub->reader->get_qos(), c.expected);
  }
}

TEST_F(EndpointQosTest, RealtimeSocketReader) {
  Probe buffer;
  auto sub = std::make_shared<FastDDSSubscriber<ProbePubSubType>>(participant(), Topic("rt"),
                                                                  nullptr, &buffer, 1);
  sub->InitializeRealtimeSocketProfile();
  ASSERT_NE(sub->reader, nullptr);
  ExpectProfile(sub->reader->get_qos(), {false, 1, 10});
}

TEST_F(EndpointQosTest, TopicNameIsRtFollowedByTheTopicString) {
  Probe buffer;
  FastDDSPublisher<ProbePubSubType> pub(participant(), "no_slash");
  EXPECT_EQ(pub.topic_name, "rt/no_slash");
  FastDDSSubscriber<ProbePubSubType> sub(participant(), "/lead", nullptr, &buffer, 1);
  // The prefix "rt/" is put in front of the string as it is, so a leading slash is kept and gives
  // two in a row.
  EXPECT_EQ(sub.topic_name, "rt//lead");
  // Neither got a profile: nothing to delete, nothing to fail.
  EXPECT_EQ(pub.publisher, nullptr);
  EXPECT_EQ(sub.subscriber, nullptr);
}

TEST_F(EndpointQosTest, SubscriberArgumentErrors) {
  Probe buffer;
  using Sub = FastDDSSubscriber<ProbePubSubType>;
  try {
    // Both the buffer and the factor are bad here, and the buffer error is expected, so the null
    // check has to come before the factor check.
    Sub(participant(), Topic("bad"), nullptr, nullptr, 0);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Input param <message> is nullptr");
  }
  try {
    // With a valid buffer the zero factor is reached, and it has an exception type of its own.
    Sub(participant(), Topic("bad"), nullptr, &buffer, 0);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Input param <filtering_factor> must be positive");
  }
}

TEST_F(EndpointQosTest, DepthWhoseSampleLimitOverflowsIsRefused) {
  FastDDSPublisher<ProbePubSubType> pub(participant(), Topic("huge"));
  // Ten times 300000000 is 3000000000, above the 32-bit signed maximum of 2147483647, so the depth
  // must be refused rather than wrapped into a wrong limit.
  EXPECT_THROW(pub.InitializeDefaultProfile(300000000), std::out_of_range);
}

// A topic name already taken by another type cannot be created again; the
// endpoint that was created first is left for the destructor.
TEST_F(EndpointQosTest, TopicClashGivesTheTopicTexts) {
  Probe buffer;
  // Holds the topic name under the other type; it has to outlive both attempts below, or the name
  // could become free again.
  FastDDSPublisher<OtherProbePubSubType> owner(participant(), Topic("clash"));
  owner.InitializeDefaultProfile(10);

  FastDDSPublisher<ProbePubSubType> pub(participant(), Topic("clash"));
  try {
    pub.InitializeDefaultProfile(10);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to create DDS publisher topic");
  }
  // The DDS publisher is made before the topic, so it exists after the failure while the writer
  // was never reached.
  EXPECT_NE(pub.publisher, nullptr);
  EXPECT_EQ(pub.writer, nullptr);

  // The same clash from the reading side, this time through the realtime profile; the subscriber
  // likewise exists without a reader.
  FastDDSSubscriber<ProbePubSubType> sub(participant(), Topic("clash"), nullptr, &buffer, 1);
  try {
    sub.InitializeRealtimeSocketProfile();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to create DDS subscriber topic");
  }
  EXPECT_NE(sub.subscriber, nullptr);
  EXPECT_EQ(sub.reader, nullptr);
}

} // namespace
