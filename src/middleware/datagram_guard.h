#pragma once

// A chaining transport in front of each participant's UDPv4 transport: every
// received datagram's RTPS framing and numbers are checked, and the numbers
// and counts of the endpoints ours are matched with judged for plausibility,
// before Fast DDS parses it; a datagram that fails is dropped and counted
// instead. Sending is left untouched. The matches reach the guard through
// match_reports.h.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/rtps/transport/ChainingTransportDescriptor.hpp>

#include "middleware/participant_admission.h"
#include "middleware/writer_sequences.h"

namespace korvan::middleware {

// Nanoseconds of the boot-time clock, which goes on counting while the host
// is suspended: a peer's numbers run on meanwhile, and so do leases.
std::int64_t BootTimeNs();

// Counts and writer table of the guards that share it; the log of drops is
// rate-limited per counter set.
struct DatagramGuardCounters {
  // Datagrams Fast DDS has received and finished handling.
  std::atomic<std::uint64_t> passed{0};
  std::atomic<std::uint64_t> dropped{0};
  // Participant announcements held back (participant_admission.h), not counted as dropped.
  std::atomic<std::uint64_t> held_back{0};
  // Steady-clock time of the last logged drop, in nanoseconds; -1 before the first.
  std::atomic<std::int64_t> last_logged_ns{-1};
  // The numbers and counts of the endpoints ours are matched with.
  WriterSequences writers;
  // The participants whose announcements reach discovery.
  ParticipantAdmission participants;
  // Cleared only by tests that need forged numbers and announcements to reach
  // Fast DDS (how the link recovers and closes after them): the framing is
  // still checked, nothing else.
  std::atomic<bool> judging{true};

  // While set, sees every datagram that passes (captures of real traffic for
  // tests and soaks); the receive threads call it one at a time.
  void SetTap(std::function<void(const std::uint8_t*, std::size_t)> tap);
  void Tap(const std::uint8_t* data, std::size_t size);

  // The clock the guard measures silence, rates and leases by; a test may
  // set another before traffic flows.
  std::atomic<std::int64_t (*)()> clock{BootTimeNs};

private:
  std::atomic<bool> tapping_{false};
  std::mutex tap_mutex_;
  std::function<void(const std::uint8_t*, std::size_t)> tap_;
};

// Whether a drop seen at now_ns (steady clock) gets a log line: the first
// drop does, then at most one a minute. Claims the turn when it does.
bool TakeDropLogTurn(DatagramGuardCounters& counters, std::int64_t now_ns);

// The counters of every participant node of this process.
const std::shared_ptr<DatagramGuardCounters>& ProcessDatagramGuard();

struct GuardedTransportDescriptor : eprosima::fastdds::rtps::ChainingTransportDescriptor {
  GuardedTransportDescriptor(
      std::shared_ptr<eprosima::fastdds::rtps::TransportDescriptorInterface> low_level,
      std::shared_ptr<DatagramGuardCounters> guard_counters);

  eprosima::fastdds::rtps::TransportInterface* create_transport() const override;

  std::shared_ptr<DatagramGuardCounters> counters;
  // Once set, nothing received reaches Fast DDS any more (CloseReceiving).
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
};

// Stops every datagram the participant's guarded transports receive from
// reaching Fast DDS, before its endpoints and the participant are deleted:
// deleting a reader waits for its lock, and deleting a participant for its
// receive threads, which forged traffic that passed the guard may keep busy
// without end. Afterwards each waits for the one datagram in hand at most.
void CloseReceiving(eprosima::fastdds::dds::DomainParticipant* participant);

} // namespace korvan::middleware
