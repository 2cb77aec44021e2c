/*
 * Composes error texts from an operation and a sentence and throws them. The text grows in layers,
 * Qualified inside Tag inside Message, so the bracketed prefix has one form throughout. Refused
 * arguments all leave through ThrowInvalidArgument as std::invalid_argument, while the Require
 * functions throw std::logic_error for a robot in the wrong state and std::runtime_error for a
 * call whose status is not success.
 */
#include "zelt/errors.h"

namespace korvan::zelt::errors {

std::string Qualified(Op op) {
  std::string qualified = "korvan::zelt::";
  qualified.append(op.owner);
  // {"Model"} gives "korvan::zelt::Model" and {"Model", "J"} gives "korvan::zelt::Model::J"; an
  // empty name must not leave a trailing "::".
  if (!op.name.empty()) {
    qualified.append("::").append(op.name);
  }
  return qualified;
}

std::string Tag(Op op) { return "[" + Qualified(op) + "]"; }

std::string Message(Op op, std::string_view text) {
  std::string message = Tag(op);
  message.append(" ").append(text);
  return message;
}

std::string GroupName(JointGroup group) {
  // find lets a group missing from the table fall back to its number instead of failing the
  // lookup.
  const auto it = kJointGroupNames.find(group);
  return it != kJointGroupNames.end() ? it->second : std::to_string(static_cast<int>(group));
}

void ThrowInvalidArgument(Op op, std::string_view text) {
  throw std::invalid_argument(Message(op, text));
}

void ThrowOutsideRange(Op op, std::string_view name) {
  // The view is copied into a std::string because operator+ does not join a string with a
  // string_view.
  ThrowInvalidArgument(op,
                       "Input parameter [" + std::string(name) + "] is outside the valid range");
}

void ThrowElementOutsideRange(Op op, std::string_view name) {
  ThrowInvalidArgument(op, "Input parameter [" + std::string(name) +
                               "] contains value outside the valid range");
}

void ThrowSizeMismatch(Op op, std::string_view name) {
  ThrowInvalidArgument(op,
                       "Size of input vector [" + std::string(name) + "] does not match robot DoF");
}

void ThrowNameError(Op op, std::string_view word, std::string_view name, bool exists) {
  // For "link", "foo" and false this reads "The specified link [foo] does not exist".
  ThrowInvalidArgument(op, "The specified " + std::string(word) + " [" + std::string(name) +
                               (exists ? "] already exists" : "] does not exist"));
}

void ThrowNotFinite(Op op, std::string_view name) {
  ThrowInvalidArgument(op, "Input parameter [" + std::string(name) + "] is not finite");
}

void ThrowElementNotFinite(Op op, std::string_view name) {
  ThrowInvalidArgument(op, "Input parameter [" + std::string(name) + "] contains non-finite value");
}

void ThrowBeyondFloatRange(Op op, std::string_view name) {
  ThrowInvalidArgument(op, "Input parameter [" + std::string(name) + "] is beyond the float range");
}

void ThrowElementBeyondFloatRange(Op op, std::string_view name) {
  ThrowInvalidArgument(op, "Input parameter [" + std::string(name) +
                               "] contains value beyond the float range");
}

void CheckWireName(Op op, std::string_view name) {
  // A string_view carries its own length, so the search also sees a NUL in the middle. An empty
  // name passes.
  if (name.find('\0') != std::string_view::npos) {
    ThrowInvalidArgument(op, "Input parameter [name] contains a NUL byte");
  }
}

void RequireConnected(const Robot& robot, Op op) {
  if (!robot.connected()) {
    throw std::logic_error(Message(op, "Robot is not connected"));
  }
}

void RequireEstopReleased(const Robot& robot, Op op) {
  if (!robot.estop_released()) {
    throw std::logic_error(Message(op, "E-stop is not released"));
  }
}

void RequireIdle(const Robot& robot, Op op) {
  if (robot.mode() != Mode::IDLE) {
    throw std::logic_error(Message(op, "Robot is not in IDLE mode"));
  }
}

void Require(const KzoSt& status, Op op, std::string_view failure) {
  // The message holds only the caller's words; nothing from the status goes into it.
  if (!IsKzoOk(status)) {
    throw std::runtime_error(Message(op, failure));
  }
}

} // namespace korvan::zelt::errors
