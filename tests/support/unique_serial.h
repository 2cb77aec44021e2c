#pragma once

// Serial numbers unique to the running test, so tests may run side by side
// on one DDS domain without hearing each other.

#include <unistd.h>

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace korvan::testing {

// "<model>-P<process><test name><tag>": exactly one separator, unique per
// test and process.
inline std::string RobotSerial(const std::string& model, const std::string& tag = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string serial = model + "-P" + std::to_string(::getpid());
  for (char c : std::string(info->test_suite_name()) + info->name() + tag) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      serial += c;
    }
  }
  return serial;
}

// A serial number of this test for a model the simulator knows; `tag` is
// appended as it is, separators included.
inline std::string SimSerial(const std::string& tag = "") { return RobotSerial("Pellan4") + tag; }

} // namespace korvan::testing
