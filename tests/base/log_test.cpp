/*
 * Checks placeholder formatting, the time stamp and the complete lines that the log functions
 * print. Formatting and stamps are tested directly with fixed input. Log lines are captured from
 * stdout, and their stamp, which changes on each run, is matched by pattern and removed before the
 * rest is compared.
 */
#include "base/log.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace {

using korvan::base::fmt::_Format;
namespace log = korvan::base::log;

TEST(FormatTest, PlaceholderCases) {
  EXPECT_EQ(_Format("a {} b {} c"), "a  b  c");
  EXPECT_EQ(_Format("x={}", 1, 2), "x=1");
  // Placeholders without an argument become empty text, and surplus arguments are dropped.
  EXPECT_EQ(_Format("x={} y={} z={}", 7), "x=7 y= z=");
  // Inserted text is not scanned again, so a "{}" inside an argument survives.
  EXPECT_EQ(_Format("{}{}", std::string("{}"), std::string("a")), "{}a");
  // Doubled braces are no escape: the inner pair is the placeholder and the outer braces remain.
  EXPECT_EQ(_Format("{{}}", std::string("v")), "{v}");
  EXPECT_EQ(_Format("no placeholder", 3), "no placeholder");
  EXPECT_EQ(_Format(""), "");
}

TEST(FormatTest, ArgumentTexts) {
  // Floating-point values get six decimals, rounded, so -0.0000017 shows as -0.000002 and 1e-7
  // vanishes.
  EXPECT_EQ(_Format("{}", 3.14159265), "3.141593");
  EXPECT_EQ(_Format("{}", 0.5), "0.500000");
  EXPECT_EQ(_Format("{}", -0.0000017), "-0.000002");
  EXPECT_EQ(_Format("{}", 1e-7), "0.000000");
  EXPECT_EQ(_Format("{}", -5), "-5");
  EXPECT_EQ(_Format("{}", 4294967295u), "4294967295");
  EXPECT_EQ(_Format("{} {}", std::string("s"), "c"), "s c");
}

using TimeStampTest = korvan::testing::TimeZoneTest;

std::chrono::system_clock::time_point At(std::int64_t seconds, std::int64_t millis) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) +
                                               std::chrono::milliseconds(millis));
}

TEST_F(TimeStampTest, MillisecondsArePaddedToThreeDigits) {
  // 2026-03-01 14:05:09 UTC
  constexpr std::int64_t kSeconds = 1772373909;
  EXPECT_EQ(log::helper::FormatTimeStamp(At(kSeconds, 7)), "[2026-03-01 14:05:09.007] ");
  EXPECT_EQ(log::helper::FormatTimeStamp(At(kSeconds, 42)), "[2026-03-01 14:05:09.042] ");
  EXPECT_EQ(log::helper::FormatTimeStamp(At(kSeconds, 420)), "[2026-03-01 14:05:09.420] ");
  EXPECT_EQ(log::helper::FormatTimeStamp(At(kSeconds, 999)), "[2026-03-01 14:05:09.999] ");
  EXPECT_EQ(log::helper::FormatTimeStamp(At(kSeconds, 0)), "[2026-03-01 14:05:09.000] ");
}

TEST_F(TimeStampTest, UsesLocalTimeZone) {
  // In POSIX zone strings the offset is what must be added to local time to get UTC, so "CET-1"
  // lies one hour ahead and 14:05 becomes 15:05.
  UseZone("CET-1");
  EXPECT_EQ(log::helper::FormatTimeStamp(At(1772373909, 120)), "[2026-03-01 15:05:09.120] ");
}

// Anchored at the start and ending with the blank after the bracket, so what follows is exactly
// the level and message.
const std::regex kStampPrefix(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");

std::string StripStamp(const std::string& line) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(line, m, kStampPrefix)) << line;
  // The match holds iterators into line. Returning a std::string copies the text out, so the
  // result does not depend on the argument's lifetime.
  return m.suffix();
}

TEST(LogTest, WarningLine) {
  testing::internal::CaptureStdout();
  log::warn("Current latency is negative: {}", -0.0021);
  const std::string out = testing::internal::GetCapturedStdout();
  // Only the level word is coloured, and the reset comes before the closing bracket, so the
  // message keeps the terminal's own colour.
  EXPECT_EQ(StripStamp(out), "[\033[1;33mwarning\033[0m] Current latency is negative: -0.002100\n");
}

TEST(LogTest, ErrorLineWithoutArguments) {
  testing::internal::CaptureStdout();
  log::error("invalid input param");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(StripStamp(out), "[\033[1;31merror\033[0m] invalid input param\n");
}

TEST(LogTest, ErrorWithStringAndIntArguments) {
  testing::internal::CaptureStdout();
  log::error("bad {} at {}", std::string("cpu"), 12);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(StripStamp(out), "[\033[1;31merror\033[0m] bad cpu at 12\n");
}

TEST(LogTest, InfoPrintsNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Even a call with matching arguments must stay silent, on stderr as well as stdout.
  log::info("Task {} started with {}", std::string("t"), 3.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LogTest, ColourStrings) {
  using namespace korvan::base;
  EXPECT_EQ(kLogColorGreen, "\x1b[1;32m");
  EXPECT_EQ(kLogColorYellow, "\x1b[1;33m");
  EXPECT_EQ(kLogColorRed, "\x1b[1;31m");
  EXPECT_EQ(kLogColorCyan, "\x1b[1;36m");
  EXPECT_EQ(kLogColorWhite, "\x1b[1;37m");
  EXPECT_EQ(kLogColorBgRed, "\x1b[41m");
  EXPECT_EQ(kLogColorReset, "\x1b[0m");
}

} // namespace
