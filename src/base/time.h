#pragma once

// Clocks, absolute-deadline loop pacing and running statistics of one measured
// value. The scheduler's timer and tasks stand on these.

#include "base/kzo_state.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace korvan::base {

// Monotonic clock, cut to whole microseconds.
double _Clock_CurrentTime();    // seconds
double _Clock_CurrentTime_ms(); // milliseconds

// Wall clock in whole seconds, local time: "%Y-%m-%d %H:%M:%S".
std::string _Clock_CurrentTime_ISO8061();
// Wall clock in whole seconds, local time, fit for file names: "%F_%H-%M-%S".
std::string getDateTimeStr();

// Parses "%Y-%m-%d %H:%M:%S" into *out. Fields the format does not set keep
// their values; text after the seconds is not examined.
KzoSt _Clock_Parse_ISO8061(const std::string& text, std::tm* out);

// Kept for callers that tune the clock before a timer starts; nothing to do here.
void _AdjustClockPeriod();

namespace helper {
// Formats `seconds` as local time into a buffer of `capacity` characters.
std::string FormatLocalTime(std::time_t seconds, const char* format, std::size_t capacity);
} // namespace helper

// Sleeps a periodic loop to absolute deadlines on the monotonic clock: the
// deadline moves by exactly one interval per call, so a loop never drifts and
// catches up missed periods after an overrun.
class LoopTimer {
public:
  using Clock = std::chrono::steady_clock;

  LoopTimer();
  virtual ~LoopTimer() = default;

  // Restarts the schedule from the present.
  void updateCurrentTime();
  void sleepInterval(unsigned ms);

  // Relative sleeps that resume with the time left after a signal; 0 returns at once.
  static void usleep(unsigned us);
  static void msleep(unsigned ms);
  static void sleep(unsigned s);

  Clock::time_point currentDeadline() const { return m_currentTime; }

private:
  Clock::time_point m_currentTime;
};

// Named running statistic of one measured value. Not synchronised: one thread
// measures into it.
class KzoTimeStatistics {
public:
  explicit KzoTimeStatistics(const std::string& name);
  virtual ~KzoTimeStatistics() = default;

  void setCurAndCalc(double value);
  void reset();
  void printStatistics(const std::string& prefix) const;

  std::string m_name;
  double m_cur;
  double m_max;
  double m_min;
  double m_avg;
  double m_sum;
  std::uint64_t m_count;
  std::uint64_t m_maxIndex;
  std::uint64_t m_minIndex;
};

} // namespace korvan::base
