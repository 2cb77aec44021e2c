/*
 * Checks Crc32 against published check values and against a table-free recomputation, which also
 * covers long random content. Input goes in as pointer plus length or as a byte vector, and both
 * forms must give 0 for empty content.
 */
#include "base/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using korvan::base::Crc32;

// Bit by bit, without the table: an independent form of the same checksum.
std::uint32_t BitwiseCrc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t r = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    r ^= b;
    for (int i = 0; i < 8; ++i) {
      // The subtraction turns the low bit into a mask: 1 becomes 0xFFFFFFFF and lets the
      // polynomial through, 0 stays 0 and leaves a plain shift.
      r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    }
  }
  return ~r;
}

std::uint32_t OfText(const std::string& s) { return Crc32(s.data(), s.size()); }

TEST(Crc32Test, KnownValues) {
  struct Case {
    std::string text;
    std::uint32_t crc;
  };
  // Four 0xFF bytes cancel the initial register to 0, so the final inversion gives 0xFFFFFFFF.
  const Case cases[] = {
      {"123456789", 0xCBF43926u},
      {"", 0u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1, '\0'), 0xD202EF8Du},
      {std::string(4, '\xFF'), 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OfText(c.text), c.crc) << '"' << c.text << '"';
  }
}

TEST(Crc32Test, EmptyContentFromNullPointer) {
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  EXPECT_EQ(Crc32(std::vector<std::uint8_t>{}), 0u);
}

TEST(Crc32Test, MatchesBitwiseFormOnRandomContent) {
  std::mt19937 gen(20261214);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const std::size_t size : {1u, 7u, 255u, 256u, 4097u, 100000u}) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
      b = static_cast<std::uint8_t>(byte(gen));
    }
    EXPECT_EQ(Crc32(bytes), BitwiseCrc32(bytes)) << size;
  }
}

TEST(Crc32Test, SingleBitFlipChangesChecksum) {
  std::vector<std::uint8_t> bytes(1000, 0x5A);
  const std::uint32_t base = Crc32(bytes);
  for (const std::size_t pos : {0u, 499u, 999u}) {
    auto flipped = bytes;
    // One flipped bit must show at the first, a middle and the last byte.
    flipped[pos] ^= 0x01;
    EXPECT_NE(Crc32(flipped), base) << pos;
  }
}

} // namespace
