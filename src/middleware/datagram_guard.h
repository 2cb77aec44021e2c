#pragma once

// A chaining transport in front of each participant's UDPv4 transport: every
// received datagram's framing, numbers and counts are checked before Fast DDS
// parses it, and one that fails is dropped and counted. Sending is untouched
// but for the numbers our readers acknowledge (WriterSequences), and for the
// participant's first announcements (ParticipantGuard::quiet).

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/rtps/transport/ChainingTransportDescriptor.hpp>

#include "middleware/participant_admission.h"
#include "middleware/writer_sequences.h"

namespace korvan::middleware {

// Counts on while the host is suspended, as a peer's numbers and leases do.
std::int64_t BootTimeNs();

// What the guards of this process's participants share.
struct DatagramGuardCounters {
  std::atomic<std::uint64_t> passed{0}; // once Fast DDS finished handling them
  std::atomic<std::uint64_t> dropped{0};
  // Announcements, and numbers of writers not matched yet: not malformed.
  std::atomic<std::uint64_t> held_back{0};
  std::atomic<std::int64_t> last_logged_ns{-1}; // boot time; -1 before the first
  ParticipantAdmission participants;
};

// Whether a drop at now_ns (boot time) claims a log line: the first, then at most one a minute.
bool TakeDropLogTurn(DatagramGuardCounters& counters, std::int64_t now_ns);

// The counters of every participant node of this process.
const std::shared_ptr<DatagramGuardCounters>& ProcessDatagramGuard();

// What one participant's guard keeps.
struct ParticipantGuard {
  WriterSequences records;
  std::shared_ptr<DatagramGuardCounters> counters;
  std::atomic<bool> closed{false}; // nothing received reaches Fast DDS any more
  // Nothing is sent while set. Fast DDS announces a participant before it
  // handles what it receives, and a peer answers a newcomer at once but only
  // once: an answer that comes too soon is lost, and the participant waits
  // for the peer's next periodic announcement (seconds) to discover it.
  std::atomic<bool> quiet{false};
};

// One participant's: each transport it creates shares `own`.
struct GuardedTransportDescriptor : eprosima::fastdds::rtps::ChainingTransportDescriptor {
  GuardedTransportDescriptor(
      std::shared_ptr<eprosima::fastdds::rtps::TransportDescriptorInterface> low_level,
      std::shared_ptr<DatagramGuardCounters> guard_counters)
      : ChainingTransportDescriptor(std::move(low_level)), counters(std::move(guard_counters)) {
    own->counters = counters;
  }

  eprosima::fastdds::rtps::TransportInterface* create_transport() const override;

  std::shared_ptr<DatagramGuardCounters> counters;
  std::shared_ptr<ParticipantGuard> own = std::make_shared<ParticipantGuard>();
};

// The guard of a participant created with a guarded transport, or nullptr.
ParticipantGuard* GuardOf(const eprosima::fastdds::dds::DomainParticipantQos& qos);
ParticipantGuard* GuardOf(const eprosima::fastdds::dds::DomainParticipant& participant);

// Stops what the participant receives from reaching Fast DDS: deleting it and
// its endpoints waits for receive threads, which forged traffic may keep busy.
void CloseReceiving(eprosima::fastdds::dds::DomainParticipant* participant);

} // namespace korvan::middleware
