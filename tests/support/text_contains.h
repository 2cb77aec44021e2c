#pragma once

#include <string>

namespace korvan::testing {

// True when `part` occurs anywhere in `text`, such as a line of captured output.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

} // namespace korvan::testing
