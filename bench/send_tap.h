/*
 * Hands a joined copy of each outgoing datagram to a callback while traffic passes through
 * unchanged in both directions. SendTapDescriptor carries the lower transport's descriptor and the
 * callback, and when Fast DDS asks it for a transport it builds a SendTap with its own copy of
 * that callback. From then on send calls the callback before forwarding, and receive passes data
 * straight up.
 */
#pragma once

// A chaining transport below the guard of the flood's capture: the guard's
// tap sees only what arrives, and this keeps what the participant sends (its
// acknowledgements to the controller's writers, its heartbeats, requests and
// discovery), so that the controller's writers get mutated copies of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <fastdds/rtps/transport/ChainingTransport.hpp>
#include <fastdds/rtps/transport/ChainingTransportDescriptor.hpp>

namespace soak {

using SentTap = std::function<void(const std::uint8_t*, std::size_t)>;

struct SendTapDescriptor : eprosima::fastdds::rtps::ChainingTransportDescriptor {
  SendTapDescriptor(
      std::shared_ptr<eprosima::fastdds::rtps::TransportDescriptorInterface> low_level,
      SentTap sent)
      : ChainingTransportDescriptor(std::move(low_level)), tap(std::move(sent)) {}

  eprosima::fastdds::rtps::TransportInterface* create_transport() const override;

  // Must hold a callable, since send calls it unchecked and an empty std::function throws.
  SentTap tap;
};

class SendTap : public eprosima::fastdds::rtps::ChainingTransport {
public:
  explicit SendTap(const SendTapDescriptor& descriptor)
      : ChainingTransport(descriptor), tap_(descriptor.tap) {}

  // Answers with the lower transport's descriptor, not the SendTapDescriptor.
  eprosima::fastdds::rtps::TransportDescriptorInterface* get_configuration() override {
    return low_level_transport_->get_configuration();
  }

  bool send(eprosima::fastdds::rtps::SenderResource* low_sender_resource,
            const std::vector<eprosima::fastdds::rtps::NetworkBuffer>& buffers,
            uint32_t total_bytes, eprosima::fastdds::rtps::LocatorsIterator* begin,
            eprosima::fastdds::rtps::LocatorsIterator* end,
            const std::chrono::steady_clock::time_point& timeout) override {
    // A datagram may come in pieces: buffers of 20 and 48 bytes reach the tap as one run of 68.
    // The copy ends with this call, so the tap must not keep the pointer.
    std::vector<std::uint8_t> copy;
    for (const auto& buffer : buffers) {
      const auto* bytes = static_cast<const std::uint8_t*>(buffer.buffer);
      copy.insert(copy.end(), bytes, bytes + buffer.size);
    }
    tap_(copy.data(), copy.size());
    // The tap has already run on the sending thread, so it also hears datagrams whose send fails
    // here.
    return low_sender_resource->send(buffers, total_bytes, begin, end, timeout);
  }

  void receive(eprosima::fastdds::rtps::TransportReceiverInterface* next_receiver,
               const eprosima::fastdds::rtps::octet* receive_buffer, uint32_t receive_buffer_size,
               const eprosima::fastdds::rtps::Locator_t& local_locator,
               const eprosima::fastdds::rtps::Locator_t& remote_locator) override {
    next_receiver->OnDataReceived(receive_buffer, receive_buffer_size, local_locator,
                                  remote_locator);
  }

private:
  SentTap tap_;
};

// Defined down here because it needs the complete SendTap.
inline eprosima::fastdds::rtps::TransportInterface* SendTapDescriptor::create_transport() const {
  return new SendTap(*this);
}

} // namespace soak
