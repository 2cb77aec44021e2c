#pragma once

// Text of a DataValue for comparing two values in tests, written without the
// codec under test: the alternative and every field, numbers in their
// shortest round-trip form.

#include <array>
#include <format>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "korvan/zelt/data.h"

namespace korvan::testing {

inline std::string Describe(double v) { return std::format("{}", v); }
inline std::string Describe(int v) { return std::to_string(v); }
inline std::string Describe(const std::string& v) { return "'" + v + "'"; }

template <typename T, std::size_t N>
std::string Describe(const std::array<T, N>& a) {
  std::string s = "[";
  for (const auto& v : a) {
    s += Describe(v) + ";";
  }
  return s + "]";
}

inline std::string Describe(const zelt::JPos& j) {
  return "JPos" + Describe(j.q_m) + Describe(j.q_e);
}

inline std::string Describe(const zelt::Coord& c) {
  return "Coord" + Describe(c.position) + Describe(c.orientation) + Describe(c.ref_frame) +
         Describe(c.ref_q_m) + Describe(c.ref_q_e);
}

template <typename T>
std::string Describe(const std::vector<T>& v) {
  std::string s = "{";
  for (const auto& e : v) {
    s += Describe(e) + ",";
  }
  return s + "}";
}

// With the alternative's index, so an int and a double of one value differ.
inline std::string DescribeValue(const zelt::DataValue& v) {
  return std::to_string(v.index()) + ":" + std::visit([](const auto& x) { return Describe(x); }, v);
}

// Numbers by value: -0 equals 0, which is what its text "-0" reads back as.
inline double Plain(double v) { return v == 0.0 ? 0.0 : v; }
inline std::string Plain(const std::string& s) { return s; }
template <typename T, std::size_t N>
std::array<T, N> Plain(std::array<T, N> a) {
  for (auto& v : a) {
    v = Plain(v);
  }
  return a;
}
inline zelt::JPos Plain(const zelt::JPos& j) { return zelt::JPos(Plain(j.q_m), Plain(j.q_e)); }
inline zelt::Coord Plain(const zelt::Coord& c) {
  return zelt::Coord(Plain(c.position), Plain(c.orientation), c.ref_frame, Plain(c.ref_q_m),
                     Plain(c.ref_q_e));
}
template <typename T>
std::vector<T> Plain(std::vector<T> values) {
  for (auto& v : values) {
    v = Plain(v);
  }
  return values;
}

// By value alone: an int reads as the double it equals, a vector of ints as
// a vector of doubles, -0 as 0.
inline std::string DescribeNumerically(const zelt::DataValue& v) {
  return std::visit(
      [](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, int>) {
          return Describe(Plain(static_cast<double>(x)));
        } else if constexpr (std::is_same_v<T, std::vector<int>>) {
          return Describe(Plain(std::vector<double>(x.begin(), x.end())));
        } else {
          return Describe(Plain(x));
        }
      },
      v);
}

} // namespace korvan::testing
