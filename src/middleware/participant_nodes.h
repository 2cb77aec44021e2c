#pragma once

// The two DDS participants of a link: one for reliable traffic, one for the
// best-effort real-time streams. Both run on UDPv4 only, with the library's
// built-in transports switched off.

#include <cstdint>
#include <string>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

namespace korvan::middleware {

// Participant QoS shared by both nodes; a shared-memory segment of 0 adds no
// shared-memory transport.
eprosima::fastdds::dds::DomainParticipantQos
MakeParticipantQos(const std::string& name, std::uint32_t shm_segment_size, bool non_blocking_send,
                   const std::vector<std::string>& network_interface_whitelist);

// Owns one participant for reliable traffic; throws std::runtime_error
// "Failed to create DDS participant" when the library refuses it.
class DefaultNode {
public:
  // A known `prefix` names the participant; otherwise the library makes one.
  DefaultNode(const std::string& name, std::uint32_t shm_segment_size, std::uint32_t domain_id,
              const std::vector<std::string>& network_interface_whitelist,
              const eprosima::fastdds::rtps::GuidPrefix_t& prefix =
                  eprosima::fastdds::rtps::GuidPrefix_t::unknown());
  virtual ~DefaultNode();
  DefaultNode(const DefaultNode&) = delete;
  DefaultNode& operator=(const DefaultNode&) = delete;

  eprosima::fastdds::dds::DomainParticipant* participant = nullptr;
};

// Owns one participant for the real-time streams: UDPv4 with non-blocking send,
// so a full socket buffer drops a datagram instead of stalling the writer.
class RealtimeUdpNode {
public:
  RealtimeUdpNode(const std::string& name, std::uint32_t domain_id,
                  const std::vector<std::string>& network_interface_whitelist);
  virtual ~RealtimeUdpNode();
  RealtimeUdpNode(const RealtimeUdpNode&) = delete;
  RealtimeUdpNode& operator=(const RealtimeUdpNode&) = delete;

  eprosima::fastdds::dds::DomainParticipant* participant = nullptr;
};

// Creates a participant with the settings of `participant` and a guard of its
// own, and puts it in place of that one, which is returned for its owner to
// delete once its endpoints are gone. Throws as the nodes' constructors do,
// leaving `participant` as it was.
eprosima::fastdds::dds::DomainParticipant*
RenewParticipant(eprosima::fastdds::dds::DomainParticipant*& participant);

} // namespace korvan::middleware
