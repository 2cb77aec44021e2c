#pragma once

#include <array>

#include "korvan/zelt/export.h"

namespace korvan::zelt {

/// Mass properties and tool centre point of one tool. The tool's name travels
/// beside it.
struct KORVANZELT_API ToolParams {
  /// Total mass, kg.
  double mass = 0.0;
  /// Centre of mass x, y, z in the flange frame, m.
  std::array<double, 3> CoM{};
  /// Inertia about the centre of mass, kg m^2: Ixx, Iyy, Izz, Ixy, Ixz, Iyz.
  std::array<double, 6> inertia{};
  /// TCP pose in the flange frame: x, y, z in m, then qw, qx, qy, qz.
  std::array<double, 7> tcp_location{};
};

} // namespace korvan::zelt
