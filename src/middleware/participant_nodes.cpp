/*
 * Builds the participants this process communicates through and holds them in two kinds of node.
 * Both kinds get their settings from MakeParticipantQos and are created with a listener that
 * reports matches to the guard. One kind may add shared memory and uses blocking UDP sends, while
 * the other has UDP alone and does not wait to send. RenewParticipant replaces a running
 * participant with a new one of the same settings and hands the old one back.
 */
#include "middleware/participant_nodes.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>
#include <fastdds/rtps/transport/shared_mem/SharedMemTransportDescriptor.hpp>

#include "middleware/datagram_guard.h"
#include "middleware/match_reports.h"
#include "middleware/process_logger.h"

namespace korvan::middleware {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;

namespace {

// Returns a usable participant or throws, so callers need no null check. The pause blocks the
// calling thread for at least 100 ms on each creation, renewals included.
dds::DomainParticipant* CreateParticipant(dds::DomainId_t domain_id,
                                          const dds::DomainParticipantQos& qos) {
  // The participant's threads run our listeners, which log.
  ReadyProcessLogger();
  auto* participant = CreateGuardedParticipant(domain_id, qos);
  if (participant == nullptr) {
    throw std::runtime_error("Failed to create DDS participant");
  }
  // Give discovery a head start before the first endpoint is created;
  // sleep_for resumes after a signal until the whole interval has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return participant;
}

} // namespace

dds::DomainParticipantQos
MakeParticipantQos(const std::string& name, std::uint32_t shm_segment_size, bool non_blocking_send,
                   const std::vector<std::string>& network_interface_whitelist) {
  dds::DomainParticipantQos qos;
  qos.name(name);

  auto& discovery = qos.wire_protocol().builtin.discovery_config;
  discovery.discoveryProtocol = rtps::DiscoveryProtocol::SIMPLE;
  discovery.use_SIMPLE_EndpointDiscoveryProtocol = true;
  discovery.m_simpleEDP.use_PublicationWriterANDSubscriptionReader = true;
  discovery.m_simpleEDP.use_PublicationReaderANDSubscriptionWriter = true;
  // These go out in quick succession at the start, so losing a few does not delay discovery until
  // the next regular announcement.
  discovery.initial_announcements.count = 100;
  // However many participants the guard lets through, discovery keeps a
  // bounded number (itself included): one past the limit is refused, and one
  // that falls silent is removed when its lease runs out.
  qos.allocation().participants.maximum = ParticipantAdmission::kDiscoveryLimit + 1;

  // Left on, the library would add a UDP transport of its own beside the list below, and its
  // datagrams would not pass through the guard.
  qos.transport().use_builtin_transports = false;
  // A size of zero leaves shared memory out, and UDP is then the sole transport.
  if (shm_segment_size != 0) {
    auto shm = std::make_shared<rtps::SharedMemTransportDescriptor>();
    shm->segment_size(shm_segment_size);
    qos.transport().user_transports.push_back(shm);
  }
  auto udp = std::make_shared<rtps::UDPv4TransportDescriptor>();
  // When set, a datagram that finds the socket buffer full is dropped instead of holding up the
  // sending thread.
  udp->non_blocking_send = non_blocking_send;
  // An empty list restricts nothing: the library then uses the interfaces it finds.
  for (const auto& entry : network_interface_whitelist) {
    udp->interfaceWhiteList.push_back(entry);
  }
  // Every datagram from the network passes the guard before the library parses it.
  qos.transport().user_transports.push_back(
      std::make_shared<GuardedTransportDescriptor>(udp, ProcessDatagramGuard()));
  return qos;
}

// If creation throws, the destructor does not run, and there is no participant to delete.
DefaultNode::DefaultNode(const std::string& name, std::uint32_t shm_segment_size,
                         std::uint32_t domain_id,
                         const std::vector<std::string>& network_interface_whitelist,
                         const rtps::GuidPrefix_t& prefix)
    : participant(CreateParticipant(static_cast<dds::DomainId_t>(domain_id), [&] {
        auto qos = MakeParticipantQos(name, shm_segment_size, false, network_interface_whitelist);
        // The prefix opens the GUID of the participant's endpoints, which is how peers tell whose
        // they are.
        qos.wire_protocol().prefix = prefix;
        return qos;
      }())) {}

// Endpoints created on the participant must be gone before the node is destroyed.
DefaultNode::~DefaultNode() { DeleteGuardedParticipant(participant); }

RealtimeUdpNode::RealtimeUdpNode(const std::string& name, std::uint32_t domain_id,
                                 const std::vector<std::string>& network_interface_whitelist)
    : participant(
          CreateParticipant(static_cast<dds::DomainId_t>(domain_id),
                            MakeParticipantQos(name, 0, true, network_interface_whitelist))) {}

RealtimeUdpNode::~RealtimeUdpNode() { DeleteGuardedParticipant(participant); }

// The participant passed in must not be null. Old and new exist side by side on return, and the
// caller takes over deleting the old one, endpoints first.
dds::DomainParticipant* RenewParticipant(dds::DomainParticipant*& participant) {
  dds::DomainParticipantQos qos = participant->get_qos();
  for (auto& transport : qos.transport().user_transports) {
    if (const auto guarded = std::dynamic_pointer_cast<GuardedTransportDescriptor>(transport)) {
      // The new descriptor wraps the same UDP settings and the same counters, so counts carry on
      // across the renewal. Other transports, such as shared memory, keep the descriptor they had.
      transport = std::make_shared<GuardedTransportDescriptor>(guarded->low_level_descriptor,
                                                               guarded->counters);
    }
  }
  // The new participant is created before the exchange takes place, so if creation throws, the
  // caller's pointer still names the old one.
  return std::exchange(participant, CreateParticipant(participant->get_domain_id(), qos));
}

} // namespace korvan::middleware
