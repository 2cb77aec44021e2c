/*
 * Supplies both halves of a name; the prefixes end in a slash, so the suffix is appended directly.
 */
#include "middleware/topic_names.h"

#include <algorithm>

namespace korvan::middleware {

// Constructed at start-up, so a static initialiser in another source file may run before these
// hold their text.
const std::string kRtStatesTopicPrefix = "korvan_zelt/rt_states/";
const std::string kHeartbeatTopicPrefix = "korvan_zelt/heartbeat/";
const std::string kOperationsRpcPrefix = "korvan_zelt/RPC/";
const std::string kMotionCommandsTopicPrefix = "korvan_zelt/motion_commands/";
const std::string kEventLogTopicPrefix = "korvan_hivo/robot_log/";
const std::string kStateStreamTopicPrefix = "korvan_hivo/basic_stream_data/";
const std::string kDataRpcPrefix = "korvan_hivo/non_stream_rpc/";

std::string TopicSuffix(const std::string& serial_number) {
  std::string suffix = serial_number;
  // Not reversible: "a-1-2" and "a_1-2" both give "a_1_2"; an empty serial stays empty.
  std::replace(suffix.begin(), suffix.end(), '-', '_');
  return suffix;
}

} // namespace korvan::middleware
