/*
 * Computes a 32-bit checksum of a byte span with one table lookup per byte, the table being built
 * at compile time.
 */
#include "zelt_impl/crc32.h"

#include <array>

namespace korvan::zelt_impl {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < table.size(); ++n) {
    std::uint32_t r = n;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 1u) ? (r >> 1) ^ kPolynomial : r >> 1;
    }
    table[n] = r;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t r = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    // One entry replaces eight single-bit steps of the loop in MakeTable.
    r = (r >> 8) ^ kTable[(r ^ b) & 0xFFu];
  }
  // An empty span yields 0, since both inversions cancel.
  return r ^ 0xFFFFFFFFu;
}

} // namespace korvan::zelt_impl
