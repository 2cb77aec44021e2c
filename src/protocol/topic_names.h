#pragma once

// Where the link meets the controller: the whole name of every topic and
// service of one controller. A name is a fixed prefix followed by the serial
// number with "-" turned into "_"; the endpoint templates put "rt/" in front
// and the request/reply client appends its "_request" and "_reply".

#include <cstdint>
#include <string>

namespace korvan::protocol {

// The DDS domain the controller and the link meet in.
inline constexpr std::uint32_t kControllerDomain = 10;

// The serial number with every "-" turned into "_"; nothing else changes.
std::string TopicSuffix(const std::string& serial_number);

std::string RealtimeStatesTopic(const std::string& serial_number);
std::string HeartbeatTopic(const std::string& serial_number);
std::string MotionCommandsTopic(const std::string& serial_number);
std::string EventLogTopic(const std::string& serial_number);
std::string StateStreamTopic(const std::string& serial_number);
std::string OperationsService(const std::string& serial_number);
std::string DataService(const std::string& serial_number);

} // namespace korvan::protocol
