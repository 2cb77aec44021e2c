/*
 * Drives KzoScheduler through its life cycle: init, addTask, start, ticks, stop and uninit,
 * including refused calls and restarts. Most tests initialise it without a timer thread and call
 * onTimerSignal themselves, so the number of ticks is exact. A tick only wakes the tasks, which
 * run on threads of their own, so results are awaited with WaitFor. Thread counts and named
 * semaphores show whether anything is left behind. Task names come from UniqueName because each
 * names a semaphore that is visible outside the process.
 */
#include "scheduler/kzo_scheduler.h"
#include "scheduler_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>

#include <atomic>
#include <stdexcept>

#include "support/status_codes.h"
#include "support/text_contains.h"

namespace {

using korvan::scheduler::KzoScheduler;
using korvan::scheduler::PosixThread;
using korvan::scheduler::SchedulerTask;

using korvan::testing::Contains;
using korvan::testing::Fault;
using korvan::testing::Ok;

// Returns the text of the exception fn throws, so that a test can compare the whole message. If
// nothing is thrown, the placeholder makes that comparison fail readably. Exceptions not derived
// from std::exception pass through.
template <typename Fn>
std::string ThrownText(Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// The external timer needs no timer thread: the test ticks it itself.
constexpr KzoScheduler::Attr kNoRealtime{0, -1};

// A refused init must leave the object in its first state: start fails too, addTask throws, and
// stop and uninit still succeed.
TEST(KzoSchedulerTest, ZeroPeriodLeavesItUninitialised) {
  KzoScheduler scheduler;
  testing::internal::CaptureStdout();
  EXPECT_EQ(scheduler.init(0).code, 300000);
  EXPECT_FALSE(scheduler.isInitialized());
  EXPECT_EQ(scheduler.start().code, 300000);
  EXPECT_FALSE(scheduler.isStarted());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Contains(out, "error\033[0m] [korvan::Scheduler] Period cannot be 0\n"));
  EXPECT_TRUE(Contains(out, "error\033[0m] [korvan::Scheduler] Scheduler not initialized\n"));
  // Nothing to divide by yet.
  EXPECT_THROW(scheduler.addTask([] { return Ok(); }, kz_test::UniqueName("early"), 10u),
               std::logic_error);
  // Never started: stop and uninit have nothing to do.
  EXPECT_TRUE(IsKzoOk(scheduler.stop()));
  EXPECT_TRUE(IsKzoOk(scheduler.uninit()));
}

// Follows the rule that a period becomes a whole number of base periods, rounded down: with a base
// of 10 ms, 25 / 10 = 2, so the task runs every 20 ms. A period below the base would give 0 and is
// refused.
TEST(KzoSchedulerTest, PeriodsNamesAndRounding) {
  KZ_REQUIRE_REALTIME();
  KzoScheduler scheduler;
  ASSERT_TRUE(IsKzoOk(scheduler.init(kNoRealtime, 10)));
  EXPECT_TRUE(scheduler.isInitialized());
  EXPECT_EQ(scheduler.intervalMs(), 10u);

  const std::string every = kz_test::UniqueName("every");
  const std::string rounded = kz_test::UniqueName("rounded");
  testing::internal::CaptureStdout();
  scheduler.addTask([] { return Ok(); }, every, 10u);
  scheduler.addTask([] { return Ok(); }, rounded, 25u);
  EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(),
                       "warning\033[0m] [korvan::Scheduler] Period should be N times of scheduler "
                       "period, the input period 25 ms is considered as 20 ms\n"));

  EXPECT_EQ(ThrownText([&] { scheduler.addTask([] { return Ok(); }, "short", 5u); }),
            "[korvan::Scheduler] addTask: Task interval should be greater than scheduler "
            "interval [10 ms]");
  // Duplicates are refused whatever the period, and so is the timer's own name.
  for (const std::string& name : {every, rounded, std::string("Timer")}) {
    EXPECT_EQ(ThrownText([&] { scheduler.addTask([] { return Ok(); }, name, 40u); }),
              "[korvan::Scheduler] addTask: Task with the same name [" + name + "] already exists");
  }
  // This form takes no period and adds a non-periodic task, yet it shares the same set of names.
  EXPECT_THROW(scheduler.addTask([] { return Ok(); }, PosixThread::Attr{every, 0, -1}),
               std::invalid_argument);

  {
    // The inner block ends the life of this list before uninit is called and the semaphore is
    // looked for.
    const auto tasks = scheduler.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].attr.name, every);
    // reload is the period in ticks and countdown the ticks left until the next trigger, so a task
    // with a reload of 1 is due on the next tick.
    EXPECT_EQ(tasks[0].reload, 1);
    EXPECT_EQ(tasks[0].countdown, 1);
    EXPECT_EQ(tasks[1].reload, 2);
    EXPECT_EQ(tasks[1].task->type(), SchedulerTask::Periodic);
    // The name-only form runs at priority 1, unpinned.
    EXPECT_EQ(tasks[1].attr.priority, 1);
    EXPECT_EQ(tasks[1].attr.cpuAffinity, -1);
  }

  // A second init would orphan the running timer thread.
  testing::internal::CaptureStdout();
  EXPECT_EQ(scheduler.init(kNoRealtime, 10).code, 300000);
  testing::internal::GetCapturedStdout();

  ASSERT_TRUE(IsKzoOk(scheduler.uninit()));
  EXPECT_FALSE(scheduler.isInitialized());
  EXPECT_FALSE(scheduler.isStarted());
  EXPECT_TRUE(scheduler.tasks().empty());
  EXPECT_FALSE(kz_test::SemaphoreExists(every));
  // The names are free again.
  ASSERT_TRUE(IsKzoOk(scheduler.init(kNoRealtime)));
  EXPECT_NO_THROW(scheduler.addTask([] { return Ok(); }, every, 10u));
}

struct Counted {
  // Counted up on the task's thread and read on the test's, hence atomic.
  std::atomic<int> runs{0};
  std::function<KzoSt()> fn() { return kz_test::CountingBody(runs); }
};

// With init given no period the base is 1 ms, so the periods 1 and 3 mean each tick and each third
// tick. Over nine ticks the slow task runs at 3, 6 and 9.
TEST(KzoSchedulerTest, TicksTriggerTasksAtMultiplesOfTheBasePeriod) {
  KZ_REQUIRE_REALTIME();
  KzoScheduler scheduler;
  ASSERT_TRUE(IsKzoOk(scheduler.init(kNoRealtime)));
  Counted fast, slow;
  auto fastTask =
      scheduler.addTask(fast.fn(), PosixThread::Attr{kz_test::UniqueName("fast"), 0, -1}, 1u);
  auto slowTask =
      scheduler.addTask(slow.fn(), PosixThread::Attr{kz_test::UniqueName("slow"), 0, -1}, 3u);
  ASSERT_TRUE(IsKzoOk(scheduler.start()));
  EXPECT_TRUE(scheduler.isStarted());
  for (int tick = 1; tick <= 9; ++tick) {
    scheduler.timer()->onTimerSignal();
    // Waiting for the run before the next tick keeps triggers from piling up, so the count can be
    // compared exactly.
    ASSERT_TRUE(kz_test::WaitFor([&] { return fast.runs.load() == tick; })) << tick;
    // Integer division gives the expected count: 0 for ticks 1 and 2, 1 for ticks 3 to 5, and 3 at
    // tick 9.
    ASSERT_TRUE(kz_test::WaitFor([&] { return slow.runs.load() == tick / 3; })) << tick;
  }
  ASSERT_TRUE(IsKzoOk(scheduler.stop()));
  EXPECT_FALSE(scheduler.isStarted());
  EXPECT_FALSE(fastTask->isRunning());
  // The latency statistics take one sample per run, so they must agree with the counters.
  EXPECT_EQ(fastTask->latencyStat().m_count, 9u);
  EXPECT_EQ(slowTask->latencyStat().m_count, 3u);

  // Restarted, the tasks run again on new threads.
  ASSERT_TRUE(IsKzoOk(scheduler.start()));
  scheduler.timer()->onTimerSignal();
  ASSERT_TRUE(kz_test::WaitFor([&] { return fast.runs.load() == 10; }));
}

// Reads the count of a task's semaphore by name, or returns -1 if it cannot be opened. Without
// O_CREAT, sem_open does not create a missing one, so the check leaves nothing behind. sem_close
// drops only this handle, not the name.
int SemaphoreValue(const std::string& name) {
  sem_t* raw = sem_open(name.c_str(), 0);
  if (raw == SEM_FAILED) {
    return -1;
  }
  int value = -1;
  sem_getvalue(raw, &value);
  sem_close(raw);
  return value;
}

// The failing task returns a fault on its second run and thereby ends. The other task shares its
// period and shows that ticks still go through while the ended one is skipped.
TEST(KzoSchedulerTest, AnEndedTaskIsNoLongerTriggeredAndItIsSaidOnce) {
  KZ_REQUIRE_REALTIME();
  KzoScheduler scheduler;
  ASSERT_TRUE(IsKzoOk(scheduler.init(kNoRealtime)));
  const std::string failing = kz_test::UniqueName("failing");
  std::atomic<int> runs{0};
  auto task = scheduler.addTask([&runs] { return ++runs == 2 ? Fault() : Ok(); },
                                PosixThread::Attr{failing, 0, -1}, 1u);
  Counted other;
  scheduler.addTask(other.fn(), PosixThread::Attr{kz_test::UniqueName("other"), 0, -1}, 1u);
  ASSERT_TRUE(IsKzoOk(scheduler.start()));
  for (int tick = 1; tick <= 2; ++tick) {
    scheduler.timer()->onTimerSignal();
    ASSERT_TRUE(kz_test::WaitFor([&] { return other.runs.load() == tick; }));
  }
  // The ticks above waited only for the other task, so the end of this one has to be awaited
  // before output is captured.
  ASSERT_TRUE(kz_test::WaitFor([&] { return task->hasEnded(); }));

  testing::internal::CaptureStdout();
  for (int tick = 3; tick <= 6; ++tick) {
    scheduler.timer()->onTimerSignal();
    ASSERT_TRUE(kz_test::WaitFor([&] { return other.runs.load() == tick; }));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string line = "error\033[0m] [korvan::Scheduler] Task [" + failing +
                           "] has ended and is no longer triggered\n";
  const auto first = out.find(line);
  EXPECT_NE(first, std::string::npos) << out;
  // The search goes on one character past the first hit, so four further ticks may print the line
  // only once. Had there been no first hit, npos + 1 wraps to 0, which is still a valid start.
  EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
  // Nobody posts to the ended task, so its count does not grow.
  EXPECT_EQ(SemaphoreValue(failing), 0);
  EXPECT_EQ(runs, 2);
}

// CPU -2 is refused, so the second task cannot start. The first was added before it and is fine by
// itself, but it must not be left running.
TEST(KzoSchedulerTest, FailedStartLeavesNothingRunning) {
  KZ_REQUIRE_REALTIME();
  KzoScheduler scheduler;
  ASSERT_TRUE(IsKzoOk(scheduler.init(kNoRealtime)));
  // Taken after init, so the comparison at the end covers only threads that start created.
  const std::size_t baseline = kz_test::ThreadCount();
  Counted ok;
  auto good = scheduler.addTask(ok.fn(), PosixThread::Attr{kz_test::UniqueName("good"), 0, -1}, 1u);
  scheduler.addTask(ok.fn(), PosixThread::Attr{kz_test::UniqueName("bad"), 0, -2}, 1u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(scheduler.start().code, 300000);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(scheduler.isStarted());
  EXPECT_FALSE(scheduler.timer()->isEnabled());
  EXPECT_FALSE(good->isRunning());
  EXPECT_FALSE(good->joinable());
  EXPECT_EQ(kz_test::ThreadCount(), baseline);
}

TEST(KzoSchedulerTest, UninitEndsThreadsOfTasksThatRunWhileNotStarted) {
  KZ_REQUIRE_REALTIME();
  const std::size_t baseline = kz_test::ThreadCount();
  KzoScheduler scheduler;
  ASSERT_TRUE(IsKzoOk(scheduler.init(kNoRealtime)));
  std::atomic<bool> entered{false};
  // Non-periodic: started when added, on a scheduler that is never started.
  auto task = scheduler.addTask(
      [&entered] {
        entered = true;
        // pause is a cancellation point, so the thread can be ended although the body never
        // returns. The return after the loop is not reached; it gives the lambda its return type.
        for (;;) {
          pause();
        }
        return Ok();
      },
      PosixThread::Attr{kz_test::UniqueName("lingering"), 0, -1});
  // Without this wait, uninit could come before the body has been entered, and the test would not
  // cover a running task.
  ASSERT_TRUE(kz_test::WaitFor([&] { return entered.load(); }));
  EXPECT_EQ(kz_test::ThreadCount(), baseline + 1);
  ASSERT_TRUE(IsKzoOk(scheduler.uninit()));
  EXPECT_FALSE(task->joinable());
  EXPECT_EQ(kz_test::ThreadCount(), baseline);
}

TEST(KzoSchedulerTest, InternalTimerDrivesTasksUntilUninit) {
  KZ_REQUIRE_REALTIME();
  const std::size_t baseline = kz_test::ThreadCount();
  const std::string name = kz_test::UniqueName("driven");
  {
    KzoScheduler scheduler;
    // Given a period, init starts a timer thread of its own. The base is 2 ms, so a task with a
    // period of 4 ms is triggered on every second tick.
    ASSERT_TRUE(IsKzoOk(scheduler.init(kNoRealtime, 2)));
    EXPECT_TRUE(scheduler.timer()->isRunning());
    Counted counted;
    scheduler.addTask(counted.fn(), PosixThread::Attr{name, 0, -1}, 4u);
    ASSERT_TRUE(IsKzoOk(scheduler.start()));
    ASSERT_TRUE(kz_test::WaitFor([&] { return counted.runs.load() >= 10; }));
    // One thread for the timer and one for the task.
    EXPECT_EQ(kz_test::ThreadCount(), baseline + 2);
  }
  // Destruction ends the timer thread and the task thread and removes the name.
  EXPECT_EQ(kz_test::ThreadCount(), baseline);
  EXPECT_FALSE(kz_test::SemaphoreExists(name));
}

} // namespace
