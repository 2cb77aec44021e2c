#pragma once

// A chaining transport in front of each participant's UDPv4 transport: every
// received datagram's RTPS framing and numbers are checked, and each writer's
// sequence numbers judged for plausibility, before Fast DDS parses it; a
// datagram that fails is dropped and counted instead. Sending is left untouched.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <fastdds/rtps/transport/ChainingTransportDescriptor.hpp>

#include "middleware/participant_admission.h"
#include "middleware/writer_sequences.h"

namespace korvan::middleware {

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
  // The sequence numbers seen from each remote writer.
  WriterSequences writers;
  // The participants whose announcements reach discovery.
  ParticipantAdmission participants;

  // While set, sees every datagram that passes (captures of real traffic for
  // tests and soaks); the receive threads call it one at a time.
  void SetTap(std::function<void(const std::uint8_t*, std::size_t)> tap);
  void Tap(const std::uint8_t* data, std::size_t size);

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
};

} // namespace korvan::middleware
