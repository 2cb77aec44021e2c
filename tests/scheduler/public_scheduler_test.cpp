/*
 * Exercises the public Scheduler from outside: what AddTask refuses and in which order, how Start
 * and Stop gate one another, and what a running task sees of its priority and CPU. Refusals are
 * compared as whole exception texts through Thrown. Task bodies run on other threads, so their
 * results come back through atomics that the test polls with WaitFor. Names carry the process id
 * because a task's name also appears as a named semaphore, which the machine's processes share.
 */
#include "korvan/zelt/scheduler.h"
#include "scheduler_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using korvan::zelt::Scheduler;

// The timer thread takes the highest SCHED_FIFO priority on CPU 1.
class PublicSchedulerTest : public ::testing::Test {
protected:
  // GTEST_SKIP returns from the function it is expanded in, so both checks have to stand directly
  // in SetUp; gtest then leaves out the test body.
  void SetUp() override {
    KZ_REQUIRE_REALTIME();
    KZ_REQUIRE_CPUS(2);
  }
};

// Turns the outcome of fn into text, so that one EXPECT_EQ checks both the type and the message.
// The Expected handler has to come first, since std::exception would catch those types too; a
// different standard exception gets a prefix and so cannot match by its message alone.
template <typename Expected, typename Fn>
std::string Thrown(Fn fn) {
  try {
    fn();
  } catch (const Expected& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("(other exception) ") + e.what();
  }
  return "(nothing thrown)";
}

const std::string kAdd = "[korvan::zelt::Scheduler::AddTask] ";

TEST_F(PublicSchedulerTest, AddTaskChecksInOrder) {
  Scheduler scheduler;
  EXPECT_EQ(scheduler.max_priority(), 98);
  EXPECT_EQ(scheduler.min_priority(), 1);
  EXPECT_EQ(scheduler.num_tasks(), 0u);

  // The three bytes are an en dash in UTF-8. The literal is split after them because a hex escape
  // swallows the hex digits that follow it, so 98 in the same literal would become part of \x93.
  const std::string priority = kAdd + "Priority must be [1\xE2\x80\x93"
                                      "98] for real-time scheduling, or [0] for non-real-time "
                                      "scheduling";
  const std::string interval = kAdd + "Interval cannot be smaller than [1 ms]";
  const std::string lowCpu = kAdd + "CPU affinity cannot be smaller than [-1]";
  const std::string reservedCpu = kAdd + "CPU affinity cannot be set to 0 or 1";
  struct Case {
    int interval;
    int priority;
    int cpu;
    std::string message;
  };
  // Rows that break several rules pin the order of the checks: {0, 200, -5} must report the
  // priority and {0, 1, 0} the interval, so priority comes before interval and interval before
  // CPU.
  const std::vector<Case> refused = {
      {1, 99, -1, priority}, {1, -1, -1, priority},  {0, 200, -5, priority},
      {0, 0, -1, interval},  {-5, 98, -1, interval}, {0, 1, 0, interval},
      {1, 0, -2, lowCpu},    {1, 0, 0, reservedCpu}, {1, 0, 1, reservedCpu},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Thrown<std::invalid_argument>([&] {
                scheduler.AddTask([] {}, kz_test::UniqueName("refused"), c.interval, c.priority,
                                  c.cpu);
              }),
              c.message);
  }
  EXPECT_EQ(Thrown<std::invalid_argument>(
                [&] { scheduler.AddTask(nullptr, kz_test::UniqueName("empty"), 1, 0, -1); }),
            kAdd + "Task function is empty");
  // A refused task must not be counted, whichever check turned it down.
  EXPECT_EQ(scheduler.num_tasks(), 0u);

  const std::string first = kz_test::UniqueName("first");
  struct Accepted {
    std::string name;
    int priority;
    int cpu;
  };
  // The edges of the accepted ranges: priorities 0, 1 and 98, and CPU 2 as the first one past the
  // reserved pair. The scheduler is not started here, so CPU 2 need not exist on the machine.
  const std::vector<Accepted> accepted = {
      {first, 0, -1},
      {kz_test::UniqueName("fifo_low"), 1, -1},
      {kz_test::UniqueName("fifo_high"), 98, 2},
  };
  for (const auto& a : accepted) {
    EXPECT_NO_THROW(scheduler.AddTask([] {}, a.name, 5, a.priority, a.cpu));
  }
  EXPECT_EQ(scheduler.num_tasks(), accepted.size());
  // The interval differs from the first registration (7 instead of 5), so the name alone decides.
  // This message has its own prefix, not kAdd.
  EXPECT_EQ(Thrown<std::invalid_argument>([&] { scheduler.AddTask([] {}, first, 7, 0, -1); }),
            "[korvan::Scheduler] addTask: Task with the same name [" + first + "] already exists");
  EXPECT_EQ(scheduler.num_tasks(), accepted.size());
}

TEST_F(PublicSchedulerTest, TwoSchedulersDoNotShareATaskName) {
  Scheduler one;
  Scheduler two;
  const std::string name = kz_test::UniqueName("shared");
  // The first scheduler is not started; holding the name is enough to make the second one refuse
  // it.
  one.AddTask([] {}, name, 1, 0, -1);
  EXPECT_THROW(two.AddTask([] {}, name, 1, 0, -1), std::invalid_argument);
  EXPECT_EQ(two.num_tasks(), 0u);
}

TEST_F(PublicSchedulerTest, StateRulesAndRestart) {
  // Taken before the Scheduler exists, so the comparison after its destruction also covers threads
  // made by its constructor.
  const std::size_t baseline = kz_test::ThreadCount();
  const std::string fastName = kz_test::UniqueName("fast");
  const std::string slowName = kz_test::UniqueName("slow");
  const std::string lateName = kz_test::UniqueName("late");
  // Declared outside the block because the tasks hold references to them and the counts are read
  // again after the scheduler is gone.
  std::atomic<int> fast{0}, slow{0}, late{0};
  {
    Scheduler scheduler;
    EXPECT_EQ(Thrown<std::logic_error>([&] { scheduler.Stop(); }),
              "[korvan::zelt::Scheduler::Stop] Tasks not started");
    scheduler.AddTask([&] { ++fast; }, fastName, 1, 10, -1);
    scheduler.AddTask([&] { ++slow; }, slowName, 10, 0, -1);
    scheduler.Start();
    ASSERT_TRUE(kz_test::WaitFor([&] { return slow.load() >= 5; }));
    // A 1 ms task runs about ten times as often as a 10 ms one.
    EXPECT_GT(fast.load(), 3 * slow.load());

    EXPECT_EQ(Thrown<std::logic_error>([&] { scheduler.AddTask([] {}, lateName, 1, 0, -1); }),
              "[korvan::zelt::Scheduler::AddTask] Scheduler already started");
    scheduler.Stop();
    // Read after Stop has returned, so one more run is a failure; 20 ms would leave room for about
    // twenty runs of the 1 ms task.
    const int stoppedAt = fast.load();
    EXPECT_FALSE(
        kz_test::WaitFor([&] { return fast.load() > stoppedAt; }, std::chrono::milliseconds(20)));

    // The same name was refused while the scheduler ran. It is accepted now, so that refusal must
    // not have reserved it, and the count goes from 2 to 3.
    scheduler.AddTask([&] { ++late; }, lateName, 2, 0, -1);
    EXPECT_EQ(scheduler.num_tasks(), 3u);
    scheduler.Start();
    ASSERT_TRUE(kz_test::WaitFor([&] { return late.load() >= 3 && fast.load() > stoppedAt; }));
    EXPECT_TRUE(kz_test::SemaphoreExists(fastName));
    // Destroyed while running.
  }
  EXPECT_EQ(kz_test::ThreadCount(), baseline);
  for (const auto& name : {fastName, slowName, lateName}) {
    EXPECT_FALSE(kz_test::SemaphoreExists(name)) << name;
  }
  const int after = fast.load();
  EXPECT_FALSE(
      kz_test::WaitFor([&] { return fast.load() > after; }, std::chrono::milliseconds(20)));
}

TEST_F(PublicSchedulerTest, FailedStartLeavesNoTaskRunning) {
  Scheduler scheduler;
  // Counted after construction, so the scheduler's own threads are included. A failed Start has to
  // come back to this number.
  const std::size_t withTimer = kz_test::ThreadCount();
  std::atomic<int> runs{0};
  scheduler.AddTask([&] { ++runs; }, kz_test::UniqueName("fine"), 1, 0, -1);
  // A CPU this machine does not have is refused only when the thread starts.
  scheduler.AddTask([] {}, kz_test::UniqueName("nowhere"), 1, 0, 1023);
  // The exception has a general text; the actual reason goes to stdout, so both are checked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Thrown<std::runtime_error>([&] { scheduler.Start(); }),
            "[korvan::zelt::Scheduler::Start] Failed to start the tasks");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[korvan::Scheduler] Failed to set CPU affinity: the specified core does not "
                     "exist"),
            std::string::npos)
      << out;
  EXPECT_EQ(kz_test::ThreadCount(), withTimer);
  EXPECT_EQ(runs, 0);
  // After a failed Start the scheduler counts as not started, so Stop is refused as it is before a
  // first Start.
  EXPECT_EQ(Thrown<std::logic_error>([&] { scheduler.Stop(); }),
            "[korvan::zelt::Scheduler::Stop] Tasks not started");
}

TEST_F(PublicSchedulerTest, TasksRunWithTheirPriorityAndCpu) {
  // CPUs are numbered from 0, so pinning to CPU 2 needs three of them, one more than the fixture
  // asks for.
  KZ_REQUIRE_CPUS(3);
  Scheduler scheduler;
  std::atomic<int> runs{0};
  std::atomic<int> wrongCpu{0};
  // Starts at -1, which matches neither the expected policy nor the expected priority, so values
  // that were not written cannot pass.
  std::atomic<int> policy{-1}, priority{-1};
  scheduler.AddTask(
      [&] {
        if (sched_getcpu() != 2) {
          ++wrongCpu;
        }
        sched_param param{};
        int pol = -1;
        pthread_getschedparam(pthread_self(), &pol, &param);
        policy = pol;
        priority = param.sched_priority;
        ++runs;
      },
      kz_test::UniqueName("pinned"), 1, 42, 2);
  scheduler.Start();
  // Twenty runs rather than one, so that a thread drifting to another CPU between runs would show
  // up in wrongCpu.
  ASSERT_TRUE(kz_test::WaitFor([&] { return runs.load() >= 20; }));
  scheduler.Stop();
  EXPECT_EQ(wrongCpu, 0);
  EXPECT_EQ(policy, SCHED_FIFO);
  EXPECT_EQ(priority, 42);
}

} // namespace
