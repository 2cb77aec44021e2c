#pragma once

// Sends datagrams at a fixed rate to every port of the domain in turn (the
// discovery and user multicast groups and the unicast ports of the first
// participants), on a thread of its own, until destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "protocol/topic_names.h"
#include "support/udp_sender.h"

namespace soak {

class FloodSender {
public:
  using Datagram = std::vector<std::uint8_t>;
  static constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
  static constexpr std::uint32_t kParticipants = 4;

  // `nth(n)` is the n-th datagram to send; it goes to port n % port_count().
  FloodSender(int rate, std::function<const Datagram&(std::uint64_t)> nth)
      : thread_([this, rate, nth = std::move(nth)] { Run(rate, nth); }) {}
  ~FloodSender() {
    flooding_ = false;
    thread_.join();
  }
  FloodSender(const FloodSender&) = delete;
  FloodSender& operator=(const FloodSender&) = delete;

  static std::size_t port_count() {
    return korvan::testing::DomainPorts(kDomain, kParticipants).size();
  }
  std::uint64_t sent() const { return sent_.load(); }

private:
  void Run(int rate, const std::function<const Datagram&(std::uint64_t)>& nth) {
    korvan::testing::UdpSender sender;
    const auto ports = korvan::testing::DomainPorts(kDomain, kParticipants);
    const auto begin = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    while (flooding_.load()) {
      // Catch up to the rate every millisecond, whatever the scheduler did.
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
      const auto due = static_cast<std::uint64_t>(elapsed.count() * rate);
      for (; sent < due; ++sent) {
        const auto& [address, port] = ports[sent % ports.size()];
        sender.Send(nth(sent), address, port);
      }
      sent_ = sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::atomic<bool> flooding_{true};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

} // namespace soak
