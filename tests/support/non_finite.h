#pragma once

// The non-finite values argument checks are tried with.

#include <limits>

namespace korvan::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace korvan::testing
