/*
 * Answers the safety, device and payload identification requests of the simulated controller and
 * moves their state on with time. The handlers that change something check the request first, and
 * refuse it whole or store it whole. Limits are judged against the factory values FactorySafety
 * copies from the model's reported lists; it has to run before a limit is set, because accepted
 * position and normal velocity limits overwrite those lists. A device command gives the gripper
 * just a target and a speed. AdvanceServices then moves the fingers step by step and ends
 * identification plans, whose result a later request fetches.
 */
#include "sim/service_procedures.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "sim/arm_behaviour.h"
#include "sim/controller_model.h"

namespace korvan::sim {
namespace {

using Request = zelt_msgs::msg::RPCRequest;
using Reply = zelt_msgs::msg::RPCReply;

constexpr std::uint16_t kIdle = 1;
constexpr double kPi = 3.141592653589793;

// The three safety setters ask this before they store anything; device commands do not depend on
// it.
bool InIdle(const ControllerModel& model) { return model.ctrl_mode == kIdle; }

// Every value finite and within [lo[i], hi[i]].
bool Within(const std::vector<float>& values, const std::vector<float>& lo,
            const std::vector<float>& hi) {
  // Guards the indexing below and is also the size check SetVelocityLimits relies on, as that does
  // not count its arguments itself.
  if (values.size() != lo.size() || values.size() != hi.size()) {
    return false;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // pass as in range.
    if (!std::isfinite(values[i]) || values[i] < lo[i] || values[i] > hi[i]) {
      return false;
    }
  }
  return true;
}

// The last `n` entries of a per-joint list of all axes: the manipulator's.
std::vector<float> Manipulator(const std::vector<float>& all, std::size_t n) {
  // With 9 axes and n = 7 this gives entries 2 to 8. A list shorter than n comes back whole, so
  // the result can have fewer than n entries.
  return {all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
}

// Writes the manipulator's part of a reported limit list, so a robot that
// connects later reads what the safety system now enforces.
void Report(std::vector<float>& all, const std::vector<float>& manipulator) {
  // Axes before the manipulator's keep their values. `all` must be at least as long as
  // `manipulator`, or the start lies before its beginning.
  std::copy(manipulator.begin(), manipulator.end(),
            all.end() - static_cast<std::ptrdiff_t>(manipulator.size()));
}

void SetPositionLimits(const Request& request, Reply& reply, ControllerModel& model) {
  auto& s = model.services.safety;
  const std::size_t n = s.factory_q_min.size();
  reply.success = InIdle(model) && request.float_args.size() == 2 * n;
  if (!reply.success) {
    return;
  }
  // The request holds the n minima followed by the n maxima: with 7 joints, entries 0 to 6 and 7
  // to 13.
  const std::vector<float> lo(request.float_args.begin(), request.float_args.begin() + n);
  const std::vector<float> hi(request.float_args.begin() + n, request.float_args.end());
  // The safety system takes no joint whose minimum lies above its maximum.
  bool ordered = true;
  for (std::size_t i = 0; i < n; ++i) {
    ordered = ordered && lo[i] <= hi[i];
  }
  // The bounds are the factory's and not the limits now in force, so limits narrowed earlier can
  // be widened again, up to the factory range.
  reply.success = ordered && Within(lo, s.factory_q_min, s.factory_q_max) &&
                  Within(hi, s.factory_q_min, s.factory_q_max);
  if (reply.success) {
    s.q_min = lo;
    s.q_max = hi;
    Report(model.info.q_min, lo);
    Report(model.info.q_max, hi);
  }
}

void SetVelocityLimits(const Request& request, Reply& reply, ControllerModel& model, bool reduced) {
  auto& s = model.services.safety;
  // Repeats the one lowest velocity for each joint, so that Within can check both bounds joint by
  // joint. A limit of 0 is refused, as it lies below that floor.
  const std::vector<float> lowest(s.factory_dq_max.size(), s.lowest_velocity);
  reply.success = InIdle(model) && Within(request.float_args, lowest, s.factory_dq_max);
  if (!reply.success) {
    return;
  }
  // Only the normal limits appear in the model's reported list; the reduced ones stay in the
  // safety settings.
  if (reduced) {
    s.dq_max_reduced = request.float_args;
  } else {
    s.dq_max_normal = request.float_args;
    Report(model.info.dq_max, request.float_args);
  }
}

void SetTorqueRegulator(const Request& request, Reply& reply, ControllerModel& model) {
  // The sizes are tested before the elements are read. The finite test stops infinity, which is
  // greater than 0 and would pass the last condition.
  reply.success = InIdle(model) && request.int_args.size() == 1 && request.float_args.size() == 1 &&
                  request.int_args[0] > 0 && std::isfinite(request.float_args[0]) &&
                  request.float_args[0] > 0.0f;
  if (reply.success) {
    model.services.safety.torque_error_threshold = request.int_args[0];
    model.services.safety.torque_limiting_factor = request.float_args[0];
  }
}

// "<key><type>" to the key and its value; nothing for an unknown type.
std::optional<std::pair<std::string, DeviceCommandValue>>
ReadCommandEntry(const std::string& tagged, std::int32_t i, float f) {
  // The text must be longer than the tag, so a bare "<int>" without a key is not an entry.
  const auto ends_with = [&](std::string_view tag) {
    return tagged.size() > tag.size() && tagged.ends_with(tag);
  };
  const auto key = [&](std::string_view tag) {
    return tagged.substr(0, tagged.size() - tag.size());
  };
  // A bool whose integer is neither 0 nor 1 matches no later tag either and ends as nullopt, which
  // refuses the command.
  if (ends_with("<bool>") && (i == 0 || i == 1)) {
    return std::make_pair(key("<bool>"), DeviceCommandValue{i == 1});
  }
  if (ends_with("<int>")) {
    return std::make_pair(key("<int>"), DeviceCommandValue{i});
  }
  // "targetWidth<double>" with f = 0.05 gives the key "targetWidth" and a float of 0.05; the
  // integer sent beside it is ignored.
  if (ends_with("<double>")) {
    return std::make_pair(key("<double>"), DeviceCommandValue{f});
  }
  return std::nullopt;
}

// A value of another type counts as missing: "targetWidth<int>" does not move the gripper. Without
// the type check std::get would throw.
std::optional<float> FloatOf(const DeviceCommand& command, const std::string& key) {
  const auto it = command.values.find(key);
  if (it == command.values.end() || !std::holds_alternative<float>(it->second)) {
    return std::nullopt;
  }
  return std::get<float>(it->second);
}

// A parameter that is missing or not a single float reads as 0. For "maxVel" that leaves an
// initialised gripper with speed 0, and AdvanceGripper then does not move it.
float ParamOf(const DeviceRecord& device, const std::string& name) {
  for (const auto& [key, value] : device.params) {
    if (key == name && value.floats.size() == 1) {
      return value.floats[0];
    }
  }
  return 0.0f;
}

// What the gripper makes of a command: initialise (open fully), move to a
// width, grasp (close onto the object) or stop where told.
void DriveGripper(ControllerModel& model, const DeviceRecord& device,
                  const DeviceCommand& command) {
  auto& g = model.services.gripper;
  const float max_width = ParamOf(device, "maxWidth");
  const float max_vel = ParamOf(device, "maxVel");
  const auto init = command.values.find("isInit");
  // Variants compare equal only if they hold the same type, so isInit sent as the integer 1 does
  // not initialise.
  if (init != command.values.end() && init->second == DeviceCommandValue{true}) {
    g.initialised = true;
    g.target_width = max_width;
    g.speed = max_vel;
    g.grasp_force = 0.0f;
  }
  const auto width = FloatOf(command, "targetWidth");
  const auto vel = FloatOf(command, "targetVel");
  const auto force = FloatOf(command, "targetForce");
  // A move needs both width and velocity, and wins over a force sent with them. It also replaces
  // the target an isInit in the same command has just set.
  if (width && vel) {
    g.target_width = std::clamp(*width, 0.0f, max_width);
    g.speed = *vel;
    g.grasp_force = 0.0f;
  } else if (force) {
    g.target_width = std::min(g.object_width, max_width);
    g.speed = max_vel;
    g.grasp_force = *force;
  }
}

void DeviceCommandProcedure(const Request& request, Reply& reply, ControllerModel& model) {
  // Refusal is the starting point, so each early return below leaves the reply failed.
  reply.success = false;
  if (request.long_string_args.size() != 1) {
    return;
  }
  const std::string device_name = request.long_string_args[0].to_string();
  const auto device = model.link.devices.find(device_name);
  const std::size_t n = request.string_args.size();
  if (device == model.link.devices.end() || !device->second.enabled || !device->second.connected ||
      request.int_args.size() != n || request.float_args.size() != n) {
    return;
  }
  DeviceCommand command{device_name, {}};
  for (std::size_t i = 0; i < n; ++i) {
    auto entry =
        ReadCommandEntry(request.string_args[i], request.int_args[i], request.float_args[i]);
    // The insert fails on a repeated key, so "a<int>" together with "a<bool>" refuses the command
    // too: both strip to "a".
    if (!entry || !command.values.insert(std::move(*entry)).second) {
      return; // one unreadable entry refuses the whole command
    }
  }
  reply.success = true;
  if (device_name == model.services.gripper.device) {
    DriveGripper(model, device->second, command);
  }
  // Must stay after DriveGripper, since the move empties the command. Commands to other devices
  // are recorded here without any mechanics.
  model.services.device_commands.push_back(std::move(command));
}

void AdvanceGripper(ControllerModel& model, double dt) {
  auto& g = model.services.gripper;
  if (g.speed <= 0.0f) {
    return; // never commanded: the fingers are where they were put
  }
  const double gap = static_cast<double>(g.target_width) - model.gripper_width;
  const double step = static_cast<double>(g.speed) * dt;
  // Lands exactly on the target once it is within one step; stepping on would overshoot and swing
  // around it. At 0.1 m/s and dt = 0.01 the step is 0.001, so a gap of 0.0004 closes here. The
  // grasp force appears only on arrival.
  if (std::abs(gap) <= step) {
    model.gripper_width = g.target_width;
    model.gripper_is_moving = false;
    model.gripper_force = g.grasp_force;
    return;
  }
  model.gripper_width += static_cast<float>(std::copysign(step, gap));
  model.gripper_is_moving = true;
  model.gripper_force = 0.0f;
}

// An identification plan ends by itself once its time is up.
void AdvanceCalibration(ControllerModel& model, SimClock::time_point now) {
  auto& c = model.services.calibration;
  auto& run = model.programs.run;
  // Taken before the run is reset below: `run` refers to that same object, and its plan name is
  // gone afterwards.
  const bool with_tool = run.plan == c.plan_with_tool;
  if ((!with_tool && run.plan != c.plan_without_tool) || run.paused ||
      now - run.node_entered < c.run_time) {
    return;
  }
  model.programs.run = PlanRun{};
  model.program_running = false;
  // A run that ends in a fault or without a result also withdraws an earlier result, though the
  // payload record keeps its old values.
  c.result_available = c.outcome == CalibrationOutcome::kResult;
  if (c.result_available) {
    model.link.payload = with_tool ? c.with_tool : c.without_tool;
  }
  if (c.outcome == CalibrationOutcome::kFault) {
    RaiseFault(model);
  }
}

} // namespace

SafetySettings FactorySafety(const ControllerModel& model) {
  SafetySettings s;
  const auto n = static_cast<std::size_t>(model.info.DoF_m);
  s.factory_q_min = Manipulator(model.info.q_min, n);
  s.factory_q_max = Manipulator(model.info.q_max, n);
  s.factory_dq_max = Manipulator(model.info.dq_max, n);
  s.q_min = s.factory_q_min;
  s.q_max = s.factory_q_max;
  s.dq_max_normal = s.factory_dq_max;
  // In rad/s, 160.4 degrees come to about 2.80 and 75 degrees to about 1.31.
  const double reduced_deg = model.model_name == "Brisel" ? 160.4 : 75.0;
  s.dq_max_reduced.assign(n, static_cast<float>(reduced_deg / 180.0 * kPi));
  return s;
}

void RegisterServiceProcedures(OperationsDispatcher& operations) {
  operations.Register(Procedure::kSetJointPositionLimits, SetPositionLimits);
  operations.Register(Procedure::kSetJointVelocityNormalLimits,
                      [](const Request& request, Reply& reply, ControllerModel& model) {
                        SetVelocityLimits(request, reply, model, false);
                      });
  operations.Register(Procedure::kSetJointVelocityReducedLimits,
                      [](const Request& request, Reply& reply, ControllerModel& model) {
                        SetVelocityLimits(request, reply, model, true);
                      });
  operations.Register(Procedure::kSetJointOutputTorqueRegulator, SetTorqueRegulator);
  operations.Register(Procedure::kDeviceCommand, DeviceCommandProcedure);
  // The result of the last identification that produced one.
  operations.Register(Procedure::kToolPayloadCalibration,
                      [](const Request&, Reply& reply, ControllerModel& model) {
                        // The tool values are filled in even when success is false; they are then
                        // whatever the payload store holds.
                        reply.success = model.services.calibration.result_available;
                        reply.tool_params.mass = model.link.payload.mass;
                        reply.tool_params.CoM = model.link.payload.CoM;
                        reply.tool_params.inertia = model.link.payload.inertia;
                        reply.tool_params.tcp_location = model.link.payload.tcp_location;
                      });
}

// The gripper integrates over dt, in seconds to match its speed in m/s, while the plans compare
// `now` with the time their node was entered.
void AdvanceServices(ControllerModel& model, SimClock::time_point now, double dt) {
  AdvanceGripper(model, dt);
  AdvanceCalibration(model, now);
}

} // namespace korvan::sim
