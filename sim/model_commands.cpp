// ping, get, set and quit: the controller model as the control protocol sees it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/arm_cartesian.h"
#include "sim/control_protocol.h"

namespace korvan::sim {

namespace {

// One settable and readable value; `set` refuses what the field cannot hold.
template <typename Target>
struct Field {
  std::string name;
  // Throws Refusal for an unfit value; `name` above is what FindField matches and what the answer
  // shows as the key.
  std::function<void(Target&, const Json&)> set;
  // May be null for a value that can only be set; ToJson then leaves it out.
  std::function<Json(const Target&)> get;
};

// A field that is one member reached by `access` (a generic lambda returning a
// reference, used for both the const and the mutable target).
template <typename Target, typename Access>
Field<Target> MemberField(std::string name, Access access) {
  return {name,
          [name, access](Target& target, const Json& value) {
            auto& member = access(target);
            // The member's own type picks the reader, so its range and list length are what is
            // enforced. The read finishes before the assignment, so a refused value leaves the
            // member as it was.
            member = Read<std::remove_cvref_t<decltype(member)>>(value, name);
          },
          [access](const Target& target) { return Json(access(target)); }};
}

// `path` is pasted after `t.`, so it can run through nested members and pointers. The `auto&`
// return type matters: without it the lambda would return a copy, and setting would not reach the
// target.
#define KORVANZELT_FIELD(Target, name, path)                                                       \
  MemberField<Target>(name, [](auto& t) -> auto& { return t.path; })

// One group's entries, at one index of the state's three sequences.
struct GroupEntries {
  // Pointers into the state, so writing through them changes the model. Do not keep them across a
  // change in the number of groups.
  std::uint16_t* number;
  JointData* joints;
  CartesianData* cartesian;
};

GroupEntries EntriesAt(StreamState& state, std::size_t index) {
  // Does not check the index: callers must have it below GroupCount.
  return {&state.joint_groups[index], &state.joint_data[index], &state.cartesian_data[index]};
}

const std::vector<Field<GroupEntries>>& GroupFields() {
  using G = GroupEntries;
  // Built at the first call and kept for the life of the program, so pointers from FindField stay
  // good. The group number is written out in full because `*t.number` does not fit the macro's
  // `t.path` form.
  static const std::vector<Field<G>> fields = {
      MemberField<G>("joint_group", [](auto& t) -> auto& { return *t.number; }),
      KORVANZELT_FIELD(G, "link_position", joints->link_position),
      KORVANZELT_FIELD(G, "motor_position", joints->motor_position),
      KORVANZELT_FIELD(G, "link_velocity", joints->link_velocity),
      KORVANZELT_FIELD(G, "motor_velocity", joints->motor_velocity),
      KORVANZELT_FIELD(G, "torque", joints->torque),
      KORVANZELT_FIELD(G, "torque_dot", joints->torque_dot),
      KORVANZELT_FIELD(G, "torque_ext", joints->torque_ext),
      KORVANZELT_FIELD(G, "torque_interact", joints->torque_interact),
      KORVANZELT_FIELD(G, "torque_des", joints->torque_des),
      KORVANZELT_FIELD(G, "temperature", joints->temperature),
      KORVANZELT_FIELD(G, "link_contact_force", joints->link_contact_force),
      KORVANZELT_FIELD(G, "link_contact_pos", joints->link_contact_pos),
      KORVANZELT_FIELD(G, "flange_pose", cartesian->flange_pose),
      KORVANZELT_FIELD(G, "tcp_pose", cartesian->tcp_pose),
      KORVANZELT_FIELD(G, "tcp_twist", cartesian->tcp_twist),
      KORVANZELT_FIELD(G, "tcp_wrench_local", cartesian->tcp_wrench_local),
      KORVANZELT_FIELD(G, "raw_tcp_wrench_local", cartesian->raw_tcp_wrench_local),
      KORVANZELT_FIELD(G, "raw_ft_sensor", cartesian->raw_ft_sensor),
  };
  return fields;
}

// More groups than the stream ever carries (ARMS, ARM_1, ARM_2), so a test can
// send surplus ones, but no unbounded resize.
constexpr std::size_t kMaxJointGroups = 8;

const std::vector<Field<ControllerModel>>& ModelFields() {
  using M = ControllerModel;
  static const std::vector<Field<M>> fields = {
      KORVANZELT_FIELD(M, "ctrl_mode", ctrl_mode),
      KORVANZELT_FIELD(M, "program_running", program_running),
      KORVANZELT_FIELD(M, "timeliness_failures", timeliness_failures),
      KORVANZELT_FIELD(M, "gripper_width", gripper_width),
      KORVANZELT_FIELD(M, "gripper_force", gripper_force),
      KORVANZELT_FIELD(M, "gripper_is_moving", gripper_is_moving),
      KORVANZELT_FIELD(M, "realtime_states_lag_ms", realtime_states_lag_ms),
      KORVANZELT_FIELD(M, "system_state", state.system_status.system_state),
      KORVANZELT_FIELD(M, "safety_state", state.system_status.safety_state),
      KORVANZELT_FIELD(M, "safety_inputs", state.system_status.safety_inputs),
      KORVANZELT_FIELD(M, "digital_inputs", state.system_status.digital_inputs),
      KORVANZELT_FIELD(M, "version", version),
      KORVANZELT_FIELD(M, "software_ver", info.software_ver),
      KORVANZELT_FIELD(M, "DoF_e", info.DoF_e),
      KORVANZELT_FIELD(M, "DoF_m", info.DoF_m),
      KORVANZELT_FIELD(M, "has_FT_sensor", info.has_FT_sensor),
      KORVANZELT_FIELD(M, "q_max", info.q_max),
      KORVANZELT_FIELD(M, "q_min", info.q_min),
      KORVANZELT_FIELD(M, "dq_max", info.dq_max),
      KORVANZELT_FIELD(M, "tau_max", info.tau_max),
      {"joint_group_count",
       [](M& m, const Json& value) {
         // Reading as an unsigned type already refuses negative numbers and fractions, so only the
         // upper limit is left to test. Zero is accepted and leaves no group that a path could
         // name.
         const auto count = Read<std::size_t>(value, "joint_group_count");
         if (count > kMaxJointGroups) {
           Refuse("joint_group_count", "at most " + std::to_string(kMaxJointGroups), value);
         }
         ResizeGroups(m.state, count);
       },
       nullptr},
  };
  return fields;
}

#undef KORVANZELT_FIELD

template <typename Target>
const Field<Target>* FindField(const std::vector<Field<Target>>& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (field.name == name) {
      return &field;
    }
  }
  return nullptr;
}

template <typename Target>
Json ToJson(const std::vector<Field<Target>>& fields, const Target& target) {
  Json out = Json::object();
  for (const auto& field : fields) {
    if (field.get) {
      out[field.name] = field.get(target);
    }
  }
  return out;
}

// "joint_groups.<index>.<field>": the group's index, or refused.
std::size_t GroupIndex(std::string_view digits, const ControllerModel& m, std::string_view name) {
  std::size_t index = 0;
  // Digits are checked by hand because `stoul` would also take a sign, leading spaces or trailing
  // text. At most three of them keeps it from overflowing; `007` still reads as 7.
  const bool numeric = !digits.empty() && digits.size() <= 3 &&
                       digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (numeric) {
    index = std::stoul(std::string(digits));
  }
  const std::size_t groups = GroupCount(m.state);
  // With two groups, `1` is returned and `2` is refused. This is the bounds check that EntriesAt
  // relies on.
  if (!numeric || index >= groups) {
    throw Refusal("[" + std::string(name) + "]: no joint group [" + std::string(digits) +
                  "], the model has " + std::to_string(groups));
  }
  return index;
}

constexpr std::string_view kGroups = "joint_groups.";

// The fields the controller computes from a group's joints once its
// kinematics fit them.
bool IsComputedCartesian(std::string_view field) {
  // These names must match those in GroupFields; a computed field missing here would be accepted
  // and then overwritten.
  for (const std::string_view computed :
       {"flange_pose", "tcp_pose", "tcp_twist", "tcp_wrench_local", "raw_tcp_wrench_local",
        "raw_ft_sensor"}) {
    if (field == computed) {
      return true;
    }
  }
  return false;
}

// "joint_groups.<index>.<field>" split at its dot; refused without one.
std::pair<std::string_view, std::string_view> GroupPath(const std::string& name) {
  // The name must start with kGroups. Both results are views into `name`, which has to outlive
  // them. `joint_groups.0.tcp_pose` gives `0` and `tcp_pose`, while `joint_groups.0` has no second
  // dot and is refused.
  const std::string_view rest = std::string_view(name).substr(kGroups.size());
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) {
    throw Refusal("expected joint_groups.<index>.<field>, got [" + name + "]");
  }
  return {rest.substr(0, dot), rest.substr(dot + 1)};
}

void SetField(ControllerModel& m, const std::string& name, const Json& value) {
  if (name.starts_with(kGroups)) {
    const auto [digits, field_name] = GroupPath(name);
    const std::size_t index = GroupIndex(digits, m, name);
    const auto* field = FindField(GroupFields(), field_name);
    if (field == nullptr) {
      throw Refusal("unknown joint group field [" + std::string(field_name) + "]");
    }
    // Looked up afresh for each field, since an earlier field of the same command may have resized
    // the groups.
    GroupEntries entries = EntriesAt(m.state, index);
    field->set(entries, value);
    return;
  }
  const auto* field = FindField(ModelFields(), name);
  if (field == nullptr) {
    throw Refusal("unknown field [" + name + "]");
  }
  field->set(m, value);
}

Json ModelToJson(ControllerModel m) {
  // The model is taken by value because EntriesAt needs a state it can point into for writing. The
  // serial number and model name are added by hand below: they are not in ModelFields, so `set`
  // refuses them as unknown.
  Json out = ToJson(ModelFields(), m);
  out["serial_number"] = m.serial_number;
  out["model_name"] = m.model_name;
  Json groups = Json::array();
  for (std::size_t i = 0; i < GroupCount(m.state); ++i) {
    groups.push_back(ToJson(GroupFields(), EntriesAt(m.state, i)));
  }
  out["joint_groups"] = std::move(groups);
  return out;
}

// A value the controller would overwrite at its next sample is refused, not
// taken for a moment.
void RefuseComputedFields(ControllerModel& m, const Json& fields) {
  for (const auto& [name, value] : fields.items()) {
    if (!name.starts_with(kGroups)) {
      continue;
    }
    const auto [digits, field_name] = GroupPath(name);
    // Checked in this order so that the group is looked up only for fields that could be computed.
    // Other values of the same group, such as torque, pass.
    if (IsComputedCartesian(field_name) && ComputesCartesian(m, GroupIndex(digits, m, name))) {
      throw Refusal("[" + name +
                    "]: the controller computes it from the group's joints, the active tool "
                    "and the external wrench");
    }
  }
}

Json Set(CommandContext& c) {
  const Json& fields = Member(c.command, "fields");
  // Tested first because `items()` also walks a list, giving its indices as names, and the answer
  // would then complain of an unknown field `0`.
  if (!fields.is_object()) {
    Refuse("fields", "an object of field names and values", fields);
  }
  // All fields or none: they are applied to a copy, which replaces the model
  // only when every one was taken.
  c.sim.UpdateModel([&](ControllerModel& model) {
    // A Refusal thrown anywhere below leaves before the final move, so the model stays untouched.
    ControllerModel trial = model;
    // nlohmann::json keeps object keys sorted, and `joint_group_count` sorts before
    // `joint_groups.`, so the count is applied first. One command can therefore raise the count to
    // 3 and fill group 2, however the client ordered the two.
    for (const auto& [name, value] : fields.items()) {
      SetField(trial, name, value);
    }
    // Runs after all the fields are in, so it judges the model as the command would leave it. It
    // must also come before the update below, which brings the computed values in line with the
    // new joints.
    RefuseComputedFields(trial, fields);
    UpdateCartesianStates(trial);
    model = std::move(trial);
  });
  return {};
}

} // namespace

void AddModelCommands(CommandTable& table) {
  table.Add("ping", [](CommandContext& c) {
    return Json{{"serial_number", c.sim.options().serial_number}};
  });
  table.Add("get", [](CommandContext& c) { return Json{{"state", ModelToJson(c.sim.Model())}}; });
  // The list names the command member that Set reads; keep the two in step.
  table.Add("set", Set, {"fields"});
  table.Add("quit", [](CommandContext& c) {
    // Only raises a flag and still returns an answer; the handler itself ends nothing.
    c.quit = true;
    return Json{};
  });
}

} // namespace korvan::sim
