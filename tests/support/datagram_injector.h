#pragma once

// A chaining transport for test participants only: it lets a thread hand a
// datagram to the participant's receive path directly, as if it came in on
// one of the ports it listens on, with no socket and no wait in between.
// Handed-in datagrams and real ones are taken one at a time, so Fast DDS never
// sees two at once from here.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fastdds/rtps/transport/ChainingTransport.hpp>
#include <fastdds/rtps/transport/ChainingTransportDescriptor.hpp>

namespace korvan::testing {

class InjectorState {
public:
  // Ports a datagram has come in on, which Inject can then reach.
  std::vector<std::uint32_t> Ports() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> ports;
    for (const auto& [port, entry] : receivers_) {
      ports.push_back(port);
    }
    return ports;
  }

  // Hands the datagram to the receive path of `port` (after the transports
  // chained above this one); false when nothing has come in on it yet.
  bool Inject(std::uint32_t port, const std::uint8_t* data, std::uint32_t size) {
    std::lock_guard lock(mutex_);
    const auto it = receivers_.find(port);
    if (it == receivers_.end()) {
      return false;
    }
    it->second.receiver->OnDataReceived(data, size, it->second.local, it->second.remote);
    return true;
  }

  void Received(eprosima::fastdds::rtps::TransportReceiverInterface* next, const std::uint8_t* data,
                std::uint32_t size, const eprosima::fastdds::rtps::Locator_t& local,
                const eprosima::fastdds::rtps::Locator_t& remote) {
    std::lock_guard lock(mutex_);
    receivers_[local.port] = {next, local, remote};
    next->OnDataReceived(data, size, local, remote);
  }

private:
  struct Receiver {
    eprosima::fastdds::rtps::TransportReceiverInterface* receiver = nullptr;
    eprosima::fastdds::rtps::Locator_t local;
    eprosima::fastdds::rtps::Locator_t remote;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Receiver> receivers_;
};

// Sends as the transport below does, and hands what it receives to the
// state's Received, which passes it on.
template <typename State>
class ReceivedThrough : public eprosima::fastdds::rtps::ChainingTransport {
public:
  ReceivedThrough(const eprosima::fastdds::rtps::ChainingTransportDescriptor& descriptor,
                  std::shared_ptr<State> state)
      : ChainingTransport(descriptor), state_(std::move(state)) {}

  eprosima::fastdds::rtps::TransportDescriptorInterface* get_configuration() override {
    return low_level_transport_->get_configuration();
  }

  bool send(eprosima::fastdds::rtps::SenderResource* low,
            const std::vector<eprosima::fastdds::rtps::NetworkBuffer>& buffers,
            uint32_t total_bytes, eprosima::fastdds::rtps::LocatorsIterator* begin,
            eprosima::fastdds::rtps::LocatorsIterator* end,
            const std::chrono::steady_clock::time_point& timeout) override {
    return low->send(buffers, total_bytes, begin, end, timeout);
  }

  void receive(eprosima::fastdds::rtps::TransportReceiverInterface* next,
               const eprosima::fastdds::rtps::octet* data, uint32_t size,
               const eprosima::fastdds::rtps::Locator_t& local,
               const eprosima::fastdds::rtps::Locator_t& remote) override {
    state_->Received(next, data, size, local, remote);
  }

private:
  std::shared_ptr<State> state_;
};

using DatagramInjector = ReceivedThrough<InjectorState>;

struct DatagramInjectorDescriptor : eprosima::fastdds::rtps::ChainingTransportDescriptor {
  DatagramInjectorDescriptor(
      std::shared_ptr<eprosima::fastdds::rtps::TransportDescriptorInterface> low_level,
      std::shared_ptr<InjectorState> injector_state)
      : ChainingTransportDescriptor(std::move(low_level)), state(std::move(injector_state)) {}

  eprosima::fastdds::rtps::TransportInterface* create_transport() const override {
    return new DatagramInjector(*this, state);
  }

  std::shared_ptr<InjectorState> state;
};

} // namespace korvan::testing
