// libFuzzer target: the datagram guard's framing check over any bytes. What it
// passes is walked again the way Fast DDS walks a message; a datagram that
// would trip the library's statistics assertion, run a submessage past the
// end or carry a writer sequence number its arithmetic asserts on is a fault
// of the check.
#include <cstddef>
#include <cstdint>

#include "middleware/participant_admission.h"
#include "middleware/rtps_framing.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

void WalkAsTheLibraryDoes(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = korvan::middleware::kRtpsHeaderSize;
  while (pos < size) {
    if (size - pos < 4) {
      fail(); // a truncated submessage header passed
    }
    const std::uint8_t id = data[pos];
    const bool little = (data[pos + 1] & 1) != 0;
    const std::size_t length =
        little ? (data[pos + 2] | (data[pos + 3] << 8)) : ((data[pos + 2] << 8) | data[pos + 3]);
    pos += 4;
    if (pos + length > size) {
      fail(); // a submessage longer than the message passed
    }
    const bool last = length == 0 && id != 0x01 && id != 0x09;
    const std::size_t body = last ? size - pos : length;
    if (id == 0x80 && body == korvan::middleware::kRtpsStatisticsBodySize && pos + body != size) {
      fail(); // Fast DDS asserts that its statistics submessage ends the message
    }
    if (id > 0x80) {
      fail(); // vendor-specific kinds are refused
    }
    // DATA's and HEARTBEAT's sequence numbers: a high word of INT32_MAX
    // asserts in the increment Fast DDS applies to them.
    auto high_word_at = [&](std::size_t at) {
      const std::uint8_t* p = data + pos + at;
      return little ? (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24))
                    : ((std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    };
    if (id == 0x15 && body >= 20 && high_word_at(12) >= 0x7fffffff) {
      fail();
    }
    if (id == 0x07 && body >= 28 &&
        (high_word_at(8) >= 0x7fffffff || high_word_at(16) >= 0x7fffffff)) {
      fail();
    }
    if (last) {
      return;
    }
    pos += (body + 3) & ~std::size_t{3};
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (korvan::middleware::CheckRtpsFraming(data, size) ==
      korvan::middleware::RtpsFraming::kWellFormed) {
    WalkAsTheLibraryDoes(data, size);
    // The participant admission reads announcements' payloads within their bytes.
    static auto* admission = new korvan::middleware::ParticipantAdmission();
    static std::int64_t now_ns = 0;
    now_ns += 10'000'000;
    korvan::middleware::CheckParticipantAnnouncements(data, size, *admission, now_ns);
  }
  return 0;
}
