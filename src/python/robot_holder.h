#pragma once

// The Python Robot holds its native robot through a shared pointer, so that a
// service object can keep the robot it was built on alive after the script
// drops its Robot.

#include <memory>

#include "korvan/zelt/robot.h"
#include "py_common.h"

namespace korvan::zelt_py {

using RobotHolder = std::shared_ptr<zelt::Robot>;

} // namespace korvan::zelt_py
