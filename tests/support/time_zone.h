#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace korvan::testing {

// Runs each test in UTC and gives the process its own time zone back after.
class TimeZoneTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) {
      saved_ = tz;
      had_ = true;
    }
    UseZone("UTC");
  }
  void TearDown() override {
    had_ ? setenv("TZ", saved_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

private:
  std::string saved_;
  bool had_ = false;
};

} // namespace korvan::testing
