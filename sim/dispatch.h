#pragma once

// The two services' dispatchers as the controller registers its handlers on
// them, and each request as the controller received it. Handler sources
// include this alone: none of them needs the controller's handle.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "korvan_hivo_msgs/msg/RPCReply.hpp"
#include "korvan_hivo_msgs/msg/RPCRequest.hpp"
#include "sim/dispatcher.h"
#include "zelt_msgs/msg/RPCReply.hpp"
#include "zelt_msgs/msg/RPCRequest.hpp"

namespace korvan::sim {

using OperationsDispatcher =
    Dispatcher<zelt_msgs::msg::RPCRequest, zelt_msgs::msg::RPCReply, Procedure>;
using DataDispatcher =
    Dispatcher<korvan_hivo_msgs::msg::RPCRequest, korvan_hivo_msgs::msg::RPCReply, DataProcedure>;

// Procedures 3 (interface version), 6 (robot information) and plain
// acknowledgements for the procedures that carry no reply data.
void RegisterDefaultProcedures(OperationsDispatcher& dispatcher);

enum class Service { kOperations, kData };

// One request as the controller received it.
struct ReceivedRequest {
  std::chrono::steady_clock::time_point received_at;
  Service service = Service::kOperations;
  std::uint16_t number = 0;
  std::vector<std::int32_t> joint_groups;
  std::vector<std::string> long_string_args;
  std::vector<std::int32_t> int_args;
  std::vector<float> float_args;
  std::vector<std::string> string_args;
  std::vector<std::uint8_t> raw_bytes{};
  // The tool record: its name, then mass, centre of mass, inertia and TCP.
  std::string tool_name;
  std::vector<float> tool_values;
};

} // namespace korvan::sim
