// The simulated controller's own reading of primitive calls and assignments.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/command_text.h"

namespace {

using korvan::sim::Assignments;
using korvan::sim::ParseAssignments;
using korvan::sim::ParsePrimitiveCall;

// A case without a name expects the call to be refused. Commas separate parameters and the spaces
// around names and values are dropped, while those inside a value stay: "frame = WORLD
// WORLD_ORIGIN" gives one parameter. A value may be empty, but a parameter name may not, and the
// closing parenthesis has to be the last character.
TEST(CommandText, PrimitiveCalls) {
  const struct {
    std::string text;
    std::optional<std::string> name;
    Assignments params;
  } cases[] = {
      {"MoveJ(target = 0 0.5 0 1 0 0.2 0 0 0 0 0 0 0, vel = 0.5)",
       "MoveJ",
       {{"target", "0 0.5 0 1 0 0.2 0 0 0 0 0 0 0"}, {"vel", "0.5"}}},
      {"Hold()", "Hold", {}},
      {"Home( )", "Home", {}},
      {"MoveL(frame = WORLD WORLD_ORIGIN)", "MoveL", {{"frame", "WORLD WORLD_ORIGIN"}}},
      {"Grasp(width=)", "Grasp", {{"width", ""}}},
      {"Hold", std::nullopt, {}},
      {"(a = 1)", std::nullopt, {}},
      {"Move J()", std::nullopt, {}},
      {"MoveJ(a = 1) ", std::nullopt, {}},
      {"MoveJ(a = 1", std::nullopt, {}},
      {"MoveJ(a = f(1))", std::nullopt, {}},
      {"MoveJ(a = 1, b)", std::nullopt, {}},
      {"MoveJ(a = 1 = 2)", std::nullopt, {}},
      {"MoveJ(= 1)", std::nullopt, {}},
      {"MoveJ(a = 1,)", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto call = ParsePrimitiveCall(c.text);
    // ASSERT ends the test on a mismatch, so a parsed call below implies that c.name holds a value
    // to dereference.
    ASSERT_EQ(call.has_value(), c.name.has_value()) << c.text;
    if (call) {
      EXPECT_EQ(call->name, *c.name) << c.text;
      EXPECT_EQ(call->params, c.params) << c.text;
    }
  }
}

// The same name and value rules without a call around them. Empty text is refused here, whereas
// Hold() above is a valid call with no parameters.
TEST(CommandText, Assignments) {
  const struct {
    std::string text;
    std::optional<Assignments> parsed;
  } cases[] = {
      {"counter = 4", Assignments{{"counter", "4"}}},
      {"a = 1 2 3, b = station 2", Assignments{{"a", "1 2 3"}, {"b", "station 2"}}},
      {"x=", Assignments{{"x", ""}}},
      {"", std::nullopt},
      {"counter", std::nullopt},
      {"a = 1, other", std::nullopt},
      {"two words = 1", std::nullopt},
      {"a = b = 1", std::nullopt},
  };
  for (const auto& c : cases) {
    // Compares whole optionals: a refusal matches only nullopt, not an empty set of assignments.
    EXPECT_EQ(ParseAssignments(c.text), c.parsed) << c.text;
  }
}

} // namespace
