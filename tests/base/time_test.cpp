/*
 * Checks running statistics, clock readings, date-time text and parsing, and a loop timer that
 * sleeps towards fixed deadlines. Statistics are compared exactly, while clock and sleep tests use
 * real time. Lower time limits there are strict, since a sleep may not end early, but upper limits
 * leave room for a busy machine. Time zone tests change the TZ variable of the whole process and
 * restore it on leaving their scope.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <vector>

namespace {

using korvan::base::KzoTimeStatistics;
using korvan::base::LoopTimer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous bound on how late a sleeper may wake on a loaded machine.
constexpr auto kSlack = milliseconds(40);

// ---- statistics -------------------------------------------------------------

TEST(KzoTimeStatisticsTest, FreshHoldsInitialValues) {
  const KzoTimeStatistics s("lat");
  EXPECT_EQ(s.m_name, "lat");
  EXPECT_EQ(s.m_cur, 0.0);
  // The minimum starts at the largest double and the maximum at the lowest, so the first ordinary
  // sample replaces both.
  EXPECT_EQ(s.m_min, std::numeric_limits<double>::max());
  EXPECT_EQ(s.m_max, std::numeric_limits<double>::lowest());
  EXPECT_EQ(s.m_count, 0u);
  EXPECT_EQ(s.m_maxIndex, 0u);
  EXPECT_EQ(s.m_minIndex, 0u);
}

TEST(KzoTimeStatisticsTest, ThreeOneTwo) {
  KzoTimeStatistics s("x");
  for (double v : {3.0, 1.0, 2.0}) {
    s.setCurAndCalc(v);
  }
  EXPECT_EQ(s.m_cur, 2.0);
  EXPECT_EQ(s.m_max, 3.0);
  // Indices count samples from 1: the 3 came first and the 1 second. Index 0 therefore means that
  // no sample has been recorded as an extreme.
  EXPECT_EQ(s.m_maxIndex, 1u);
  EXPECT_EQ(s.m_min, 1.0);
  EXPECT_EQ(s.m_minIndex, 2u);
  EXPECT_EQ(s.m_sum, 6.0);
  EXPECT_EQ(s.m_avg, 2.0);
  EXPECT_EQ(s.m_count, 3u);
}

TEST(KzoTimeStatisticsTest, TiesKeepEarlierIndex) {
  KzoTimeStatistics s("x");
  for (double v : {5.0, 5.0, -1.0, -1.0}) {
    s.setCurAndCalc(v);
  }
  // An equal sample does not replace the extreme, so the index points to its first occurrence.
  EXPECT_EQ(s.m_maxIndex, 1u);
  EXPECT_EQ(s.m_minIndex, 3u);
}

TEST(KzoTimeStatisticsTest, ZeroAndNegativeSamplesSetTheMaximum) {
  struct Case {
    std::vector<double> samples;
    double max;
    std::uint64_t maxIndex;
    double min;
    std::uint64_t minIndex;
  };
  // The second row has only negative samples. A maximum that started at 0 would stay there, while
  // the right answer is -1e-6 at the third sample.
  const std::vector<Case> cases = {
      {{0.0}, 0.0, 1, 0.0, 1},
      {{-2e-6, -5e-6, -1e-6}, -1e-6, 3, -5e-6, 2},
  };
  for (const auto& c : cases) {
    KzoTimeStatistics s("neg");
    for (double v : c.samples) {
      s.setCurAndCalc(v);
    }
    EXPECT_EQ(s.m_max, c.max);
    EXPECT_EQ(s.m_maxIndex, c.maxIndex);
    EXPECT_EQ(s.m_min, c.min);
    EXPECT_EQ(s.m_minIndex, c.minIndex);
  }
}

TEST(KzoTimeStatisticsTest, NanEntersSumButNeverMaxOrMin) {
  KzoTimeStatistics s("nan");
  s.setCurAndCalc(1.0);
  // Comparisons with NaN are false, so the extremes stay as they are. The sum does not recover:
  // once NaN has entered it, the average remains NaN until the object is reset.
  s.setCurAndCalc(std::nan(""));
  EXPECT_EQ(s.m_max, 1.0);
  EXPECT_EQ(s.m_min, 1.0);
  EXPECT_EQ(s.m_count, 2u);
  EXPECT_TRUE(std::isnan(s.m_avg));
}

TEST(KzoTimeStatisticsTest, ResetClearsNameAndValues) {
  KzoTimeStatistics s("gone");
  s.setCurAndCalc(4.0);
  s.setCurAndCalc(-3.0);
  s.reset();
  // Serves as the reference for initial values, so the test need not repeat them. Its empty name
  // matches the cleared one.
  const KzoTimeStatistics fresh("");
  EXPECT_EQ(s.m_name, "");
  EXPECT_EQ(s.m_cur, fresh.m_cur);
  EXPECT_EQ(s.m_max, fresh.m_max);
  EXPECT_EQ(s.m_min, fresh.m_min);
  EXPECT_EQ(s.m_avg, fresh.m_avg);
  EXPECT_EQ(s.m_sum, fresh.m_sum);
  EXPECT_EQ(s.m_count, 0u);
  EXPECT_EQ(s.m_maxIndex, 0u);
  EXPECT_EQ(s.m_minIndex, 0u);
}

TEST(KzoTimeStatisticsTest, PrintStatisticsWritesNothing) {
  KzoTimeStatistics s("quiet");
  testing::internal::CaptureStdout();
  // Called once before the first sample, when there is nothing to average, and once after it.
  s.printStatistics("\t");
  s.setCurAndCalc(1.0);
  s.printStatistics("\t");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---- clocks and date-time strings ---------------------------------------------

TEST(ClockTest, MonotonicInWholeMicroseconds) {
  double last = korvan::base::_Clock_CurrentTime();
  for (int i = 0; i < 1000; ++i) {
    const double now = korvan::base::_Clock_CurrentTime();
    // Equal readings are fine, since several calls can fall into the same microsecond.
    ASSERT_GE(now, last);
    last = now;
  }
  const double s = korvan::base::_Clock_CurrentTime();
  // Seconds that hold whole microseconds become a whole number when scaled by 1e6. The margin
  // covers the rounding of the double.
  EXPECT_NEAR(s * 1e6, std::round(s * 1e6), 1e-3);
  const double ms = korvan::base::_Clock_CurrentTime_ms();
  EXPECT_NEAR(ms * 1e3, std::round(ms * 1e3), 1e-3);
  // Both read the same clock, in different units.
  EXPECT_NEAR(ms / 1000.0, korvan::base::_Clock_CurrentTime(), 0.05);
}

TEST(ClockTest, MicrosecondApartReadingsDifferByAboutOneMicrosecond) {
  // Taken before the first reading, and its counterpart after the second, so this interval
  // encloses both.
  const auto outer_start = std::chrono::steady_clock::now();
  const double a = korvan::base::_Clock_CurrentTime();
  LoopTimer::usleep(1);
  const double b = korvan::base::_Clock_CurrentTime();
  const std::chrono::duration<double> outer = std::chrono::steady_clock::now() - outer_start;
  // A sleep of at least 1 us moves the truncated reading by at least one step. The 1e-9 absorbs
  // rounding in the subtraction.
  EXPECT_GE(b - a, 1e-6 - 1e-9);
  // In seconds: never more than the interval measured around it (a loaded
  // machine may stretch the sleep itself to many milliseconds), give or take
  // the rounding to whole microseconds.
  EXPECT_LE(b - a, outer.count() + 2e-6);
}

// Sets TZ for one scope and puts the old value back.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    // Remembers whether TZ existed at all, since an unset variable and an empty one are not the
    // same when restoring.
    restore_ = old != nullptr;
    if (restore_) {
      // Copies the text now, because the setenv call below may invalidate the pointer from getenv.
      old_ = old;
    }
    setenv("TZ", zone, 1);
    // Makes the C library read the changed variable. Some conversion functions need not do so
    // themselves.
    tzset();
  }
  ~ScopedTimeZone() {
    if (restore_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

private:
  std::string old_;
  bool restore_ = false;
};

TEST(DateTimeTest, TextFormsOfAFixedTime) {
  using korvan::base::helper::FormatLocalTime;
  const ScopedTimeZone utc("UTC");
  constexpr std::time_t kAt = 1772373909; // 2026-03-01 14:05:09 UTC
  EXPECT_EQ(FormatLocalTime(kAt, "%Y-%m-%d %H:%M:%S", 80), "2026-03-01 14:05:09");
  EXPECT_EQ(FormatLocalTime(kAt, "%F_%H-%M-%S", 32), "2026-03-01_14-05-09");
  // Nested on purpose: it saves "UTC", and because destruction runs in reverse order, the outer
  // object restores the original zone last.
  const ScopedTimeZone cet("CET-1");
  EXPECT_EQ(FormatLocalTime(kAt, "%F_%H-%M-%S", 32), "2026-03-01_15-05-09");
}

TEST(DateTimeTest, CurrentTextsHaveTheirFormAndParseBack) {
  const std::string iso = korvan::base::_Clock_CurrentTime_ISO8061();
  EXPECT_TRUE(std::regex_match(iso, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << iso;
  const std::string file = korvan::base::getDateTimeStr();
  EXPECT_TRUE(std::regex_match(file, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})"))) << file;

  std::tm parsed{};
  ASSERT_TRUE(IsKzoOk(korvan::base::_Clock_Parse_ISO8061(iso, &parsed)));
  // The parsed text says nothing about daylight saving time. A value of -1 lets mktime find out.
  // The 0 left from initialisation would shift the result by an hour in summer in zones that use
  // it.
  parsed.tm_isdst = -1;
  const std::time_t back = std::mktime(&parsed);
  const std::time_t now = std::time(nullptr);
  EXPECT_LE(std::abs(static_cast<long long>(now - back)), 5);
}

// None of the texts parsed below yields this number in a field, so finding it afterwards means
// that the field was not written.
constexpr int kUntouched = 77;

std::tm Sentinel() {
  std::tm t{};
  t.tm_year = t.tm_mon = t.tm_mday = kUntouched;
  t.tm_hour = t.tm_min = t.tm_sec = kUntouched;
  t.tm_wday = t.tm_yday = kUntouched;
  return t;
}

TEST(ParseTest, AcceptedTexts) {
  for (const char* text : {"2024-01-05 07:08:09", "2024-01-05 07:08:09 trailing text"}) {
    SCOPED_TRACE(text);
    std::tm t = Sentinel();
    testing::internal::CaptureStdout();
    const KzoSt st = korvan::base::_Clock_Parse_ISO8061(text, &t);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(st.code, 100000);
    // std::tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024.
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(t.tm_hour, 7);
    EXPECT_EQ(t.tm_min, 8);
    EXPECT_EQ(t.tm_sec, 9);
  }
}

TEST(ParseTest, RefusedInputs) {
  struct Case {
    std::string text;
    bool nullRecord;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"2024-01-05T07:08:09", false, "strptime failed to match the format of 2024-01-05T07:08:09"},
      {"", false, "invalid input param"},
      {"2024-01-05 07:08:09", true, "invalid input param"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::tm t = Sentinel();
    testing::internal::CaptureStdout();
    const KzoSt st = korvan::base::_Clock_Parse_ISO8061(c.text, c.nullRecord ? nullptr : &t);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st.code, 300000);
    // Searches for the tail of the line because its stamp changes from run to run.
    EXPECT_NE(out.find("error\033[0m] " + c.line + "\n"), std::string::npos) << out;
    // Only input refused before parsing must leave the record alone. In the "T" case the date may
    // already have been stored when the mismatch is found.
    if (c.text.empty() || c.nullRecord) {
      EXPECT_EQ(t.tm_year, kUntouched);
      EXPECT_EQ(t.tm_sec, kUntouched);
    }
  }
}

TEST(ParseTest, FieldsOutsideTheFormatKeepTheirValues) {
  std::tm t = Sentinel();
  t.tm_isdst = kUntouched;
  ASSERT_TRUE(IsKzoOk(korvan::base::_Clock_Parse_ISO8061("2024-01-05 07:08:09", &t)));
  EXPECT_EQ(t.tm_isdst, kUntouched);
  EXPECT_EQ(t.tm_mday, 5);
}

// ---- sleeps -----------------------------------------------------------------

TEST(SleepTest, ZeroReturnsAtOnce) {
  const auto start = Clock::now();
  LoopTimer::usleep(0);
  LoopTimer::msleep(0);
  LoopTimer::sleep(0);
  EXPECT_LT(Clock::now() - start, kSlack);
}

TEST(SleepTest, DurationsAreSplitIntoSecondsAndRest) {
  struct Case {
    void (*sleep)(unsigned);
    unsigned arg;
    milliseconds expected;
  };
  // 1'500'000 us is one second and 500 ms. The first two rows exceed a second without being whole
  // seconds, so losing either part would end the sleep early.
  const std::vector<Case> cases = {
      {&LoopTimer::usleep, 1'500'000, milliseconds(1500)},
      {&LoopTimer::msleep, 2500, milliseconds(2500)},
      {&LoopTimer::sleep, 1, milliseconds(1000)},
      {&LoopTimer::usleep, 3000, milliseconds(3)},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    c.sleep(c.arg);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, c.expected);
    EXPECT_LT(took, c.expected + kSlack);
  }
}

TEST(LoopTimerTest, TenOneMillisecondIntervalsStayOnTheGrid) {
  LoopTimer timer;
  // Construction sets the first anchor, and the deadlines below are counted from it.
  const auto t0 = timer.currentDeadline();
  std::vector<Clock::time_point> returns;
  for (int i = 0; i < 10; ++i) {
    timer.sleepInterval(1);
    returns.push_back(Clock::now());
  }
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    // Never early, and the k-th return belongs to the k-th deadline.
    EXPECT_GE(returns[k - 1], t0 + milliseconds(k));
  }
  // Exact despite late wake-ups: each interval is added to the previous deadline and not to the
  // time of waking, so delays do not add up.
  EXPECT_EQ(timer.currentDeadline(), t0 + milliseconds(10));
  EXPECT_LT(returns.back(), t0 + milliseconds(10) + kSlack);
}

TEST(LoopTimerTest, CatchesUpAfterAnOverrunAndReturnsToTheGrid) {
  constexpr unsigned kMs = 50;
  constexpr auto kT = milliseconds(kMs);
  LoopTimer timer;
  const auto t0 = timer.currentDeadline();
  timer.sleepInterval(kMs);
  // One body that takes three and a half intervals.
  LoopTimer::usleep(kMs * 3500);

  int immediate = 0;
  bool backOnGrid = false;
  // Deadlines 2, 3 and 4, at 100, 150 and 200 ms, have then passed, and the fifth at 250 ms is
  // normally the first one slept for. Going up to 8 leaves room for further delays.
  for (int k = 2; k <= 8 && !backOnGrid; ++k) {
    const auto deadline = t0 + k * kT;
    // Must be read before the call, as it decides whether this period counts as missed.
    const auto before = Clock::now();
    timer.sleepInterval(kMs);
    const auto after = Clock::now();
    ASSERT_EQ(timer.currentDeadline(), deadline);
    if (deadline <= before) {
      // Missed period: caught up at once, not skipped and not slept.
      EXPECT_LT(after - before, kT / 2) << "period " << k;
      ++immediate;
    } else {
      EXPECT_GE(after, deadline) << "period " << k;
      EXPECT_LT(after, deadline + kSlack) << "period " << k;
      backOnGrid = true;
    }
  }
  EXPECT_GE(immediate, 3);
  EXPECT_TRUE(backOnGrid);
}

TEST(LoopTimerTest, ZeroIntervalNeitherMovesNorSleeps) {
  LoopTimer timer;
  const auto deadline = timer.currentDeadline();
  // Lets the deadline fall into the past, so a zero interval that moved it to the present would be
  // noticed.
  LoopTimer::usleep(2000);
  const auto before = Clock::now();
  timer.sleepInterval(0);
  EXPECT_LT(Clock::now() - before, kSlack);
  EXPECT_EQ(timer.currentDeadline(), deadline);
}

TEST(LoopTimerTest, UpdateCurrentTimeRestartsFromThePresent) {
  LoopTimer timer;
  LoopTimer::usleep(30'000);
  timer.updateCurrentTime();
  // An anchor left from construction would be at least 30 ms old by now, which the 25 ms limit
  // below rules out.
  const auto anchor = timer.currentDeadline();
  // Re-anchored after the 30 ms sleep, not at construction.
  EXPECT_LT(Clock::now() - anchor, milliseconds(25));
  // The next deadline counts from the new anchor, so the full 10 ms are waited instead of
  // returning at once to catch up.
  timer.sleepInterval(10);
  EXPECT_GE(Clock::now(), anchor + milliseconds(10));
}

} // namespace
