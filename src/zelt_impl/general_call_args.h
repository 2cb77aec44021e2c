#pragma once

// The arguments of one general call of the operations service, apart from the
// client that sends them: the API fills them and the wire conversion reads them.

#include <cstddef>
#include <string>
#include <vector>

namespace korvan::zelt_impl {

// Longest text of one long-string argument.
inline constexpr std::size_t kLongStringMax = 10000;

// Callers fill only what their procedure uses.
struct GeneralCallArgs {
  std::vector<int> joint_groups;             // sent as their low 16 bits
  std::vector<std::string> long_string_args; // cut at a NUL or 10000 characters
  std::vector<int> int_args;
  std::vector<float> float_args;
  std::vector<std::string> string_args;
};

} // namespace korvan::zelt_impl
