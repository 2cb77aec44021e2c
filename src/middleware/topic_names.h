#pragma once

// Where the link meets the controller: every topic or service name is a prefix
// followed by the topic suffix; the endpoint templates put "rt/" in front and
// the request/reply client appends "_request" and "_reply".

#include <string>

namespace korvan::middleware {

extern const std::string kRtStatesTopicPrefix;       // real-time states
extern const std::string kHeartbeatTopicPrefix;      // heartbeat
extern const std::string kOperationsRpcPrefix;       // operations service
extern const std::string kMotionCommandsTopicPrefix; // motion commands
extern const std::string kEventLogTopicPrefix;       // event log
extern const std::string kStateStreamTopicPrefix;    // state stream
extern const std::string kDataRpcPrefix;             // data service

// The serial number with every "-" turned into "_"; nothing else changes.
std::string TopicSuffix(const std::string& serial_number);

} // namespace korvan::middleware
