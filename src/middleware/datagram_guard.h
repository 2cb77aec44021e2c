#pragma once

// A chaining transport in front of each participant's UDPv4 transport: every
// received datagram's RTPS framing is checked before Fast DDS parses it, and a
// malformed one is dropped and counted instead. Sending is left untouched.

#include <atomic>
#include <cstdint>
#include <memory>

#include <fastdds/rtps/transport/ChainingTransportDescriptor.hpp>

namespace korvan::middleware {

// Counts of the guards that share it; the log of drops is rate-limited per
// counter set.
struct DatagramGuardCounters {
  // Datagrams Fast DDS has received and finished handling.
  std::atomic<std::uint64_t> passed{0};
  std::atomic<std::uint64_t> dropped{0};
  // Steady-clock time of the last logged drop, in nanoseconds; -1 before the first.
  std::atomic<std::int64_t> last_logged_ns{-1};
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
