/*
 * Builds each topic and service name by appending the converted serial number to a fixed prefix.
 * All the builders go through TopicSuffix, so one controller's names end alike; an empty serial
 * number leaves just the prefix with its trailing slash.
 */
#include "protocol/topic_names.h"

#include <algorithm>

namespace korvan::protocol {

std::string TopicSuffix(const std::string& serial_number) {
  std::string suffix = serial_number;
  // Works on the copy, leaving the caller's string untouched: "A-1-2" becomes "A_1_2".
  std::replace(suffix.begin(), suffix.end(), '-', '_');
  return suffix;
}

std::string RealtimeStatesTopic(const std::string& serial_number) {
  return "korvan_zelt/rt_states/" + TopicSuffix(serial_number);
}

std::string HeartbeatTopic(const std::string& serial_number) {
  return "korvan_zelt/heartbeat/" + TopicSuffix(serial_number);
}

std::string MotionCommandsTopic(const std::string& serial_number) {
  return "korvan_zelt/motion_commands/" + TopicSuffix(serial_number);
}

// The prefix root differs here from the three topics above.
std::string EventLogTopic(const std::string& serial_number) {
  return "korvan_hivo/robot_log/" + TopicSuffix(serial_number);
}

std::string StateStreamTopic(const std::string& serial_number) {
  return "korvan_hivo/basic_stream_data/" + TopicSuffix(serial_number);
}

std::string OperationsService(const std::string& serial_number) {
  return "korvan_zelt/RPC/" + TopicSuffix(serial_number);
}

std::string DataService(const std::string& serial_number) {
  return "korvan_hivo/non_stream_rpc/" + TopicSuffix(serial_number);
}

} // namespace korvan::protocol
