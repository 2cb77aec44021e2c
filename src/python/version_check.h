#pragma once

#include <string_view>

namespace korvan::zelt_py {

// An extension module works only under the interpreter release it was built
// for: the running version text must begin with the "major.minor" text and the
// next character must not be a digit (so "3.13" does not accept "3.130").
constexpr bool InterpreterVersionMatches(std::string_view compiled_for, std::string_view running) {
  if (running.substr(0, compiled_for.size()) != compiled_for) {
    return false;
  }
  if (running.size() == compiled_for.size()) {
    return true;
  }
  const char next = running[compiled_for.size()];
  return next < '0' || next > '9';
}

} // namespace korvan::zelt_py
