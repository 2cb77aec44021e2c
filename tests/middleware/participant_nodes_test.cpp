/*
 * Builds both kinds of node and reads back the QoS of the participant each created, so what is
 * checked is what Fast DDS accepted, not what was asked for. One helper checks the discovery
 * settings the nodes share; another unwraps the UDP transport from its guard. Each test checks the
 * length of the transport list before it looks into an entry. No data is sent between
 * participants.
 */
#include "middleware/datagram_guard.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>
#include <fastdds/rtps/transport/shared_mem/SharedMemTransportDescriptor.hpp>

namespace {

using korvan::middleware::DefaultNode;
using korvan::middleware::RealtimeUdpNode;
namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;

void ExpectDiscovery(const dds::DomainParticipantQos& qos) {
  const auto& discovery = qos.wire_protocol().builtin.discovery_config;
  EXPECT_EQ(discovery.discoveryProtocol, rtps::DiscoveryProtocol::SIMPLE);
  EXPECT_TRUE(discovery.use_SIMPLE_EndpointDiscoveryProtocol);
  EXPECT_TRUE(discovery.m_simpleEDP.use_PublicationWriterANDSubscriptionReader);
  EXPECT_TRUE(discovery.m_simpleEDP.use_PublicationReaderANDSubscriptionWriter);
  EXPECT_EQ(discovery.initial_announcements.count, 100u);
  // With the built-in transports off, the user transports are the whole list, so the size checks
  // in the tests rule out any further transport.
  EXPECT_FALSE(qos.transport().use_builtin_transports);
}

// The UDPv4 transport at that place, behind the datagram guard that every
// node puts in front of it.
std::shared_ptr<rtps::UDPv4TransportDescriptor> Udp(const dds::DomainParticipantQos& qos,
                                                    std::size_t index) {
  auto guard = std::dynamic_pointer_cast<korvan::middleware::GuardedTransportDescriptor>(
      qos.transport().user_transports.at(index));
  // Compares pointers, not counts: the guard must share the process-wide counters object, and one
  // with counters of its own yields null. The null test comes first because the cast gives null
  // for an unguarded transport.
  if (guard == nullptr || guard->counters != korvan::middleware::ProcessDatagramGuard()) {
    return nullptr;
  }
  return std::dynamic_pointer_cast<rtps::UDPv4TransportDescriptor>(guard->low_level_descriptor);
}

TEST(ParticipantNodesTest, DefaultNodeWithoutSegmentHasOnlyBlockingUdp) {
  // Taken before the node is built, since the wait being measured happens inside its constructor.
  const auto started = std::chrono::steady_clock::now();
  DefaultNode node("korvan_zelt_default_node", 0, kDomain, {});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  ASSERT_NE(node.participant, nullptr);

  const auto qos = node.participant->get_qos();
  EXPECT_EQ(qos.name().to_string(), "korvan_zelt_default_node");
  ExpectDiscovery(qos);
  ASSERT_EQ(qos.transport().user_transports.size(), 1u);
  auto udp = Udp(qos, 0);
  ASSERT_NE(udp, nullptr);
  EXPECT_FALSE(udp->non_blocking_send);
  EXPECT_TRUE(udp->interfaceWhiteList.empty());
  // The literal pins the domain number: a changed kControllerDomain would still build the node but
  // fail here.
  EXPECT_EQ(node.participant->get_domain_id(), 10);
}

TEST(ParticipantNodesTest, DefaultNodeWithSegmentPutsSharedMemoryFirst) {
  DefaultNode node("shm_node", 1 << 20, kDomain, {"127.0.0.1", "lo"});
  const auto qos = node.participant->get_qos();
  ASSERT_EQ(qos.transport().user_transports.size(), 2u);
  auto shm = std::dynamic_pointer_cast<rtps::SharedMemTransportDescriptor>(
      qos.transport().user_transports[0]);
  ASSERT_NE(shm, nullptr);
  // 1 << 20 is 1,048,576 bytes; the first test passes 0 and gets no shared memory transport at
  // all.
  EXPECT_EQ(shm->segment_size(), 1u << 20);
  auto udp = Udp(qos, 1);
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(udp->interfaceWhiteList, (std::vector<std::string>{"127.0.0.1", "lo"}));
}

TEST(ParticipantNodesTest, RealtimeNodeSendsWithoutBlockingOnTheWhitelist) {
  RealtimeUdpNode node("korvan_zelt_rt_udp_node", kDomain, {"127.0.0.1", "lo"});
  const auto qos = node.participant->get_qos();
  EXPECT_EQ(qos.name().to_string(), "korvan_zelt_rt_udp_node");
  ExpectDiscovery(qos);
  ASSERT_EQ(qos.transport().user_transports.size(), 1u);
  auto udp = Udp(qos, 0);
  ASSERT_NE(udp, nullptr);
  EXPECT_TRUE(udp->non_blocking_send);
  EXPECT_EQ(udp->interfaceWhiteList, (std::vector<std::string>{"127.0.0.1", "lo"}));
}

} // namespace
