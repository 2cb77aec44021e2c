/*
 * Runs the controller's remote procedures: each operation fills a request, sends it through one
 * shared exchange with retries, checks the shape of the reply and converts it for the caller. The
 * exchange separates no reply, a refusal and an accepted reply, and most operations reduce that to
 * OK or FAULT. The reason for a failure travels beside the return value, as a note made where the
 * failure is detected. Init() must run before any operation, since the exchange uses the client
 * without testing it.
 */
#include "zelt_impl/operations_rpc.h"

#include <algorithm>
#include <cstdint>

#include <spdlog/spdlog.h>

#include "base/crc32.h"
#include "protocol/topic_names.h"
#include "zelt_impl/call_failure.h"
#include "zelt_impl/link_util.h"
#include "zelt_impl/public_to_wire.h"
#include "zelt_impl/wire_to_public.h"

namespace korvan::zelt_impl {
namespace {

namespace msg = zelt_msgs::msg;

KzoSt Ok() { return _MakeKzoState(KzoGeneralState::OK); }
KzoSt Fault() { return _MakeKzoState(KzoGeneralState::FAULT); }

// An accepted reply that lacks what the operation reads.
KzoSt Malformed(const msg::RPCRequest& request, const std::string& detail) {
  // The returned FAULT carries no detail, so the reason is noted here, with the procedure it
  // belongs to.
  NoteCallFailure(CallFailureKind::kMalformed,
                  "malformed reply to " + DescribeProcedure(request.procedure_id) + ": " + detail);
  return Fault();
}

// HasAtLeast, noting a short container as the reason of the failure.
template <typename Container>
bool Holds(const msg::RPCRequest& request, const Container& container, std::size_t count,
           const char* what) {
  // The result of Malformed() is dropped on purpose: the call is made for its note, and the caller
  // returns its own FAULT.
  if (HasAtLeast(container, count, what)) {
    return true;
  }
  Malformed(request, fmt::format("{} has {} element(s), expecting at least {}", what,
                                 container.size(), count));
  return false;
}

} // namespace

OperationsRPC::~OperationsRPC() = default;

KzoSt OperationsRPC::Init(const middleware::DefaultNode& node, const std::string& serial_number) {
  const std::string service = protocol::OperationsService(serial_number);
  spdlog::debug("[korvan::zelt::Robot] Creating RPC client on topic: {}", service);
  client_ = std::make_shared<Client>(node.participant, service);
  return Ok();
}

// Tries up to kMaxAttempts times and stops at the first reply that belongs to this call. A refusal
// is an answer too and is not retried; only a failed write or a missing reply leads to another
// attempt. Require() runs once, before the first attempt, and can end the call by throwing.
OperationsRPC::Outcome OperationsRPC::Exchange(msg::RPCRequest& request, msg::RPCReply& reply) {
  using middleware::CallStatus;
  if (sole_ != nullptr) {
    sole_->Require();
  }
  // Read once, so that every attempt and the failure text use the same timeout.
  const double timeout = reply_timeout_sec_;
  int written = 0;
  // Gathers the replies set aside over all attempts; each attempt fills its own record, which is
  // added even when the attempt fails, so the final reason covers the whole call.
  middleware::SetAsideReplies set_aside;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    middleware::SetAsideReplies set_aside_now;
    const CallStatus status = client_->Call(request, reply, timeout, &set_aside_now);
    set_aside.Add(set_aside_now);
    if (status == CallStatus::kNotWritten) {
      continue;
    }
    // Counts only requests that went out, which lets the reason tell a controller that stayed
    // silent from requests that were never written.
    ++written;
    if (status == CallStatus::kNoReply) {
      continue;
    }
    // The call's own reply ends it, whatever it says.
    if (!reply.success) {
      NoteCallFailure(CallFailureKind::kRefused,
                      "the controller refused " + DescribeProcedure(request.procedure_id));
      return Outcome::kRefused;
    }
    return Outcome::kAccepted;
  }
  NoteCallFailure(CallFailureKind::kNoReply,
                  NoReplyReason(DescribeProcedure(request.procedure_id), kMaxAttempts, written,
                                timeout, set_aside.count, set_aside.last_number));
  return Outcome::kNoReply;
}

// Folds the three outcomes into a bool for operations that treat a refusal like silence;
// RequestDeviceParams() needs the difference and calls Exchange() itself.
bool OperationsRPC::Call(msg::RPCRequest& request, msg::RPCReply& reply) {
  switch (Exchange(request, reply)) {
  case Outcome::kAccepted:
    return true;
  case Outcome::kNoReply:
    spdlog::debug("Failed to send remote call or server reply timeout");
    return false;
  case Outcome::kRefused:
    break;
  }
  spdlog::debug("Remote procedure failed");
  return false;
}

// For procedures whose answer is just success or failure: the contents of the reply are dropped.
KzoSt OperationsRPC::GeneralCall(std::uint16_t procedure_id, const GeneralCallArgs& args) {
  msg::RPCRequest request;
  request.procedure_id = procedure_id;
  ToRequest(args, request);
  msg::RPCReply reply;
  return Call(request, reply) ? Ok() : Fault();
}

KzoSt OperationsRPC::SwitchCtrlMode(kzo::ExtCtrlMode mode) {
  GeneralCallArgs args;
  args.int_args = {static_cast<int>(mode)};
  return GeneralCall(protocol::Procedure::kSwitchCtrlMode, args);
}

KzoSt OperationsRPC::RequestStringList(std::uint16_t procedure_id, std::vector<std::string>& out) {
  msg::RPCRequest request;
  request.procedure_id = procedure_id;
  msg::RPCReply reply;
  if (!Call(request, reply)) {
    return Fault();
  }
  // Moved out only after an accepted reply, so a failed call leaves the caller's list as it was.
  // An empty list is still OK; a caller that needs an element checks for it.
  out = std::move(reply.string_container);
  return Ok();
}

KzoSt OperationsRPC::RequestServerVersion(std::string& version) {
  std::vector<std::string> list;
  if (!IsKzoOk(RequestStringList(protocol::Procedure::kServerVersion, list))) {
    return Fault();
  }
  // This request is never sent. It only gives Holds() the procedure number for its failure note,
  // since the real one was local to RequestStringList().
  msg::RPCRequest request;
  request.procedure_id = Number(protocol::Procedure::kServerVersion);
  if (!Holds(request, list, 1, "string container")) {
    return Fault();
  }
  version = list.front();
  spdlog::debug("Received ZELT version = {}", version);
  spdlog::debug("[korvan::zelt::Robot] Synced server version");
  return Ok();
}

KzoSt OperationsRPC::RequestRobotInfo(korvan::zelt::RobotInfo& info) {
  msg::RPCRequest request;
  request.procedure_id = Number(protocol::Procedure::kRobotInfo);
  msg::RPCReply reply;
  // The order matters: the containers are looked at only after an accepted reply, and both sizes
  // are proven before string 0 and integers 0 to 3 are read below.
  if (!Call(request, reply) || !Holds(request, reply.string_container, 1, "string container") ||
      !Holds(request, reply.int_container, 4, "int container")) {
    return Fault();
  }
  const auto& ints = reply.int_container;
  // A negative count would widen to an enormous size and pass the sum check.
  if (ints[0] < 0 || ints[1] < 0 || ints[2] < 0) {
    spdlog::debug("Negative DoF received: DoF_e = {}, DoF_m = {}, DoF = {}", ints[0], ints[1],
                  ints[2]);
    return Malformed(request, "negative degrees of freedom");
  }
  info.software_ver = reply.string_container[0];
  info.DoF_e = static_cast<std::size_t>(ints[0]);
  info.DoF_m = static_cast<std::size_t>(ints[1]);
  info.DoF = static_cast<std::size_t>(ints[2]);
  info.has_FT_sensor = ints[3] != 0;
  if (info.DoF != info.DoF_e + info.DoF_m) {
    spdlog::debug("DoF_e + DoF_m != DoF");
    return Malformed(request, "DoF_e + DoF_m != DoF");
  }
  const std::size_t dof = info.DoF;
  info.q_max.resize(dof);
  info.q_min.resize(dof);
  info.dq_max.resize(dof);
  info.tau_max.resize(dof);
  const auto& floats = reply.float_container;
  // Must be an exact match, because the copies below take four blocks of dof values without
  // checking the end.
  if (floats.size() != 4 * dof) {
    spdlog::error("[korvan::zelt::Robot] Concatenated float container has invalid total size");
    return Malformed(request, fmt::format("{} limits, expecting {}", floats.size(), 4 * dof));
  }
  // The order of this array is the order of the blocks on the wire. With 7 degrees of freedom the
  // 28 floats split into q_max at 0 to 6, q_min at 7 to 13, dq_max at 14 to 20 and tau_max at 21
  // to 27.
  std::vector<double>* blocks[] = {&info.q_max, &info.q_min, &info.dq_max, &info.tau_max};
  for (std::size_t b = 0; b < 4; ++b) {
    std::copy_n(floats.begin() + static_cast<std::ptrdiff_t>(b * dof), dof, blocks[b]->begin());
  }
  return Ok();
}

KzoSt OperationsRPC::UpdateTool(std::uint16_t procedure_id, const std::string& name,
                                const korvan::zelt::ToolParams& params) {
  msg::RPCRequest request;
  request.procedure_id = procedure_id;
  ToWire(name, params, request.tool_params);
  msg::RPCReply reply;
  return Call(request, reply) ? Ok() : Fault();
}

KzoSt OperationsRPC::RequestToolParams(const std::string& name, std::string& out_name,
                                       korvan::zelt::ToolParams& out) {
  msg::RPCRequest request;
  // An empty name asks for the active tool through a procedure of its own; any other name is
  // looked up as given.
  request.procedure_id = Number(name.empty() ? protocol::Procedure::kActiveToolParams
                                             : protocol::Procedure::kToolParams);
  request.tool_params.name = name;
  msg::RPCReply reply;
  if (!Call(request, reply)) {
    return Fault();
  }
  // Taken from the reply and not from the argument, which is empty when the active tool was asked
  // for.
  out_name = reply.tool_params.name;
  ToToolParams(reply.tool_params, out);
  return Ok();
}

KzoSt OperationsRPC::RequestToolPayloadCaliResult(korvan::zelt::ToolParams& out) {
  msg::RPCRequest request;
  request.procedure_id = Number(protocol::Procedure::kToolPayloadCalibration);
  msg::RPCReply reply;
  if (!Call(request, reply)) {
    return Fault();
  }
  // Uses the payload conversion, not the full one of RequestToolParams().
  ToPayloadParams(reply.tool_params, out);
  return Ok();
}

KzoSt OperationsRPC::RequestDeviceStatus(const std::string& name, std::pair<bool, bool>& out) {
  msg::RPCRequest request;
  request.procedure_id = Number(protocol::Procedure::kDeviceStatus);
  request.string_args = {name};
  msg::RPCReply reply;
  // Both flags are read below, so a reply with one integer is malformed; extra integers are
  // ignored.
  if (!Call(request, reply) || !Holds(request, reply.int_container, 2, "int container")) {
    return Fault();
  }
  out = {reply.int_container[0] != 0, reply.int_container[1] != 0};
  return Ok();
}

KzoSt OperationsRPC::RequestWorkCoordPose(const std::string& name, std::array<double, 7>& out) {
  msg::RPCRequest request;
  request.procedure_id = Number(protocol::Procedure::kWorkCoordPose);
  request.string_args = {name};
  msg::RPCReply reply;
  if (!Call(request, reply)) {
    return Fault();
  }
  // The size must equal that of the array: a longer reply would be copied past its end, and a
  // shorter one would leave old values in the tail.
  if (reply.float_container.size() != out.size()) {
    spdlog::debug("Size mismatch between float_container and pose_output");
    return Malformed(request,
                     fmt::format("{} pose values, expecting 7", reply.float_container.size()));
  }
  std::ranges::copy(reply.float_container, out.begin());
  return Ok();
}

// Asks for the parameter names first, then for each value in a call of its own, so n names cost n
// + 1 exchanges, each with its own retries. The type of a value follows from which container of
// the reply is filled.
KzoSt OperationsRPC::RequestDeviceParams(
    const std::string& device, std::map<std::string, korvan::zelt::DeviceParamValue>& out) {
  msg::RPCRequest names_request;
  names_request.procedure_id = Number(protocol::Procedure::kDeviceParamNames);
  names_request.string_args = {device};
  msg::RPCReply names_reply;
  if (!Call(names_request, names_reply)) {
    return Fault();
  }
  // Cleared only once the names have arrived, so a failed first call leaves the caller's map
  // untouched.
  out.clear();
  for (const std::string& name : names_reply.string_container) {
    msg::RPCRequest request;
    request.procedure_id = Number(protocol::Procedure::kDeviceParamValue);
    request.string_args = {device, name};
    msg::RPCReply reply;
    // A missing reply ends the whole operation, while a refusal drops just this parameter and the
    // loop goes on.
    const Outcome outcome = Exchange(request, reply);
    if (outcome == Outcome::kNoReply) {
      spdlog::debug("Failed to send remote call or server reply timeout");
      return Fault();
    }
    if (outcome == Outcome::kRefused) {
      spdlog::warn("[korvan::zelt::Device::params] Data type of parameter [{}] is not supported "
                   "yet and will be omitted",
                   name);
      continue;
    }
    // The containers are tried in a fixed order, integers, floats, strings, and the first filled
    // one decides. If all three are empty, the parameter is left out without a message.
    if (!reply.int_container.empty()) {
      if (reply.int_container.size() > 1) {
        spdlog::debug("int vector is not a supported variant");
        return Malformed(request, "parameter [" + name + "] is a list of integers");
      }
      // emplace keeps the entry already there, so a name listed twice retains its first value.
      out.emplace(name, reply.int_container.front());
    } else if (!reply.float_container.empty()) {
      const auto& floats = reply.float_container;
      // One element is stored as a plain number and several as a vector: a reply of 0.5 gives a
      // double, one of 0.5 and 1.5 a vector of two. Strings follow the same rule.
      if (floats.size() == 1) {
        out.emplace(name, static_cast<double>(floats.front()));
      } else {
        out.emplace(name, std::vector<double>(floats.begin(), floats.end()));
      }
    } else if (!reply.string_container.empty()) {
      auto& strings = reply.string_container;
      if (strings.size() == 1) {
        out.emplace(name, std::move(strings.front()));
      } else {
        out.emplace(name, std::move(strings));
      }
    }
  }
  return Ok();
}

KzoSt OperationsRPC::RequestReachability(const std::array<double, 7>& pose,
                                         const std::vector<double>& seed, bool free_orientation,
                                         std::pair<bool, std::vector<double>>& out) {
  msg::RPCRequest request;
  request.procedure_id = Number(protocol::Procedure::kReachability);
  request.int_args = {free_orientation ? 1 : 0};
  // The pose goes first and the seed follows in the same list, narrowed to float: a seed of 7
  // joints makes 14 values, with the joints starting at index 7.
  request.float_args.reserve(pose.size() + seed.size());
  for (double v : pose) {
    request.float_args.push_back(static_cast<float>(v));
  }
  for (double v : seed) {
    request.float_args.push_back(static_cast<float>(v));
  }
  msg::RPCReply reply;
  if (!Call(request, reply)) {
    return Fault();
  }
  if (reply.int_container.size() != request.int_args.size()) {
    spdlog::debug("Size of int container is {}, expecting 1", reply.int_container.size());
    return Malformed(request, fmt::format("{} integers, expecting 1", reply.int_container.size()));
  }
  // The joint positions must match the seed in number; both checks come before out is touched, so
  // a malformed reply leaves it unchanged.
  if (reply.float_container.size() != seed.size()) {
    spdlog::debug("Size of float container is {}, expecting {}", reply.float_container.size(),
                  seed.size());
    return Malformed(request, fmt::format("{} joint positions, expecting {}",
                                          reply.float_container.size(), seed.size()));
  }
  out.first = reply.int_container.front() != 0;
  out.second.assign(reply.float_container.begin(), reply.float_container.end());
  return Ok();
}

KzoSt OperationsRPC::SendFile(std::uint16_t procedure_id, const std::string& name,
                              std::uint32_t crc32, const std::vector<std::uint8_t>& content) {
  msg::RPCRequest request;
  request.procedure_id = procedure_id;
  request.string_args = {name};
  // The checksum travels in a signed field with the same 32 bits.
  request.int_args = {static_cast<std::int32_t>(crc32)};
  request.raw_bytes_arg = content;
  msg::RPCReply reply;
  return Call(request, reply) ? Ok() : Fault();
}

KzoSt OperationsRPC::RequestFile(std::uint16_t procedure_id, const std::string& name,
                                 std::vector<std::uint8_t>& content) {
  msg::RPCRequest request;
  request.procedure_id = procedure_id;
  request.string_args = {name};
  msg::RPCReply reply;
  if (!Call(request, reply) || !Holds(request, reply.string_container, 1, "string container") ||
      !Holds(request, reply.int_container, 1, "int container")) {
    return Fault();
  }
  // The name must come back unchanged, so content that belongs to another file is not handed over
  // under the requested name.
  if (reply.string_container.front() != name) {
    spdlog::debug("Wrong filename is returned");
    return Malformed(request,
                     "file [" + reply.string_container.front() + "] instead of [" + name + "]");
  }
  // The cast back to unsigned is needed for checksums from 0x80000000 up, which arrive as negative
  // integers.
  if (base::Crc32(reply.raw_bytes_container) !=
      static_cast<std::uint32_t>(reply.int_container.front())) {
    spdlog::debug("CRC32 checksum mismatch");
    return Malformed(request, "CRC-32 of the content does not match");
  }
  // Reached only after the name and checksum tests, so on each failure the caller's buffer keeps
  // its former content.
  content = std::move(reply.raw_bytes_container);
  return Ok();
}

} // namespace korvan::zelt_impl
