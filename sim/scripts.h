#pragma once

// Scripts a test sets on a procedure or request number: replies that replace
// the handler's, and faults of the replies (none, late, failed, misnumbered
// or cut short).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/link_stores.h"

namespace korvan::sim {

// What goes wrong with the replies to one procedure or request number.
enum class Fault {
  kNone,
  kNoReply,         // the request is swallowed
  kDelay,           // the reply leaves `delay` after the request
  kFail,            // success false
  kWrongProcedure,  // the reply carries the number + 1
  kShortContainers, // every non-empty container loses its last element
};

// A tool record as an operations reply carries it.
struct NamedTool {
  std::string name;
  ToolRecord record;
};

// Reply contents that replace what the handler would answer.
struct ScriptedReply {
  bool success = true;
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  std::vector<std::string> strings;
  std::vector<std::uint8_t> bytes{}; // operations replies only
  std::optional<NamedTool> tool{};   // operations replies only
};

// One more reply to the same request, with a fault and contents of its own.
struct ReplyStep {
  Fault fault = Fault::kNone;
  std::chrono::milliseconds delay{0};
  std::optional<ScriptedReply> reply;
};

struct Script {
  Fault fault = Fault::kNone;
  std::chrono::milliseconds delay{0};
  int count = -1; // requests it answers; -1 until cleared
  std::optional<ScriptedReply> reply;
  // Sent after the first reply to the same request, in this order: a request
  // may get several replies, for instance one of another number and then its own.
  std::vector<ReplyStep> more_replies{};
};

} // namespace korvan::sim
