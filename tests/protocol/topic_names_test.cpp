/*
 * Pins the topic and service names built from a serial, and the tables that give controller states
 * their names. A name is a fixed prefix followed by the serial with its hyphens turned into
 * underscores; a service name then gets _request or _reply for its two topics. The table tests
 * also check enum values as numbers, so renumbering a checked value fails here even when its name
 * is unchanged.
 */
#include "protocol/controller_states.h"
#include "protocol/topic_names.h"

#include <string>

#include <gtest/gtest.h>

#include "korvan/zelt/data.h"
#include "middleware/rpc_topics.h"

namespace {

using namespace korvan::protocol;

TEST(TopicNamesTest, SuffixReplacesOnlyHyphens) {
  EXPECT_EQ(TopicSuffix("ABC-123-X"), "ABC_123_X");
  EXPECT_EQ(TopicSuffix("Pellan4_AB12"), "Pellan4_AB12");
  EXPECT_EQ(TopicSuffix("NoHyphen"), "NoHyphen");
}

TEST(TopicNamesTest, NamesAreTheControllersNames) {
  const std::string serial = "ABC-123-X";
  EXPECT_EQ(RealtimeStatesTopic(serial), "korvan_zelt/rt_states/ABC_123_X");
  EXPECT_EQ(HeartbeatTopic(serial), "korvan_zelt/heartbeat/ABC_123_X");
  EXPECT_EQ(MotionCommandsTopic(serial), "korvan_zelt/motion_commands/ABC_123_X");
  EXPECT_EQ(EventLogTopic(serial), "korvan_hivo/robot_log/ABC_123_X");
  EXPECT_EQ(StateStreamTopic(serial), "korvan_hivo/basic_stream_data/ABC_123_X");
  EXPECT_EQ(OperationsService(serial), "korvan_zelt/RPC/ABC_123_X");
  EXPECT_EQ(DataService(serial), "korvan_hivo/non_stream_rpc/ABC_123_X");
  EXPECT_EQ(korvan::middleware::RequestTopic(OperationsService(serial)),
            "korvan_zelt/RPC/ABC_123_X_request");
  EXPECT_EQ(korvan::middleware::ReplyTopic(DataService(serial)),
            "korvan_hivo/non_stream_rpc/ABC_123_X_reply");
}

// The robot API turns the controller's mode into the public one by its number,
// so the two enumerations must keep the same numbers and names.
TEST(ControllerStatesTest, ControllerModesMatchThePublicModes) {
  for (const auto& [mode, name] : korvan::zelt::kModeNames) {
    const auto value = static_cast<std::size_t>(mode);
    // The number indexes the public table, and operator[] does not check its range, so a mode
    // beyond the end has to stop the test first.
    ASSERT_LT(value, kzo::kExtCtrlModeNames.size()) << name;
    EXPECT_EQ(kzo::kExtCtrlModeNames[value], name);
  }
  // Only the automatic recovery mode, last, is the controller's alone.
  EXPECT_EQ(kzo::kExtCtrlModeNames.size(), korvan::zelt::kModeNames.size() + 1);
  // The public table is one entry longer than the controller's, so this number is its last index.
  EXPECT_EQ(static_cast<std::size_t>(kzo::ExtCtrlMode::AUTO_RECOVERY),
            korvan::zelt::kModeNames.size());
}

TEST(ControllerStatesTest, NameTablesFollowTheValues) {
  EXPECT_EQ(kzo::kExtCtrlModeNames[static_cast<int>(kzo::ExtCtrlMode::AUTO_RECOVERY)],
            "AUTO_RECOVERY");
  EXPECT_EQ(kzo::kExtCtrlModeNames[5], "RT_JOINT_POSITION");
  EXPECT_EQ(kzo::kSystemStateNames.size(), 19u);
  EXPECT_EQ(kzo::kSystemStateNames.at(kzo::SystemState::WORKING_EXTERNAL_AUTO),
            "WORKING_EXTERNAL_AUTO");
  EXPECT_EQ(static_cast<int>(kzo::SystemState::REWIND_EXTERNAL_AUTO), 8);
  // A number outside the enumeration has no entry, so a lookup must allow for a missing name.
  EXPECT_EQ(kzo::kSystemStateNames.count(static_cast<kzo::SystemState>(19)), 0u);

  // The first and last entries are dereferenced below, so a wrong size ends the test here. The map
  // is ordered by value, which makes UNKNOWN the smallest and 136 the largest.
  ASSERT_EQ(kzo::kSafetyBoardStateNames.size(), 11u);
  EXPECT_EQ(kzo::kSafetyBoardStateNames.begin()->first, kzo::SafetyBoardState::UNKNOWN);
  EXPECT_EQ(kzo::kSafetyBoardStateNames.begin()->second, "UNKNOWN");
  EXPECT_EQ(static_cast<int>(kzo::kSafetyBoardStateNames.rbegin()->first), 136);
  EXPECT_EQ(kzo::kSafetyBoardStateNames.rbegin()->second, "CAT_2_STOP");
  for (const auto& [value, name] : kzo::kSafetyBoardStateNames) {
    const int v = static_cast<int>(value);
    // Each positive value must have bit 3 set, as in 136 = 128 + 8; zero and negative values are
    // exempt.
    EXPECT_TRUE(v <= 0 || (v & 8) != 0) << name;
  }
}

} // namespace
