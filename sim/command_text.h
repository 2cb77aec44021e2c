#pragma once

// The controller's reading of the texts a client sends inside remote calls:
// a primitive call "Name(param = value, param = value)" and a global-variable
// assignment "name = value, name = value". Values stay text here; the
// controller converts them when it uses them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvan::sim {

using Assignments = std::vector<std::pair<std::string, std::string>>;

struct PrimitiveCall {
  std::string name;
  Assignments params; // in the order written
};

// Empty when the text is not a well-formed call: no name, no parentheses
// around the parameters, text after ")", or a parameter without "=".
std::optional<PrimitiveCall> ParsePrimitiveCall(const std::string& text);

// Empty when any assignment lacks a name or "=".
std::optional<Assignments> ParseAssignments(const std::string& text);

} // namespace korvan::sim
