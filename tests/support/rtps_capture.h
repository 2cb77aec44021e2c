#pragma once

// Captures the real RTPS datagrams crossing the loopback device and edits
// their fields, so tests and soaks can send mutated copies of genuine traffic.
// Each test runs in a network namespace of its own, where loopback is the
// only device and this process may open a packet socket: what it hears is
// what the test's processes exchange, as a forger on the network would see
// it, before any participant's guard.

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "middleware/rtps_framing.h"
#include "support/rtps_builders.h"

namespace korvan::testing {

// The UDP payload of an IPv4 packet when it is an unfragmented RTPS
// datagram; empty otherwise.
inline Datagram RtpsPayloadOf(const std::uint8_t* packet, std::size_t size) {
  constexpr std::uint8_t kUdp = 17;
  if (size < 20 || (packet[0] >> 4) != 4 || packet[9] != kUdp) {
    return {};
  }
  const std::size_t header = std::size_t{packet[0] & 0x0fu} * 4;
  const std::size_t total = std::size_t{packet[2]} << 8 | packet[3];
  const bool fragment = ((packet[6] & 0x3f) | packet[7]) != 0; // more fragments, or an offset
  if (header < 20 || total > size || header + 8 > total || fragment) {
    return {};
  }
  const std::size_t udp_length = std::size_t{packet[header + 4]} << 8 | packet[header + 5];
  if (udp_length < 8 || header + udp_length > total) {
    return {};
  }
  const std::uint8_t* payload = packet + header + 8;
  const std::size_t length = udp_length - 8;
  if (length < korvan::middleware::kRtpsHeaderSize || std::memcmp(payload, "RTPS", 4) != 0) {
    return {};
  }
  return Datagram(payload, payload + length);
}

// The first `limit` datagrams kept, from whichever thread hears them.
class KeptDatagrams {
public:
  explicit KeptDatagrams(std::size_t limit) : limit_(limit) {}

  void Keep(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (datagrams_.size() < limit_) {
      datagrams_.emplace_back(data, data + size);
    }
  }

  // Whether any datagram kept so far satisfies `match`.
  template <typename Match>
  bool Any(Match match) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(datagrams_.begin(), datagrams_.end(), match);
  }

  std::vector<Datagram> Taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
  }

  // Forgets what it kept, making room for as many again.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.clear();
  }

private:
  std::size_t limit_;
  mutable std::mutex mutex_;
  std::vector<Datagram> datagrams_;
};

// Keeps copies of the first `limit` RTPS datagrams sent over loopback while
// it lives, from any process of the namespace, forgeries included.
// Capturing starts once the constructor returns.
class DatagramCapture : public KeptDatagrams {
public:
  explicit DatagramCapture(std::size_t limit)
      : KeptDatagrams(limit), fd_(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP))) {
    if (fd_ < 0) {
      throw std::runtime_error(std::string("no packet socket (run in the test namespace): ") +
                               std::strerror(errno));
    }
    // Bursts of forged datagrams must not crowd out the genuine ones.
    const int buffer = 16 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (at.sll_ifindex == 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      const std::string why = std::strerror(errno);
      ::close(fd_);
      throw std::runtime_error("cannot bind a packet socket to lo: " + why);
    }
    thread_ = std::thread([this] { Receive(); });
  }
  ~DatagramCapture() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  DatagramCapture(const DatagramCapture&) = delete;
  DatagramCapture& operator=(const DatagramCapture&) = delete;

private:
  void Receive() {
    std::vector<std::uint8_t> packet(1 << 16);
    while (!stop_.load()) {
      pollfd ready{fd_, POLLIN, 0};
      // Short, so that the destructor never waits long.
      if (::poll(&ready, 1, 20) <= 0) {
        continue;
      }
      sockaddr_ll from{};
      socklen_t from_size = sizeof from;
      const auto got = ::recvfrom(fd_, packet.data(), packet.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_size);
      // A packet leaving is heard again as it arrives.
      if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING) {
        continue;
      }
      const auto d = RtpsPayloadOf(packet.data(), static_cast<std::size_t>(got));
      if (!d.empty()) {
        Keep(d.data(), d.size());
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using SenderPrefix = std::array<std::uint8_t, 12>;

// The GUID prefix of the participant a datagram's header names as its sender.
inline SenderPrefix SenderOf(const Datagram& d) {
  SenderPrefix p{};
  if (d.size() >= korvan::middleware::kRtpsHeaderSize) {
    std::copy_n(d.begin() + 8, p.size(), p.begin());
  }
  return p;
}

// Where one submessage of a datagram lies: its header's offset and its
// body's; little_endian from its flags.
struct SubmessageAt {
  std::size_t header;
  std::size_t body;
  std::size_t length;
  bool little_endian;
};

// Every submessage of a datagram, in order, as Fast DDS would step through it.
inline std::vector<SubmessageAt> Submessages(const Datagram& d) {
  std::vector<SubmessageAt> found;
  std::size_t pos = korvan::middleware::kRtpsHeaderSize;
  while (pos + 4 <= d.size()) {
    const bool le = (d[pos + 1] & 1) != 0;
    std::size_t length = le ? (d[pos + 2] | (d[pos + 3] << 8)) : ((d[pos + 2] << 8) | d[pos + 3]);
    const bool to_end = length == 0 && d[pos] != 0x01 && d[pos] != 0x09;
    if (to_end) {
      length = d.size() - pos - 4;
    }
    found.push_back({pos, pos + 4, length, le});
    if (to_end) {
      break;
    }
    pos += 4 + ((length + 3) & ~std::size_t{3});
  }
  return found;
}

inline std::optional<SubmessageAt> FirstOf(const Datagram& d, Kind kind) {
  for (const auto& s : Submessages(d)) {
    if (d[s.header] == static_cast<std::uint8_t>(kind)) {
      return s;
    }
  }
  return std::nullopt;
}

inline std::uint32_t GetU32(const Datagram& d, std::size_t at, bool le) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t byte = d[at + static_cast<std::size_t>(le ? i : 3 - i)];
    v |= byte << (8 * i);
  }
  return v;
}

inline void SetU32(Datagram& d, std::size_t at, std::uint32_t v, bool le) {
  for (int i = 0; i < 4; ++i) {
    d[at + static_cast<std::size_t>(le ? i : 3 - i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

inline void SetSequence(Datagram& d, std::size_t at, std::int64_t sn, bool le) {
  SetU32(d, at, static_cast<std::uint32_t>(static_cast<std::uint64_t>(sn) >> 32), le);
  SetU32(d, at + 4, static_cast<std::uint32_t>(sn), le);
}

inline std::int64_t GetSequence(const Datagram& d, std::size_t at, bool le) {
  return static_cast<std::int64_t>((std::uint64_t{GetU32(d, at, le)} << 32) |
                                   GetU32(d, at + 4, le));
}

} // namespace korvan::testing
