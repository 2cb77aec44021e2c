#pragma once

#include <iosfwd>

#include "korvan/zelt/export.h"

namespace korvan::zelt {

/// Measured state of the gripper, as the device reports it.
struct KORVANZELT_API GripperStates {
  double width = 0.0;
  double force = 0.0;
  bool is_moving = false;
};

/// Five-line JSON-like text; leaves the stream in fixed notation with
/// precision 3.
KORVANZELT_API std::ostream& operator<<(std::ostream& os, const GripperStates& states);

} // namespace korvan::zelt
