#pragma once

// Which participants' announcements, which nothing authenticates, reach
// discovery. Discovery keeps a participant until the lease its announcement
// states runs out, and at most kDiscoveryLimit others (a QoS limit), never
// dropping one for a newcomer. Our peers keep the library's 20 s, so an
// announcement stating a lease beyond kMaxLeaseNs (three of those), or none
// that can be read (a fragment, a payload naming none), is held back; one
// without a payload (a participant leaving) passes.

#include <cstddef>
#include <cstdint>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

inline constexpr std::int64_t kMaxLeaseNs = 60'000'000'000;
inline constexpr std::size_t kDiscoveryLimit = 256;

// False for a participant announcement held back; `s` is a DATA or DATA_FRAG
// with its fixed fields, whose payload starts at `payload` in its body.
bool AnnouncementAdmitted(const rtps_wire::Submessage& s, std::size_t payload);

} // namespace korvan::middleware
