// programs: the controller's stored plans, primitive states and global
// variables as the control protocol steers and reports them. Values stay the
// controller's own text, as it lists them.

#include <string>
#include <utility>

#include "sim/control_protocol.h"

namespace korvan::sim {

namespace {

// Longer lists than any test needs are refused rather than stored.
constexpr std::size_t kMaxEntries = 1000;
// Spoiling more replies than this would only make a test wait longer.
constexpr int kMaxCorruptReplies = 100;

// Keeps the pairs as a list rather than an object, so the controller's order survives. Starting
// from an explicit array makes an empty list come out as [] and not null.
Json AssignmentsToJson(const Assignments& assignments) {
  Json out = Json::array();
  for (const auto& [name, value] : assignments) {
    out.push_back(Json::array({name, value}));
  }
  return out;
}

// [["name", "value"], ...] in the order the controller lists them.
Assignments AssignmentsOf(const Json& value, const std::string& field) {
  // An empty list passes and clears the setting.
  if (!value.is_array() || value.size() > kMaxEntries) {
    Refuse(field, "a list of at most 1000 [name, value] pairs", value);
  }
  Assignments out;
  for (const Json& pair : value) {
    const auto both = Read<std::array<std::string, 2>>(pair, field);
    // Only the name has to be non-empty: ["station", ""] is taken. Repeated names are kept as
    // separate pairs.
    if (both[0].empty()) {
      Refuse(field, "a non-empty name", pair);
    }
    out.emplace_back(both[0], both[1]);
  }
  return out;
}

Json PlansToJson(const std::vector<StoredPlan>& plans) {
  Json out = Json::array();
  for (const auto& plan : plans) {
    Json nodes = Json::array();
    for (const auto& node : plan.nodes) {
      nodes.push_back({{"name", node.name}, {"primitive", node.primitive}});
    }
    out.push_back({{"name", plan.name}, {"nodes", std::move(nodes)}});
  }
  return out;
}

std::vector<StoredPlan> PlansOf(const Json& value) {
  if (!value.is_array() || value.size() > kMaxEntries) {
    Refuse("plans", "a list of at most 1000 plans", value);
  }
  std::vector<StoredPlan> out;
  for (const Json& plan : value) {
    if (!plan.is_object()) {
      Refuse("plans", "plans as objects with name and nodes", plan);
    }
    StoredPlan stored{Read<std::string>(Member(plan, "name"), "plans.name"), {}};
    const Json& nodes = Member(plan, "nodes");
    // A plan needs a node because a run starts at node 0 and PlanInformation reads the node the
    // run stands in. It needs a name because an empty run.plan means that nothing runs.
    if (stored.name.empty() || !nodes.is_array() || nodes.empty() || nodes.size() > kMaxEntries) {
      Refuse("plans", "a named plan with 1 to 1000 nodes", plan);
    }
    for (const Json& node : nodes) {
      if (!node.is_object()) {
        Refuse("plans.nodes", "nodes as objects with name and primitive", node);
      }
      stored.nodes.push_back(
          {Read<std::string>(Member(node, "name"), "plans.nodes.name"),
           Read<std::string>(Member(node, "primitive"), "plans.nodes.primitive")});
    }
    out.push_back(std::move(stored));
  }
  return out;
}

// Reports more than SetProgramField can change: the run's state, breakpoint mode, velocity scale
// and accepted calls have no setting of their own.
Json ProgramsToJson(const ProgramStores& p) {
  Json calls = Json::array();
  for (const auto& call : p.primitive_calls) {
    calls.push_back({{"joint_group", call.joint_group}, {"text", call.text}});
  }
  Json states = Json::object();
  for (const auto& [primitive, lines] : p.primitive_states) {
    states[primitive] = AssignmentsToJson(lines);
  }
  // The node counts from 0 here, whereas PlanInformation counts the same node from 1: a plan in
  // its second node gives 1 here and "2" there.
  return Json{{"plans", PlansToJson(p.plans)},
              {"running_plan", p.run.plan},
              {"node", p.run.node},
              {"paused", p.run.paused},
              {"waiting_for_step", p.run.waiting_for_step},
              {"breakpoint_mode", p.breakpoint_mode},
              {"velocity_scale", p.velocity_scale},
              {"primitive_calls", std::move(calls)},
              {"idle_primitive", p.idle_primitive},
              {"primitive_states", std::move(states)},
              {"corrupt_state_replies", p.corrupt_state_replies},
              {"global_variables", AssignmentsToJson(p.global_variables)}};
}

// Changes whatever stores it is handed; Programs passes a copy, so a refusal here leaves the model
// as it was. A name outside the five handled below is refused, even one that ProgramsToJson
// reports, such as velocity_scale.
void SetProgramField(ProgramStores& p, const std::string& name, const Json& value) {
  if (name == "plans") {
    p.plans = PlansOf(value);
  } else if (name == "global_variables") {
    p.global_variables = AssignmentsOf(value, name);
  } else if (name == "primitive_states") {
    if (!value.is_object() || value.size() > kMaxEntries) {
      Refuse(name, "an object of state lines by primitive", value);
    }
    std::map<std::string, Assignments> states;
    for (const auto& [primitive, lines] : value.items()) {
      states[primitive] = AssignmentsOf(lines, name + "." + primitive);
    }
    // The new map replaces the old one whole. Setting only the lines of Hold drops those of MoveJ
    // and MoveL, which then report nothing but their name.
    p.primitive_states = std::move(states);
  } else if (name == "idle_primitive") {
    p.idle_primitive = Read<std::string>(value, name);
  } else if (name == "corrupt_state_replies") {
    const int count = Read<int>(value, name);
    if (count < 0 || count > kMaxCorruptReplies) {
      Refuse(name, "0 to " + std::to_string(kMaxCorruptReplies), value);
    }
    p.corrupt_state_replies = count;
  } else {
    throw Refusal("unknown program setting [" + name + "]");
  }
}

// {"cmd":"programs"} reports; {"cmd":"programs","set":{...}} changes every
// setting given, or none.
Json Programs(CommandContext& c) {
  Json answer;
  c.sim.UpdateModel([&](ControllerModel& model) {
    if (c.command.contains("set")) {
      const Json& settings = Member(c.command, "set");
      if (!settings.is_object()) {
        Refuse("set", "an object of program settings", settings);
      }
      // Settings are applied to a copy that is moved into the model only after the last one is
      // accepted. With valid plans and an unknown name in one command, the Refusal thrown for the
      // name discards both.
      ProgramStores trial = model.programs;
      for (const auto& [name, value] : settings.items()) {
        SetProgramField(trial, name, value);
      }
      // New plans end the one running: its nodes may be gone.
      if (settings.contains("plans") && !trial.run.plan.empty()) {
        // This holds even when the new list still contains the running plan. It has to wait until
        // every setting is read: program_running lies outside the copy, so a later refusal could
        // not undo it.
        trial.run = PlanRun{};
        model.program_running = false;
      }
      model.programs = std::move(trial);
    }
    // Built in the same update, after the change, so the answer shows what was just stored.
    answer = Json{{"programs", ProgramsToJson(model.programs)}};
  });
  return answer;
}

} // namespace

void AddProgramCommands(CommandTable& table) { table.Add("programs", Programs, {"set"}); }

} // namespace korvan::sim
