#include "middleware/participant_admission.h"

#include <cstring>

namespace korvan::middleware {

// Named apart: the guard's sources are compiled as one unit.
namespace announcement {

constexpr std::size_t kWriterIdOffset = 8;
constexpr std::uint16_t kLease = 0x0002;
constexpr std::uint16_t kPlCdrLittleEndian = 0x0003;
constexpr std::size_t kDurationSize = 8;

// A duration's seconds and fraction of a second, or -1 when negative.
std::int64_t LeaseNs(const std::uint8_t* value, bool le) {
  const auto seconds = static_cast<std::int32_t>(rtps_wire::ReadU32(value, le));
  const std::uint32_t fraction = rtps_wire::ReadU32(value + 4, le);
  return seconds < 0
             ? -1
             : std::int64_t{seconds} * 1'000'000'000 +
                   static_cast<std::int64_t>((std::uint64_t{fraction} * 1'000'000'000) >> 32);
}

} // namespace announcement

using namespace announcement;

bool AnnouncementAdmitted(const rtps_wire::Submessage& s, std::size_t payload) {
  if (std::memcmp(s.body + kWriterIdOffset, rtps_wire::kAnnouncerId, 4) != 0) {
    return true;
  }
  if (!s.is(RtpsSubmessageKind::DATA)) {
    return false; // a fragment, whose lease cannot be read
  }
  if ((s.flags & rtps_wire::kDataFlag) == 0) {
    return true; // no payload: a participant leaving
  }
  if (s.length - payload < rtps_wire::kEncapsulationSize) {
    return false;
  }
  const bool le = rtps_wire::ReadU16(s.body + payload, false) == kPlCdrLittleEndian;
  const std::size_t list = payload + rtps_wire::kEncapsulationSize;
  std::int64_t lease_ns = -1;
  rtps_wire::WalkParameters(s.body + list, s.length - list, le,
                            [&](std::uint16_t pid, const std::uint8_t* value, std::size_t length) {
                              if (pid == kLease && length >= kDurationSize) {
                                lease_ns = LeaseNs(value, le);
                              }
                            });
  return lease_ns >= 0 && lease_ns <= kMaxLeaseNs;
}

} // namespace korvan::middleware
