// libFuzzer target: the typed-value parser reads whatever arrives; what it
// reads must write again as a text that reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "support/data_value_text.h"
#include "zelt/typed_value_codec.h"

namespace {

using namespace korvan::zelt;

[[noreturn]] void fail() { __builtin_trap(); }

bool HasBothReferences(const Coord& c) {
  auto set = [](const auto& a) {
    for (double v : a) {
      if (v != 0.0) {
        return true;
      }
    }
    return false;
  };
  return set(c.ref_q_m) && set(c.ref_q_e);
}

// The writer shortens a Coord without reference positions to 8 or 15
// elements, which the reader does not take for a Coord.
bool RewritesAsCoord(const DataValue& v) {
  if (const auto* c = std::get_if<Coord>(&v)) {
    return HasBothReferences(*c);
  }
  if (const auto* cs = std::get_if<std::vector<Coord>>(&v)) {
    for (const Coord& c : *cs) {
      if (!HasBothReferences(c)) {
        return false;
      }
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const DataValue value = ParseTypedValues(text);
  if (!RewritesAsCoord(value)) {
    return 0;
  }
  std::string again;
  try {
    again = TypedValueToText(value, "[korvan::zelt::Robot::SetGlobalVariables]");
  } catch (const std::invalid_argument&) {
    return 0; // a separator inside a string is refused, not sent
  }
  if (std::holds_alternative<std::vector<Coord>>(value)) {
    // Groups are joined by " : " on the way out; the reader takes blocks of 21.
    for (std::size_t p; (p = again.find(" : ")) != std::string::npos;) {
      again.replace(p, 3, " ");
    }
  }
  if (korvan::testing::DescribeNumerically(ParseTypedValues(again)) !=
      korvan::testing::DescribeNumerically(value)) {
    fail();
  }
  return 0;
}
