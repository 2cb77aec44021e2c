#include "base/crc32.h"

#include <zlib.h>

namespace korvan::base {

// zlib's CRC-32 is the same standard one, computed several bytes at a time.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return 0;
  }
  return static_cast<std::uint32_t>(crc32_z(0L, bytes.data(), bytes.size()));
}

} // namespace korvan::base
