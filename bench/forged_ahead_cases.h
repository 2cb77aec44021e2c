#pragma once

// Forged copies of real traffic that stay well formed and run ahead of the
// writers that sent it: runs of DATA, each further ahead of the last, under
// every writer heard (a long run under the busiest, a state stream), and
// HEARTBEATs whose first and last jump 100,000 past their writer's last, or
// to 2^39 and 2^40. The counts
// stay just ahead of the real ones, so that only the sequence numbers can
// make a peer refuse them.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/rtps_fields.h"

namespace soak {

inline std::vector<std::pair<korvan::testing::Datagram, std::string>>
ForgedAheadCases(const std::vector<korvan::testing::Datagram>& real) {
  using korvan::testing::Datagram;
  using korvan::testing::SubmessageAt;
  using korvan::testing::SubmessageKind;
  // The last DATA and HEARTBEAT heard of each writer (prefix and entity id).
  struct Last {
    const Datagram* datagram = nullptr;
    SubmessageAt at{};
    std::size_t heard = 0;
  };
  std::map<std::pair<Datagram, SubmessageKind>, Last> writers;
  for (const auto& d : real) {
    for (const auto& s : korvan::testing::Submessages(d)) {
      const auto kind = korvan::testing::KindOf(d, s);
      const bool data = kind == SubmessageKind::DATA;
      if ((!data && kind != SubmessageKind::HEARTBEAT) || !korvan::testing::Fits(d, s, 0, 28)) {
        continue;
      }
      Datagram key(d.begin() + 8, d.begin() + 20);
      const auto writer = d.begin() + static_cast<long>(s.body + (data ? 8 : 4));
      key.insert(key.end(), writer, writer + 4);
      auto& last = writers[{key, kind}];
      last = {&d, s, last.heard + 1};
    }
  }
  std::size_t busiest = 0;
  for (const auto& [writer, last] : writers) {
    busiest = std::max(busiest, writer.second == SubmessageKind::DATA ? last.heard : 0);
  }
  std::vector<std::pair<Datagram, std::string>> out;
  for (const auto& [writer, last] : writers) {
    const SubmessageAt& s = last.at;
    const Datagram& d = *last.datagram;
    if (writer.second == SubmessageKind::DATA) {
      const std::int64_t sn = korvan::testing::GetSequence(d, s.body + 12, s.little_endian);
      const int steps = last.heard == busiest ? 1000 : 16;
      for (int k = 1; k <= steps; ++k) {
        auto edited = d;
        korvan::testing::SetSequenceNumber(edited, s, 0, sn + 4000 * std::int64_t{k});
        out.emplace_back(std::move(edited), "forged: DATA " + std::to_string(4000 * k) +
                                                " ahead of its writer's last");
      }
      continue;
    }
    const std::int64_t sn = korvan::testing::GetSequence(d, s.body + 16, s.little_endian);
    const std::uint32_t count = korvan::testing::GetU32(d, s.body + 24, s.little_endian);
    std::vector<std::pair<std::int64_t, std::string>> firsts = {
        {sn + 100'000, "100,000 ahead of its writer's last"}};
    firsts.push_back({std::int64_t{1} << 39, "at 2^39"});
    firsts.push_back({std::int64_t{1} << 40, "at 2^40"});
    for (const auto& [ahead, what] : firsts) {
      auto edited = d;
      korvan::testing::SetSequenceNumber(edited, s, 0, ahead);
      korvan::testing::SetSequenceNumber(edited, s, 1, ahead);
      korvan::testing::SetCount(edited, s, count + 16);
      out.emplace_back(std::move(edited), "forged: HEARTBEAT first = last " + what);
    }
  }
  return out;
}

} // namespace soak
