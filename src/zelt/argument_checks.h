#pragma once

// Range tests and the error texts of the robot's argument checks.
//
// Every bound is inclusive, and a value that is not finite is outside every
// range: NaN compares false with both ends and would otherwise slip through
// a test written as "fails only below" or "fails only above".

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvan::zelt::checks {

// lo <= v <= hi for a finite v; hi may be +inf (no upper bound).
inline bool WithinRange(double v, double lo, double hi) {
  return std::isfinite(v) && v >= lo && v <= hi;
}

// lo <= v for a finite v.
inline bool AtLeast(double v, double lo) { return std::isfinite(v) && v >= lo; }

// "[korvan::zelt::Robot::<op>] <text>"
inline std::string RobotText(std::string_view op, std::string_view text) {
  std::string s = "[korvan::zelt::Robot::";
  s.append(op).append("] ").append(text);
  return s;
}

[[noreturn]] inline void ThrowInvalidArgument(std::string_view op, std::string_view text) {
  throw std::invalid_argument(RobotText(op, text));
}

// "Size of input vector [<name>] does not match robot DoF" unless size == dof.
inline void CheckSize(std::string_view op, std::string_view name, std::size_t size,
                      std::size_t dof) {
  if (size != dof) {
    ThrowInvalidArgument(op, "Size of input vector [" + std::string(name) +
                                 "] does not match robot DoF");
  }
}

} // namespace korvan::zelt::checks
