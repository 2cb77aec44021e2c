#pragma once

// The registration steps of the Robot class, split by subject. bind_robot
// calls them so that help(Robot) lists the methods in the interface's order,
// which interleaves the subjects.

#include "korvan/zelt/robot.h"
#include "robot_holder.h"

namespace korvan::zelt_py {

using RobotClass = py::class_<zelt::Robot, RobotHolder>;

// Velocity scale, plans, plan information and global variables.
void bind_plans(RobotClass& cls);
// Breakpoints, primitives and their states.
void bind_breakpoints_and_primitives(RobotClass& cls);
// Non-real-time motion commands and the impedance, force-control and
// null-space settings.
void bind_motion_and_settings(RobotClass& cls);

} // namespace korvan::zelt_py
