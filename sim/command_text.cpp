/*
 * Cuts call and assignment texts into trimmed name and value strings, refusing the whole text as
 * soon as one piece is malformed. Both entry points hand their list to ParseList;
 * ParsePrimitiveCall first takes off the name and the outer parentheses. The pieces are views into
 * the caller's text until they are copied into the result, so nothing returned refers to that
 * text.
 */
#include "sim/command_text.h"

#include <string_view>

namespace korvan::sim {
namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool HasAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// "name = value" pieces between commas; a name holds no blank.
std::optional<Assignments> ParseList(std::string_view text) {
  Assignments out;
  // A blank list is valid here, so "Home()" is a call without parameters; ParseAssignments refuses
  // it itself.
  if (Trim(text).empty()) {
    return out;
  }
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view name = Trim(piece.substr(0, eq));
    const std::string_view value = Trim(piece.substr(eq + 1));
    // A value may be empty: "a=" passes, "a=b=c" does not.
    if (name.empty() || HasAny(name, " \t") || HasAny(value, "=")) {
      return std::nullopt;
    }
    out.emplace_back(std::string(name), std::string(value));
    if (comma == std::string_view::npos) {
      return out;
    }
    // After a trailing comma the rest is empty and has no "=", so "a=1," is refused.
    text.remove_prefix(comma + 1);
  }
}

} // namespace

std::optional<PrimitiveCall> ParsePrimitiveCall(const std::string& text) {
  const auto open = text.find('(');
  if (open == std::string::npos || text.empty() || text.back() != ')') {
    return std::nullopt;
  }
  const std::string_view all(text);
  const std::string_view name = Trim(all.substr(0, open));
  // The last character is ")", so `open` lies before it and the length cannot wrap: "Go(a=1)" has
  // 7 characters and `open` is 2, which leaves 3.
  const std::string_view inner = all.substr(open + 1, all.size() - open - 2);
  if (name.empty() || HasAny(name, " \t") || HasAny(inner, "()")) {
    return std::nullopt;
  }
  auto params = ParseList(inner);
  if (!params) {
    return std::nullopt;
  }
  return PrimitiveCall{std::string(name), std::move(*params)};
}

std::optional<Assignments> ParseAssignments(const std::string& text) {
  auto list = ParseList(text);
  if (!list || list->empty()) {
    return std::nullopt;
  }
  return list;
}

} // namespace korvan::sim
