#pragma once

// Which participants' announcements reach discovery. Every announcement of a
// participant not yet known makes Fast DDS keep a proxy of it, match its
// built-in endpoints and send to its locators until its lease runs out, and
// nothing authenticates an announcement: a flood of invented participants
// grows the process by the hundred MiB and makes deleting a participant take
// seconds. A genuine participant announces itself again and again under one
// prefix (every 100 ms at first, every few seconds after), while a flood
// invents a prefix a datagram. So a new participant is let through once it is
// heard a second time, at least kRepeatAfterNs after the first, and no faster
// than kNewPerSecond after a burst of kNewBurst. The kRoom participants let
// through last pass at once; a newcomer takes the place of the one silent
// longest. A participant that loses its place is not lost to discovery:
// Fast DDS renews a participant's lease with any message from it, and only
// its announcements wait until it is let through again.
//
// Fast DDS keeps a participant let through until its lease runs out, so
// invented ones that announce themselves again and again cost discovery at
// most kRoom plus what the allowance lets through within a lease:
// kDiscoveryLimit, the participant limit of the QoS (participant_nodes.cpp),
// holds that for the library's default lease of 20 s with room to spare, so
// they cannot take every place a genuine newcomer needs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "middleware/rtps_framing.h"

namespace korvan::middleware {

class ParticipantAdmission {
public:
  // Copies of one announcement (multicast and unicast, one per socket of the
  // process) come within a few milliseconds; a second announcement of a
  // genuine participant comes at least this much later.
  static constexpr std::int64_t kRepeatAfterNs = 20'000'000;
  static constexpr std::size_t kRoom = 96;
  static constexpr std::size_t kNewBurst = 64;
  static constexpr std::int64_t kNewPerSecond = 4;
  // Remote participants one participant's discovery keeps at most.
  static constexpr std::size_t kDiscoveryLimit = 256;
  static_assert(kRoom + kNewBurst + kNewPerSecond * 20 < kDiscoveryLimit);
  // Participants heard once, kept by hash: a flood overwrites them, but one
  // announcing every 100 ms survives a flood of thousands of prefixes a second.
  static constexpr std::size_t kCandidates = 4096;

  // Whether an announcement of the participant with this 12-byte prefix,
  // heard at now_ns (steady clock), is let through.
  bool Admit(const std::uint8_t* prefix, std::int64_t now_ns);

private:
  struct Heard {
    std::array<std::uint8_t, 12> prefix{};
    bool used = false;
    std::int64_t at_ns = 0;
  };
  bool TakeNewcomerTurn(std::int64_t now_ns);

  std::mutex mutex_;
  std::array<Heard, kRoom> admitted_{};
  std::array<Heard, kCandidates> candidates_{};
  // Time credit of the newcomer allowance, in nanoseconds: each newcomer
  // costs one interval of the rate, up to a burst's worth saved.
  std::int64_t credit_ns_ = -1;
  std::int64_t credit_at_ns_ = 0;
};

// Judges every participant announcement of a well-formed datagram (a DATA or
// DATA_FRAG of the built-in participant writer) by the participant it
// announces: the GUID its payload names, else its source's prefix.
// kParticipantNotAdmitted when any is held back.
RtpsFraming CheckParticipantAnnouncements(const std::uint8_t* data, std::size_t size,
                                          ParticipantAdmission& admission, std::int64_t now_ns);

} // namespace korvan::middleware
