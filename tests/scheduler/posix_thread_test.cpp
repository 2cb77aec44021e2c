/*
 * Checks PosixThread, which runs a body on a thread with a given priority and CPU and reports the
 * outcome as a status. Settings are applied on the new thread before the body, so create can still
 * fail after the thread exists and must then join it. The tests follow a thread from create to
 * join or cancel, then try the same calls when no thread is left. Priority 0 means SCHED_OTHER, 1
 * to 99 SCHED_FIFO, and CPU -1 leaves the thread unpinned.
 */
#include "scheduler/posix_thread.h"
#include "scheduler_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "support/status_codes.h"
#include "support/text_contains.h"

namespace {

using korvan::scheduler::PosixThread;

using korvan::testing::Contains;
using korvan::testing::Ok;

TEST(PosixThreadTest, EmptyEntryStartsNothing) {
  PosixThread thread(PosixThread::Attr{"empty", 0, -1});
  testing::internal::CaptureStdout();
  const KzoSt st = thread.create(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(st.code, 300000);
  EXPECT_TRUE(Contains(out, "error\033[0m] [korvan::Scheduler] User thread entry is nullptr\n"));
  EXPECT_FALSE(thread.joinable());
}

// The defaults are values a successful query does not return, so a body that never ran cannot pass
// for one with priority 0.
struct Observed {
  int policy = -1;
  int priority = -1;
  std::vector<int> cpus;
};

// Reads the policy, priority and allowed CPUs of the calling thread, so it has to be called inside
// the body to observe the new thread.
Observed ObserveSelf() {
  Observed seen;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &seen.policy, &param);
  seen.priority = param.sched_priority;
  cpu_set_t set;
  pthread_getaffinity_np(pthread_self(), sizeof(set), &set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      seen.cpus.push_back(cpu);
    }
  }
  return seen;
}

TEST(PosixThreadTest, BodyRunsWithItsSettings) {
  KZ_REQUIRE_REALTIME();
  // CPU numbers start at 0, so pinning to CPU 2 takes at least three of them.
  KZ_REQUIRE_CPUS(3);
  struct Case {
    int priority;
    int cpu;
    int policy;
  };
  for (const Case c :
       {Case{0, -1, SCHED_OTHER}, Case{10, 2, SCHED_FIFO}, Case{99, -1, SCHED_FIFO}}) {
    SCOPED_TRACE(c.priority);
    PosixThread thread(PosixThread::Attr{"settings", c.priority, c.cpu});
    Observed seen;
    ASSERT_TRUE(IsKzoOk(thread.create([&seen] {
      seen = ObserveSelf();
      return Ok();
    })));
    // seen is a plain struct written by the new thread; the join makes it ready to be read here.
    ASSERT_TRUE(IsKzoOk(thread.join()));
    EXPECT_EQ(seen.policy, c.policy);
    EXPECT_EQ(seen.priority, c.priority);
    if (c.cpu >= 0) {
      EXPECT_EQ(seen.cpus, std::vector<int>{c.cpu});
    } else {
      // An unpinned thread inherits the mask of its creator, so it is compared with the test's
      // own, which may be narrower than the machine.
      EXPECT_EQ(seen.cpus.size(), ObserveSelf().cpus.size());
    }
  }
}

// Each refusal prints two lines: the exact cause from the setter, then the general one from
// create. The cases lie just outside the accepted ranges: 100 is above the highest SCHED_FIFO
// priority of 99, -2 is below the unpinned -1, and CpuCount() is one past the last CPU.
TEST(PosixThreadTest, RefusedSettingsAreReportedAndTheThreadIsReaped) {
  KZ_REQUIRE_REALTIME();
  struct Case {
    int priority;
    int cpu;
    std::string stepLine;
    std::string startLine;
  };
  const std::string kPriority =
      "[korvan::Scheduler] Failed to set thread priority: root privilege is required";
  const std::string kCpu =
      "[korvan::Scheduler] Failed to set CPU affinity: the specified core does not exist";
  const std::vector<Case> cases = {
      {100, -1, "[korvan::Scheduler] Priority 100 is not suppoted by SCHED_FIFO nor SCHED_OTHER",
       kPriority},
      {-3, -1, "[korvan::Scheduler] Priority -3 is not suppoted by SCHED_FIFO nor SCHED_OTHER",
       kPriority},
      {0, -2, "[korvan::Scheduler] Invalid CPU number: -2", kCpu},
      {0, 1024, "[korvan::Scheduler] Failed to set pthread CPU affinity: Invalid argument", kCpu},
      {0, static_cast<int>(kz_test::CpuCount()),
       "[korvan::Scheduler] Failed to set pthread CPU affinity: Invalid argument", kCpu},
  };
  const std::size_t baseline = kz_test::ThreadCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stepLine);
    PosixThread thread(PosixThread::Attr{"refused", c.priority, c.cpu});
    // Must stay false: a body is not to run with settings other than those asked for.
    bool ran = false;
    testing::internal::CaptureStdout();
    const KzoSt st = thread.create([&ran] {
      ran = true;
      return Ok();
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st.code, 300000);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Contains(out, "error\033[0m] " + c.stepLine + "\n")) << out;
    EXPECT_TRUE(Contains(out, "error\033[0m] " + c.startLine + "\n")) << out;
    // Joined by create: nothing left to join, no thread left over.
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(kz_test::ThreadCount(), baseline);
  }
}

// The first body waits for release, so its thread is still there when the second create comes.
// That call must fail without running the body, which leaves runs at 1 until the object has been
// joined and used again.
TEST(PosixThreadTest, SecondCreateWhileTheFirstThreadIsThereIsRefused) {
  KZ_REQUIRE_REALTIME();
  PosixThread thread(PosixThread::Attr{"twice", 0, -1});
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  auto body = [&] {
    ++runs;
    kz_test::WaitFor([&] { return release.load(); });
    return Ok();
  };
  ASSERT_TRUE(IsKzoOk(thread.create(body)));
  testing::internal::CaptureStdout();
  EXPECT_EQ(thread.create(body).code, 300000);
  EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(),
                       "[korvan::Scheduler] Task thread [twice] is already created"));
  release = true;
  ASSERT_TRUE(IsKzoOk(thread.join()));
  EXPECT_EQ(runs, 1);
  // Once joined, the same object starts a new thread.
  release = true;
  ASSERT_TRUE(IsKzoOk(thread.create(body)));
  ASSERT_TRUE(IsKzoOk(thread.join()));
  EXPECT_EQ(runs, 2);
}

// An ended thread keeps its handle until it is joined, so cancel and join both still work. After
// the join there is no thread to act on: cancel then only warns and returns success, while join
// and detach return an error.
TEST(PosixThreadTest, CancelJoinAndDetachOfEndedThreads) {
  KZ_REQUIRE_REALTIME();
  PosixThread thread(PosixThread::Attr{"ended", 0, -1});
  std::atomic<bool> done{false};
  ASSERT_TRUE(IsKzoOk(thread.create([&done] {
    done = true;
    return Ok();
  })));
  ASSERT_TRUE(kz_test::WaitFor([&] { return done.load(); }));
  // Ended but not joined: the cancellation is harmless.
  EXPECT_TRUE(IsKzoOk(thread.cancel()));
  EXPECT_TRUE(IsKzoOk(thread.join()));

  testing::internal::CaptureStdout();
  EXPECT_TRUE(IsKzoOk(thread.cancel()));
  EXPECT_EQ(thread.join().code, 300000);
  EXPECT_EQ(thread.detach().code, 300000);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Contains(out, "warning\033[0m] [korvan::Scheduler] Failed to cancel pthread: "));
  EXPECT_TRUE(Contains(out, "error\033[0m] [korvan::Scheduler] Failed to join pthread: "));
  EXPECT_TRUE(Contains(out, "error\033[0m] [korvan::Scheduler] Failed to detach pthread: "));
}

// Cancelling works here because the body blocks in pause, a cancellation point. Cancel only
// requests the end; the join waits for it and releases the thread.
TEST(PosixThreadTest, CancelEndsABlockedThread) {
  KZ_REQUIRE_REALTIME();
  PosixThread thread(PosixThread::Attr{"blocked", 0, -1});
  std::atomic<bool> entered{false};
  ASSERT_TRUE(IsKzoOk(thread.create([&entered] {
    entered = true;
    for (;;) {
      pause();
    }
    return Ok();
  })));
  ASSERT_TRUE(kz_test::WaitFor([&] { return entered.load(); }));
  EXPECT_TRUE(IsKzoOk(thread.cancel()));
  EXPECT_TRUE(IsKzoOk(thread.join()));
  EXPECT_FALSE(thread.joinable());
}

// Works without realtime rights, because the bad values are refused before anything is set and -1
// asks for no pinning, which counts as success. The test's own thread therefore keeps its
// settings.
TEST(PosixThreadTest, StaticSettersActOnTheCallingThread) {
  // Refusals need no rights and touch nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(PosixThread::setPriority(100).code, 300000);
  EXPECT_EQ(PosixThread::setCpuAffinity(-2).code, 300000);
  EXPECT_TRUE(IsKzoOk(PosixThread::setCpuAffinity(-1)));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Contains(out, "Priority 100 is not suppoted by SCHED_FIFO nor SCHED_OTHER"));
  EXPECT_TRUE(Contains(out, "Invalid CPU number: -2"));
}

} // namespace
