// The decisions of the connection and timeliness monitors, cycle by cycle.

#include "zelt_impl/monitors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvan::zelt_impl::ConnectionWatch;
using korvan::zelt_impl::StreamSilenceWatch;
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

// The silent cycles after which a stream is read afresh.
constexpr int kSilentCycles = StreamSilenceWatch::kSilentAfterMs / ConnectionWatch::kStepMs;

// Cycles of a stream's watch: `samples` cycles that each saw a sample, then
// `silent` cycles that saw none, the controller heard or not. Returns the
// silent cycles (1-based) that asked for a new reader.
std::vector<int> Answered(StreamSilenceWatch& watch, std::uint64_t& count, int samples, int silent,
                          bool heard) {
  for (int cycle = 0; cycle < samples; ++cycle) {
    EXPECT_FALSE(watch.Step(++count, heard)) << cycle;
  }
  std::vector<int> answered;
  for (int cycle = 1; cycle <= silent; ++cycle) {
    if (watch.Step(count, heard)) {
      answered.push_back(cycle);
    }
  }
  return answered;
}

TEST(StreamSilenceWatchTest, ASilenceWhileTheControllerIsHeardIsAnsweredOnceWhenItHasLasted) {
  StreamSilenceWatch watch;
  std::uint64_t count = 0;
  EXPECT_EQ(Answered(watch, count, 10, 200, true), std::vector<int>{kSilentCycles});
  // A sample ends the silence; the next one is answered again.
  EXPECT_EQ(Answered(watch, count, 1, 200, true), std::vector<int>{kSilentCycles});
  // Samples a cycle short of the limit apart are never a silence.
  for (int round = 0; round < 5; ++round) {
    EXPECT_TRUE(Answered(watch, count, 1, kSilentCycles - 1, true).empty()) << round;
  }
}

TEST(StreamSilenceWatchTest, AStreamThatNeverSentIsNotSilent) {
  StreamSilenceWatch watch;
  std::uint64_t count = 0;
  EXPECT_TRUE(Answered(watch, count, 0, 200, true).empty());
}

// A controller not heard (gone) is never answered, however long; heard again
// while its stream stays silent, it is answered at once, and only once.
TEST(StreamSilenceWatchTest, ASilenceIsAnsweredOnlyWhileTheControllerIsHeard) {
  StreamSilenceWatch watch;
  std::uint64_t count = 0;
  EXPECT_TRUE(Answered(watch, count, 3, 400, false).empty());
  EXPECT_EQ(Answered(watch, count, 0, 100, true), std::vector<int>{1});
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
