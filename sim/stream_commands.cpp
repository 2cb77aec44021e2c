// heartbeats, motion_commands, motion_summary, lateness, pause, resume and
// event: what the controller hears and publishes on its topics.

#include <string>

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
  return {{"published", c.sim.Published(stream)}};
}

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

void AddStreamCommands(CommandTable& table) {
  table.Add("heartbeats", [](CommandContext& c) {
    const auto last = c.sim.LastHeartbeat();
    return Json{{"count", c.sim.HeartbeatCount()}, {"last", last ? Json(*last) : Json()}};
  });
  table.Add("motion_commands", [](CommandContext& c) {
    Json list = Json::array();
    for (const auto& m : c.sim.MotionCommands()) {
      list.push_back(MotionToJson(m));
    }
    return Json{{"count", c.sim.MotionCommandCount()}, {"commands", std::move(list)}};
  });
  table.Add("motion_summary", [](CommandContext& c) {
    const auto summary = c.sim.MotionCommandSummary();
    return Json{{"received", summary.received},
                {"lost", summary.lost},
                {"reordered", summary.reordered},
                {"late", summary.late}};
  });
  // Each command more than limit_us after the one before counts as a
  // timeliness failure; null stops counting.
  table.Add("lateness", [](CommandContext& c) {
    const Json& limit = Member(c.command, "limit_us");
    if (limit.is_null()) {
      c.sim.SetLatenessLimit(std::nullopt);
    } else {
      c.sim.SetLatenessLimit(std::chrono::microseconds(Read<std::uint32_t>(limit, "limit_us")));
    }
    return Json{};
  });
  table.Add("pause", [](CommandContext& c) { return PauseOrResume(c, true); });
  table.Add("resume", [](CommandContext& c) { return PauseOrResume(c, false); });
  table.Add("event", Event);
}

} // namespace korvan::sim
