#pragma once

// The clock the controller's own processes run on.

#include <chrono>

namespace korvan::sim {

using SimClock = std::chrono::steady_clock;

} // namespace korvan::sim
