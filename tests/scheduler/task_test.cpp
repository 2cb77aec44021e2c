/*
 * Tests a single SchedulerTask and the two timers without the Scheduler around them. A periodic
 * task sleeps until trigger hands it a start time, runs its function once and records latency and
 * time cost; a non-periodic one runs on start. The internal timer ticks on a thread of its own,
 * while the external one is driven by calls to onTimerSignal. Threads report through atomics, and
 * statistics are read once the run that produced them has been seen.
 */
#include "base/time.h"
#include "scheduler/scheduler_task.h"
#include "scheduler/scheduler_timer.h"
#include "scheduler_test_util.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "support/status_codes.h"
#include "support/text_contains.h"

namespace {

using korvan::base::_Clock_CurrentTime;
using korvan::scheduler::PosixThread;
using korvan::scheduler::SchedulerTask;
using korvan::scheduler::SchedulerTimerExternal;
using korvan::scheduler::SchedulerTimerInternal;

using korvan::testing::Contains;
using korvan::testing::Fault;
using korvan::testing::Ok;

// Priority 0 and CPU -1 give an ordinary, unpinned thread, so timing here does not depend on a
// real-time priority.
PosixThread::Attr Plain(const std::string& base) {
  return PosixThread::Attr{kz_test::UniqueName(base), 0, -1};
}

// Skips the tests on machines without real-time rights, even though most tasks here are built with
// priority 0.
class TaskTest : public ::testing::Test {
protected:
  void SetUp() override { KZ_REQUIRE_REALTIME(); }
};

TEST_F(TaskTest, ConstructionNamesTheSemaphoreAndStatistics) {
  const auto attr = Plain("names");
  {
    SchedulerTask task([] { return Ok(); }, attr, SchedulerTask::Periodic);
    EXPECT_TRUE(kz_test::SemaphoreExists(attr.name));
    EXPECT_EQ(task.state(), SchedulerTask::kStateCreated);
    EXPECT_EQ(task.latencyStat().m_name, attr.name + "][latency");
    EXPECT_EQ(task.timeCostStat().m_name, attr.name + "][timeCost");
  }
  EXPECT_FALSE(kz_test::SemaphoreExists(attr.name));
  // The name-only form runs at priority 1, unpinned.
  const SchedulerTask byName([] { return Ok(); }, kz_test::UniqueName("byname"),
                             SchedulerTask::NoPeriod);
  EXPECT_EQ(byName.attr().priority, 1);
  EXPECT_EQ(byName.attr().cpuAffinity, -1);
}

TEST_F(TaskTest, PeriodicTaskRunsOncePerTriggerAndMeasuresLatency) {
  std::atomic<int> runs{0};
  SchedulerTask task(kz_test::CountingBody(runs), Plain("periodic"), SchedulerTask::Periodic);
  ASSERT_TRUE(IsKzoOk(task.start()));
  EXPECT_TRUE(task.isRunning());
  EXPECT_EQ(task.state(), SchedulerTask::kStateRunning);
  for (int i = 1; i <= 3; ++i) {
    // Triggered 5 ms "ago": the latency includes that.
    ASSERT_TRUE(IsKzoOk(task.trigger(_Clock_CurrentTime() - 0.005)));
    // Waiting for the run before triggering again ties each latency sample to its own trigger
    // time.
    ASSERT_TRUE(kz_test::WaitFor([&] { return runs.load() == i; }));
  }
  // The request comes first and the wake-up second, so that a thread sleeping until its next
  // trigger wakes to find the request. The counts of 3 below show that this extra wake-up is not
  // measured as a run.
  task.requestStop();
  task.triggerExit();
  ASSERT_TRUE(IsKzoOk(task.waitForExit()));
  EXPECT_FALSE(task.isRunning());
  const auto& lat = task.latencyStat();
  EXPECT_EQ(lat.m_count, 3u);
  // Times are in seconds; the small allowance covers rounding when two large clock values are
  // subtracted.
  EXPECT_GE(lat.m_min, 0.005 - 1e-6);
  EXPECT_LT(lat.m_max, 1.0);
  EXPECT_EQ(task.timeCostStat().m_count, 3u);
  EXPECT_GE(task.timeCostStat().m_min, 0.0);
}

TEST_F(TaskTest, NegativeLatencyIsWarnedAndRecorded) {
  std::atomic<int> runs{0};
  SchedulerTask task(kz_test::CountingBody(runs), Plain("negative"), SchedulerTask::Periodic);
  ASSERT_TRUE(IsKzoOk(task.start()));
  testing::internal::CaptureStdout();
  // A start time 10 s ahead makes the latency about -10 s plus the wake-up delay. The expected
  // text -9.9 matches as long as that delay stays below 0.1 s.
  ASSERT_TRUE(IsKzoOk(task.trigger(_Clock_CurrentTime() + 10.0)));
  ASSERT_TRUE(kz_test::WaitFor([&] { return runs.load() == 1; }));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Contains(out, "warning\033[0m] Current latency is negative: -9.9")) << out;
  EXPECT_LT(task.latencyStat().m_min, -9.0);
  EXPECT_EQ(task.latencyStat().m_count, 1u);
}

TEST_F(TaskTest, FailedFunctionEndsTheBodyAndClearsRunning) {
  std::atomic<int> runs{0};
  // Fails on the first run and succeeds from the second on, so the same task can show both the end
  // of its thread and a working restart.
  SchedulerTask task([&runs] { return ++runs == 1 ? Fault() : Ok(); }, Plain("fails"),
                     SchedulerTask::Periodic);
  ASSERT_TRUE(IsKzoOk(task.start()));
  ASSERT_TRUE(IsKzoOk(task.trigger(_Clock_CurrentTime())));
  ASSERT_TRUE(kz_test::WaitFor([&] { return task.hasEnded(); }));
  EXPECT_FALSE(task.isRunning());
  // A new start really starts a new thread, which runs on the next trigger.
  ASSERT_TRUE(IsKzoOk(task.start()));
  // Start has to clear the ended flag of the previous thread, or waiting for hasEnded would
  // succeed at once.
  EXPECT_FALSE(task.hasEnded());
  ASSERT_TRUE(IsKzoOk(task.trigger(_Clock_CurrentTime())));
  ASSERT_TRUE(kz_test::WaitFor([&] { return runs.load() == 2; }));
  EXPECT_TRUE(task.isRunning());
}

TEST_F(TaskTest, ThrowingFunctionEndsTheBodyWithAnErrorLine) {
  struct Case {
    std::function<KzoSt()> fn;
    std::string line;
  };
  // A std::exception adds its text to the line; a thrown int has none, so the line ends after the
  // word exception. Either must stay inside the task's thread, where an escaping exception would
  // terminate the process.
  const std::vector<Case> cases = {
      {[]() -> KzoSt { throw std::runtime_error("boom"); }, "threw an exception: boom\n"},
      {[]() -> KzoSt { throw 7; }, "threw an exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto fn = c.fn;
    SchedulerTask task(std::move(fn), Plain("throws"), SchedulerTask::Periodic);
    ASSERT_TRUE(IsKzoOk(task.start()));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(IsKzoOk(task.trigger(_Clock_CurrentTime())));
    ASSERT_TRUE(kz_test::WaitFor([&] { return task.hasEnded(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, c.line)) << out;
    EXPECT_FALSE(task.isRunning());
  }
}

TEST_F(TaskTest, SignalDoesNotEndAWaitingTask) {
  const kz_test::SignalCounter signals(SIGUSR2);

  std::atomic<int> runs{0};
  SchedulerTask task(kz_test::CountingBody(runs), Plain("signalled"), SchedulerTask::Periodic);
  ASSERT_TRUE(IsKzoOk(task.start()));
  ASSERT_TRUE(IsKzoOk(task.trigger(_Clock_CurrentTime())));
  // The first run proves that the thread is up and in its loop before the signal is sent to it.
  ASSERT_TRUE(kz_test::WaitFor([&] { return runs.load() == 1; }));
  pthread_kill(task.tid(), SIGUSR2);
  ASSERT_TRUE(kz_test::WaitFor([&] { return signals.count() >= 1; }));
  EXPECT_TRUE(task.isRunning());
  EXPECT_FALSE(task.hasEnded());
  ASSERT_TRUE(IsKzoOk(task.trigger(_Clock_CurrentTime())));
  ASSERT_TRUE(kz_test::WaitFor([&] { return runs.load() == 2; }));
}

TEST_F(TaskTest, SecondStartNeverCreatesASecondThread) {
  std::atomic<int> entered{0};
  std::atomic<bool> release{false};
  SchedulerTask task(
      [&] {
        ++entered;
        // Keeps the first thread alive across the second start. WaitFor gives up after its default
        // 10 s, so a failed assertion cannot leave the body waiting forever.
        kz_test::WaitFor([&] { return release.load(); });
        return Ok();
      },
      Plain("once"), SchedulerTask::NoPeriod);
  ASSERT_TRUE(IsKzoOk(task.start()));
  ASSERT_TRUE(IsKzoOk(task.start()));
  release = true;
  ASSERT_TRUE(kz_test::WaitFor([&] { return task.hasEnded(); }));
  EXPECT_EQ(entered, 1);
  // A finished non-periodic task runs again on the next start.
  ASSERT_TRUE(IsKzoOk(task.start()));
  // Both conditions are needed: entered rises at the beginning of the body, before the thread has
  // ended.
  ASSERT_TRUE(kz_test::WaitFor([&] { return entered.load() == 2 && task.hasEnded(); }));
  // The state stays at running after the body has finished; hasEnded is what tells the end.
  EXPECT_EQ(task.state(), SchedulerTask::kStateRunning);
}

TEST_F(TaskTest, RefusedTypesAndTriggers) {
  testing::internal::CaptureStdout();
  // Construction accepts the unknown type; start is what refuses it and prints the number 7.
  SchedulerTask odd([] { return Ok(); }, Plain("odd"), static_cast<SchedulerTask::Type>(7));
  EXPECT_EQ(odd.start().code, 300000);
  EXPECT_FALSE(odd.isRunning());
  SchedulerTask once([] { return Ok(); }, Plain("noperiod"), SchedulerTask::NoPeriod);
  EXPECT_EQ(once.trigger(_Clock_CurrentTime()).code, 300000);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Contains(out, "error\033[0m] [Scheduler] Task trigger type [7] is not supported\n"));
  EXPECT_TRUE(Contains(
      out, "error\033[0m] [Scheduler] Periodic task is not allowed under current configuration\n"));
}

// No stop is requested, so the destructor has to wake the thread waiting for a trigger and join it
// before the count can return to the baseline.
TEST_F(TaskTest, DestroyingATaskEndsItsThread) {
  const std::size_t baseline = kz_test::ThreadCount();
  {
    SchedulerTask task([] { return Ok(); }, Plain("dropped"), SchedulerTask::Periodic);
    ASSERT_TRUE(IsKzoOk(task.start()));
    EXPECT_EQ(kz_test::ThreadCount(), baseline + 1);
  }
  EXPECT_EQ(kz_test::ThreadCount(), baseline);
}

// ---- timers -------------------------------------------------------------------

TEST_F(TaskTest, InternalTimerTicksDisabledThenCallsBackWhenEnabled) {
  // Counts callbacks, not timer cycles, so it must stay at 0 while the timer is running but
  // disabled.
  std::atomic<int> ticks{0};
  SchedulerTimerInternal timer(kz_test::CountingBody(ticks), Plain("Timer"), 2);
  ASSERT_TRUE(IsKzoOk(timer.init()));
  EXPECT_TRUE(timer.isRunning());
  EXPECT_EQ(timer.m_name, "InternalTimer");
  // Disabled: sleeps interval by interval without calling back.
  EXPECT_FALSE(kz_test::WaitFor([&] { return ticks.load() > 0; }, std::chrono::milliseconds(30)));
  timer.enable();
  EXPECT_TRUE(timer.isEnabled());
  ASSERT_TRUE(kz_test::WaitFor([&] { return ticks.load() >= 5; }));
  timer.disable();
  ASSERT_TRUE(IsKzoOk(timer.uninit()));
  EXPECT_FALSE(timer.isRunning());
  EXPECT_GT(timer.m_count, 5u);
  EXPECT_GT(timer.m_max, 0.0);
}

TEST_F(TaskTest, InternalTimerEndsOnAFailedTick) {
  std::atomic<int> ticks{0};
  // The third callback fails. The timer thread must end there, so ticks stays at 3, and uninit
  // still succeeds on the finished thread.
  SchedulerTimerInternal timer([&ticks] { return ++ticks == 3 ? Fault() : Ok(); }, Plain("Timer"),
                               1);
  ASSERT_TRUE(IsKzoOk(timer.init()));
  timer.enable();
  ASSERT_TRUE(kz_test::WaitFor([&] { return !timer.isRunning(); }));
  EXPECT_FALSE(kz_test::WaitFor([&] { return ticks.load() > 3; }, std::chrono::milliseconds(20)));
  EXPECT_TRUE(IsKzoOk(timer.uninit()));
}

TEST_F(TaskTest, ExternalTimerMeasuresBetweenSignals) {
  // Plain variables are enough because onTimerSignal calls back on the caller's thread, before it
  // returns.
  int calls = 0;
  bool fail = false;
  SchedulerTimerExternal timer(
      [&] {
        ++calls;
        return fail ? Fault() : Ok();
      },
      Plain("Timer"));
  EXPECT_EQ(timer.m_name, "ExternalTimer");
  ASSERT_TRUE(IsKzoOk(timer.init()));
  timer.onTimerSignal(); // disabled: ignored, not measured
  EXPECT_EQ(calls, 0);
  timer.enable();
  EXPECT_TRUE(timer.isRunning());
  timer.onTimerSignal();
  EXPECT_EQ(calls, 1);
  // The first enabled signal has no predecessor to measure from, so it calls back without adding a
  // sample; the second one adds the first sample.
  EXPECT_EQ(timer.m_count, 0u);
  korvan::base::LoopTimer::msleep(5);
  timer.onTimerSignal();
  EXPECT_EQ(timer.m_count, 1u);
  EXPECT_GE(timer.m_cur, 0.005 - 1e-6);
  // A failing callback costs a warning and no more: the interval is still measured, which brings
  // the count to 2.
  fail = true;
  testing::internal::CaptureStdout();
  timer.onTimerSignal();
  EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(),
                       "warning\033[0m] [ExternalTimer] m_onTimer() failed\n"));
  EXPECT_EQ(timer.m_count, 2u);
  timer.disable();
  EXPECT_FALSE(timer.isRunning());
  timer.onTimerSignal();
  // One call for each of the three signals while enabled; the signals before enable and after
  // disable add none.
  EXPECT_EQ(calls, 3);
}

} // namespace
