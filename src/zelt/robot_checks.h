#pragma once

// The preconditions every robot and service operation checks, with one
// wording for all. `where` is the qualified operation as its messages name
// it, e.g. "korvan::zelt::Robot::Enable" or "korvan::zelt::WorkCoord::Remove".

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/kzo_state.h"
#include "korvan/zelt/data.h"
#include "korvan/zelt/robot.h"

namespace korvan::zelt::checks {

// "[" + where + "] " + text
std::string Message(std::string_view where, std::string_view text);
// The group's name, or its number when it has none.
std::string GroupName(JointGroup group);

void RequireConnected(const Robot& robot, std::string_view where);
void RequireEstopReleased(const Robot& robot, std::string_view where);
void RequireIdle(const Robot& robot, std::string_view where);
// Passes when the robot's mode is one of `modes`.
void RequireMode(const Robot& robot, std::string_view where, std::initializer_list<Mode> modes);

// READY or IN_REDUCED_STATE; the status is read again for the message.
// Operations throw std::runtime_error, a mode switch std::logic_error.
template <typename Error = std::runtime_error>
void RequireOperational(const Robot& robot, std::string_view where) {
  if (!robot.operational()) {
    throw Error(Message(where, "Robot is not operational: " +
                                   kOpStatusNames.at(robot.operational_status())));
  }
}

// A command that did not get through: std::runtime_error "Failed to deliver
// the request".
void RequireDelivered(const KzoSt& status, std::string_view where);
// A query without an answer: std::runtime_error "No reply from the robot".
void RequireReply(const KzoSt& status, std::string_view where);

} // namespace korvan::zelt::checks
