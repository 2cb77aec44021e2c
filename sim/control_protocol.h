#pragma once

// Line protocol for steering a simulated controller from another process.
// Each input line is one JSON object with a "cmd"; each answer is one JSON
// line with "ok" (and "error" when ok is false). Every line, blank or
// malformed ones included, gets exactly one answer, and a refused command
// changes nothing. The protocol is described in sim/README.md.

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/json_read.h"
#include "sim/sim_controller.h"

namespace korvan::sim {

// What one command sees: the simulator and the parsed command object.
struct CommandContext {
  SimController& sim;
  const Json& command;
  bool& quit; // set to end the session after this answer
};

// Runs one command and returns the answer's fields ("ok" is added). Throws
// Refusal (or another std::exception) to refuse it.
using Command = std::function<Json(CommandContext&)>;

// A command and the top-level fields it reads besides "cmd"; any other field
// refuses the line.
struct CommandEntry {
  Command run;
  std::vector<std::string_view> fields;
};

// The commands by name. To add one, register it in one of the Add*Commands
// functions (or a new one called from DefaultCommands).
class CommandTable {
public:
  void Add(std::string name, Command command, std::vector<std::string_view> fields = {});
  const CommandEntry* Find(const std::string& name) const;

private:
  std::map<std::string, CommandEntry, std::less<>> commands_;
};

// ping, get, set and quit.
void AddModelCommands(CommandTable& table);
// script, clear_scripts and requests.
void AddServiceCommands(CommandTable& table);
// heartbeats, motion_commands, motion_summary, lateness, pause, resume, event and inject.
void AddStreamCommands(CommandTable& table);
// arm, estop and fault.
void AddArmCommands(CommandTable& table);
// files, put_file, file_fault and primitives.
void AddFileCommands(CommandTable& table);
// services: safety settings, device commands, gripper and payload identification.
void AddServiceStoreCommands(CommandTable& table);
// programs: plans, primitive states and global variables.
void AddProgramCommands(CommandTable& table);

// Every command the simulator knows.
const CommandTable& DefaultCommands();

class ControlSession {
public:
  // Longest line taken; a longer one is refused unread.
  static constexpr std::size_t kMaxLineBytes = 1 << 20;
  static constexpr int kMaxDepth = 32;

  explicit ControlSession(SimController& sim, const CommandTable& commands = DefaultCommands())
      : sim_(sim), commands_(commands) {}

  // Answers one command line. `quit` is set once the peer asked to stop.
  std::string Handle(std::string_view line);
  // Answers every line of `in` on `out` until quit or the end of `in`. A line
  // over kMaxLineBytes is skipped to its end without being kept, and refused.
  void Serve(std::istream& in, std::ostream& out);
  bool quit() const { return quit_; }

private:
  SimController& sim_;
  const CommandTable& commands_;
  bool quit_ = false;
};

} // namespace korvan::sim
