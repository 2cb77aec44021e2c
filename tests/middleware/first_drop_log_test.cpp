// The process's first log line, written by a receive thread of the guard, and
// the next by another participant's: nothing in this process has logged
// before, so the logging library makes its logger on the first of them. The
// second must still be ordered after that: the case has an executable of its
// own (tests/middleware/CMakeLists.txt), where nothing has made the logger
// before, and the thread sanitizer fails it on a race in either line.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "middleware/datagram_guard.h"
#include "protocol/topic_names.h"
#include "support/discovering_participant.h"
#include "support/rtps_datagrams.h"
#include "support/udp_sender.h"
#include "support/wait_for.h"

namespace {

using korvan::middleware::DatagramGuardCounters;
using korvan::testing::WaitFor;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;

TEST(FirstDropLogTest, ReceiveThreadsOfTwoParticipantsWriteTheProcessFirstLines) {
  auto first = std::make_shared<DatagramGuardCounters>();
  auto second = std::make_shared<DatagramGuardCounters>();
  korvan::testing::DiscoveringParticipant one(first);
  korvan::testing::DiscoveringParticipant other(second);

  // Each participant's own port, one after the other: the second thread logs
  // once the first has begun to, the order that leaves it no wait on the
  // library's own one-time guard to hide a missing order. Participants of this
  // process take the ids 0 and 1 in the order they were made.
  korvan::testing::UdpSender attacker;
  const auto malformed = korvan::testing::MalformedFramings().front().datagram;
  for (const auto& [id, counters] : {std::pair{0u, first}, std::pair{1u, second}}) {
    ASSERT_TRUE(
        attacker.Send(malformed, "127.0.0.1", korvan::testing::MetatrafficUnicastPort(kDomain, id)))
        << id;
    // The guard took its turn to log the drop it saw; the turn is taken just
    // after the drop is counted, so wait for the turn itself.
    ASSERT_TRUE(WaitFor([&] { return counters->last_logged_ns.load() >= 0; })) << id;
    EXPECT_GT(counters->dropped.load(), 0u) << id;
  }
}

} // namespace
