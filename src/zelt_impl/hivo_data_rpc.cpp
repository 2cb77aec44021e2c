/*
 * Asks the controller's data service for lists of texts or numbers and unpacks the replies into
 * the caller's variables. Requests funnel through Call, which makes one attempt and notes the
 * reason when it fails; the methods above it turn that into a state code and check the reply's
 * size before reading fixed positions. Init must run first, because it creates the client that
 * Call uses without a test.
 */
#include "zelt_impl/hivo_data_rpc.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "protocol/topic_names.h"
#include "zelt_impl/call_failure.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt_impl {

HIVODataRpc::~HIVODataRpc() = default;

KzoSt HIVODataRpc::Init(const middleware::DefaultNode& node, const std::string& serial_number) {
  const std::string service = protocol::DataService(serial_number);
  spdlog::debug("[korvan::zelt::Robot] Creating RPC client on topic: {}", service);
  client_ = std::make_shared<Client>(node.participant, service);
  return _MakeKzoState(KzoGeneralState::OK);
}

bool HIVODataRpc::Call(std::uint16_t request_id, korvan_hivo_msgs::msg::RPCReply& reply) {
  if (sole_ != nullptr) {
    sole_->Require();
  }
  korvan_hivo_msgs::msg::RPCRequest request;
  request.request_id = request_id;
  const double timeout = reply_timeout_sec_;
  const std::string what = DescribeDataRequest(request_id);
  using middleware::CallStatus;
  middleware::SetAsideReplies set_aside;
  const CallStatus status = client_->Call(request, reply, timeout, &set_aside);
  if (status != CallStatus::kReplied) {
    // Only kNoReply counts as one written attempt. Any other status without a reply passes 0,
    // which makes the reason say that the request could not be written.
    NoteCallFailure(CallFailureKind::kNoReply,
                    NoReplyReason(what, 1, status == CallStatus::kNoReply ? 1 : 0, timeout,
                                  set_aside.count, set_aside.last_number));
    spdlog::debug("Failed to send remote call or server reply timeout");
    return false;
  }
  // A reply did arrive here, but with its success flag down, so the noted kind is kRefused rather
  // than kNoReply.
  if (!reply.success) {
    NoteCallFailure(CallFailureKind::kRefused, "the controller refused " + what);
    spdlog::debug("Remote procedure failed");
    return false;
  }
  return true;
}

KzoSt HIVODataRpc::RequestStringList(std::uint16_t request_id, std::vector<std::string>& out) {
  korvan_hivo_msgs::msg::RPCReply reply;
  if (!Call(request_id, reply)) {
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  // Reached only after an accepted reply, so a failed request leaves the caller's list as it was.
  // The local reply is not used again, so its texts can be moved out.
  out = std::move(reply.string_container);
  return _MakeKzoState(KzoGeneralState::OK);
}

KzoSt HIVODataRpc::RequestPtStates(std::vector<std::string>& out) {
  return RequestStringList(protocol::DataProcedure::kPrimitiveStates, out);
}

KzoSt HIVODataRpc::RequestPlanInfo(korvan::zelt::PlanInfo& info) {
  std::vector<std::string> texts;
  if (!IsKzoOk(RequestStringList(protocol::DataProcedure::kPlanInfo, texts))) {
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  // The count must match exactly because the fields are taken by position: 7 or 9 texts are both
  // turned down before info is touched.
  if (texts.size() != 8) {
    spdlog::error("[korvan::zelt::Robot] Size of plan info container is incorrect");
    NoteCallFailure(CallFailureKind::kMalformed,
                    fmt::format("malformed reply to {}: {} texts, expecting 8",
                                DescribeDataRequest(Number(protocol::DataProcedure::kPlanInfo)),
                                texts.size()));
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  info.pt_name = texts[0];
  info.node_name = texts[1];
  info.node_path = texts[2];
  info.node_path_time_period = texts[3];
  info.node_path_number = texts[4];
  info.assigned_plan_name = texts[5];
  // If this conversion succeeds but the flag's below throws, velocity_scale has already been
  // replaced too, while waiting_for_step keeps its old value.
  info.velocity_scale = ClassicStod(texts[6]);
  // Any nonzero integer counts as true: "0" gives false, "1" and "-1" give true.
  info.waiting_for_step = std::stoi(texts[7]) != 0;
  return _MakeKzoState(KzoGeneralState::OK);
}

KzoSt HIVODataRpc::RequestManipulability(std::array<double, 3>& translation,
                                         std::array<double, 3>& orientation) {
  korvan_hivo_msgs::msg::RPCReply reply;
  if (!Call(Number(protocol::DataProcedure::kManipulability), reply)) {
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  const auto& floats = reply.float_container;
  // The measures sit at 2 to 7.
  if (!HasAtLeast(floats, 8, "float container")) {
    NoteCallFailure(
        CallFailureKind::kMalformed,
        fmt::format("malformed reply to {}: {} values, expecting at least 8",
                    DescribeDataRequest(Number(protocol::DataProcedure::kManipulability)),
                    floats.size()));
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  // Translation takes elements 2, 3 and 4, orientation 5, 6 and 7, hence the minimum of 8.
  // Elements 0 and 1 are not read, and a longer reply is accepted, unlike for the plan
  // information.
  std::copy_n(floats.begin() + 2, 3, translation.begin());
  std::copy_n(floats.begin() + 5, 3, orientation.begin());
  return _MakeKzoState(KzoGeneralState::OK);
}

} // namespace korvan::zelt_impl
