// script, clear_scripts and requests: the request/reply services as the
// control protocol steers and reports them.

#include <array>
#include <string>
#include <utility>

#include "sim/control_protocol.h"

namespace korvan::sim {

namespace {

// Longest scripted delay; beyond it a test waits on nothing useful.
constexpr std::int64_t kMaxDelayMs = 600000;

// A command that leaves out "service" means operations. The match is exact, so a misspelt name is
// refused and does not fall back to that default.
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

// The protocol's words differ from the enumerators ("short" selects kShortContainers), and a new
// Fault needs a pair in this table before a command can select it. A missing field reads as
// "none".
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

// {"name":"Gripper","mass":1.5,"CoM":[3],"inertia":[6],"tcp_location":[7]}
NamedTool ToolOf(const Json& tool) {
  if (!tool.is_object()) {
    Refuse("tool", "an object", tool);
  }
  NamedTool out;
  out.name = ReadOr<std::string>(tool, "name", "");
  out.record.mass = ReadOr<float>(tool, "mass", 0.0f);
  out.record.CoM = ReadOr<std::array<float, 3>>(tool, "CoM", {});
  out.record.inertia = ReadOr<std::array<float, 6>>(tool, "inertia", {});
  // This default is not plain zeros like those above: its fourth value is 1, so a tool given
  // without a location carries {0, 0, 0, 1, 0, 0, 0}.
  out.record.tcp_location =
      ReadOr<std::array<float, 7>>(tool, "tcp_location", {0, 0, 0, 1, 0, 0, 0});
  return out;
}

// A list left out becomes an empty list in the scripted reply; nothing here marks it as missing. A
// tool does keep that difference: without "tool" the optional stays empty, while "tool":{} sets a
// record with an empty name and zero mass.
ScriptedReply ReplyOf(const Json& reply) {
  if (!reply.is_object()) {
    Refuse("reply", "an object", reply);
  }
  ScriptedReply out;
  out.success = ReadOr<bool>(reply, "success", true);
  out.ints = ReadOr<std::vector<std::int32_t>>(reply, "ints", {});
  out.floats = ReadOr<std::vector<float>>(reply, "floats", {});
  out.strings = ReadOr<std::vector<std::string>>(reply, "strings", {});
  if (reply.contains("bytes")) {
    out.bytes = ReadHex(reply["bytes"], "bytes", kMaxFileBytes);
  }
  if (reply.contains("tool")) {
    out.tool = ToolOf(reply["tool"]);
  }
  return out;
}

// The fault, delay and contents of one reply, as "script" and each entry of
// its "more" list give them.
ReplyStep StepOf(const Json& step) {
  if (!step.is_object()) {
    Refuse("more", "a list of objects", step);
  }
  ReplyStep out;
  out.fault = FaultOf(step);
  const auto delay_ms = ReadOr<std::int64_t>(step, "delay_ms", 0);
  // Both ends are accepted: 600000 passes and 600001 is refused. The lookup of step["delay_ms"] in
  // the refusal needs the key to exist, and it does, since the default 0 never gets there.
  if (delay_ms < 0 || delay_ms > kMaxDelayMs) {
    Refuse("delay_ms", "0 to " + std::to_string(kMaxDelayMs), step["delay_ms"]);
  }
  out.delay = std::chrono::milliseconds(delay_ms);
  if (step.contains("reply")) {
    out.reply = ReplyOf(step["reply"]);
  }
  return out;
}

// Reads and checks the whole command before it touches c.sim at the end, so a refusal halfway
// leaves the simulator's scripts as they were.
Json RunScript(CommandContext& c) {
  const Json& command = c.command;
  korvan::sim::Script script;
  // The first reply's fault, delay and contents stand at the top level of the command, so the
  // command itself is read as a step, and the entries of "more" follow it.
  ReplyStep first = StepOf(command);
  script.fault = first.fault;
  script.delay = first.delay;
  script.reply = std::move(first.reply);
  if (command.contains("more")) {
    const Json& more = command["more"];
    if (!more.is_array()) {
      Refuse("more", "a list of objects", more);
    }
    for (const Json& step : more) {
      // Only an object has fields to check. Anything else goes on to StepOf, which refuses it with
      // its own message. A step takes no "count" or "more", so steps do not nest.
      if (step.is_object()) {
        RefuseUnknownFields(step, {"fault", "delay_ms", "reply"}, "a step of [more]");
      }
      script.more_replies.push_back(StepOf(step));
    }
  }
  // Without "count" the script keeps -1 and stays until cleared. Giving -1 or 0 outright is
  // refused, so leaving the field out is the one way to ask for that.
  if (command.contains("count")) {
    script.count = Read<int>(command["count"], "count");
    if (script.count < 1) {
      Refuse("count", "1 or more", command["count"]);
    }
  }
  const auto number = Read<std::uint16_t>(Member(command, "procedure"), "procedure");
  const Service service = ServiceOf(command);
  if (ReadOr<bool>(command, "queue", false)) {
    c.sim.QueueScript(service, number, std::move(script));
  } else {
    c.sim.SetScript(service, number, std::move(script));
  }
  return {};
}

// The two services number their procedures separately, so the number has to be looked up in the
// enum of the service that received it. The raw bytes go out as hex because a JSON string cannot
// hold arbitrary bytes.
Json RequestToJson(const ReceivedRequest& r) {
  const bool operations = r.service == Service::kOperations;
  const std::string_view name = operations ? protocol::ProcedureName(Procedure{r.number})
                                           : protocol::ProcedureName(DataProcedure{r.number});
  return {{"service", operations ? "operations" : "data"},
          {"procedure", r.number},
          {"name", name},
          {"joint_groups", r.joint_groups},
          {"long_string_args", r.long_string_args},
          {"int_args", r.int_args},
          {"float_args", r.float_args},
          {"string_args", r.string_args},
          {"raw_bytes", ToHex(r.raw_bytes)}};
}

} // namespace

void AddServiceCommands(CommandTable& table) {
  // These are the fields RunScript and its helpers read from the command; keep the list in step
  // with them.
  table.Add("script", RunScript,
            {"service", "procedure", "fault", "delay_ms", "reply", "more", "count", "queue"});
  table.Add("clear_scripts", [](CommandContext& c) {
    c.sim.ClearScripts();
    return Json{};
  });
  table.Add("requests", [](CommandContext& c) {
    // Starts as an explicit array so that no requests gives [] and not null.
    Json list = Json::array();
    for (const auto& r : c.sim.Requests()) {
      list.push_back(RequestToJson(r));
    }
    return Json{{"requests", std::move(list)}};
  });
}

} // namespace korvan::sim
