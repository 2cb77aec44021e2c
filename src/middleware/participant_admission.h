#pragma once

// Which participants' announcements reach discovery. Nothing authenticates
// them, and discovery keeps a proxy of each, matching and sending to it until
// its stated lease runs out. At most kRoom at a time: a newcomer passes while a
// place is free, else only into the place of one whose lease ran out since it
// last announced itself. Peers keep the library's 20 s, so a lease over
// kMaxLeaseNs (three of those) is refused; an announcement whose lease is not
// read (a dispose, a fragment) passes only if its participant is known.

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
  // What discovery keeps even of participants it hears otherwise (its QoS).
  static constexpr std::size_t kDiscoveryLimit = 256;
  static_assert(kRoom < kDiscoveryLimit);
  static constexpr std::int64_t kNoLease = -1;

  // Whether an announcement of the participant with this 12-byte prefix,
  // stating `lease_ns`, heard at now_ns (boot time) is let through.
  bool Admit(const std::uint8_t* prefix, std::int64_t lease_ns, std::int64_t now_ns);
  // Whether that participant was admitted and announced itself last within
  // the lease it stated.
  bool Announced(const std::uint8_t* prefix, std::int64_t now_ns);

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

// Judges every announcement of a well-formed datagram by the participant it
// names and its lease: kParticipantNotAdmitted when any is held back.
RtpsFraming CheckParticipantAnnouncements(const std::uint8_t* data, std::size_t size,
                                          ParticipantAdmission& admission, std::int64_t now_ns);

} // namespace korvan::middleware
