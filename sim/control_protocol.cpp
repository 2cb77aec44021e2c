/*
 * Answers JSON command lines by looking each command up in a table and running it on the
 * simulator. Serve reads a line and passes it to Handle, which parses it, checks its fields and
 * runs the entry. A std::exception thrown on that way becomes an answer with "ok" false, so the
 * session goes on after a refusal. Only a command that sets its quit flag, or the end of the
 * input, ends the loop.
 */
#include "sim/control_protocol.h"

#include <exception>
#include <istream>
#include <limits>
#include <ostream>

namespace korvan::sim {

namespace {

std::string Refused(const std::string& error) {
  return DumpLine(Json{{"ok", false}, {"error", error}});
}

std::string TooLong() {
  return Refused("line longer than " + std::to_string(ControlSession::kMaxLineBytes) + " bytes");
}

enum class LineRead { kLine, kTooLong, kEnd };

// The next line of `in` without its newline, kept only up to `max` bytes: the
// rest of a longer line is skipped, never stored.
LineRead ReadLineUpTo(std::istream& in, std::string& line, std::size_t max) {
  line.clear();
  std::streambuf& buffer = *in.rdbuf();
  bool any = false;
  // Reading the buffer directly leaves the stream's state flags alone, so the end shows only as
  // eof here.
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    any = true;
    if (c == '\n') {
      return LineRead::kLine;
    }
    // Checked after the newline test, so a line of exactly `max` bytes still passes.
    if (line.size() == max) {
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      line.clear();
      return LineRead::kTooLong;
    }
    line.push_back(static_cast<char>(c));
  }
  // A last line without a newline is still answered; only an end with no byte before it counts as
  // kEnd.
  return any ? LineRead::kLine : LineRead::kEnd;
}

} // namespace

void CommandTable::Add(std::string name, Command command, std::vector<std::string_view> fields) {
  fields.push_back("cmd");
  // The field names are kept as views, so their characters must outlive the table. Adding a name
  // again replaces its entry.
  commands_[std::move(name)] = CommandEntry{std::move(command), std::move(fields)};
}

const CommandEntry* CommandTable::Find(const std::string& name) const {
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

void ControlSession::Serve(std::istream& in, std::ostream& out) {
  std::string line;
  line.reserve(kMaxLineBytes);
  while (!quit_) {
    const LineRead read = ReadLineUpTo(in, line, kMaxLineBytes);
    if (read == LineRead::kEnd) {
      return;
    }
    // std::endl flushes, so a peer that waits for this answer gets it before the next read blocks.
    out << (read == LineRead::kTooLong ? TooLong() : Handle(line)) << std::endl;
  }
}

std::string ControlSession::Handle(std::string_view line) {
  // Serve has checked this already, but Handle can also be called directly.
  if (line.size() > kMaxLineBytes) {
    return TooLong();
  }
  try {
    const Json command = ParseLine(line, kMaxDepth);
    if (!command.is_object()) {
      throw Refusal("a command is a JSON object, got " + Quote(command));
    }
    const std::string name = Read<std::string>(Member(command, "cmd"), "cmd");
    const CommandEntry* entry = commands_.Find(name);
    if (entry == nullptr) {
      throw Refusal("unknown command [" + name + "]");
    }
    RefuseUnknownFields(command, entry->fields, "command [" + name + "]");
    bool quit = false;
    CommandContext context{sim_, command, quit};
    Json answer = entry->run(context);
    // A command with nothing to report may return null; its answer is then just "ok".
    if (answer.is_null()) {
      answer = Json::object();
    }
    answer["ok"] = true;
    std::string text = DumpLine(answer);
    // Taken over only once the answer is written as text: if a step before this throws, the
    // session stays open.
    quit_ = quit_ || quit;
    return text;
  } catch (const std::exception& e) {
    return Refused(e.what());
  }
}

} // namespace korvan::sim
