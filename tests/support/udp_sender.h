#pragma once

// Sends raw UDP datagrams from one local port, the way any host on the
// robot's network could, to the DDS ports of a domain.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::testing {

// The well-known UDP ports of a DDS domain (RTPS port mapping, default
// parameters), and the group every participant of a domain listens on.
inline constexpr const char* kDiscoveryGroup = "239.255.0.1";
inline std::uint16_t DiscoveryMulticastPort(std::uint32_t domain) {
  return static_cast<std::uint16_t>(7400 + 250 * domain);
}
inline std::uint16_t UserMulticastPort(std::uint32_t domain) {
  return static_cast<std::uint16_t>(DiscoveryMulticastPort(domain) + 1);
}
inline std::uint16_t MetatrafficUnicastPort(std::uint32_t domain, std::uint32_t participant) {
  return static_cast<std::uint16_t>(DiscoveryMulticastPort(domain) + 10 + 2 * participant);
}
inline std::uint16_t UserUnicastPort(std::uint32_t domain, std::uint32_t participant) {
  return static_cast<std::uint16_t>(DiscoveryMulticastPort(domain) + 11 + 2 * participant);
}

// Every port a participant of the domain may listen on, for the first
// `participants` participant ids on this host.
inline std::vector<std::pair<std::string, std::uint16_t>> DomainPorts(std::uint32_t domain,
                                                                      std::uint32_t participants) {
  std::vector<std::pair<std::string, std::uint16_t>> ports{
      {kDiscoveryGroup, DiscoveryMulticastPort(domain)},
      {kDiscoveryGroup, UserMulticastPort(domain)}};
  for (std::uint32_t id = 0; id < participants; ++id) {
    ports.emplace_back("127.0.0.1", MetatrafficUnicastPort(domain, id));
    ports.emplace_back("127.0.0.1", UserUnicastPort(domain, id));
  }
  return ports;
}

class UdpSender {
public:
  UdpSender() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    if (fd_ < 0) {
      throw std::runtime_error("socket failed");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      throw std::runtime_error("bind failed");
    }
    in_addr interface{};
    interface.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof(interface));
    socklen_t length = sizeof(local);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~UdpSender() { ::close(fd_); }
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // True when the whole datagram left.
  bool Send(const std::vector<std::uint8_t>& datagram, const std::string& address,
            std::uint16_t port) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    return ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof(to)) == static_cast<ssize_t>(datagram.size());
  }

  std::uint16_t LocalPort() const { return port_; }

private:
  int fd_;
  std::uint16_t port_ = 0;
};

} // namespace korvan::testing
