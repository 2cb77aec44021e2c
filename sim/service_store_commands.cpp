// services: the auxiliary services' stores (sim/service_stores.h) as the
// control protocol reports and steers them.

#include <chrono>
#include <string>
#include <utility>

#include "sim/control_protocol.h"

namespace korvan::sim {

namespace {

// Read in both directions: SetField turns a name into an outcome and OutcomeName turns it back. An
// outcome without an entry cannot be set and is reported as an empty string. The refusal text in
// SetField lists the names separately.
constexpr std::pair<const char*, CalibrationOutcome> kOutcomes[] = {
    {"result", CalibrationOutcome::kResult},
    {"fault", CalibrationOutcome::kFault},
    {"no_result", CalibrationOutcome::kNoResult}};

std::string OutcomeName(CalibrationOutcome outcome) {
  for (const auto& [name, o] : kOutcomes) {
    if (o == outcome) {
      return name;
    }
  }
  return "";
}

Json CommandToJson(const DeviceCommand& command) {
  Json values = Json::object();
  for (const auto& [key, value] : command.values) {
    // Visiting writes the value in its own type, so a bool shows as true or false and not as a
    // number.
    std::visit([&, k = key](const auto& v) { values[k] = v; }, value);
  }
  return Json{{"device", command.device}, {"values", std::move(values)}};
}

// Reports a selection: the factory bounds, the lowest velocity, the gripper's speed and force and
// the identified tool records are left out. The run time is a plain count of milliseconds.
Json StoresToJson(const ServiceStores& s) {
  Json commands = Json::array();
  for (const auto& command : s.device_commands) {
    commands.push_back(CommandToJson(command));
  }
  return Json{{"safety",
               {{"q_min", s.safety.q_min},
                {"q_max", s.safety.q_max},
                {"dq_max_normal", s.safety.dq_max_normal},
                {"dq_max_reduced", s.safety.dq_max_reduced},
                {"torque_limiting_factor", s.safety.torque_limiting_factor},
                {"torque_error_threshold", s.safety.torque_error_threshold}}},
              {"device_commands", std::move(commands)},
              {"gripper",
               {{"device", s.gripper.device},
                {"initialised", s.gripper.initialised},
                {"target_width", s.gripper.target_width},
                {"object_width", s.gripper.object_width}}},
              {"calibration",
               {{"outcome", OutcomeName(s.calibration.outcome)},
                {"run_ms", s.calibration.run_time.count()},
                {"result_available", s.calibration.result_available}}}};
}

// Changes one setting in the store it is given and refuses unknown names. Settings before a
// refused one are already written by then, which is why Services hands it a copy.
void SetField(ServiceStores& s, const std::string& name, const Json& value) {
  if (name == "calibration_outcome") {
    const auto text = Read<std::string>(value, name);
    for (const auto& [n, outcome] : kOutcomes) {
      if (text == n) {
        s.calibration.outcome = outcome;
        return;
      }
    }
    Refuse(name, "result, fault or no_result", value);
  } else if (name == "calibration_run_ms") {
    const auto ms = Read<std::int32_t>(value, name);
    if (ms < 0) {
      Refuse(name, "0 or more milliseconds", value);
    }
    s.calibration.run_time = std::chrono::milliseconds(ms);
  } else if (name == "gripper_object_width") {
    const auto width = Read<float>(value, name);
    // Written as a negation so that NaN is refused too; width < 0 would let it through.
    if (!(width >= 0.0f)) {
      Refuse(name, "a width of 0 or more", value);
    }
    s.gripper.object_width = width;
  } else {
    throw Refusal("unknown services setting [" + name + "]");
  }
}

// {"cmd":"services"} reports; {"cmd":"services","set":{...}} changes every
// setting given, or none.
Json Services(CommandContext& c) {
  Json answer;
  c.sim.UpdateModel([&](ControllerModel& model) {
    if (c.command.contains("set")) {
      const Json& settings = Member(c.command, "set");
      if (!settings.is_object()) {
        Refuse("set", "an object of services settings", settings);
      }
      // Settings go into a copy that replaces the stores once each has been accepted. A run time
      // of 100 sent with an object width of -1 therefore changes neither, whichever is read first.
      ServiceStores trial = model.services;
      for (const auto& [name, value] : settings.items()) {
        SetField(trial, name, value);
      }
      model.services = std::move(trial);
    }
    // Built after the change and within the same update, so the answer shows the new values.
    answer = Json{{"services", StoresToJson(model.services)}};
  });
  return answer;
}

} // namespace

void AddServiceStoreCommands(CommandTable& table) { table.Add("services", Services, {"set"}); }

} // namespace korvan::sim
