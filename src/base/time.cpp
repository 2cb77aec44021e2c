/*
 * Reads the clocks, converts local date strings, puts threads to sleep and keeps running
 * statistics. Intervals and sleeps use the monotonic clock, so setting the wall clock does not
 * disturb them; the date strings use wall time. LoopTimer carries its deadline from one
 * sleepInterval to the next, so a loop that has paused calls updateCurrentTime first or it runs
 * through the missed intervals without sleeping. KzoTimeStatistics folds each sample into its
 * totals and stores none.
 */
#include "base/time.h"

#include "base/log.h"

#include <cerrno>
#include <limits>

namespace korvan::base {
namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::time_t WallSeconds() {
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Relative monotonic sleep that resumes with the remaining time after a signal.
void SleepFor(std::int64_t seconds, long nanoseconds) {
  timespec req{static_cast<std::time_t>(seconds), nanoseconds};
  timespec rem{};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem) == EINTR) {
    req = rem;
  }
}

// m_max starts at the lowest finite value so that zero and negative samples
// (latencies can be slightly negative) are recorded as a maximum too.
constexpr double kInitialMax = std::numeric_limits<double>::lowest();
constexpr double kInitialMin = std::numeric_limits<double>::max();

} // namespace

// The integer division cuts to microseconds before the conversion: 1'234'567'890 ns becomes
// 1'234'567 and then 1.234567 s.
double _Clock_CurrentTime() { return static_cast<double>(MonotonicNs() / 1000) * 1e-6; }

double _Clock_CurrentTime_ms() { return static_cast<double>(MonotonicNs() / 1000) * 0.001; }

namespace helper {

std::string FormatLocalTime(std::time_t seconds, const char* format, std::size_t capacity) {
  std::tm local{};
  localtime_r(&seconds, &local);
  std::string out(capacity, '\0');
  // strftime returns the length without the terminator, so this drops the unused tail; it returns
  // 0 when the text does not fit, which gives an empty string.
  out.resize(std::strftime(out.data(), capacity, format, &local));
  return out;
}

} // namespace helper

std::string _Clock_CurrentTime_ISO8061() {
  return helper::FormatLocalTime(WallSeconds(), "%Y-%m-%d %H:%M:%S", 80);
}

std::string getDateTimeStr() { return helper::FormatLocalTime(WallSeconds(), "%F_%H-%M-%S", 32); }

KzoSt _Clock_Parse_ISO8061(const std::string& text, std::tm* out) {
  if (out == nullptr || text.empty()) {
    log::error("invalid input param");
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", out) == nullptr) {
    log::error("strptime failed to match the format of {}", text);
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  return _MakeKzoState(KzoGeneralState::OK);
}

void _AdjustClockPeriod() {}

LoopTimer::LoopTimer() : m_currentTime(Clock::now()) {}

void LoopTimer::updateCurrentTime() { m_currentTime = Clock::now(); }

void LoopTimer::sleepInterval(unsigned ms) {
  // The step starts from the old deadline, not from now. With 10 ms intervals and a first pass of
  // 35 ms, the deadlines 10, 20 and 30 return at once and the one at 40 sleeps again.
  m_currentTime += std::chrono::milliseconds(ms);
  if (Clock::now() >= m_currentTime) {
    return;
  }
  // Sleeping to the deadline itself rather than for a computed difference keeps
  // a preemption between the clock read and the sleep from making us late.
  const auto ns = m_currentTime.time_since_epoch().count();
  const timespec deadline{static_cast<std::time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void LoopTimer::usleep(unsigned us) {
  if (us != 0) {
    // timespec needs its nanoseconds below one second, hence the split: 1'500'000 us is 1 s and
    // 500'000'000 ns.
    SleepFor(us / 1'000'000, static_cast<long>(us % 1'000'000) * 1000);
  }
}

void LoopTimer::msleep(unsigned ms) {
  if (ms != 0) {
    SleepFor(ms / 1000, static_cast<long>(ms % 1000) * 1'000'000);
  }
}

void LoopTimer::sleep(unsigned s) {
  if (s != 0) {
    SleepFor(s, 0);
  }
}

KzoTimeStatistics::KzoTimeStatistics(const std::string& name)
    : m_name(name), m_cur(0), m_max(kInitialMax), m_min(kInitialMin), m_avg(0), m_sum(0),
      m_count(0), m_maxIndex(0), m_minIndex(0) {}

void KzoTimeStatistics::setCurAndCalc(double value) {
  m_cur = value;
  // Samples count from 1, so an index of 0 means that no sample has set that extreme.
  const std::uint64_t n = ++m_count;
  // The strict comparison keeps the first of equal samples: 5, 7, 7 gives a maximum of 7 at 2.
  if (value > m_max) {
    m_maxIndex = n;
    m_max = value;
  }
  if (value < m_min) {
    m_minIndex = n;
    m_min = value;
  }
  m_sum += value;
  m_avg = m_sum / static_cast<double>(n);
}

void KzoTimeStatistics::reset() {
  // The name goes too, so a caller that reuses the object sets m_name again.
  m_name.clear();
  m_cur = 0;
  m_max = kInitialMax;
  m_min = kInitialMin;
  m_avg = 0;
  m_sum = 0;
  m_count = 0;
  m_maxIndex = 0;
  m_minIndex = 0;
}

void KzoTimeStatistics::printStatistics(const std::string& prefix) const {
  // Without a sample the extremes still hold their starting limits, which are no measurements.
  if (m_count == 0) {
    log::info("{}[{}] has NOT been setCurAndCalc() once", prefix, m_name);
    return;
  }
  log::info("{}[{}][total: {}]max: {} at {}, min: {} at {}, avg: {}, cur: {}", prefix, m_name,
            m_count, m_max, m_maxIndex, m_min, m_minIndex, m_avg, m_cur);
}

} // namespace korvan::base
