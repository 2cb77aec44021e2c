#pragma once

// The words of every error the robot and its services throw: how a message
// names the operation, the range tests, and the preconditions with the one
// wording all operations share.
//
// A message reads "[korvan::zelt::<owner>::<name>] <text>", e.g.
// "[korvan::zelt::Robot::Enable] Robot is not connected". An Op holds only
// views, so a check that passes builds no text: the streaming calls use the
// same checks.
//
// Every bound is inclusive, and a value the wire's floats cannot carry is
// outside every range: NaN compares false with both ends and would otherwise
// slip through a test written as "fails only below" or "fails only above".

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/kzo_state.h"
#include "korvan/zelt/data.h"
#include "korvan/zelt/robot.h"

namespace korvan::zelt::errors {

inline constexpr std::string_view kNoReply = "No reply from the robot";
inline constexpr std::string_view kNotDelivered = "Failed to deliver the request";
inline constexpr std::string_view kNotApplicableMode = "Robot is not in an applicable control mode";

// The operation a message names; without a name, the class itself.
struct Op {
  std::string_view owner;
  std::string_view name{};
};

constexpr Op RobotOp(std::string_view name) { return {"Robot", name}; }

// "korvan::zelt::<owner>" or "korvan::zelt::<owner>::<name>"
std::string Qualified(Op op);
// "[" + Qualified(op) + "]"
std::string Tag(Op op);
// "[" + Qualified(op) + "] " + text
std::string Message(Op op, std::string_view text);
// The group's name, or its number when it has none.
std::string GroupName(JointGroup group);

// ---- Ranges ----------------------------------------------------------------

// Numbers go to the controller as 32-bit floats. A finite double beyond the
// float range would arrive as infinity, so it is refused wherever a value
// that is not finite is. False for NaN and infinity.
inline bool FitsWireFloat(double v) {
  return std::abs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

// lo <= v <= hi for a v that fits a wire float; hi may be +inf (no upper
// bound).
inline bool WithinRange(double v, double lo, double hi) {
  return FitsWireFloat(v) && v >= lo && v <= hi;
}

// lo <= v for a v that fits a wire float.
inline bool AtLeast(double v, double lo) { return FitsWireFloat(v) && v >= lo; }

// Above the float range, +infinity included; false for NaN.
inline bool BeyondFloatRange(double v) {
  return v > static_cast<double>(std::numeric_limits<float>::max());
}

// ---- Arguments: std::invalid_argument --------------------------------------

[[noreturn]] void ThrowInvalidArgument(Op op, std::string_view text);
// "Input parameter [<name>] is outside the valid range"
[[noreturn]] void ThrowOutsideRange(Op op, std::string_view name);
// "Input parameter [<name>] contains value outside the valid range"
[[noreturn]] void ThrowElementOutsideRange(Op op, std::string_view name);
// "Size of input vector [<name>] does not match robot DoF"
[[noreturn]] void ThrowSizeMismatch(Op op, std::string_view name);
// "The specified <word> [<name>] does not exist" (or "already exists" when
// `exists`).
[[noreturn]] void ThrowNameError(Op op, std::string_view word, std::string_view name, bool exists);
// "Input parameter [<name>] is not finite"
[[noreturn]] void ThrowNotFinite(Op op, std::string_view name);
// "Input parameter [<name>] contains non-finite value"
[[noreturn]] void ThrowElementNotFinite(Op op, std::string_view name);
// For a limit too large for the wire, infinity included, which "must be
// greater than 0" would misdescribe.
// "Input parameter [<name>] is beyond the float range"
[[noreturn]] void ThrowBeyondFloatRange(Op op, std::string_view name);
// "Input parameter [<name>] contains value beyond the float range"
[[noreturn]] void ThrowElementBeyondFloatRange(Op op, std::string_view name);

inline void CheckSize(Op op, std::string_view name, std::size_t size, std::size_t dof) {
  if (size != dof) {
    ThrowSizeMismatch(op, name);
  }
}

inline void CheckWithin(Op op, std::string_view name, double v, double lo, double hi) {
  if (!WithinRange(v, lo, hi)) {
    ThrowOutsideRange(op, name);
  }
}

// For values that have no range of their own: NaN and infinity mean nothing
// to the controller, which would take them as they come; a value beyond the
// float range would reach it as infinity and is told the same.
inline void CheckFitsWire(Op op, std::string_view name, double v) {
  if (!FitsWireFloat(v)) {
    ThrowNotFinite(op, name);
  }
}

inline void CheckEachFitsWire(Op op, std::string_view name, std::span<const double> values) {
  for (const double v : values) {
    if (!FitsWireFloat(v)) {
      ThrowElementNotFinite(op, name);
    }
  }
}

// A name the controller is to keep or find: a NUL byte would end it early on
// the wire, so the controller would take another name than the one given.
// "Input parameter [name] contains a NUL byte"
void CheckWireName(Op op, std::string_view name);

// ---- The robot's state: std::logic_error unless said otherwise -------------

void RequireConnected(const Robot& robot, Op op);
void RequireEstopReleased(const Robot& robot, Op op);
void RequireIdle(const Robot& robot, Op op);

// "Robot is not in an applicable control mode" unless `current` is one of
// `allowed`; the modes are the robot's or the controller's own.
template <typename M, typename Allowed = std::initializer_list<M>>
void RequireMode(M current, Op op, const Allowed& allowed) {
  if (std::ranges::find(allowed, current) == std::ranges::end(allowed)) {
    throw std::logic_error(Message(op, kNotApplicableMode));
  }
}

inline void RequireMode(const Robot& robot, Op op, std::initializer_list<Mode> modes) {
  RequireMode(robot.mode(), op, modes);
}

// READY or IN_REDUCED_STATE. Operations throw std::runtime_error, a mode
// switch std::logic_error.
template <typename Error = std::runtime_error>
void RequireOperational(OperationalStatus status, Op op) {
  if (status != OperationalStatus::READY && status != OperationalStatus::IN_REDUCED_STATE) {
    throw Error(Message(op, "Robot is not operational: " + kOpStatusNames.at(status)));
  }
}

template <typename Error = std::runtime_error>
void RequireOperational(const Robot& robot, Op op) {
  RequireOperational<Error>(robot.operational_status(), op);
}

// ---- Remote calls: std::runtime_error --------------------------------------

// "<failure>" unless `status` is success.
void Require(const KzoSt& status, Op op, std::string_view failure);
// A command that did not get through: "Failed to deliver the request".
inline void RequireDelivered(const KzoSt& status, Op op) { Require(status, op, kNotDelivered); }
// A query without an answer: "No reply from the robot".
inline void RequireReply(const KzoSt& status, Op op) { Require(status, op, kNoReply); }

} // namespace korvan::zelt::errors
