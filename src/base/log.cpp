/*
 * Assembles log lines and writes them to standard output. The header's templates turn the
 * arguments into strings, Substitute merges them into the message, and WriteLine puts a local time
 * stamp and a coloured level in front.
 */
#include "base/log.h"

#include <ctime>

namespace korvan::base {

// Terminal escape sequences; a colour stays in force until kLogColorReset is printed.
const std::string kLogColorGreen = "\033[1;32m";
const std::string kLogColorYellow = "\033[1;33m";
const std::string kLogColorRed = "\033[1;31m";
const std::string kLogColorCyan = "\033[1;36m";
const std::string kLogColorWhite = "\033[1;37m";
const std::string kLogColorBgRed = "\033[41m";
const std::string kLogColorReset = "\033[0m";

namespace fmt::detail {

// Searching resumes after the placeholder in fmt, so an inserted argument that itself contains
// "{}" is printed as it stands. "{}-{}" with the one argument 7 gives "7-".
std::string Substitute(const std::string& fmt, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(fmt.size());
  std::size_t next_arg = 0;
  std::size_t pos = 0;
  for (std::size_t hit = fmt.find("{}"); hit != std::string::npos; hit = fmt.find("{}", pos)) {
    out.append(fmt, pos, hit - pos);
    if (next_arg < args.size()) {
      out += args[next_arg++];
    }
    pos = hit + 2;
  }
  out.append(fmt, pos, std::string::npos);
  return out;
}

} // namespace fmt::detail

namespace log::helper {

std::string FormatTimeStamp(std::chrono::system_clock::time_point when) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
  // All milliseconds less those of the whole seconds: 12'345'678'901 ns gives 12345 - 12000 = 345.
  const long long millis = ns / 1'000'000 - static_cast<long long>(seconds) * 1000;

  std::tm local{};
  localtime_r(&seconds, &local);
  char date[80];
  char time[80];
  std::strftime(date, sizeof(date), "%Y-%m-%d", &local);
  std::strftime(time, sizeof(time), "%H:%M:%S", &local);
  // Three digits, so that 7 ms reads ".007" and not ".7".
  char ms[24];
  std::snprintf(ms, sizeof(ms), "%03lld", millis);
  return std::string("[") + date + " " + time + "." + ms + "] ";
}

std::string _CurrentTimeStamp() { return FormatTimeStamp(std::chrono::system_clock::now()); }

void WriteLine(const std::string& color, const char* level, const std::string& text) {
  // The reset follows the level directly, so the message keeps the terminal's own colour.
  std::cout << _CurrentTimeStamp() << "[" << color << level << kLogColorReset << "] " << text
            << '\n'
            << std::flush;
}

} // namespace log::helper
} // namespace korvan::base
