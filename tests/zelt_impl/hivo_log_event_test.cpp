// The event-log subscriber fed by the simulated controller's events: the
// stored list, its order and copies, and the log line of each level.

#include "zelt_impl/hivo_log_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/sim_controller.h"
#include "support/log_capture.h"
#include "support/quiet_sim.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"

namespace {

using korvan::testing::LogCapture;
using korvan::testing::WaitFor;
using korvan::zelt::RobotEvent;
using korvan::zelt_impl::HIVOLogEvent;
using Event = korvan_hivo_msgs::msg::EventLog;

// Sends events through a simulated controller and checks both what the subscriber under test
// stores and what it logs. The fixture gives each test its own simulator, node and log capture,
// and publishing starts only once the simulator reports a matched reader. Delivery is
// asynchronous, so a test waits first for the list and then for the log lines before it compares
// exact contents. All four texts of an event derive from one string with different endings, so two
// swapped fields show up as a mismatch.
Event Make(std::uint16_t level, std::int32_t id, const std::string& text) {
  Event e;
  e.level = level;
  e.id = id;
  e.description = text;
  e.consequences = text + " consequences";
  e.probable_causes = text + " causes";
  e.recommended_actions = text + " actions";
  return e;
}

class HivoLogEventTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim_ = korvan::testing::StartQuietSim(korvan::testing::RobotSerial("Pellan4"));
    ASSERT_EQ(events_.Init(node_, sim_->options().serial_number).code, 100000);
    ASSERT_TRUE(WaitFor([&] { return sim_->EventReaderMatched(); }));
  }

  // Returns at `count` or more, so an unexpected extra entry doesn't stall the wait; the tests
  // that care compare the exact size afterwards.
  bool WaitEvents(std::size_t count) {
    return WaitFor([&] { return events_.GetEvents().size() >= count; }, std::chrono::seconds(30));
  }

  // The line of an event follows its entry in the list.
  bool WaitLines(std::size_t count) {
    return WaitFor([&] { return log_.CountContaining("[Event Log]") >= count; },
                   std::chrono::seconds(30));
  }

  // Members are destroyed in reverse order: the subscriber goes before the node it was initialised
  // on, and the log capture outlives them all.
  LogCapture log_;
  std::unique_ptr<korvan::sim::SimController> sim_;
  korvan::middleware::DefaultNode node_{"link_test_client", 0, 10, {}};
  HIVOLogEvent events_;
};

TEST_F(HivoLogEventTest, EveryLevelIsKeptAndOnlyNamedLevelsAreLogged) {
  EXPECT_TRUE(events_.GetEvents().empty());
  // Only 1 to 4 are expected to write a line. 65535 is the largest value the field holds: stored
  // in eight bits it would come back as 255 and fail the comparison below.
  const std::uint16_t levels[] = {0, 1, 2, 3, 4, 5, 9, 65535};
  // Read before the first publish, with `after` read once all eight entries are stored, so the two
  // bracket every timestamp.
  const auto before = std::chrono::system_clock::now();
  for (std::uint16_t level : levels) {
    ASSERT_TRUE(sim_->PublishEvent(Make(level, 1000 + level, "event " + std::to_string(level))));
  }
  ASSERT_TRUE(WaitEvents(std::size(levels)));
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(WaitLines(4));

  const auto events = events_.GetEvents();
  ASSERT_EQ(events.size(), std::size(levels));
  for (std::size_t i = 0; i < events.size(); ++i) {
    const RobotEvent& e = events[i];
    const std::string text = "event " + std::to_string(levels[i]);
    EXPECT_EQ(static_cast<int>(e.level), levels[i]);
    EXPECT_EQ(e.id, 1000 + levels[i]);
    EXPECT_EQ(e.description, text);
    EXPECT_EQ(e.consequences, text + " consequences");
    EXPECT_EQ(e.probable_causes, text + " causes");
    EXPECT_EQ(e.recommended_actions, text + " actions");
    EXPECT_GE(e.timestamp, before);
    EXPECT_LE(e.timestamp, after);
  }
  EXPECT_EQ(log_.Count(spdlog::level::info, "[Event Log] [1001] event 1"), 1u);
  EXPECT_EQ(log_.Count(spdlog::level::warn, "[Event Log] [1002] event 2"), 1u);
  EXPECT_EQ(log_.Count(spdlog::level::err, "[Event Log] [1003] event 3"), 1u);
  EXPECT_EQ(log_.Count(spdlog::level::critical, "[Event Log] [1004] event 4"), 1u);
  EXPECT_EQ(log_.CountContaining("[Event Log]"), 4u);
}

TEST_F(HivoLogEventTest, AnEmptyDescriptionEndsTheLine) {
  ASSERT_TRUE(sim_->PublishEvent(Make(2, 1017, "")));
  ASSERT_TRUE(WaitEvents(1));
  ASSERT_TRUE(WaitLines(1));
  EXPECT_EQ(log_.Count(spdlog::level::warn, "[Event Log] [1017] "), 1u);
  EXPECT_EQ(events_.GetEvents().front().description, "");
}

// Ten thousand events in their order; every copy taken meanwhile is a whole
// prefix of the arrivals.
TEST_F(HivoLogEventTest, TenThousandEventsInOrder) {
  constexpr int kEvents = 10000;
  std::atomic<bool> done{false};
  // Ids equal arrival positions, so a copy of n entries must hold 0 to n-1; a gap, a swap or a
  // half-written entry breaks the match at its index.
  std::thread copier([&] {
    while (!done.load()) {
      const auto copy = events_.GetEvents();
      for (std::size_t i = 0; i < copy.size(); ++i) {
        if (copy[i].id != static_cast<int>(i)) {
          ADD_FAILURE() << "entry " << i << " holds id " << copy[i].id;
          return;
        }
      }
    }
  });
  // Small batches, each acknowledged, so neither history of depth 10 overflows.
  for (int id = 0; id < kEvents; ++id) {
    // Levels cycle through 0 to 4, giving 2000 events of each.
    ASSERT_TRUE(sim_->PublishEvent(Make(static_cast<std::uint16_t>(id % 5), id, "e")));
    if (id % 5 == 4) {
      ASSERT_TRUE(sim_->WaitEventsAcknowledged(std::chrono::seconds(10)));
    }
  }
  ASSERT_TRUE(WaitEvents(kEvents));
  // Level 0 writes no line, which leaves 10000 - 2000 = 8000.
  ASSERT_TRUE(WaitLines(8000));
  // The copier runs until this flag is set, so it must come before the join.
  done.store(true);
  copier.join();

  const auto events = events_.GetEvents();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents));
  for (int id = 0; id < kEvents; ++id) {
    ASSERT_EQ(events[static_cast<std::size_t>(id)].id, id);
    ASSERT_EQ(static_cast<int>(events[static_cast<std::size_t>(id)].level), id % 5);
  }
  const auto lines = log_.Lines();
  // Indexed by spdlog's level values, trace (0) to off (6).
  std::size_t per_level[7] = {};
  for (const auto& line : lines) {
    if (line.text.starts_with("[Event Log]")) {
      ++per_level[line.level];
    }
  }
  EXPECT_EQ(per_level[spdlog::level::info], 2000u);
  EXPECT_EQ(per_level[spdlog::level::warn], 2000u);
  EXPECT_EQ(per_level[spdlog::level::err], 2000u);
  EXPECT_EQ(per_level[spdlog::level::critical], 2000u);
  EXPECT_EQ(per_level[spdlog::level::debug], 0u);
}

} // namespace
