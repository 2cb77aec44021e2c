/*
 * Filters the UDP traffic of a participant on both sides of the library. A received datagram
 * passes through framing, announcement and sequence checks in turn, and the first verdict other
 * than well-formed ends its way: it is either held back silently or dropped, counted and perhaps
 * logged. On the way out, small datagrams may have their acknowledged numbers rewritten. The
 * transport shares its guard with the descriptor that created it, which is how the functions at
 * the end reach the flags that a running transport reads.
 */
#include "middleware/datagram_guard.h"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <fastdds/rtps/transport/ChainingTransport.hpp>
#include <fastdds/utils/IPLocator.hpp>
#include <spdlog/spdlog.h>

#include "middleware/process_logger.h"
#include "middleware/rtps_framing.h"

namespace korvan::middleware {

namespace rtps = eprosima::fastdds::rtps;

namespace {

// An INFO_DST and a few ACKNACKs and NACK_FRAGs fit in it.
constexpr std::uint32_t kMaxAcknowledgementsSize = 512;

// A flood of datagrams must not become a flood of log lines.
constexpr std::int64_t kLogIntervalNs = 60'000'000'000;

void LogDrop(DatagramGuardCounters& counters, std::uint64_t dropped, RtpsFraming verdict,
             std::uint32_t size, const rtps::Locator_t& sender) {
  // Drops without a turn still raise the counter, so the next line accounts for them: if the first
  // line says 1 and 49 more drops stay silent, the next one logged says 51.
  if (!TakeDropLogTurn(counters, BootTimeNs())) {
    return;
  }
  // A receive thread of a participant created outside the nodes may log first.
  ReadyProcessLogger();
  spdlog::warn("[korvan::middleware] Dropped an RTPS datagram from {}:{} ({}, {} bytes); {} "
               "dropped so far",
               rtps::IPLocator::ip_to_string(sender), sender.port, RtpsFramingName(verdict), size,
               dropped);
}

// Holds shared ownership of the counters and the guard, so both live at least as long as the
// transport that uses them.
class GuardedTransport : public rtps::ChainingTransport {
public:
  explicit GuardedTransport(const GuardedTransportDescriptor& descriptor)
      : rtps::ChainingTransport(descriptor), counters_(descriptor.counters), own_(descriptor.own) {}

  // The library reads the UDP settings (buffer sizes, whitelist) from here.
  rtps::TransportDescriptorInterface* get_configuration() override {
    return low_level_transport_->get_configuration();
  }

  bool send(rtps::SenderResource* low_sender_resource,
            const std::vector<rtps::NetworkBuffer>& buffers, uint32_t total_bytes,
            rtps::LocatorsIterator* destination_locators_begin,
            rtps::LocatorsIterator* destination_locators_end,
            const std::chrono::steady_clock::time_point& timeout) override {
    if (own_->quiet.load(std::memory_order_relaxed)) {
      return true; // as if lost on the way; announcements repeat
    }
    // A reader's acknowledgements travel alone, in a small datagram.
    thread_local std::vector<std::uint8_t> copy;
    thread_local std::vector<rtps::NetworkBuffer> renumbered(1);
    bool changed = false;
    if (total_bytes <= kMaxAcknowledgementsSize) {
      copy.clear();
      // The message may come in several buffers; they are joined so that the records see it as one
      // run of bytes, and so that a rewrite touches this copy and not the caller's buffers.
      for (const auto& buffer : buffers) {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer.buffer);
        copy.insert(copy.end(), bytes, bytes + buffer.size);
      }
      changed = own_->records.NoteAcknowledgements(copy.data(), copy.size());
      // Set only after the copy is complete, since growing the vector may move its data. The
      // length stays total_bytes, so a rewrite has to keep the size.
      renumbered[0] = {copy.data(), total_bytes};
    }
    return low_sender_resource->send(changed ? renumbered : buffers, total_bytes,
                                     destination_locators_begin, destination_locators_end, timeout);
  }

  void receive(rtps::TransportReceiverInterface* next_receiver, const rtps::octet* receive_buffer,
               uint32_t receive_buffer_size, const rtps::Locator_t& local_locator,
               const rtps::Locator_t& remote_locator) override {
    if (own_->closed.load(std::memory_order_relaxed)) {
      return;
    }
    auto& counters = *counters_;
    // What the checks rewrote; per thread, so that it is allocated once.
    thread_local std::vector<std::uint8_t> passed;
    // An empty `passed` means below that nothing was rewritten; without the clear, the bytes of an
    // earlier datagram on this thread would be handed on.
    passed.clear();
    // Framing comes first, and each later check runs only on what the one before found
    // well-formed.
    auto verdict = CheckRtpsFraming(receive_buffer, receive_buffer_size);
    if (verdict == RtpsFraming::kWellFormed) {
      const std::int64_t now = BootTimeNs();
      verdict = CheckParticipantAnnouncements(receive_buffer, receive_buffer_size,
                                              counters.participants, now);
      if (verdict == RtpsFraming::kWellFormed) {
        verdict =
            CheckWriterSequences(receive_buffer, receive_buffer_size, own_->records, now, passed);
      }
    }
    if (verdict == RtpsFraming::kParticipantNotAdmitted ||
        verdict == RtpsFraming::kWriterNotMatched) {
      // Not malformed, and what Fast DDS ignores until the match: no log line.
      ++counters.held_back;
      return;
    }
    if (verdict != RtpsFraming::kWellFormed) {
      // The increment returns this drop's own number, so two threads dropping at once do not
      // report the same total.
      LogDrop(counters, ++counters.dropped, verdict, receive_buffer_size, remote_locator);
      return;
    }
    // A rewritten copy goes on with the received length, so the sequence check must not change the
    // size.
    const rtps::octet* handed = passed.empty() ? receive_buffer : passed.data();
    next_receiver->OnDataReceived(handed, receive_buffer_size, local_locator, remote_locator);
    ++counters.passed;
  }

private:
  std::shared_ptr<DatagramGuardCounters> counters_;
  std::shared_ptr<ParticipantGuard> own_;
};

} // namespace

std::int64_t BootTimeNs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  // Widened to 64 bits before multiplying, so that the product is not formed in a narrower type; 2
  // s and 5 ns give 2000000005.
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool TakeDropLogTurn(DatagramGuardCounters& counters, std::int64_t now_ns) {
  std::int64_t last = counters.last_logged_ns.load();
  // A negative value means nothing was logged yet. With the last line at 100 s, a drop at 130 s is
  // refused and one at 160 s may log.
  if (last >= 0 && now_ns - last < kLogIntervalNs) {
    return false;
  }
  // Several threads may read the same old time; the exchange succeeds for one of them, and the
  // others find the value changed and stay silent.
  return counters.last_logged_ns.compare_exchange_strong(last, now_ns);
}

const std::shared_ptr<DatagramGuardCounters>& ProcessDatagramGuard() {
  // Created on the first call, which the language makes safe between threads; later calls return
  // the same object.
  static const auto counters = std::make_shared<DatagramGuardCounters>();
  return counters;
}

rtps::TransportInterface* GuardedTransportDescriptor::create_transport() const {
  return new GuardedTransport(*this);
}

ParticipantGuard* GuardOf(const eprosima::fastdds::dds::DomainParticipantQos& qos) {
  for (const auto& transport : qos.transport().user_transports) {
    // The cast yields null for other kinds of transport, which are skipped. The returned pointer
    // does not own the guard: it is valid only while a descriptor or transport still holds it.
    if (const auto* guarded = dynamic_cast<const GuardedTransportDescriptor*>(transport.get())) {
      return guarded->own.get();
    }
  }
  return nullptr;
}

ParticipantGuard* GuardOf(const eprosima::fastdds::dds::DomainParticipant& participant) {
  return GuardOf(participant.get_qos());
}

void CloseReceiving(eprosima::fastdds::dds::DomainParticipant* participant) {
  // A null participant, or one without a guarded transport, is left alone. A datagram already past
  // the check of this flag in receive still runs to its end.
  if (auto* guard = participant != nullptr ? GuardOf(*participant) : nullptr) {
    guard->closed.store(true);
  }
}

} // namespace korvan::middleware
