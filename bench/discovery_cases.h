#pragma once

// Discovery traffic for the mutation flood: participant and endpoint
// announcements come mostly in the first seconds, so the flood keeps its own
// pool of them, sent to whoever hears them, and forges from them what one
// datagram can do: an announcer saying, one past its last number, that an
// endpoint or participant it announced is disposed and unregistered.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/rtps_builders.h"
#include "support/rtps_fields.h"

namespace soak {

inline constexpr std::uint32_t kParticipantAnnouncer = 0x000100c2;
inline constexpr std::uint32_t kPublicationsAnnouncer = 0x000003c2;
inline constexpr std::uint32_t kSubscriptionsAnnouncer = 0x000004c2;

inline bool IsAnnouncer(std::uint32_t entity) {
  return entity == kParticipantAnnouncer || entity == kPublicationsAnnouncer ||
         entity == kSubscriptionsAnnouncer;
}

// The writer entity id a submessage carries, or 0.
inline std::uint32_t WriterOf(const korvan::testing::Datagram& d,
                              const korvan::testing::SubmessageAt& s) {
  const int at = korvan::testing::FieldsOf(korvan::testing::KindOf(d, s)).writer_id;
  return korvan::testing::Fits(d, s, at, 4)
             ? korvan::testing::GetU32(d, s.body + static_cast<std::size_t>(at), false)
             : 0;
}

// Whether an announcer of discovery sent or is answered in it.
inline bool IsDiscovery(const korvan::testing::Datagram& d) {
  const auto subs = korvan::testing::Submessages(d);
  return std::ranges::any_of(subs, [&](const auto& s) { return IsAnnouncer(WriterOf(d, s)); });
}

// A copy whose INFO_DST names no participant, so that every one hearing it
// takes it as its own (the capture's participant was named in most).
inline korvan::testing::Datagram ToAnyone(korvan::testing::Datagram d) {
  for (const auto& s : korvan::testing::Submessages(d)) {
    if (korvan::testing::KindOf(d, s) == korvan::testing::Kind::INFO_DST && s.length >= 12 &&
        s.body + 12 <= d.size()) {
      std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(s.body), 12, 0);
    }
  }
  return d;
}

// What discovery said: each announcer's highest number, and the GUIDs its
// DATA announced (an endpoint's, or a participant's own).
class Announced {
public:
  using Guid = std::array<std::uint8_t, 16>;

  explicit Announced(const std::vector<korvan::testing::Datagram>& heard) {
    for (const auto& d : heard) {
      for (const auto& s : korvan::testing::Submessages(d)) {
        Note(d, s);
      }
    }
  }

  // One dispose of each GUID announced, by its announcer, one past its last.
  std::vector<std::pair<korvan::testing::Datagram, std::string>> Disposes() const {
    std::vector<std::pair<korvan::testing::Datagram, std::string>> out;
    for (const auto& [announcer, guids] : guids_) {
      const auto last = last_.find(announcer);
      for (const Guid& guid : guids) {
        out.emplace_back(Dispose(announcer, last == last_.end() ? 1 : last->second + 1, guid),
                         "forged: dispose by announcer " + std::to_string(announcer.second));
      }
    }
    return out;
  }

private:
  using Announcer = std::pair<std::array<std::uint8_t, 12>, std::uint32_t>;

  void Note(const korvan::testing::Datagram& d, const korvan::testing::SubmessageAt& s) {
    const auto kind = korvan::testing::KindOf(d, s);
    const std::uint32_t writer = WriterOf(d, s);
    const bool data = kind == korvan::testing::Kind::DATA;
    if (!IsAnnouncer(writer) || (!data && kind != korvan::testing::Kind::HEARTBEAT) ||
        !korvan::testing::Fits(d, s, 0, 24)) {
      return;
    }
    Announcer announcer{{}, writer};
    std::copy_n(d.begin() + 8, 12, announcer.first.begin());
    const std::int64_t sn =
        korvan::testing::GetSequence(d, s.body + (data ? 12 : 16), s.little_endian);
    last_[announcer] = std::max(last_[announcer], sn);
    if (data) {
      NoteGuid(d, s, announcer);
    }
  }

  // The GUID in a little-endian parameter list (PL_CDR_LE) of a DATA's payload.
  void NoteGuid(const korvan::testing::Datagram& d, const korvan::testing::SubmessageAt& s,
                const Announcer& announcer) {
    const std::uint16_t guid_pid = announcer.second == kParticipantAnnouncer ? 0x0050 : 0x005a;
    const std::size_t end = std::min(s.body + s.length, d.size());
    const std::uint8_t flags = d[s.header + 1];
    std::size_t at = s.body + 4 + (d[s.body + 2] | (d[s.body + 3] << 8));
    bool payload = (flags & 0x02) == 0; // past the inline QoS, if any
    while (at + 4 <= end) {
      const std::uint16_t pid = d[at] | (d[at + 1] << 8);
      const std::size_t length = d[at + 2] | (d[at + 3] << 8);
      if (!payload && pid == 0x0001) {
        payload = true;
        // The encapsulation: PL_CDR_LE only.
        if ((flags & 0x04) == 0 || at + 8 > end || d[at + 4] != 0 || d[at + 5] != 3) {
          return;
        }
        at += 8;
        continue;
      }
      if (payload && pid == 0x0001) {
        return;
      }
      if (payload && pid == guid_pid && length == 16 && at + 20 <= end) {
        Guid guid;
        std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at + 4), 16, guid.begin());
        auto& known = guids_[announcer];
        if (std::ranges::find(known, guid) == known.end()) {
          known.push_back(guid);
        }
      }
      at += 4 + length;
    }
  }

  static korvan::testing::Datagram Dispose(const Announcer& announcer, std::int64_t sn,
                                           const Guid& guid) {
    using korvan::testing::Datagram;
    Datagram d = korvan::testing::RtpsHeader();
    std::copy(announcer.first.begin(), announcer.first.end(), d.begin() + 8);
    Datagram body{0, 0, 16, 0, 0, 0, 0, 0};
    for (int shift = 24; shift >= 0; shift -= 8) {
      body.push_back(static_cast<std::uint8_t>(announcer.second >> shift));
    }
    body.resize(body.size() + 8);
    korvan::testing::SetSequence(body, 12, sn, true);
    // Inline QoS: the key hash, then status info "disposed and unregistered".
    body.insert(body.end(), {0x70, 0x00, 0x10, 0x00});
    body.insert(body.end(), guid.begin(), guid.end());
    body.insert(body.end(), {0x71, 0x00, 0x04, 0x00, 0, 0, 0, 3, 0x01, 0x00, 0x00, 0x00});
    korvan::testing::Sub(d, korvan::testing::Kind::DATA, korvan::testing::kLittleEndian | 0x02,
                         static_cast<std::uint16_t>(body.size()), body);
    return d;
  }

  std::map<Announcer, std::int64_t> last_;
  std::map<Announcer, std::vector<Guid>> guids_;
};

} // namespace soak
