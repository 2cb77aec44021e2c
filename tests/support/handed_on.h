#pragma once

// What a test's own participant's guard hands on to Fast DDS: a chaining
// transport above the guard keeps copies of the datagrams that reach the
// participant's receivers, after the guard rewrote their numbers. A wire
// capture sees them only as sent; tests of how a forged number reaches a
// reader need them as handed on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "middleware/datagram_guard.h"
#include "support/datagram_injector.h"
#include "support/rtps_capture.h"

namespace korvan::testing {

// The datagrams handed on while it is open, the first `limit` of them.
class HandedOn : public KeptDatagrams {
public:
  explicit HandedOn(std::size_t limit) : KeptDatagrams(limit) {}

  void Open() { open_ = true; }

  // A datagram on its way from the guard to the participant's receiver.
  void Received(eprosima::fastdds::rtps::TransportReceiverInterface* next, const std::uint8_t* data,
                std::uint32_t size, const eprosima::fastdds::rtps::Locator_t& local,
                const eprosima::fastdds::rtps::Locator_t& remote) {
    if (open_.load()) {
      Keep(data, size);
    }
    next->OnDataReceived(data, size, local, remote);
  }

private:
  std::atomic<bool> open_{false};
};

// A guarded transport seen from above. It is a guard's descriptor itself, so
// that the participant's guard is still found (GuardOf) and its matches noted.
struct HandedOnDescriptor : middleware::GuardedTransportDescriptor {
  HandedOnDescriptor(
      std::shared_ptr<eprosima::fastdds::rtps::TransportDescriptorInterface> low_level,
      std::shared_ptr<middleware::DatagramGuardCounters> guard_counters,
      std::shared_ptr<HandedOn> handed_on)
      : GuardedTransportDescriptor(std::move(low_level), std::move(guard_counters)),
        kept(std::move(handed_on)) {}

  eprosima::fastdds::rtps::TransportInterface* create_transport() const override {
    // The guard below shares this descriptor's records; the descriptor above
    // it only names it as the low level.
    auto guard =
        std::make_shared<middleware::GuardedTransportDescriptor>(low_level_descriptor, counters);
    guard->own = own;
    const middleware::GuardedTransportDescriptor above(guard, counters);
    return new ReceivedThrough<HandedOn>(above, kept);
  }

  std::shared_ptr<HandedOn> kept;
};

} // namespace korvan::testing
