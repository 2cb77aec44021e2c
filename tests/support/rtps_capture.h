#pragma once

// Captures the real datagrams a guard passes and edits their fields, so tests
// and soaks can send mutated copies of genuine traffic.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "middleware/datagram_guard.h"
#include "support/rtps_builders.h"

namespace korvan::testing {

// Keeps copies of the first `limit` datagrams the guard passes while it lives.
class DatagramCapture {
public:
  DatagramCapture(std::shared_ptr<korvan::middleware::DatagramGuardCounters> guard,
                  std::size_t limit)
      : guard_(std::move(guard)), limit_(limit) {
    guard_->SetTap([this](const std::uint8_t* data, std::size_t size) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (datagrams_.size() < limit_) {
        datagrams_.emplace_back(data, data + size);
      }
    });
  }
  ~DatagramCapture() { guard_->SetTap(nullptr); }
  DatagramCapture(const DatagramCapture&) = delete;
  DatagramCapture& operator=(const DatagramCapture&) = delete;

  // Whether any datagram taken so far satisfies `match`.
  template <typename Match>
  bool Any(Match match) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : datagrams_) {
      if (match(d)) {
        return true;
      }
    }
    return false;
  }

  std::vector<Datagram> Taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
  }

private:
  std::shared_ptr<korvan::middleware::DatagramGuardCounters> guard_;
  std::size_t limit_;
  mutable std::mutex mutex_;
  std::vector<Datagram> datagrams_;
};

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
