/*
 * Turns unmet preconditions and failed calls into exceptions whose text starts with the bracketed
 * operation name. A wrong robot state throws std::logic_error, a bad call status
 * std::runtime_error, so callers can tell the two apart. Nothing is stored between checks: a
 * passed check describes only the moment it ran.
 */
#include "zelt/robot_checks.h"

#include <algorithm>

namespace korvan::zelt::checks {

std::string Message(std::string_view where, std::string_view text) {
  std::string message;
  // The 3 covers both brackets and the space.
  message.reserve(where.size() + text.size() + 3);
  message.append("[").append(where).append("] ").append(text);
  return message;
}

std::string GroupName(JointGroup group) {
  const auto it = kJointGroupNames.find(group);
  // A group missing from the name table still gets a readable message through its number.
  return it != kJointGroupNames.end() ? it->second : std::to_string(static_cast<int>(group));
}

void RequireConnected(const Robot& robot, std::string_view where) {
  if (!robot.connected()) {
    throw std::logic_error(Message(where, "Robot is not connected"));
  }
}

void RequireEstopReleased(const Robot& robot, std::string_view where) {
  if (!robot.estop_released()) {
    throw std::logic_error(Message(where, "E-stop is not released"));
  }
}

void RequireIdle(const Robot& robot, std::string_view where) {
  if (robot.mode() != Mode::IDLE) {
    throw std::logic_error(Message(where, "Robot is not in IDLE mode"));
  }
}

void RequireMode(const Robot& robot, std::string_view where, std::initializer_list<Mode> modes) {
  // The mode is read once and compared with the whole list; an empty list refuses every mode.
  if (std::ranges::find(modes, robot.mode()) == modes.end()) {
    throw std::logic_error(Message(where, "Robot is not in an applicable control mode"));
  }
}

void RequireDelivered(const KzoSt& status, std::string_view where) {
  if (!IsKzoOk(status)) {
    throw std::runtime_error(Message(where, "Failed to deliver the request"));
  }
}

void RequireReply(const KzoSt& status, std::string_view where) {
  if (!IsKzoOk(status)) {
    throw std::runtime_error(Message(where, "No reply from the robot"));
  }
}

} // namespace korvan::zelt::checks
