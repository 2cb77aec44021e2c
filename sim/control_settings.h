#pragma once

// The impedance, force-control and null-space settings as the controller
// takes them: each only in the control modes it applies to, for one of the
// robot's joint groups, with exactly its argument layout and finite values.
// An accepted call replaces what the controller held for that setting and
// group; a refused one changes nothing.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvan::sim {

struct AppliedSetting {
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  std::vector<std::string> strings;
};

// By procedure number, then by joint group.
using ControlSettings = std::map<std::uint16_t, std::map<std::int32_t, AppliedSetting>>;

} // namespace korvan::sim
