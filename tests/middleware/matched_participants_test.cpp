// Counting the participants behind the writers a reader's listener has seen
// matched: several writers of one participant count once, a second
// participant counts again, and a participant that leaves stops counting.
// The reader's matched status moves before its listener is told, so each
// check waits for both.

#include "middleware/matched_participants.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "support/wait_for.h"
#include "test_types.h"

namespace {

using korvan::middleware::DefaultNode;
using korvan::middleware::FastDDSPublisher;
using korvan::middleware::FastDDSSubscriber;
using korvan::testing::Probe;
using korvan::testing::ProbePubSubType;
using korvan::testing::WaitFor;
namespace dds = eprosima::fastdds::dds;

std::string MatchedTopic() {
  return std::string("matched/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::shared_ptr<FastDDSPublisher<ProbePubSubType>> MakeProbeWriter(const DefaultNode& node) {
  auto pub = std::make_shared<FastDDSPublisher<ProbePubSubType>>(node.participant, MatchedTopic());
  pub->InitializeDefaultProfile(10);
  return pub;
}

std::int32_t MatchedWriters(const dds::DataReader& reader) {
  dds::SubscriptionMatchedStatus status;
  reader.get_subscription_matched_status(status);
  return status.current_count;
}

TEST(MatchedParticipantsTest, WritersCountByTheirParticipant) {
  DefaultNode reader_node("matched_reader", 0, 10, {});
  Probe buffer;
  FastDDSSubscriber<ProbePubSubType> sub(reader_node.participant, MatchedTopic(), nullptr, &buffer,
                                         1);
  sub.InitializeDefaultProfile(10);
  const dds::DataReader& reader = *sub.reader;
  const auto& matched = sub.listener;
  EXPECT_EQ(matched.Participants(), 0u);

  DefaultNode first("matched_first", 0, 10, {});
  const auto a = MakeProbeWriter(first);
  // A second writer of the same participant on the same topic.
  dds::DataWriter* b =
      a->publisher->create_datawriter(a->topic, a->publisher->get_default_datawriter_qos());
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([&] { return MatchedWriters(reader) == 2; }));
  EXPECT_TRUE(WaitFor([&] { return matched.Participants() == 1u; }));

  {
    DefaultNode second("matched_second", 0, 10, {});
    const auto c = MakeProbeWriter(second);
    // Three writers seen by the listener, counted as two participants.
    EXPECT_TRUE(WaitFor([&] {
      return MatchedWriters(reader) == 3 && matched.Participants() == 2u;
    })) << "participants: "
        << matched.Participants();
  }
  // The second participant left with its writer; the first's two remain.
  EXPECT_TRUE(WaitFor([&] { return MatchedWriters(reader) == 2 && matched.Participants() == 1u; }))
      << "participants: " << matched.Participants();
  a->publisher->delete_datawriter(b);
}

} // namespace
