#pragma once

// Random samples for property checks.

#include <random>

namespace korvan::testing {

inline constexpr double kPi = 3.141592653589793;

// One generator per test process, with a fixed seed: the property checks see
// the same samples on every run.
inline std::mt19937& Rng() {
  static std::mt19937 rng(20261214);
  return rng;
}

inline double Uniform(double lo, double hi) {
  return std::uniform_real_distribution<>(lo, hi)(Rng());
}

} // namespace korvan::testing
