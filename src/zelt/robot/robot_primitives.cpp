/*
 * Starts primitives and reads their states, and reads and writes global variables, by translating
 * between typed maps and the controller's text. Outgoing maps are joined into assignment text,
 * checked for length and sent through Call. Incoming lines are split into name and text pairs,
 * then parsed into typed values; primitive states are first checked for corruption and cut into
 * one group of lines per joint group. Everything is validated before the command is sent, so a bad
 * name or an overlong text leaves the controller untouched.
 */
#include <stdexcept>

#include "zelt/errors.h"
#include "zelt/robot/robot_programs.h"
#include "zelt/typed_value_codec.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt::programs {
namespace {

using zelt_impl::GeneralCallArgs;
using CtrlMode = kzo::ExtCtrlMode;

using errors::RobotOp;
using protocol::Procedure;

// Longest call or assignment text one remote call carries.
constexpr std::size_t kMaxCommandText = zelt_impl::kLongStringMax;
constexpr int kStateRequests = 6; // the first and five repetitions
// Serves both as the prefix that opens a group of lines and as the key looked up inside the group,
// so both uses depend on the same spelling.
const std::string kPrimitiveNameKey = "primitiveName";

// "name = value, name = value" in the map's order, names and values checked
// for the controller's separators before anything is joined.
std::string JoinAssignments(const std::map<std::string, DataValue>& values, const char* operation,
                            const char* name_kind) {
  const std::string where = errors::Tag(RobotOp(operation));
  std::string text;
  for (const auto& [name, value] : values) {
    RequirePlainText(name, name_kind, where);
    // The separator goes in front of every assignment but the first, so none trails. An empty map
    // gives empty text, which ExecutePrimitive turns into a call with empty parentheses.
    if (!text.empty()) {
      text += ", ";
    }
    text += name + " = " + TypedValueToText(value, where);
  }
  return text;
}

// Counts bytes, not characters, and a text of exactly kMaxCommandText still passes. The check runs
// on the finished text, since the separators and converted values count towards the limit.
void RequireTransmittable(const std::string& text, const char* operation, const char* map_name) {
  if (text.size() > kMaxCommandText) {
    throw std::length_error(
        errors::Message(RobotOp(operation),
                        std::string("Input map [") + map_name +
                            "] is too long to transmit (requires " + std::to_string(text.size()) +
                            "/" + std::to_string(kMaxCommandText) + " bytes of bandwidth)"));
  }
}

// Name to value text, the first line of a name winning.
std::map<std::string, std::string> ReplyPairs(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> pairs;
  for (const std::string& line : lines) {
    auto [name, value] = SplitReplyLine(line);
    pairs.emplace(std::move(name), std::move(value));
  }
  return pairs;
}

std::map<std::string, DataValue> ParsePairs(const std::map<std::string, std::string>& pairs) {
  std::map<std::string, DataValue> values;
  for (const auto& [name, text] : pairs) {
    values.emplace(name, ParseTypedValues(text));
  }
  return values;
}

// One empty line spoils the whole reply. A reply with no lines at all does not count as corrupted
// and is left to the group count check in ReadPrimitiveStates.
bool IsCorrupted(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.empty()) {
      return true;
    }
  }
  return false;
}

// A header line opens a group; lines before the first header form their own.
std::vector<std::vector<std::string>> GroupByPrimitive(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> current;
  for (const std::string& line : lines) {
    // The test for a non-empty group keeps a header on the very first line from pushing an empty
    // group. Five lines with headers at the first and fourth give two groups, of three and two
    // lines; the last one is pushed after the loop.
    if (line.starts_with(kPrimitiveNameKey) && !current.empty()) {
      groups.push_back(std::move(current));
      // A moved-from vector has unspecified contents, so it is emptied before it collects the next
      // group.
      current.clear();
    }
    current.push_back(line);
  }
  if (!current.empty()) {
    groups.push_back(std::move(current));
  }
  return groups;
}

// Only corruption is retried, at once and without a pause; a failed request throws from
// RequireReply on the attempt where it happens.
std::vector<std::string> RequestUncorruptedStates(const RobotLink& robot) {
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < kStateRequests; ++attempt) {
    // Drops the lines of the corrupted attempt so that they cannot mix with the new reply.
    lines.clear();
    errors::RequireReply(robot.client.data_rpc.RequestPtStates(lines), RobotOp("primitive_states"));
    if (!IsCorrupted(lines)) {
      return lines;
    }
  }
  throw std::runtime_error(errors::Message(RobotOp("primitive_states"),
                                           "Still received corrupted data after several attempts"));
}

PrimitiveStates ToPrimitiveStates(const std::vector<std::string>& group) {
  std::map<std::string, std::string> pairs = ReplyPairs(group);
  const auto name = pairs.find(kPrimitiveNameKey);
  if (name == pairs.end()) {
    throw std::out_of_range(
        errors::Message(RobotOp("primitive_states"),
                        "A group of primitive states has no [" + kPrimitiveNameKey + "]"));
  }
  PrimitiveStates states;
  // The name as written: a name of digits or of several words is still a name.
  states.pt_name = std::string(TrimBlanks(name->second));
  // Taken out before parsing, so the name is neither read as a typed value nor repeated among the
  // state values. The erase invalidates the iterator, hence the copy into pt_name first.
  pairs.erase(name);
  states.names_and_values = ParsePairs(pairs);
  return states;
}

} // namespace

void ExecutePrimitive(const RobotLink& robot, const std::map<JointGroup, PrimitiveArgs>& args,
                      bool block_until_started) {
  constexpr errors::Op op = RobotOp("ExecutePrimitive");
  RequireOperational(robot, op);
  errors::RequireMode(robot.mode(), op, {CtrlMode::NRT_PRIMITIVE_EXECUTION});
  GeneralCallArgs call;
  // Builds one text per joint group; the two vectors are filled in step, so entry k of one belongs
  // to entry k of the other. The length limit applies to each text separately, and one bad entry
  // throws before any group's primitive is sent.
  for (const auto& [group, primitive] : args) {
    RequirePlainText(primitive.pt_name, "Primitive name", errors::Tag(op));
    const std::string text =
        primitive.pt_name + "(" +
        JoinAssignments(primitive.input_params, "ExecutePrimitive", "Parameter name") + ")";
    RequireTransmittable(text, "ExecutePrimitive", "input_params");
    call.joint_groups.push_back(static_cast<int>(group));
    call.long_string_args.push_back(text);
  }
  Call(robot, Procedure::kExecutePrimitive, call, op);
  if (block_until_started) {
    WaitUntilStarted();
  }
}

std::map<JointGroup, PrimitiveStates> ReadPrimitiveStates(const RobotLink& robot) {
  const auto groups = GroupByPrimitive(RequestUncorruptedStates(robot));
  const std::vector<JointGroup> joint_groups = robot.client.data_stream.GetJointGroups();
  // The reply's groups do not say which joint group they belong to, so they are paired by position
  // below. With differing counts, say two groups of lines for one joint group, that pairing would
  // have no meaning.
  if (groups.size() != joint_groups.size()) {
    throw std::runtime_error(
        errors::Message(RobotOp("primitive_states"),
                        "Size of received primitive states doesn't match number of joint "
                        "groups"));
  }
  std::map<JointGroup, PrimitiveStates> result;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    result.emplace(joint_groups[k], ToPrimitiveStates(groups[k]));
  }
  return result;
}

std::map<std::string, DataValue> ReadGlobalVariables(const RobotLink& robot) {
  std::vector<std::string> lines;
  errors::RequireReply(
      robot.client.operations_rpc.RequestStringList(Procedure::kGlobalVariables, lines),
      RobotOp("global_variables"));
  return ParsePairs(ReplyPairs(lines));
}

void SetGlobalVariables(const RobotLink& robot, const std::map<std::string, DataValue>& vars) {
  if (vars.empty()) {
    throw std::length_error(
        errors::Message(RobotOp("SetGlobalVariables"), "Input map [global_vars] is empty"));
  }
  // Only variables the controller already lists can be set. All names are checked before the
  // single write, so one unknown name means that none of the values is sent.
  const auto existing = ReadGlobalVariables(robot);
  for (const auto& [name, value] : vars) {
    if (existing.count(name) == 0) {
      errors::ThrowNameError(RobotOp("SetGlobalVariables"), "global variable", name, false);
    }
  }
  const std::string text = JoinAssignments(vars, "SetGlobalVariables", "Global variable name");
  RequireTransmittable(text, "SetGlobalVariables", "global_vars");
  GeneralCallArgs call;
  call.long_string_args = {text};
  Call(robot, Procedure::kSetGlobalVariables, call, RobotOp("SetGlobalVariables"));
}

} // namespace korvan::zelt::programs
