// The writer table holds every matched endpoint of a participant with many
// of them, each judged from its own number: an endpoint left out would let
// one forged heartbeat far ahead leave a reliable reader stepping toward it
// for hours with its lock held.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "middleware/writer_sequences.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"

namespace writer_endpoints {
namespace {

using korvan::middleware::CheckWriterSequences;
using korvan::middleware::Match;
using korvan::middleware::RtpsFraming;
using korvan::middleware::WriterSequences;
using korvan::testing::Datagram;
using korvan::testing::HeartbeatFrom;
using Prefix = std::array<std::uint8_t, 12>;
using Entity = std::array<std::uint8_t, 4>;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kStart = 1000 * kSecond;
constexpr std::int64_t kForged = std::int64_t{1} << 40;

// A participant's endpoints as Fast DDS numbers them: the built-in writers
// and readers of discovery, liveliness and type lookup, then `user` endpoints
// from one counter, writers and readers of both kinds in turn.
std::vector<Entity> EndpointsOfOneParticipant(std::uint8_t user) {
  std::vector<Entity> endpoints = {{0, 1, 0, 0xc2}, {0, 1, 0, 0xc7}, {0, 0, 3, 0xc2},
                                   {0, 0, 3, 0xc7}, {0, 0, 4, 0xc2}, {0, 0, 4, 0xc7},
                                   {0, 2, 0, 0xc2}, {0, 2, 0, 0xc7}, {0, 3, 0, 0xc3},
                                   {0, 3, 0, 0xc4}, {0, 3, 1, 0xc3}, {0, 3, 1, 0xc4}};
  constexpr std::uint8_t kKinds[] = {0x03, 0x04, 0x02, 0x07};
  for (std::uint8_t key = 1; key <= user; ++key) {
    endpoints.push_back({0, 0, key, kKinds[key % 4]});
  }
  return endpoints;
}

// Prefixes as Fast DDS makes them (vendor, host, process, participant
// counter) and arbitrary ones.
std::vector<Prefix> Prefixes() {
  std::vector<Prefix> prefixes = {
      {0x01, 0x0f, 0x45, 0x12, 0x3c, 0x1a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x0f, 0x45, 0x12, 0x3c, 0x1a, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
      {0x01, 0x0f, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f, 0x02, 0x00, 0x00, 0x00},
      {}};
  std::mt19937 random(37);
  for (int i = 0; i < 60; ++i) {
    Prefix p;
    std::generate(p.begin(), p.end(), [&] { return static_cast<std::uint8_t>(random()); });
    prefixes.push_back(p);
  }
  return prefixes;
}

// The match of a reader of ours with `prefix`'s endpoint `entity`.
Match MatchOf(const Prefix& prefix, const Entity& entity) {
  Match m{};
  std::copy(prefix.begin(), prefix.end(), m.remote.begin());
  std::copy(entity.begin(), entity.end(), m.remote.begin() + 12);
  m.local[15] = 0x07;
  return m;
}

std::string Name(const Prefix& prefix, const Entity& entity) {
  std::string text;
  for (const auto b : prefix) {
    text += std::to_string(b) + ".";
  }
  return text + " entity " + std::to_string(entity[1]) + "." + std::to_string(entity[2]) + "." +
         std::to_string(entity[3]);
}

// Each matched endpoint of a participant with 92 of them, once heard, is
// judged from its own number: a number far ahead is refused under every one
// of them, and the next genuine one passes.
TEST(WriterEndpointsTest, EveryEndpointOfABusyParticipantIsHeld) {
  const auto endpoints = EndpointsOfOneParticipant(80);
  for (const auto& prefix : Prefixes()) {
    auto table = std::make_unique<WriterSequences>();
    for (const auto& e : endpoints) {
      table->Note(MatchOf(prefix, e), 1);
      ASSERT_TRUE(table->Admit({prefix.data(), e.data(), 1}, kStart)) << Name(prefix, e);
    }
    for (const auto& e : endpoints) {
      EXPECT_FALSE(table->Admit({prefix.data(), e.data(), kForged}, kStart + 1000))
          << Name(prefix, e);
      EXPECT_TRUE(table->Admit({prefix.data(), e.data(), 2}, kStart + 2000)) << Name(prefix, e);
    }
  }
}

// The hang of the issue as datagrams: a controller's writers announce
// themselves with genuine heartbeats (an empty reply writer: first 1, last
// 0), the ninth and later among them too; a forged heartbeat with first =
// last = 2^40 under any of them reaches the reader cut: its first no further
// than the number after the writer's highest, its last within the room.
TEST(WriterEndpointsTest, AForgedHeartbeatUnderAControllersNinthWriterIsCut) {
  const Prefix controller = Prefixes().front();
  std::vector<Entity> writers = {{0, 1, 0, 0xc2}, {0, 0, 3, 0xc2}, {0, 0, 4, 0xc2},
                                 {0, 2, 0, 0xc2}, {0, 3, 0, 0xc3}, {0, 3, 1, 0xc3}};
  for (std::uint8_t key = 1; key <= 24; ++key) {
    writers.push_back({0, 0, key, 0x03});
  }
  WriterSequences table;
  for (const auto& w : writers) {
    table.Note(MatchOf(controller, w), 1);
  }
  std::vector<std::uint8_t> passed;
  const auto check = [&](const Datagram& d, std::int64_t at) {
    return CheckWriterSequences(d.data(), d.size(), table, at, passed);
  };
  // After the header and the submessage's reader and writer ids.
  constexpr std::size_t kFirstAt = 20 + 4 + 8;
  for (const auto& w : writers) {
    ASSERT_EQ(check(HeartbeatFrom(controller, w, 1, 0, 1), kStart), RtpsFraming::kWellFormed);
  }
  for (const auto& w : writers) {
    for (const std::int64_t forged : {kForged, kForged / 2}) {
      EXPECT_EQ(check(HeartbeatFrom(controller, w, forged, forged, 2), kStart + kSecond),
                RtpsFraming::kWellFormed)
          << Name(controller, w);
      ASSERT_FALSE(passed.empty()) << Name(controller, w);
      EXPECT_EQ(korvan::testing::GetSequence(passed, kFirstAt, true), 2) << Name(controller, w);
      EXPECT_EQ(korvan::testing::GetSequence(passed, kFirstAt + 8, true),
                1 + korvan::middleware::kSequenceCeiling)
          << Name(controller, w);
    }
    EXPECT_EQ(check(HeartbeatFrom(controller, w, 1, 1, 2), kStart + kSecond),
              RtpsFraming::kWellFormed)
        << Name(controller, w);
  }
}

} // namespace
} // namespace writer_endpoints
