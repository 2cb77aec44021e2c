// A new participant node learns of a peer that announces itself seldom from
// the peer's answer to its own first announcement.

#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <fastdds/dds/domain/DomainParticipant.hpp>

#include "support/discovering_participant.h"
#include "support/wait_for.h"
#include "test_types.h"

namespace first_announcement {
namespace {

namespace dds = eprosima::fastdds::dds;
using korvan::middleware::DefaultNode;
using korvan::middleware::FastDDSPublisher;
using korvan::middleware::FastDDSSubscriber;
using korvan::middleware::RealtimeUdpNode;
using korvan::testing::Probe;
using korvan::testing::ProbePubSubType;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
constexpr char kTopic[] = "first_announcement/probe";

// A participant with a writer that announces itself once at its start, then
// every 20 s, as a controller up for long does between its periodic
// announcements. A peer answers a newcomer's announcement at once.
class SeldomPeer {
public:
  SeldomPeer() : participant_(nullptr, SeldomQos()) {
    writer_ =
        std::make_unique<FastDDSPublisher<ProbePubSubType>>(participant_.participant(), kTopic);
    writer_->InitializeDefaultProfile(1);
  }

  bool Up() const { return writer_->writer != nullptr; }

private:
  static dds::DomainParticipantQos SeldomQos() {
    dds::DomainParticipantQos qos;
    auto& discovery = qos.wire_protocol().builtin.discovery_config;
    discovery.initial_announcements.count = 1;
    discovery.leaseDuration_announcementperiod = dds::Duration_t(20, 0);
    discovery.leaseDuration = dds::Duration_t(40, 0);
    return qos;
  }

  // Unguarded, UDP only.
  korvan::testing::DiscoveringParticipant participant_;
  std::unique_ptr<FastDDSPublisher<ProbePubSubType>> writer_;
};

// Whether a reader of the probe topic on `participant` matches the peer's
// writer within 10 s, half the peer's announcement period.
bool MatchesThePeer(dds::DomainParticipant* participant) {
  Probe buffer;
  FastDDSSubscriber<ProbePubSubType> reader(participant, kTopic, [] {}, &buffer, 1);
  reader.InitializeDefaultProfile(1);
  return reader.reader != nullptr && korvan::testing::WaitFor([&] {
           dds::SubscriptionMatchedStatus status;
           reader.reader->get_subscription_matched_status(status);
           return status.current_count > 0;
         });
}

// A node that announced itself before Fast DDS handled what it received
// would lose the peer's answer, and match only at the peer's next periodic
// announcement. Each round is a newcomer to the peer.
TEST(FirstAnnouncementTest, EachNewNodeMatchesAPeerThatAnnouncesItselfSeldom) {
  SeldomPeer peer;
  ASSERT_TRUE(peer.Up());
  std::this_thread::sleep_for(std::chrono::seconds(1)); // past its first announcement
  for (int round = 0; round < 4; ++round) {
    DefaultNode services("newcomer_default", 0, kDomain, {});
    EXPECT_TRUE(MatchesThePeer(services.participant)) << "round " << round;
    RealtimeUdpNode states("newcomer_rt", kDomain, {});
    EXPECT_TRUE(MatchesThePeer(states.participant)) << "round " << round;
  }
}

} // namespace
} // namespace first_announcement
