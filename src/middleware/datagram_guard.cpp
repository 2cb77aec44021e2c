#include "middleware/datagram_guard.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include <fastdds/rtps/transport/ChainingTransport.hpp>
#include <fastdds/utils/IPLocator.hpp>
#include <spdlog/spdlog.h>

#include "middleware/own_participants.h"
#include "middleware/process_logger.h"
#include "middleware/rtps_framing.h"
#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

namespace rtps = eprosima::fastdds::rtps;

namespace {

// At most one log line a minute however many datagrams are dropped: a flood
// must not turn into a flood of log lines.
constexpr std::chrono::minutes kLogInterval{1};

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void LogDrop(DatagramGuardCounters& counters, std::uint64_t dropped, RtpsFraming verdict,
             std::uint32_t size, const rtps::Locator_t& sender) {
  if (!TakeDropLogTurn(counters, SteadyNowNs())) {
    return;
  }
  // Receive threads of participants created outside the nodes may be the
  // first to log at all.
  ReadyProcessLogger();
  spdlog::warn("[korvan::middleware] Dropped a malformed RTPS datagram from {}:{} ({}, {} "
               "bytes); {} dropped so far",
               rtps::IPLocator::ip_to_string(sender), sender.port, RtpsFramingName(verdict), size,
               dropped);
}

class GuardedTransport : public rtps::ChainingTransport {
public:
  explicit GuardedTransport(const GuardedTransportDescriptor& descriptor)
      : rtps::ChainingTransport(descriptor), counters_(descriptor.counters) {}

  // The library reads the UDP settings (buffer sizes, whitelist) from here.
  rtps::TransportDescriptorInterface* get_configuration() override {
    return low_level_transport_->get_configuration();
  }

  bool send(rtps::SenderResource* low_sender_resource,
            const std::vector<rtps::NetworkBuffer>& buffers, uint32_t total_bytes,
            rtps::LocatorsIterator* destination_locators_begin,
            rtps::LocatorsIterator* destination_locators_end,
            const std::chrono::steady_clock::time_point& timeout) override {
    if (!sender_noted_.load(std::memory_order_relaxed)) {
      NoteSender(buffers);
    }
    return low_sender_resource->send(buffers, total_bytes, destination_locators_begin,
                                     destination_locators_end, timeout);
  }

  void receive(rtps::TransportReceiverInterface* next_receiver, const rtps::octet* receive_buffer,
               uint32_t receive_buffer_size, const rtps::Locator_t& local_locator,
               const rtps::Locator_t& remote_locator) override {
    auto& counters = *counters_;
    auto verdict = CheckRtpsFraming(receive_buffer, receive_buffer_size);
    // Before the writer table, so that announcements held back take no place in it.
    if (verdict == RtpsFraming::kWellFormed) {
      verdict = CheckParticipantAnnouncements(receive_buffer, receive_buffer_size,
                                              counters.participants, SteadyNowNs());
    }
    if (verdict == RtpsFraming::kWellFormed) {
      verdict = CheckWriterSequences(receive_buffer, receive_buffer_size, counters.writers,
                                     SteadyNowNs());
    }
    if (verdict == RtpsFraming::kParticipantNotAdmitted) {
      // Every genuine participant's first announcement ends here: no log line.
      ++counters.held_back;
      return;
    }
    if (verdict != RtpsFraming::kWellFormed) {
      LogDrop(counters, ++counters.dropped, verdict, receive_buffer_size, remote_locator);
      return;
    }
    counters.Tap(receive_buffer, receive_buffer_size);
    next_receiver->OnDataReceived(receive_buffer, receive_buffer_size, local_locator,
                                  remote_locator);
    ++counters.passed;
  }

private:
  // The first datagram this participant sends names it in its header.
  void NoteSender(const std::vector<rtps::NetworkBuffer>& buffers) {
    constexpr std::size_t kHeaderSize = rtps_wire::kHeaderPrefixOffset + 12;
    if (buffers.empty() || buffers.front().size < kHeaderSize) {
      return;
    }
    const auto* header = static_cast<const std::uint8_t*>(buffers.front().buffer);
    if (std::memcmp(header, "RTPS", 4) != 0) {
      return;
    }
    NoteOwnParticipant(header + rtps_wire::kHeaderPrefixOffset, SteadyNowNs());
    sender_noted_.store(true, std::memory_order_relaxed);
  }

  std::shared_ptr<DatagramGuardCounters> counters_;
  std::atomic<bool> sender_noted_{false};
};

} // namespace

bool TakeDropLogTurn(DatagramGuardCounters& counters, std::int64_t now_ns) {
  const std::int64_t interval = std::chrono::nanoseconds(kLogInterval).count();
  std::int64_t last = counters.last_logged_ns.load();
  if (last >= 0 && now_ns - last < interval) {
    return false;
  }
  // Another receive thread that wins the exchange logs instead.
  return counters.last_logged_ns.compare_exchange_strong(last, now_ns);
}

void DatagramGuardCounters::SetTap(std::function<void(const std::uint8_t*, std::size_t)> tap) {
  std::lock_guard<std::mutex> lock(tap_mutex_);
  tap_ = std::move(tap);
  tapping_.store(static_cast<bool>(tap_));
}

void DatagramGuardCounters::Tap(const std::uint8_t* data, std::size_t size) {
  if (!tapping_.load(std::memory_order_relaxed)) {
    return;
  }
  std::lock_guard<std::mutex> lock(tap_mutex_);
  if (tap_) {
    tap_(data, size);
  }
}

const std::shared_ptr<DatagramGuardCounters>& ProcessDatagramGuard() {
  static const auto counters = std::make_shared<DatagramGuardCounters>();
  return counters;
}

GuardedTransportDescriptor::GuardedTransportDescriptor(
    std::shared_ptr<rtps::TransportDescriptorInterface> low_level,
    std::shared_ptr<DatagramGuardCounters> guard_counters)
    : rtps::ChainingTransportDescriptor(std::move(low_level)), counters(std::move(guard_counters)) {
}

rtps::TransportInterface* GuardedTransportDescriptor::create_transport() const {
  return new GuardedTransport(*this);
}

} // namespace korvan::middleware
