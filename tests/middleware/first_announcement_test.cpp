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
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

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
  SeldomPeer() {
    dds::DomainParticipantQos qos;
    auto& discovery = qos.wire_protocol().builtin.discovery_config;
    discovery.initial_announcements.count = 1;
    discovery.leaseDuration_announcementperiod = dds::Duration_t(20, 0);
    discovery.leaseDuration = dds::Duration_t(40, 0);
    qos.transport().use_builtin_transports = false;
    qos.transport().user_transports.push_back(
        std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>());
    participant_ = dds::DomainParticipantFactory::get_instance()->create_participant(
        static_cast<dds::DomainId_t>(kDomain), qos);
    if (participant_ != nullptr) {
      writer_ = std::make_unique<FastDDSPublisher<ProbePubSubType>>(participant_, kTopic);
      writer_->InitializeDefaultProfile(1);
    }
  }
  ~SeldomPeer() {
    writer_.reset();
    dds::DomainParticipantFactory::get_instance()->delete_participant(participant_);
  }
  SeldomPeer(const SeldomPeer&) = delete;
  SeldomPeer& operator=(const SeldomPeer&) = delete;

  bool Up() const { return writer_ != nullptr && writer_->writer != nullptr; }

private:
  dds::DomainParticipant* participant_ = nullptr;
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
