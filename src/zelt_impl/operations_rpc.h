#pragma once

// Client of the controller's operations service: numbered remote procedures,
// typed requests whose replies carry data, and whole-file transfer.
//
// Every operation makes up to three attempts of 2 s (by default); a new attempt follows
// only a failed write or a time-out. Replies of other calls never end an
// attempt (the request/reply client sets them aside); the call's own reply
// counts only when its success flag is set. Outputs stay untouched on failure
// unless an operation says otherwise. Every failure notes its reason for the
// calling thread (call_failure.h); a link that sees more than one controller
// throws instead, before anything is sent (sole_controller.h). Thread-safe:
// attempts from several threads queue on the request/reply client's call mutex.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/kzo_state.h"
#include "korvan/zelt/data.h"
#include "korvan/zelt/device_values.h"
#include "korvan/zelt/tool_params.h"
#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "protocol/controller_states.h"
#include "protocol/procedures.h"
#include "zelt_impl/general_call_args.h"
#include "zelt_impl/reply_timeouts.h"
#include "zelt_impl/sole_controller.h"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"

namespace korvan::zelt_impl {

class OperationsRPC {
public:
  using Client = middleware::FastDDSRpcClient<zelt_msgs::msg::RPCRequestPubSubType,
                                              zelt_msgs::msg::RPCReplyPubSubType>;

  static constexpr int kMaxAttempts = 3;
  static constexpr double kReplyTimeoutSec = ReplyTimeouts{}.operations_sec;

  // Each attempt waits up to reply_timeout_sec for its reply.
  explicit OperationsRPC(double reply_timeout_sec = kReplyTimeoutSec)
      : reply_timeout_sec_(reply_timeout_sec) {}
  virtual ~OperationsRPC();
  OperationsRPC(const OperationsRPC&) = delete;
  OperationsRPC& operator=(const OperationsRPC&) = delete;

  KzoSt Init(const middleware::DefaultNode& node, const std::string& serial_number);

  // True once both endpoints have matched the controller's; waits at most
  // until the deadline.
  bool WaitMatched(std::chrono::steady_clock::time_point deadline) const {
    return client_->WaitMatched(deadline);
  }

  // The writers of replies matched now once Init has run, else null.
  const middleware::MatchedWriters* reply_writers() const {
    return client_ ? &client_->reply_writers() : nullptr;
  }
  // `states` counts the controller's real-time states received: while it
  // rises and attempts hear no reply, `unserved` runs (fastdds_rpc_client.h).
  // Set once after Init, before any call.
  void WatchController(std::function<std::uint64_t()> states, std::function<void()> unserved) {
    client_->WatchServer(std::move(states), std::move(unserved));
  }
  // After Init: the endpoints anew on the node's participant (FastDDSRpcClient::MoveTo).
  void MoveTo(const middleware::DefaultNode& node) {
    if (client_) {
      client_->MoveTo(node.participant);
    }
  }

  // Every later call first requires that only one controller answers, and
  // throws its refusal otherwise. Set once, before any call.
  void SetSoleController(SoleController* sole) { sole_ = sole; }

  KzoSt GeneralCall(std::uint16_t procedure_id, const GeneralCallArgs& args);
  KzoSt GeneralCall(protocol::Procedure procedure, const GeneralCallArgs& args) {
    return GeneralCall(Number(procedure), args);
  }
  KzoSt SwitchCtrlMode(kzo::ExtCtrlMode mode);

  KzoSt RequestStringList(std::uint16_t procedure_id, std::vector<std::string>& out);
  KzoSt RequestStringList(protocol::Procedure procedure, std::vector<std::string>& out) {
    return RequestStringList(Number(procedure), out);
  }
  KzoSt RequestServerVersion(std::string& version);
  // Writes software_ver, the three DoF counts, has_FT_sensor and the four limit
  // lists; the counts stay written when the later size checks fail.
  KzoSt RequestRobotInfo(korvan::zelt::RobotInfo& info);
  KzoSt UpdateTool(std::uint16_t procedure_id, const std::string& name,
                   const korvan::zelt::ToolParams& params);
  KzoSt UpdateTool(protocol::Procedure procedure, const std::string& name,
                   const korvan::zelt::ToolParams& params) {
    return UpdateTool(Number(procedure), name, params);
  }
  // An empty name asks for the active tool.
  KzoSt RequestToolParams(const std::string& name, std::string& out_name,
                          korvan::zelt::ToolParams& out);
  // Leaves tcp_location of the output as it was.
  KzoSt RequestToolPayloadCaliResult(korvan::zelt::ToolParams& out);
  // {enabled, connected}
  KzoSt RequestDeviceStatus(const std::string& name, std::pair<bool, bool>& out);
  KzoSt RequestWorkCoordPose(const std::string& name, std::array<double, 7>& out);
  // Clears the map once the names have arrived; entries gathered before a
  // later failure stay in it.
  KzoSt RequestDeviceParams(const std::string& device,
                            std::map<std::string, korvan::zelt::DeviceParamValue>& out);
  // {reachable, joint positions}
  KzoSt RequestReachability(const std::array<double, 7>& pose, const std::vector<double>& seed,
                            bool free_orientation, std::pair<bool, std::vector<double>>& out);

  KzoSt SendFile(std::uint16_t procedure_id, const std::string& name, std::uint32_t crc32,
                 const std::vector<std::uint8_t>& content);
  KzoSt SendFile(protocol::Procedure procedure, const std::string& name, std::uint32_t crc32,
                 const std::vector<std::uint8_t>& content) {
    return SendFile(Number(procedure), name, crc32, content);
  }
  // Accepts the file only when the name and the CRC-32 of the content match.
  KzoSt RequestFile(std::uint16_t procedure_id, const std::string& name,
                    std::vector<std::uint8_t>& content);
  KzoSt RequestFile(protocol::Procedure procedure, const std::string& name,
                    std::vector<std::uint8_t>& content) {
    return RequestFile(Number(procedure), name, content);
  }

private:
  enum class Outcome { kAccepted, kNoReply, kRefused };

  // The attempts of one call, without logging.
  Outcome Exchange(zelt_msgs::msg::RPCRequest& request, zelt_msgs::msg::RPCReply& reply);
  // Exchange with the two standard debug lines; true when accepted.
  bool Call(zelt_msgs::msg::RPCRequest& request, zelt_msgs::msg::RPCReply& reply);

  std::shared_ptr<Client> client_;
  SoleController* sole_ = nullptr;
  const double reply_timeout_sec_;
};

} // namespace korvan::zelt_impl
