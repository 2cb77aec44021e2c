// files, put_file, file_fault and primitives: the controller's file stores and
// its running primitives (sim/primitive_runs.h) as the control protocol steers
// and reports them.

#include <string>
#include <vector>

#include "base/crc32.h"
#include "sim/control_protocol.h"
#include "sim/primitive_runs.h"

namespace korvan::sim {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Picks the file map that the command's "store" names. The reference points into the model, so
// callers use it only inside their UpdateModel callback. An unknown name ends in Refuse, which
// throws, so no path leaves without a return value.
Files& Store(ControllerModel& model, const Json& command) {
  const auto name = Read<std::string>(Member(command, "store"), "store");
  if (name == "traj") {
    return model.link.traj_files;
  }
  if (name == "project") {
    return model.link.project_files;
  }
  if (name == "mesh") {
    return model.link.mesh_files;
  }
  if (name == "description") {
    return model.link.descriptions;
  }
  Refuse("store", "traj, project, mesh or description", Member(command, "store"));
}

// {"cmd":"files","store":"traj"}: every file with its size, CRC-32 and bytes.
Json ListFiles(CommandContext& c) {
  // Starts as an array rather than null, so an empty store is still reported as an empty list.
  Json files = Json::array();
  c.sim.UpdateModel([&](ControllerModel& model) {
    for (const auto& [name, bytes] : Store(model, c.command)) {
      files.push_back(Json{{"name", name},
                           {"size", bytes.size()},
                           {"crc32", base::Crc32(bytes)},
                           {"hex", ToHex(bytes)}});
    }
  });
  return Json{{"files", std::move(files)}};
}

// {"cmd":"put_file","store":"traj","name":"a.traj","hex":"00ff"}; any name,
// so that tests can offer names a controller should never list.
Json PutFile(CommandContext& c) {
  // Name and bytes are read before the model is touched, so a malformed command changes nothing. A
  // name already in the store has its bytes replaced.
  const auto name = Read<std::string>(Member(c.command, "name"), "name");
  const auto bytes = ReadHex(Member(c.command, "hex"), "hex", kMaxFileBytes);
  c.sim.UpdateModel([&](ControllerModel& model) { Store(model, c.command)[name] = bytes; });
  return Json{};
}

// Chooses the fault that the file link is to show. "none" matches no branch and keeps the initial
// kNone, which clears an earlier fault; any other unknown text is refused before the model is
// updated.
Json FileFaultCommand(CommandContext& c) {
  const Json& value = Member(c.command, "fault");
  const auto text = Read<std::string>(value, "fault");
  FileFault fault = FileFault::kNone;
  if (text == "wrong_name") {
    fault = FileFault::kWrongName;
  } else if (text == "wrong_crc") {
    fault = FileFault::kWrongCrc;
  } else if (text != "none") {
    Refuse("fault", "none, wrong_name or wrong_crc", value);
  }
  c.sim.UpdateModel([&](ControllerModel& model) { model.link.file_fault = fault; });
  return Json{};
}

// Turns the text into an outcome; `name` is the setting being read, so that a refusal points at
// the right field.
PrimitiveOutcome ReadOutcome(const Json& value, const std::string& name) {
  const auto outcome = ParseOutcome(Read<std::string>(value, name));
  if (!outcome) {
    Refuse(name, "finish, fault or never", value);
  }
  return *outcome;
}

// Applies one named setting to `runs`. It may throw after writing to it, so callers pass a copy
// and keep that only when every setting was accepted.
void SetPrimitiveField(PrimitiveRuns& runs, const std::string& name, const Json& value) {
  if (name == "move_outcome") {
    runs.move_outcome = ReadOutcome(value, name);
  } else if (name == "calibration_outcome") {
    runs.calibration_outcome = ReadOutcome(value, name);
  } else if (name == "move_speed") {
    runs.move_speed = ReadWithin(value, name, 0.0, PrimitiveRuns::kMaxMoveSpeed);
    // ReadWithin includes its lower bound, so zero needs a refusal of its own here; the
    // calibration time scale below does accept zero.
    if (runs.move_speed == 0.0) {
      Refuse(name, "a fraction above 0", value);
    }
  } else if (name == "calibration_time_scale") {
    runs.calibration_time_scale = ReadWithin(value, name, 0.0, PrimitiveRuns::kMaxTimeScale);
  } else {
    throw Refusal("unknown primitive setting [" + name + "]");
  }
}

// {"cmd":"primitives"} reports; "set" changes every setting given, or none.
Json Primitives(CommandContext& c) {
  Json answer;
  c.sim.UpdateModel([&](ControllerModel& model) {
    if (c.command.contains("set")) {
      const Json& settings = Member(c.command, "set");
      if (!settings.is_object()) {
        Refuse("set", "an object of primitive settings", settings);
      }
      // All settings go to a copy first: with a good move_speed and an unknown name in one
      // command, the throw leaves the model's own settings as they were.
      PrimitiveRuns trial = model.primitives;
      for (const auto& [name, value] : settings.items()) {
        SetPrimitiveField(trial, name, value);
      }
      model.primitives = std::move(trial);
    }
    // Read after any change and within the same update, so the answer already shows the new
    // settings. Runs in progress and measured offsets are reported only as present or not.
    const auto& runs = model.primitives;
    answer = Json{{"primitives",
                   {{"move_outcome", OutcomeName(runs.move_outcome)},
                    {"calibration_outcome", OutcomeName(runs.calibration_outcome)},
                    {"move_speed", runs.move_speed},
                    {"calibration_time_scale", runs.calibration_time_scale},
                    {"moving", runs.motion.has_value()},
                    {"calibrating", runs.calibration.has_value()},
                    {"measured", runs.measured_offsets.has_value()},
                    {"stored_offsets", runs.stored_offsets},
                    {"stores", runs.stores}}}};
  });
  return answer;
}

} // namespace

// Ties each command name to its handler and lists the members that handler reads from the command.
// For "primitives" the member is optional: without it the command only reports.
void AddFileCommands(CommandTable& table) {
  table.Add("files", ListFiles, {"store"});
  table.Add("put_file", PutFile, {"store", "name", "hex"});
  table.Add("file_fault", FileFaultCommand, {"fault"});
  table.Add("primitives", Primitives, {"set"});
}

} // namespace korvan::sim
