#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvan::base {

// Standard CRC-32 (IEEE 802.3, the one of zlib): reflected polynomial
// 0xEDB88320, register preset to all ones, result complemented. Every file
// exchanged with the controller carries it; the empty content gives 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

inline std::uint32_t Crc32(const void* data, std::size_t size) {
  return Crc32(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
}

} // namespace korvan::base
