// heartbeats, motion_commands, motion_summary, lateness, pause, resume, event
// and inject: what the controller hears and publishes on its topics.

#include <string>
#include <utility>

#include "sim/control_protocol.h"

namespace korvan::sim {

namespace {

Stream StreamOf(const Json& command) {
  const auto name = Read<std::string>(Member(command, "stream"), "stream");
  if (name == "rt_states") {
    return Stream::kRealtimeStates;
  }
  if (name == "state_stream") {
    return Stream::kStateStream;
  }
  throw Refusal("unknown stream [" + name + "], expected rt_states or state_stream");
}

// Both lists start as explicit arrays, so a command without joint or Cartesian entries shows an
// empty array rather than null.
Json MotionToJson(const zelt_msgs::msg::MotionCommands& m) {
  Json joints = Json::array();
  for (const auto& j : m.joint_commands) {
    joints.push_back({{"tau_d", j.tau_d},
                      {"q_d", j.q_d},
                      {"dq_d", j.dq_d},
                      {"ddq_d", j.ddq_d},
                      {"max_vel", j.max_vel},
                      {"max_acc", j.max_acc},
                      {"disable_gravity_comp", j.disable_gravity_comp},
                      {"disable_soft_limit", j.disable_soft_limit}});
  }
  Json carts = Json::array();
  for (const auto& c : m.cartesian_commands) {
    carts.push_back({{"pose_d", c.pose_d},
                     {"wrench_d", c.wrench_d},
                     {"twist_d", c.twist_d},
                     {"acc_d", c.acc_d},
                     {"max_linear_vel", c.max_linear_vel},
                     {"max_angular_vel", c.max_angular_vel},
                     {"max_linear_acc", c.max_linear_acc},
                     {"max_angular_acc", c.max_angular_acc}});
  }
  return {{"sequence_num", m.sequence_num},
          {"joint_groups", m.joint_groups},
          {"joint_commands", std::move(joints)},
          {"cartesian_commands", std::move(carts)}};
}

Json PauseOrResume(CommandContext& c, bool paused) {
  const Stream stream = StreamOf(c.command);
  c.sim.Pause(stream, paused);
  // Read after the switch: Pause waits for a write in progress, so the count returned by a pause
  // is final until the stream resumes, while after a resume it may already be growing.
  return {{"published", c.sim.Published(stream)}};
}

using JointData = korvan_hivo_msgs::msg::BasicJointData;
using CartesianData = korvan_hivo_msgs::msg::BasicCartesianData;

// Every field of one entry read by name; an absent field stays empty or zero.
JointData JointDataOf(const Json& entry) {
  // Pairs each JSON key with the member it fills, so one loop reads them all and a further float
  // list needs only another row. List lengths are not compared with each other or with the joint
  // groups.
  static const std::pair<const char*, std::vector<float> JointData::*> kFields[] = {
      {"link_position", &JointData::link_position},
      {"motor_position", &JointData::motor_position},
      {"link_velocity", &JointData::link_velocity},
      {"motor_velocity", &JointData::motor_velocity},
      {"torque", &JointData::torque},
      {"torque_dot", &JointData::torque_dot},
      {"torque_ext", &JointData::torque_ext},
      {"torque_interact", &JointData::torque_interact},
      {"torque_des", &JointData::torque_des},
      {"temperature", &JointData::temperature},
      {"link_contact_force", &JointData::link_contact_force},
      {"link_contact_pos", &JointData::link_contact_pos}};
  if (!entry.is_object()) {
    Refuse("joint_data", "a list of objects", entry);
  }
  JointData out;
  for (const auto& [name, field] : kFields) {
    out.*field = ReadOr<std::vector<float>>(entry, name, {});
  }
  return out;
}

// Unlike the joint lists, these arrays have a fixed size, so an absent field goes out as zeros, an
// omitted pose as seven of them.
CartesianData CartesianDataOf(const Json& entry) {
  if (!entry.is_object()) {
    Refuse("cartesian_data", "a list of objects", entry);
  }
  CartesianData out;
  out.flange_pose = ReadOr<std::array<float, 7>>(entry, "flange_pose", {});
  out.tcp_pose = ReadOr<std::array<float, 7>>(entry, "tcp_pose", {});
  using Six = std::array<float, 6>;
  out.tcp_twist = ReadOr<Six>(entry, "tcp_twist", {});
  out.tcp_wrench_local = ReadOr<Six>(entry, "tcp_wrench_local", {});
  out.raw_tcp_wrench_local = ReadOr<Six>(entry, "raw_tcp_wrench_local", {});
  out.raw_ft_sensor = ReadOr<Six>(entry, "raw_ft_sensor", {});
  return out;
}

// Converts the entries of an optional list in order through the given function. A missing key
// gives an empty list, but a key present with null is not an array and goes to Refuse. The sample
// itself must already be known to be an object.
template <typename T, typename Of>
std::vector<T> ListOf(const Json& sample, const char* name, Of of) {
  std::vector<T> out;
  const auto it = sample.find(name);
  if (it == sample.end()) {
    return out;
  }
  if (!it->is_array()) {
    Refuse(name, "a list of objects", *it);
  }
  for (const Json& entry : *it) {
    out.push_back(of(entry));
  }
  return out;
}

// {"cmd":"inject","sample":{...}} publishes the sample in place of the
// controller's state stream until {"cmd":"inject","sample":null}. Nothing in
// it is checked against the controller: it is a scripted fault.
Json Inject(CommandContext& c) {
  const Json& sample = Member(c.command, "sample");
  // Null and an empty object differ: null restores the controller's own state, whereas an empty
  // object injects a sample with the fields read below zero or empty.
  if (sample.is_null()) {
    c.sim.InjectStateStream(std::nullopt);
    return {};
  }
  if (!sample.is_object()) {
    Refuse("sample", "an object or null", sample);
  }
  // Built in full before the hand-over, so an exception on a bad field leaves the stream
  // publishing what it did before.
  korvan_hivo_msgs::msg::AllBasicStreamData out;
  auto& status = out.system_status;
  status.system_state = ReadOr<std::uint16_t>(sample, "system_state", 0);
  status.safety_state = ReadOr<std::int16_t>(sample, "safety_state", 0);
  status.safety_inputs = ReadOr<std::array<bool, 8>>(sample, "safety_inputs", {});
  status.digital_inputs = ReadOr<std::array<bool, 24>>(sample, "digital_inputs", {});
  out.joint_groups = ReadOr<std::vector<std::uint16_t>>(sample, "joint_groups", {});
  out.joint_data = ListOf<JointData>(sample, "joint_data", JointDataOf);
  out.cartesian_data = ListOf<CartesianData>(sample, "cartesian_data", CartesianDataOf);
  // The stream loop stamps the wall clock only on the controller's own state, so an injected time
  // stays the same in every sample sent; server_sec 5 alone gives 5 s and 0 ns.
  out.server_time.sec = ReadOr<std::int32_t>(sample, "server_sec", 0);
  out.server_time.nanosec = ReadOr<std::uint32_t>(sample, "server_nanosec", 0);
  c.sim.InjectStateStream(std::move(out));
  return {};
}

// Level and id have no default, while the four texts fall back to empty. Success means the writer
// took the event, not that a reader received it.
Json Event(CommandContext& c) {
  const Json& command = c.command;
  korvan_hivo_msgs::msg::EventLog event;
  event.level = Read<std::uint16_t>(Member(command, "level"), "level");
  event.id = Read<std::int32_t>(Member(command, "id"), "id");
  event.description = ReadOr<std::string>(command, "description", "");
  event.consequences = ReadOr<std::string>(command, "consequences", "");
  event.probable_causes = ReadOr<std::string>(command, "probable_causes", "");
  event.recommended_actions = ReadOr<std::string>(command, "recommended_actions", "");
  if (!c.sim.PublishEvent(event)) {
    throw std::runtime_error("event not published");
  }
  return {};
}

} // namespace

// The list at the end of an entry names the keys its handler reads, so a handler that reads a new
// key needs it added there. Entries without a list read none.
void AddStreamCommands(CommandTable& table) {
  table.Add("heartbeats", [](CommandContext& c) {
    // Stays null until the first heartbeat, which keeps that case apart from a received false. The
    // listener records the value before it raises the count, so a heartbeat arriving between these
    // two reads can give null with a count of 1.
    const auto last = c.sim.LastHeartbeat();
    return Json{{"count", c.sim.HeartbeatCount()}, {"last", last ? Json(*last) : Json()}};
  });
  table.Add("motion_commands", [](CommandContext& c) {
    Json list = Json::array();
    // The controller keeps the last 1000 commands but counts them all: after 1500, the count is
    // 1500 and the list holds the 501st to the 1500th.
    for (const auto& m : c.sim.MotionCommands()) {
      list.push_back(MotionToJson(m));
    }
    return Json{{"count", c.sim.MotionCommandCount()}, {"commands", std::move(list)}};
  });
  table.Add("motion_summary", [](CommandContext& c) {
    const auto summary = c.sim.MotionCommandSummary();
    return Json{{"received", summary.received},   {"lost", summary.lost},
                {"reordered", summary.reordered}, {"late", summary.late},
                {"refused", summary.refused},     {"unreachable", summary.unreachable}};
  });
  // Each command more than limit_us after the one before counts as a
  // timeliness failure; null stops counting.
  table.Add("lateness",
            [](CommandContext& c) {
              const Json& limit = Member(c.command, "limit_us");
              if (limit.is_null()) {
                c.sim.SetLatenessLimit(std::nullopt);
              } else {
                // Converted to nanoseconds without loss, so 1500 becomes 1,500,000. Zero is a
                // limit too, not an off switch: a command arriving at any later time than the one
                // before then counts.
                c.sim.SetLatenessLimit(
                    std::chrono::microseconds(Read<std::uint32_t>(limit, "limit_us")));
              }
              return Json{};
            },
            {"limit_us"});
  table.Add("pause", [](CommandContext& c) { return PauseOrResume(c, true); }, {"stream"});
  table.Add("resume", [](CommandContext& c) { return PauseOrResume(c, false); }, {"stream"});
  table.Add(
      "event", Event,
      {"level", "id", "description", "consequences", "probable_causes", "recommended_actions"});
  table.Add("inject", Inject, {"sample"});
}

} // namespace korvan::sim
