#include "sim/control_protocol.h"

#include <stdexcept>

#include "sim/json.h"

namespace korvan::sim {

namespace {

template <typename T>
std::vector<T> Numbers(const Json& v) {
  std::vector<T> out;
  for (const auto& e : v.as_array()) {
    if constexpr (std::is_floating_point_v<T>) {
      out.push_back(static_cast<T>(e.as_number()));
    } else {
      out.push_back(static_cast<T>(e.as_integer()));
    }
  }
  return out;
}

std::vector<std::string> Strings(const Json& v) {
  std::vector<std::string> out;
  for (const auto& e : v.as_array()) {
    out.push_back(e.as_string());
  }
  return out;
}

template <typename Container>
Json ToArray(const Container& c) {
  Json::Array out;
  for (const auto& e : c) {
    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::string>) {
      out.emplace_back(e);
    } else if constexpr (std::is_same_v<std::decay_t<decltype(e)>, bool>) {
      out.emplace_back(static_cast<bool>(e));
    } else {
      out.emplace_back(static_cast<double>(e));
    }
  }
  return Json(std::move(out));
}

template <std::size_t N, typename T>
void SetArray(std::array<T, N>& target, const Json& v, const std::string& name) {
  const auto& a = v.as_array();
  if (a.size() != N) {
    throw std::invalid_argument("[" + name + "] needs " + std::to_string(N) + " values");
  }
  for (std::size_t i = 0; i < N; ++i) {
    if constexpr (std::is_same_v<T, bool>) {
      target[i] = a[i].as_bool();
    } else {
      target[i] = static_cast<T>(a[i].as_number());
    }
  }
}

// The per-group members, by their names on the state stream.
std::vector<float>* JointField(JointGroupState& g, const std::string& name) {
  const std::pair<const char*, std::vector<float>*> fields[] = {
      {"link_position", &g.link_position},
      {"motor_position", &g.motor_position},
      {"link_velocity", &g.link_velocity},
      {"motor_velocity", &g.motor_velocity},
      {"torque", &g.torque},
      {"torque_dot", &g.torque_dot},
      {"torque_ext", &g.torque_ext},
      {"torque_interact", &g.torque_interact},
      {"torque_des", &g.torque_des},
      {"temperature", &g.temperature},
      {"link_contact_force", &g.link_contact_force},
      {"link_contact_pos", &g.link_contact_pos}};
  for (const auto& [n, f] : fields) {
    if (name == n) {
      return f;
    }
  }
  return nullptr;
}

void SetGroupField(JointGroupState& g, const std::string& name, const Json& v) {
  if (name == "joint_group") {
    g.joint_group = static_cast<std::uint16_t>(v.as_integer());
  } else if (auto* field = JointField(g, name)) {
    *field = Numbers<float>(v);
  } else if (name == "flange_pose") {
    SetArray(g.flange_pose, v, name);
  } else if (name == "tcp_pose") {
    SetArray(g.tcp_pose, v, name);
  } else if (name == "tcp_twist") {
    SetArray(g.tcp_twist, v, name);
  } else if (name == "tcp_wrench_local") {
    SetArray(g.tcp_wrench_local, v, name);
  } else if (name == "raw_tcp_wrench_local") {
    SetArray(g.raw_tcp_wrench_local, v, name);
  } else if (name == "raw_ft_sensor") {
    SetArray(g.raw_ft_sensor, v, name);
  } else {
    throw std::invalid_argument("unknown joint group field [" + name + "]");
  }
}

Json GroupToJson(const JointGroupState& g) {
  Json::Object o;
  o["joint_group"] = Json(g.joint_group);
  for (const char* name : {"link_position", "motor_position", "link_velocity", "motor_velocity",
                           "torque", "torque_dot", "torque_ext", "torque_interact", "torque_des",
                           "temperature", "link_contact_force", "link_contact_pos"}) {
    o[name] = ToArray(*JointField(const_cast<JointGroupState&>(g), name));
  }
  o["flange_pose"] = ToArray(g.flange_pose);
  o["tcp_pose"] = ToArray(g.tcp_pose);
  o["tcp_twist"] = ToArray(g.tcp_twist);
  o["tcp_wrench_local"] = ToArray(g.tcp_wrench_local);
  o["raw_tcp_wrench_local"] = ToArray(g.raw_tcp_wrench_local);
  o["raw_ft_sensor"] = ToArray(g.raw_ft_sensor);
  return Json(std::move(o));
}

// Sets one field of the model; "joint_groups.<i>.<field>" reaches into a group.
void SetField(ControllerModel& m, const std::string& name, const Json& v) {
  if (name == "ctrl_mode") {
    m.ctrl_mode = static_cast<std::uint16_t>(v.as_integer());
  } else if (name == "program_running") {
    m.program_running = v.as_bool();
  } else if (name == "timeliness_failures") {
    m.timeliness_failures = static_cast<std::uint64_t>(v.as_integer());
  } else if (name == "gripper_width") {
    m.gripper_width = static_cast<float>(v.as_number());
  } else if (name == "gripper_force") {
    m.gripper_force = static_cast<float>(v.as_number());
  } else if (name == "gripper_is_moving") {
    m.gripper_is_moving = v.as_bool();
  } else if (name == "system_state") {
    m.system_state = static_cast<std::uint16_t>(v.as_integer());
  } else if (name == "safety_state") {
    m.safety_state = static_cast<std::int16_t>(v.as_integer());
  } else if (name == "safety_inputs") {
    SetArray(m.safety_inputs, v, name);
  } else if (name == "digital_inputs") {
    SetArray(m.digital_inputs, v, name);
  } else if (name == "version") {
    m.version = v.as_string();
  } else if (name == "software_ver") {
    m.info.software_ver = v.as_string();
  } else if (name == "DoF_e") {
    m.info.DoF_e = static_cast<std::int32_t>(v.as_integer());
  } else if (name == "DoF_m") {
    m.info.DoF_m = static_cast<std::int32_t>(v.as_integer());
  } else if (name == "has_FT_sensor") {
    m.info.has_FT_sensor = v.as_bool();
  } else if (name == "q_max") {
    m.info.q_max = Numbers<float>(v);
  } else if (name == "q_min") {
    m.info.q_min = Numbers<float>(v);
  } else if (name == "dq_max") {
    m.info.dq_max = Numbers<float>(v);
  } else if (name == "tau_max") {
    m.info.tau_max = Numbers<float>(v);
  } else if (name == "joint_group_count") {
    m.joint_groups.resize(static_cast<std::size_t>(v.as_integer()));
  } else if (name.rfind("joint_groups.", 0) == 0) {
    const auto dot = name.find('.', 13);
    if (dot == std::string::npos) {
      throw std::invalid_argument("expected joint_groups.<index>.<field>");
    }
    const std::size_t index = std::stoul(name.substr(13, dot - 13));
    if (index >= m.joint_groups.size()) {
      throw std::invalid_argument("no joint group [" + std::to_string(index) + "]");
    }
    SetGroupField(m.joint_groups[index], name.substr(dot + 1), v);
  } else {
    throw std::invalid_argument("unknown field [" + name + "]");
  }
}

Json ModelToJson(const ControllerModel& m) {
  Json::Object o;
  o["serial_number"] = Json(m.serial_number);
  o["model_name"] = Json(m.model_name);
  o["version"] = Json(m.version);
  o["software_ver"] = Json(m.info.software_ver);
  o["DoF_e"] = Json(m.info.DoF_e);
  o["DoF_m"] = Json(m.info.DoF_m);
  o["has_FT_sensor"] = Json(m.info.has_FT_sensor);
  o["q_max"] = ToArray(m.info.q_max);
  o["q_min"] = ToArray(m.info.q_min);
  o["dq_max"] = ToArray(m.info.dq_max);
  o["tau_max"] = ToArray(m.info.tau_max);
  o["ctrl_mode"] = Json(m.ctrl_mode);
  o["program_running"] = Json(m.program_running);
  o["timeliness_failures"] = Json(static_cast<double>(m.timeliness_failures));
  o["gripper_width"] = Json(static_cast<double>(m.gripper_width));
  o["gripper_force"] = Json(static_cast<double>(m.gripper_force));
  o["gripper_is_moving"] = Json(m.gripper_is_moving);
  o["system_state"] = Json(m.system_state);
  o["safety_state"] = Json(static_cast<int>(m.safety_state));
  o["safety_inputs"] = ToArray(m.safety_inputs);
  o["digital_inputs"] = ToArray(m.digital_inputs);
  Json::Array groups;
  for (const auto& g : m.joint_groups) {
    groups.push_back(GroupToJson(g));
  }
  o["joint_groups"] = Json(std::move(groups));
  return Json(std::move(o));
}

Service ServiceOf(const Json& cmd) {
  const auto& s = cmd["service"];
  if (s.is_null() || s.as_string() == "operations") {
    return Service::kOperations;
  }
  if (s.as_string() == "data") {
    return Service::kData;
  }
  throw std::invalid_argument("unknown service [" + s.as_string() + "]");
}

Fault FaultOf(const Json& v) {
  if (v.is_null()) {
    return Fault::kNone;
  }
  const std::pair<const char*, Fault> names[] = {{"none", Fault::kNone},
                                                 {"no_reply", Fault::kNoReply},
                                                 {"delay", Fault::kDelay},
                                                 {"fail", Fault::kFail},
                                                 {"wrong_procedure", Fault::kWrongProcedure},
                                                 {"short", Fault::kShortContainers}};
  for (const auto& [n, f] : names) {
    if (v.as_string() == n) {
      return f;
    }
  }
  throw std::invalid_argument("unknown fault [" + v.as_string() + "]");
}

Stream StreamOf(const Json& v) {
  if (v.as_string() == "rt_states") {
    return Stream::kRealtimeStates;
  }
  if (v.as_string() == "state_stream") {
    return Stream::kStateStream;
  }
  throw std::invalid_argument("unknown stream [" + v.as_string() + "]");
}

Json RequestToJson(const ReceivedRequest& r) {
  Json::Object o;
  o["service"] = Json(r.service == Service::kOperations ? "operations" : "data");
  o["procedure"] = Json(r.number);
  o["joint_groups"] = ToArray(r.joint_groups);
  o["long_string_args"] = ToArray(r.long_string_args);
  o["int_args"] = ToArray(r.int_args);
  o["float_args"] = ToArray(r.float_args);
  o["string_args"] = ToArray(r.string_args);
  return Json(std::move(o));
}

Json MotionToJson(const zelt_msgs::msg::MotionCommands& m) {
  Json::Object o;
  o["sequence_num"] = Json(static_cast<double>(m.sequence_num));
  o["joint_groups"] = ToArray(m.joint_groups);
  Json::Array joints;
  for (const auto& j : m.joint_commands) {
    Json::Object jo;
    jo["tau_d"] = ToArray(j.tau_d);
    jo["q_d"] = ToArray(j.q_d);
    jo["dq_d"] = ToArray(j.dq_d);
    jo["ddq_d"] = ToArray(j.ddq_d);
    jo["max_vel"] = ToArray(j.max_vel);
    jo["max_acc"] = ToArray(j.max_acc);
    jo["disable_gravity_comp"] = Json(j.disable_gravity_comp);
    jo["disable_soft_limit"] = Json(j.disable_soft_limit);
    joints.emplace_back(std::move(jo));
  }
  o["joint_commands"] = Json(std::move(joints));
  Json::Array carts;
  for (const auto& c : m.cartesian_commands) {
    Json::Object co;
    co["pose_d"] = ToArray(c.pose_d);
    co["wrench_d"] = ToArray(c.wrench_d);
    co["twist_d"] = ToArray(c.twist_d);
    co["acc_d"] = ToArray(c.acc_d);
    co["max_linear_vel"] = Json(static_cast<double>(c.max_linear_vel));
    co["max_angular_vel"] = Json(static_cast<double>(c.max_angular_vel));
    co["max_linear_acc"] = Json(static_cast<double>(c.max_linear_acc));
    co["max_angular_acc"] = Json(static_cast<double>(c.max_angular_acc));
    carts.emplace_back(std::move(co));
  }
  o["cartesian_commands"] = Json(std::move(carts));
  return Json(std::move(o));
}

Json Ok(Json::Object fields = {}) {
  fields["ok"] = Json(true);
  return Json(std::move(fields));
}

Json Run(SimController& sim, const Json& cmd, bool& quit) {
  const std::string& name = cmd["cmd"].as_string();
  if (name == "ping") {
    return Ok({{"serial_number", Json(sim.options().serial_number)}});
  }
  if (name == "get") {
    return Ok({{"state", ModelToJson(sim.Model())}});
  }
  if (name == "set") {
    const auto& fields = cmd["fields"].as_object();
    // Check every field on a copy first, so a bad one changes nothing.
    ControllerModel trial = sim.Model();
    for (const auto& [field, value] : fields) {
      SetField(trial, field, value);
    }
    sim.UpdateModel([&](ControllerModel& m) {
      for (const auto& [field, value] : fields) {
        SetField(m, field, value);
      }
    });
    return Ok();
  }
  if (name == "script") {
    Script script;
    script.fault = FaultOf(cmd["fault"]);
    if (cmd.contains("delay_ms")) {
      script.delay = std::chrono::milliseconds(cmd["delay_ms"].as_integer());
    }
    if (cmd.contains("count")) {
      script.count = static_cast<int>(cmd["count"].as_integer());
    }
    if (cmd.contains("reply")) {
      const auto& r = cmd["reply"];
      ScriptedReply reply;
      if (r.contains("success")) {
        reply.success = r["success"].as_bool();
      }
      if (r.contains("ints")) {
        reply.ints = Numbers<std::int32_t>(r["ints"]);
      }
      if (r.contains("floats")) {
        reply.floats = Numbers<float>(r["floats"]);
      }
      if (r.contains("strings")) {
        reply.strings = Strings(r["strings"]);
      }
      script.reply = std::move(reply);
    }
    sim.SetScript(ServiceOf(cmd), static_cast<std::uint16_t>(cmd["procedure"].as_integer()),
                  std::move(script));
    return Ok();
  }
  if (name == "clear_scripts") {
    sim.ClearScripts();
    return Ok();
  }
  if (name == "requests") {
    Json::Array list;
    for (const auto& r : sim.Requests()) {
      list.push_back(RequestToJson(r));
    }
    return Ok({{"requests", Json(std::move(list))}});
  }
  if (name == "heartbeats") {
    const auto last = sim.LastHeartbeat();
    return Ok({{"count", Json(static_cast<double>(sim.HeartbeatCount()))},
               {"last", last ? Json(*last) : Json()}});
  }
  if (name == "motion_commands") {
    Json::Array list;
    for (const auto& m : sim.MotionCommands()) {
      list.push_back(MotionToJson(m));
    }
    return Ok({{"count", Json(static_cast<double>(sim.MotionCommandCount()))},
               {"commands", Json(std::move(list))}});
  }
  if (name == "pause" || name == "resume") {
    const Stream stream = StreamOf(cmd["stream"]);
    sim.Pause(stream, name == "pause");
    return Ok({{"published", Json(static_cast<double>(sim.Published(stream)))}});
  }
  if (name == "event") {
    korvan_hivo_msgs::msg::EventLog event;
    event.level = static_cast<std::uint16_t>(cmd["level"].as_integer());
    event.id = static_cast<std::int32_t>(cmd["id"].as_integer());
    for (const auto& [key, target] :
         {std::pair<const char*, std::string*>{"description", &event.description},
          {"consequences", &event.consequences},
          {"probable_causes", &event.probable_causes},
          {"recommended_actions", &event.recommended_actions}}) {
      if (cmd.contains(key)) {
        *target = cmd[key].as_string();
      }
    }
    if (!sim.PublishEvent(event)) {
      throw std::runtime_error("event not published");
    }
    return Ok();
  }
  if (name == "quit") {
    quit = true;
    return Ok();
  }
  throw std::invalid_argument("unknown command [" + name + "]");
}

} // namespace

std::string ControlSession::Handle(const std::string& line) {
  try {
    return Run(sim_, Json::Parse(line), quit_).Dump();
  } catch (const std::exception& e) {
    return Json(Json::Object{{"ok", Json(false)}, {"error", Json(e.what())}}).Dump();
  }
}

} // namespace korvan::sim
