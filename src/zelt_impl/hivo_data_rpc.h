#pragma once

// Client of the controller's data service: primitive states, plan information
// and manipulability. One attempt of 2 s (by default) per call; every failure notes its
// reason for the calling thread (call_failure.h), but a link that sees more
// than one controller throws before anything is sent (sole_controller.h).
// Thread-safe: calls queue on this client's own call mutex, apart from the
// operations client's.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/kzo_state.h"
#include "korvan/zelt/data.h"
#include "korvan_hivo_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "protocol/procedures.h"
#include "zelt_impl/reply_timeouts.h"
#include "zelt_impl/sole_controller.h"

namespace korvan::zelt_impl {

class HIVODataRpc {
public:
  using Client = middleware::FastDDSRpcClient<korvan_hivo_msgs::msg::RPCRequestPubSubType,
                                              korvan_hivo_msgs::msg::RPCReplyPubSubType>;

  static constexpr double kReplyTimeoutSec = ReplyTimeouts{}.data_sec;

  // Each call waits up to reply_timeout_sec for its reply.
  explicit HIVODataRpc(double reply_timeout_sec = kReplyTimeoutSec)
      : reply_timeout_sec_(reply_timeout_sec) {}
  virtual ~HIVODataRpc();
  HIVODataRpc(const HIVODataRpc&) = delete;
  HIVODataRpc& operator=(const HIVODataRpc&) = delete;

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

  KzoSt RequestStringList(std::uint16_t request_id, std::vector<std::string>& out);
  KzoSt RequestStringList(protocol::DataProcedure procedure, std::vector<std::string>& out) {
    return RequestStringList(Number(procedure), out);
  }
  KzoSt RequestPtStates(std::vector<std::string>& out);
  // A scale or flag text that is not a number throws the standard conversion
  // error, with the six texts already assigned.
  KzoSt RequestPlanInfo(korvan::zelt::PlanInfo& info);
  KzoSt RequestManipulability(std::array<double, 3>& translation,
                              std::array<double, 3>& orientation);

private:
  // One attempt with the standard debug lines; true when accepted.
  bool Call(std::uint16_t request_id, korvan_hivo_msgs::msg::RPCReply& reply);

  std::shared_ptr<Client> client_;
  SoleController* sole_ = nullptr;
  const double reply_timeout_sec_;
};

} // namespace korvan::zelt_impl
