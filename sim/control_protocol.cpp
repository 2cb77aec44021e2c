#include "sim/control_protocol.h"

#include <exception>

namespace korvan::sim {

namespace {

std::string Refused(const std::string& error) {
  return DumpLine(Json{{"ok", false}, {"error", error}});
}

} // namespace

void CommandTable::Add(std::string name, Command command) {
  commands_[std::move(name)] = std::move(command);
}

const Command* CommandTable::Find(const std::string& name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

const CommandTable& DefaultCommands() {
  static const CommandTable table = [] {
    CommandTable t;
    AddModelCommands(t);
    AddServiceCommands(t);
    AddStreamCommands(t);
    AddArmCommands(t);
    AddFileCommands(t);
    AddServiceStoreCommands(t);
    AddProgramCommands(t);
    return t;
  }();
  return table;
}

std::string ControlSession::Handle(std::string_view line) {
  if (line.size() > kMaxLineBytes) {
    return Refused("line longer than " + std::to_string(kMaxLineBytes) + " bytes");
  }
  try {
    const Json command = ParseLine(line, kMaxDepth);
    if (!command.is_object()) {
      throw Refusal("a command is a JSON object, got " + Quote(command));
    }
    const std::string name = Read<std::string>(Member(command, "cmd"), "cmd");
    const Command* run = commands_.Find(name);
    if (run == nullptr) {
      throw Refusal("unknown command [" + name + "]");
    }
    bool quit = false;
    CommandContext context{sim_, command, quit};
    Json answer = (*run)(context);
    if (answer.is_null()) {
      answer = Json::object();
    }
    answer["ok"] = true;
    std::string text = DumpLine(answer);
    quit_ = quit_ || quit;
    return text;
  } catch (const std::exception& e) {
    return Refused(e.what());
  }
}

} // namespace korvan::sim
