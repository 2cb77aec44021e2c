#pragma once

// Participant announcements for the tests, fuzz seeds and soak of the guard's
// participant admission: hand-built ones, and genuine ones moved to invented
// participants.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/rtps_capture.h"

namespace korvan::testing {

using GuidPrefix = std::array<std::uint8_t, 12>;

inline constexpr std::uint32_t kParticipantWriter = 0x000100c2;

// The n-th invented participant: the prefix shape of a Fast DDS peer, with n
// where its host, process and counter would be.
inline GuidPrefix InventedPrefix(std::uint64_t n) {
  GuidPrefix p{0x01, 0x0f, 0xf1, 0x0d};
  for (std::size_t i = 0; i < 8; ++i) {
    p[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  }
  return p;
}

// A DATA of the participant writer from `source`, whose PL_CDR_LE payload
// names `named` as the participant's GUID (no such parameter when null) and
// states a lease of `lease_seconds` and `lease_fraction` (none when negative).
inline Datagram ParticipantAnnouncement(const GuidPrefix& source, const GuidPrefix* named,
                                        std::int32_t lease_seconds = 20,
                                        std::uint32_t lease_fraction = 0) {
  auto d = RtpsHeader();
  std::copy(source.begin(), source.end(), d.begin() + 8);
  std::vector<std::uint8_t> payload{0x00, 0x03, 0x00, 0x00};
  if (named != nullptr) {
    payload.insert(payload.end(), {0x50, 0x00, 0x10, 0x00});
    payload.insert(payload.end(), named->begin(), named->end());
    payload.insert(payload.end(), {0x00, 0x00, 0x01, 0xc1});
  }
  if (lease_seconds >= 0) {
    payload.insert(payload.end(), {0x02, 0x00, 0x08, 0x00});
    for (const std::uint32_t word : {static_cast<std::uint32_t>(lease_seconds), lease_fraction}) {
      for (int i = 0; i < 4; ++i) {
        payload.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
      }
    }
  }
  payload.insert(payload.end(), {0x01, 0x00, 0x00, 0x00});
  auto body = DataBody(16, {}, payload);
  Sub(d, Kind::DATA, kLittleEndian | 0x04, static_cast<std::uint16_t>(body.size()), body);
  return d;
}

// Whether the datagram carries a DATA of the participant writer.
inline bool AnnouncesParticipant(const Datagram& d) {
  for (const auto& s : Submessages(d)) {
    if (d[s.header] == static_cast<std::uint8_t>(Kind::DATA) && s.length >= 20 &&
        GetU32(d, s.body + 8, false) == kParticipantWriter) {
      return true;
    }
  }
  return false;
}

// A genuine announcement moved to another participant: every copy of its
// sender's prefix (header, key hash, GUIDs in the payload) replaced.
inline Datagram MovedToParticipant(const Datagram& announcement, const GuidPrefix& prefix) {
  Datagram d = announcement;
  GuidPrefix sender;
  std::copy_n(announcement.begin() + 8, sender.size(), sender.begin());
  for (std::size_t i = 8; i + sender.size() <= d.size(); ++i) {
    if (std::memcmp(d.data() + i, sender.data(), sender.size()) == 0) {
      std::copy(prefix.begin(), prefix.end(), d.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return d;
}

// A little-endian announcement whose stated lease of whole seconds is
// replaced by `seconds`.
inline Datagram WithLease(const Datagram& announcement, std::int32_t seconds) {
  Datagram d = announcement;
  constexpr std::uint8_t kLeaseParameter[] = {0x02, 0x00, 0x08, 0x00};
  for (std::size_t i = 20; i + 12 <= d.size(); ++i) {
    if (std::memcmp(d.data() + i, kLeaseParameter, 4) == 0 &&
        GetU32(d, i + 8, true) == 0) { // a fraction of 0: the whole seconds
      for (int b = 0; b < 4; ++b) {
        d[i + 4 + static_cast<std::size_t>(b)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(seconds) >> (8 * b));
      }
    }
  }
  return d;
}

} // namespace korvan::testing
