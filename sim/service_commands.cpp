// script, clear_scripts and requests: the request/reply services as the
// control protocol steers and reports them.

#include <string>
#include <utility>

#include "sim/control_protocol.h"

namespace korvan::sim {

namespace {

// Longest scripted delay; beyond it a test waits on nothing useful.
constexpr std::int64_t kMaxDelayMs = 600000;

Service ServiceOf(const Json& command) {
  const auto name = ReadOr<std::string>(command, "service", "operations");
  if (name == "operations") {
    return Service::kOperations;
  }
  if (name == "data") {
    return Service::kData;
  }
  throw Refusal("unknown service [" + name + "], expected operations or data");
}

Fault FaultOf(const Json& command) {
  const auto name = ReadOr<std::string>(command, "fault", "none");
  const std::pair<const char*, Fault> names[] = {{"none", Fault::kNone},
                                                 {"no_reply", Fault::kNoReply},
                                                 {"delay", Fault::kDelay},
                                                 {"fail", Fault::kFail},
                                                 {"wrong_procedure", Fault::kWrongProcedure},
                                                 {"short", Fault::kShortContainers}};
  for (const auto& [n, f] : names) {
    if (name == n) {
      return f;
    }
  }
  throw Refusal("unknown fault [" + name + "]");
}

ScriptedReply ReplyOf(const Json& reply) {
  if (!reply.is_object()) {
    Refuse("reply", "an object", reply);
  }
  ScriptedReply out;
  out.success = ReadOr<bool>(reply, "success", true);
  out.ints = ReadOr<std::vector<std::int32_t>>(reply, "ints", {});
  out.floats = ReadOr<std::vector<float>>(reply, "floats", {});
  out.strings = ReadOr<std::vector<std::string>>(reply, "strings", {});
  return out;
}

Json RunScript(CommandContext& c) {
  const Json& command = c.command;
  korvan::sim::Script script;
  script.fault = FaultOf(command);
  const auto delay_ms = ReadOr<std::int64_t>(command, "delay_ms", 0);
  if (delay_ms < 0 || delay_ms > kMaxDelayMs) {
    Refuse("delay_ms", "0 to " + std::to_string(kMaxDelayMs), command["delay_ms"]);
  }
  script.delay = std::chrono::milliseconds(delay_ms);
  if (command.contains("count")) {
    script.count = Read<int>(command["count"], "count");
    if (script.count < 1) {
      Refuse("count", "1 or more", command["count"]);
    }
  }
  if (command.contains("reply")) {
    script.reply = ReplyOf(command["reply"]);
  }
  const auto number = Read<std::uint16_t>(Member(command, "procedure"), "procedure");
  c.sim.SetScript(ServiceOf(command), number, std::move(script));
  return {};
}

Json RequestToJson(const ReceivedRequest& r) {
  const bool operations = r.service == Service::kOperations;
  const std::string_view name = operations ? zelt_impl::ProcedureName(Procedure{r.number})
                                           : zelt_impl::ProcedureName(DataProcedure{r.number});
  return {{"service", operations ? "operations" : "data"},
          {"procedure", r.number},
          {"name", name},
          {"joint_groups", r.joint_groups},
          {"long_string_args", r.long_string_args},
          {"int_args", r.int_args},
          {"float_args", r.float_args},
          {"string_args", r.string_args}};
}

} // namespace

void AddServiceCommands(CommandTable& table) {
  table.Add("script", RunScript);
  table.Add("clear_scripts", [](CommandContext& c) {
    c.sim.ClearScripts();
    return Json{};
  });
  table.Add("requests", [](CommandContext& c) {
    Json list = Json::array();
    for (const auto& r : c.sim.Requests()) {
      list.push_back(RequestToJson(r));
    }
    return Json{{"requests", std::move(list)}};
  });
}

} // namespace korvan::sim
