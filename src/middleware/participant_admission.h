#pragma once

// Which participants' announcements reach discovery. Nothing authenticates
// them, and discovery keeps a proxy of each, matching and sending to it until
// its stated lease runs out. At most kRoom are admitted at a time. Once full,
// a newcomer displaces the participant admitted longest ago that has had
// kTrialNs to match one of our endpoints and matched none: on a plant network
// the other robots and programs take turns, while a controller this process
// talks to keeps its place for as long as it announces itself. A displaced
// participant is refused until its lease runs out and discovery drops it, so
// discovery never keeps more than kPlaces. Peers keep the library's 20 s, so
// a lease over kMaxLeaseNs (three of those) is refused; an announcement whose
// lease is not read (a dispose, a fragment) passes only if its participant is
// admitted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "middleware/rtps_framing.h"

namespace korvan::middleware {

class ParticipantAdmission {
public:
  static constexpr std::size_t kRoom = 192;
  static constexpr std::size_t kPlaces = 2 * kRoom; // with the displaced
  static constexpr std::int64_t kMaxLeaseNs = 60'000'000'000;
  static constexpr std::int64_t kTrialNs = 5'000'000'000;
  // What discovery keeps even of participants it hears otherwise (its QoS).
  static constexpr std::size_t kDiscoveryLimit = 512;
  static_assert(kPlaces < kDiscoveryLimit);
  static constexpr std::int64_t kNoLease = -1;

  // Whether an announcement of the participant with this 12-byte prefix,
  // stating `lease_ns`, heard at now_ns (boot time) is let through.
  bool Admit(const std::uint8_t* prefix, std::int64_t lease_ns, std::int64_t now_ns);
  // One of its endpoints matched one of ours: it is never displaced.
  void Serves(const std::uint8_t* prefix);
  // When that participant last announced itself (boot time), if it is
  // admitted and that was within the lease it stated; kNoLease otherwise.
  std::int64_t LastAnnounced(const std::uint8_t* prefix, std::int64_t now_ns);

private:
  struct Heard {
    std::array<std::uint8_t, 12> prefix{};
    bool used = false;
    bool serves = false;
    bool displaced = false;
    std::int64_t admitted_ns = 0;
    std::int64_t at_ns = 0; // its last announcement let through
    std::int64_t lease_ns = 0;

    bool Is(const std::uint8_t* other) const;
    bool Live(std::int64_t now_ns) const { return used && now_ns - at_ns <= lease_ns; }
  };
  Heard* Find(const std::uint8_t* prefix);

  std::mutex mutex_;
  std::array<Heard, kPlaces> places_{};
};

// Judges every announcement of a well-formed datagram by the participant it
// names and its lease: kParticipantNotAdmitted when any is held back.
RtpsFraming CheckParticipantAnnouncements(const std::uint8_t* data, std::size_t size,
                                          ParticipantAdmission& admission, std::int64_t now_ns);

} // namespace korvan::middleware
