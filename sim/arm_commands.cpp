// arm, estop and fault: the arm's behaviour (sim/arm_behaviour.h) as the
// control protocol steers and reports it.

#include <array>
#include <chrono>
#include <string>

#include "sim/arm_behaviour.h"
#include "sim/arm_cartesian.h"
#include "sim/control_protocol.h"

namespace korvan::sim {

namespace {

// The bound applies to the stop_deceleration setting; at exactly this value a tick of 0.01 s
// lowers a speed by up to 10000 rad/s.
constexpr double kMaxStopDeceleration = 1e6; // rad/s²

Json ArmToJson(const ArmState& arm) {
  Json brakes = Json::object();
  for (const auto& [group, engaged] : arm.brakes_engaged) {
    // JSON object keys are strings, so group 2 appears as "2". Groups whose brakes were never
    // worked have no entry.
    brakes[std::to_string(group)] = engaged;
  }
  return Json{{"stop_deceleration", arm.stop_deceleration},
              {"fault_clear_ms", arm.fault_clear_delay.count()},
              {"external_wrench", arm.external_wrench},
              {"digital_outputs", arm.digital_outputs},
              {"brakes_engaged", std::move(brakes)},
              {"external_axes_locked", arm.external_axes_locked},
              {"positioner_synced", arm.positioner_synced}};
}

// Only these three names can be set, though the report shows more: the outputs, brakes, lock and
// synchronisation are changed by the arm's own procedures. A refusal leaves by exception, possibly
// after earlier fields of the given arm were already changed, so callers pass a copy.
void SetArmField(ArmState& arm, const std::string& name, const Json& value) {
  if (name == "stop_deceleration") {
    // 0 never stops; beyond the bound one tick's step would overflow a float.
    arm.stop_deceleration = ReadWithin(value, name, 0.0, kMaxStopDeceleration);
  } else if (name == "fault_clear_ms") {
    // Negative: the fault never clears.
    arm.fault_clear_delay = std::chrono::milliseconds(Read<std::int32_t>(value, name));
  } else if (name == "external_wrench") {
    arm.external_wrench = Read<std::array<float, 6>>(value, name);
  } else {
    throw Refusal("unknown arm setting [" + name + "]");
  }
}

// {"cmd":"arm"} reports; {"cmd":"arm","set":{...}} changes every setting
// given, or none.
Json Arm(CommandContext& c) {
  Json answer;
  // Changing and reporting share one update of the model, so the answer shows the settings just
  // applied with no other change in between.
  c.sim.UpdateModel([&](ControllerModel& model) {
    if (c.command.contains("set")) {
      const Json& settings = Member(c.command, "set");
      if (!settings.is_object()) {
        Refuse("set", "an object of arm settings", settings);
      }
      // The settings go into a copy that replaces the arm's record once all of them were read.
      // With one good and one unknown name the exception skips that assignment, whichever comes
      // first.
      ArmState trial = model.arm;
      for (const auto& [name, value] : settings.items()) {
        SetArmField(trial, name, value);
      }
      model.arm = std::move(trial);
      // A new external wrench changes the reported TCP and flange wrenches, so they are computed
      // again before the model is given back.
      UpdateCartesianStates(model);
    }
    answer = Json{{"arm", ArmToJson(model.arm)}};
  });
  return answer;
}

} // namespace

void AddArmCommands(CommandTable& table) {
  table.Add("arm", Arm, {"set"});
  table.Add("estop",
            [](CommandContext& c) {
              // The value is read before the model is touched, so a bad one changes nothing.
              const bool engaged = Read<bool>(Member(c.command, "engaged"), "engaged");
              c.sim.UpdateModel([&](ControllerModel& m) { SetEstop(m, engaged); });
              return Json{};
            },
            {"engaged"});
  table.Add("fault", [](CommandContext& c) {
    c.sim.UpdateModel([](ControllerModel& m) { RaiseFault(m); });
    return Json{};
  });
}

} // namespace korvan::sim
