#pragma once

// Which participants' announcements reach discovery. Every announcement of a
// participant not yet known makes Fast DDS keep a proxy of it, match its
// built-in endpoints and send to its locators until the lease the
// announcement states runs out, and nothing authenticates an announcement.
// So discovery is fed at most kRoom participants at a time: a newcomer is let
// through at once, with no delay, while a place is free, and takes only the
// place of a participant whose lease has run out since it last announced
// itself; one whose lease still runs is never evicted for a newcomer.
//
// Every genuine peer of ours keeps the library's lease of 20 s (the link and
// the controller both use the library's discovery defaults), so an
// announcement stating a lease beyond kMaxLeaseNs (three of those, room for a
// peer configured with a longer one) is not let through: a flood of invented
// participants then holds a place no longer than 60 s after it stops, and
// kDiscoveryLimit, the participant limit of the QoS (participant_nodes.cpp),
// bounds what discovery keeps even from participants it hears otherwise. A
// participant whose announcement names no lease the guard can read (a
// dispose, a fragment) passes only once known. While a flood holds every
// place, a genuine newcomer waits: see the README's "what the guard cannot do".

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "middleware/rtps_framing.h"

namespace korvan::middleware {

class ParticipantAdmission {
public:
  static constexpr std::size_t kRoom = 96;
  static constexpr std::int64_t kMaxLeaseNs = 60'000'000'000;
  // Remote participants one participant's discovery keeps at most.
  static constexpr std::size_t kDiscoveryLimit = 256;
  static_assert(kRoom < kDiscoveryLimit);
  static constexpr std::int64_t kNoLease = -1;

  // Whether an announcement of the participant with this 12-byte prefix,
  // stating `lease_ns` (kNoLease for none), heard at now_ns (boot time), is
  // let through.
  bool Admit(const std::uint8_t* prefix, std::int64_t lease_ns, std::int64_t now_ns);

private:
  struct Heard {
    std::array<std::uint8_t, 12> prefix{};
    bool used = false;
    std::int64_t at_ns = 0;
    std::int64_t lease_ns = 0;
  };

  std::mutex mutex_;
  std::array<Heard, kRoom> admitted_{};
};

// Judges every participant announcement of a well-formed datagram (a DATA or
// DATA_FRAG of the built-in participant writer) by the participant it
// announces (the GUID its payload names, else its source's prefix) and the
// lease it states. kParticipantNotAdmitted when any is held back.
RtpsFraming CheckParticipantAnnouncements(const std::uint8_t* data, std::size_t size,
                                          ParticipantAdmission& admission, std::int64_t now_ns);

} // namespace korvan::middleware
