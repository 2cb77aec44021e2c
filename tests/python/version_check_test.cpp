/*
 * Runs a table of version pairs through InterpreterVersionMatches, which compares the major.minor
 * the module was compiled for with the start of the running interpreter's version text.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "python/version_check.h"

namespace {

using korvan::zelt_py::InterpreterVersionMatches;

struct VersionCase {
  std::string_view compiled_for;
  std::string_view running;
  bool matches;
};

// The running text may end after the minor number or go on with a dot or a letter, but not with a
// digit: "3.14a" matches "3.14", while "3.140" does not, although it starts with the same
// characters.
TEST(InterpreterVersionTest, ComparesMajorMinorAndRefusesALongerMinor) {
  const VersionCase cases[] = {
      {"3.14", "3.14.0 (main, Oct  7 2025, 15:35:21) [GCC 14.2.0]", true},
      {"3.14", "3.14.2+ (heads/3.14:abc)", true},
      {"3.14", "3.14", true},
      {"3.14", "3.14a", true},
      {"3.14", "3.13.1 (main) [GCC]", false},
      {"3.14", "3.140", false},
      {"3.14", "3.141.0", false},
      {"3.14", "3.1", false},
      {"3.14", "", false},
      {"3.14", "4.14.0", false},
      {"3.13", "3.13.5 (main, Jun 25 2025) [GCC 14.2.0]", true},
      {"3.13", "3.130", false},
      {"3.13", "3.14.0", false},
      {"3.9", "3.9.18", true},
      {"3.9", "3.91.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InterpreterVersionMatches(c.compiled_for, c.running), c.matches)
        << "compiled for " << c.compiled_for << ", running " << c.running;
  }
}

} // namespace
