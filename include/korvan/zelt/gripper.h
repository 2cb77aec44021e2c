#pragma once

namespace korvan::zelt {

/// Measured state of the gripper, as the device reports it.
struct GripperStates {
  double width = 0.0;
  double force = 0.0;
  bool is_moving = false;
};

} // namespace korvan::zelt
