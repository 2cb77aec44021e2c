#pragma once

// Console logger of the base utilities and the scheduler: one line per message
// on standard output, "[time stamp] [level] text". Only warnings and errors are
// printed; info compiles to nothing but its arguments.

#include <chrono>
#include <concepts>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::base {

extern const std::string kLogColorGreen;
extern const std::string kLogColorYellow;
extern const std::string kLogColorRed;
extern const std::string kLogColorCyan;
extern const std::string kLogColorWhite;
extern const std::string kLogColorBgRed;
extern const std::string kLogColorReset;

namespace fmt {
namespace detail {

inline std::string ToText(const std::string& s) { return s; }
inline std::string ToText(std::string_view s) { return std::string(s); }
inline std::string ToText(const char* s) { return s; }
template <std::integral T>
std::string ToText(T v) {
  return std::to_string(v);
}
template <std::floating_point T>
std::string ToText(T v) {
  char buf[512];
  std::snprintf(buf, sizeof(buf), "%f", static_cast<double>(v));
  return buf;
}

std::string Substitute(const std::string& fmt, const std::vector<std::string>& args);

} // namespace detail

// Fills "{}" placeholders left to right; surplus placeholders vanish and
// surplus arguments are dropped.
template <typename... Args>
std::string _Format(const std::string& fmt, const Args&... args) {
  return detail::Substitute(fmt, {detail::ToText(args)...});
}

} // namespace fmt

namespace log {
namespace helper {

std::string FormatTimeStamp(std::chrono::system_clock::time_point when);
std::string _CurrentTimeStamp();
void WriteLine(const std::string& color, const char* level, const std::string& text);

} // namespace helper

template <typename... Args>
void warn(const std::string& fmt, const Args&... args) {
  helper::WriteLine(kLogColorYellow, "warning", fmt::_Format(fmt, args...));
}

template <typename... Args>
void error(const std::string& fmt, const Args&... args) {
  helper::WriteLine(kLogColorRed, "error", fmt::_Format(fmt, args...));
}

template <typename... Args>
void info(const std::string& /*fmt*/, const Args&... /*args*/) {}

} // namespace log
} // namespace korvan::base
