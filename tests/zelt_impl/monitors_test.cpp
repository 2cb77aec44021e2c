// The decisions of the connection and timeliness monitors, cycle by cycle.

#include "zelt_impl/monitors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvan::zelt_impl::ConnectionWatch;
using korvan::zelt_impl::RestartWatch;
using korvan::zelt_impl::TimelinessWindow;

constexpr std::int64_t kMs = 1'000'000;

TEST(ConnectionWatchTest, NotConnectedBeforeTheFirstSample) {
  ConnectionWatch watch;
  for (int cycle = 0; cycle < 50; ++cycle) {
    EXPECT_FALSE(watch.Step(0)) << cycle;
  }
}

TEST(ConnectionWatchTest, LostInTheTwentyFirstSilentCycleAndBackWithOneSample) {
  ConnectionWatch watch;
  std::uint64_t count = 0;
  for (int cycle = 0; cycle < 10; ++cycle) {
    EXPECT_TRUE(watch.Step(++count));
  }
  for (int silent = 1; silent <= 20; ++silent) {
    EXPECT_TRUE(watch.Step(count)) << silent;
  }
  EXPECT_FALSE(watch.Step(count));
  for (int silent = 0; silent < 100; ++silent) {
    EXPECT_FALSE(watch.Step(count));
  }
  EXPECT_TRUE(watch.Step(count + 1));
}

TEST(ConnectionWatchTest, AnyChangeCountsAsASample) {
  ConnectionWatch watch;
  EXPECT_TRUE(watch.Step(5));
  EXPECT_TRUE(watch.Step(3));
}

constexpr int kSilentCycles = RestartWatch::kSilentAfterMs / ConnectionWatch::kStepMs;
constexpr int kIntervalCycles = RestartWatch::kIntervalMs / ConnectionWatch::kStepMs;

// What the connection monitor tells the watch in one cycle.
struct Cycle {
  bool states = true;    // a state sample arrived
  bool stream = true;    // a stream sample arrived
  bool heard = true;     // the controller's participant is within its lease
  bool announces = true; // and announced itself
  bool unserved = false;
  std::int64_t ms = ConnectionWatch::kStepMs; // since the cycle before
};

// The counts the watch reads, as the connection monitor reads them.
struct Link {
  std::uint64_t states = 0;
  std::uint64_t stream = 0;
  std::int64_t announced_ago_ms = 0; // since the controller last announced itself
};

// Runs `cycles` of `c` and returns those (1-based) that asked for a restart.
std::vector<int> Restarts(RestartWatch& watch, Link& link, int cycles, Cycle c) {
  std::vector<int> asked;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    link.states += c.states ? 1 : 0;
    link.stream += c.stream ? 1 : 0;
    link.announced_ago_ms = c.announces ? 0 : link.announced_ago_ms + c.ms;
    const std::int64_t ago = c.heard ? link.announced_ago_ms : RestartWatch::kNotHeard;
    if (watch.Step(link.states, link.stream, ago, c.unserved && cycle == 1, c.ms)) {
      asked.push_back(cycle);
    }
  }
  return asked;
}

TEST(RestartWatchTest, AFlowingLinkIsNeverRestarted) {
  RestartWatch watch;
  Link counts;
  EXPECT_TRUE(Restarts(watch, counts, 1000, {}).empty());
  // Samples a cycle short of the limit apart are never a silence.
  for (int round = 0; round < 5; ++round) {
    Restarts(watch, counts, 1, {});
    EXPECT_TRUE(
        Restarts(watch, counts, kSilentCycles - 2, {.states = false, .stream = false}).empty())
        << round;
  }
}

// Each reason, while the controller is heard, restarts at once the first
// time, then at most once an interval while it lasts.
TEST(RestartWatchTest, EachReasonRestartsAtOnceThenAtMostOnceAnInterval) {
  const struct {
    const char* name;
    Cycle cycle;
    int first; // the cycle of the first restart
  } cases[] = {
      {"states silent", {.states = false}, kSilentCycles},
      {"stream silent", {.stream = false}, kSilentCycles},
      {"a service unserved", {.unserved = true}, 1},
  };
  for (const auto& c : cases) {
    RestartWatch watch;
    Link counts;
    Restarts(watch, counts, 10, {});
    const auto asked = Restarts(watch, counts, 3 * kIntervalCycles, c.cycle);
    if (c.cycle.unserved) {
      // Told once: answered once.
      EXPECT_EQ(asked, std::vector<int>{1}) << c.name;
      continue;
    }
    EXPECT_EQ(asked,
              (std::vector<int>{c.first, c.first + kIntervalCycles, c.first + 2 * kIntervalCycles}))
        << c.name;
  }
}

constexpr int kHeardCycles = RestartWatch::kHeardForMs / ConnectionWatch::kStepMs;

// A controller not heard (gone) is never restarted for, however long; a
// service unserved meanwhile is answered once it is heard again, and a
// silence that lasted once it has been heard for a while.
TEST(RestartWatchTest, NothingRestartsWhileTheControllerIsNotHeard) {
  RestartWatch watch;
  Link counts;
  Restarts(watch, counts, 10, {});
  const Cycle gone{.states = false, .stream = false, .heard = false, .unserved = true};
  EXPECT_TRUE(Restarts(watch, counts, 400, gone).empty());
  EXPECT_EQ(Restarts(watch, counts, 10, {.states = false, .stream = false, .unserved = true}),
            std::vector<int>{1});
  RestartWatch silent;
  Restarts(silent, counts, 10, {});
  Restarts(silent, counts, 400, {.states = false, .stream = false, .heard = false});
  EXPECT_EQ(Restarts(silent, counts, 2 * kHeardCycles, {.states = false, .stream = false}),
            std::vector<int>{kHeardCycles});
}

// A stall of the process or the network silences the controller's
// announcements with its streams: however long, it costs no restart, also
// when an announcement sent before it is handled after the last sample, or
// the first announcement after it comes a moment before the samples. A
// silence the controller keeps announcing itself through restarts.
TEST(RestartWatchTest, AStallThatSilencesTheAnnouncementsCostsNoRestart) {
  const Cycle stalled{.states = false, .stream = false, .announces = false};
  const Cycle announced_only{.states = false, .stream = false};
  RestartWatch watch;
  Link counts;
  Restarts(watch, counts, 10, {});
  EXPECT_TRUE(Restarts(watch, counts, kHeardCycles - 1, announced_only).empty());
  EXPECT_TRUE(Restarts(watch, counts, 4 * kSilentCycles, stalled).empty());
  EXPECT_TRUE(Restarts(watch, counts, kHeardCycles - 1, announced_only).empty());
  EXPECT_TRUE(Restarts(watch, counts, 400, {}).empty());
  EXPECT_TRUE(Restarts(watch, counts, 2 * kSilentCycles, stalled).empty());
  EXPECT_EQ(Restarts(watch, counts, 2 * kHeardCycles, announced_only),
            std::vector<int>{kHeardCycles});
}

TEST(RestartWatchTest, AStreamThatNeverSentIsNotSilent) {
  RestartWatch watch;
  Link counts;
  EXPECT_TRUE(Restarts(watch, counts, 400, {.stream = false}).empty());
}

// A restart soon after another waits for the interval, whatever asks.
TEST(RestartWatchTest, AServiceUnservedSoonAfterARestartWaitsForTheInterval) {
  RestartWatch watch;
  Link counts;
  EXPECT_EQ(Restarts(watch, counts, 1, {.unserved = true}), std::vector<int>{1});
  EXPECT_EQ(Restarts(watch, counts, 2 * kIntervalCycles, {.unserved = true}),
            std::vector<int>{kIntervalCycles});
}

// A monitor that a busy host runs late restarts after the same time as one
// on time, by the cycles' own lengths; a cycle after a stall of this process
// counts as one short cycle, so the samples that waited in its sockets come
// before any restart.
TEST(RestartWatchTest, LateCyclesCountTheTimeTheyTookAndAStallOfThisProcessOneCycle) {
  constexpr std::int64_t kLate = 150;
  const auto cycles = [](std::int64_t ms) { return static_cast<int>((ms + kLate - 1) / kLate); };
  RestartWatch late;
  Link counts;
  Restarts(late, counts, 10, {.ms = kLate});
  const int first = cycles(RestartWatch::kSilentAfterMs);
  EXPECT_EQ(Restarts(late, counts, first + cycles(RestartWatch::kIntervalMs),
                     {.states = false, .ms = kLate}),
            (std::vector<int>{first, first + cycles(RestartWatch::kIntervalMs)}));

  RestartWatch stalled;
  Restarts(stalled, counts, 10, {});
  EXPECT_TRUE(Restarts(stalled, counts, 1, {.states = false, .stream = false, .ms = 5000}).empty());
  EXPECT_TRUE(Restarts(stalled, counts, 400, {}).empty());
}

// A step in the controller's count, seen by cycles 1 ms apart.
std::uint32_t PeakDifference(std::uint64_t from, std::uint64_t to) {
  TimelinessWindow window;
  std::uint32_t peak = 0;
  std::int64_t now = 0;
  for (int ms = 0; ms < 500; ++ms, now += kMs) {
    peak = std::max(peak, window.Add(now, from));
  }
  for (int ms = 0; ms < 2500; ++ms, now += kMs) {
    peak = std::max(peak, window.Add(now, to));
  }
  return peak;
}

TEST(TimelinessWindowTest, DefaultLimitIsStrictlyMoreThanTwenty) {
  EXPECT_FALSE(TimelinessWindow::Degraded(PeakDifference(100, 120), 2.0));
  EXPECT_TRUE(TimelinessWindow::Degraded(PeakDifference(100, 121), 2.0));
}

TEST(TimelinessWindowTest, LimitsZeroAndHundred) {
  EXPECT_FALSE(TimelinessWindow::Degraded(0, 0.0));
  EXPECT_TRUE(TimelinessWindow::Degraded(PeakDifference(7, 8), 0.0));
  EXPECT_FALSE(TimelinessWindow::Degraded(PeakDifference(0, 1000), 100.0));
  EXPECT_TRUE(TimelinessWindow::Degraded(PeakDifference(0, 1001), 100.0));
}

TEST(TimelinessWindowTest, EntriesOlderThanOneSecondLeave) {
  TimelinessWindow window;
  EXPECT_EQ(window.Add(0, 10), 0u);
  EXPECT_EQ(window.Add(500 * kMs, 40), 30u);
  // Exactly one second old stays in the window.
  EXPECT_EQ(window.Add(1000 * kMs, 40), 30u);
  EXPECT_EQ(window.Add(1000 * kMs + 1, 40), 0u);
  EXPECT_EQ(window.Add(1500 * kMs + 1, 40), 0u);
  EXPECT_EQ(window.size(), 3u);
}

TEST(TimelinessWindowTest, ConstantCountIsNeverDegraded) {
  TimelinessWindow window;
  for (int ms = 0; ms < 3000; ++ms) {
    EXPECT_EQ(window.Add(ms * kMs, 5000), 0u);
  }
}

TEST(TimelinessWindowTest, ADecreasingCountIsAReset) {
  TimelinessWindow window;
  std::int64_t now = 0;
  for (int ms = 0; ms < 300; ++ms, now += kMs) {
    window.Add(now, 500);
  }
  // The controller restarted: its count starts again from zero.
  for (int ms = 0; ms < 1500; ++ms, now += kMs) {
    const std::uint64_t failures = static_cast<std::uint64_t>(ms / 100);
    EXPECT_FALSE(TimelinessWindow::Degraded(window.Add(now, failures), 2.0)) << ms;
  }
}

TEST(TimelinessWindowTest, LowWordWrapIsCountedModulo) {
  TimelinessWindow window;
  const std::uint64_t near = std::numeric_limits<std::uint32_t>::max() - 4u;
  window.Add(0, near);
  EXPECT_EQ(window.Add(kMs, near + 10), 10u);
}

} // namespace
