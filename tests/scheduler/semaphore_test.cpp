/*
 * Checks the Semaphore wrapper against the real named semaphores of the system, seen through
 * /dev/shm and through a raw sem_t handle. A semaphore is opened by init, counted up and down by
 * post and wait, and its name disappears with the object. Failures come back as status codes with
 * a line on stdout, so some tests capture the output.
 */
#include "scheduler/semaphore.h"
#include "scheduler_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace {

using korvan::scheduler::Semaphore;

TEST(SemaphoreTest, PostThenWaitAndRemovalOnDestruction) {
  const std::string name = kz_test::UniqueName("sem_basic");
  {
    Semaphore sem;
    ASSERT_TRUE(IsKzoOk(sem.init(name)));
    // Exactly the given name, no leading slash added.
    EXPECT_TRUE(kz_test::SemaphoreExists(name));
    // Two posts come before two waits, so the count is 2 and neither wait blocks this single
    // thread.
    EXPECT_TRUE(IsKzoOk(sem.post()));
    EXPECT_TRUE(IsKzoOk(sem.post()));
    EXPECT_TRUE(IsKzoOk(sem.wait()));
    EXPECT_TRUE(IsKzoOk(sem.wait()));
  }
  EXPECT_FALSE(kz_test::SemaphoreExists(name));
}

TEST(SemaphoreTest, LeftoverSemaphoreKeepsItsCount) {
  const std::string name = kz_test::UniqueName("sem_left");
  // Plays the part of an earlier run that left its semaphore behind with a count of 2; init must
  // open it as it is and not reset it to 0.
  sem_t* raw = sem_open(name.c_str(), O_CREAT, 0644, 0);
  ASSERT_NE(raw, SEM_FAILED);
  sem_post(raw);
  sem_post(raw);
  {
    Semaphore sem;
    ASSERT_TRUE(IsKzoOk(sem.init(name)));
    int value = -1;
    sem_getvalue(raw, &value);
    ASSERT_EQ(value, 2);
    EXPECT_TRUE(IsKzoOk(sem.wait()));
    EXPECT_TRUE(IsKzoOk(sem.wait()));
    sem_getvalue(raw, &value);
    EXPECT_EQ(value, 0);
  }
  // Closing the raw handle does not remove the name; the Semaphore's destructor has already done
  // that.
  sem_close(raw);
  EXPECT_FALSE(kz_test::SemaphoreExists(name));
}

TEST(SemaphoreTest, RefusedNameLeavesAHandleThatIsNeverUsed) {
  Semaphore sem;
  testing::internal::CaptureStdout();
  EXPECT_EQ(sem.init("kzt/with/slash").code, 300000);
  EXPECT_FALSE(sem.isOpen());
  // Both calls must return an error instead of passing the failed handle on to the system.
  EXPECT_EQ(sem.wait().code, 300000);
  EXPECT_EQ(sem.post().code, 300000);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(
      out.find("error\033[0m] [korvan::Scheduler] Failed to open semaphore: root privilege is "
               "required\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("sem_wait() failed: "), std::string::npos);
  EXPECT_NE(out.find("sem_post() failed: "), std::string::npos);
}

TEST(SemaphoreTest, SignalsDoNotEndAWait) {
  const kz_test::SignalCounter signals(SIGUSR1);

  const std::string name = kz_test::UniqueName("sem_eintr");
  Semaphore sem;
  ASSERT_TRUE(IsKzoOk(sem.init(name)));
  std::atomic<bool> returned{false};
  KzoSt result{};
  std::thread waiter([&] {
    result = sem.wait();
    returned = true;
  });
  // Waits until one signal is handled before sending the next, because pending copies of the same
  // signal merge into one and the count would fall short.
  for (int i = 1; i <= 3; ++i) {
    pthread_kill(waiter.native_handle(), SIGUSR1);
    ASSERT_TRUE(kz_test::WaitFor([&] { return signals.count() >= i; }));
  }
  // Give the interrupted wait a moment to (wrongly) return.
  EXPECT_FALSE(kz_test::WaitFor([&] { return returned.load(); }, std::chrono::milliseconds(50)));
  // The post is what lets the waiter return. The plain result variable is read after the join,
  // which orders it after the thread's write.
  sem.post();
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(IsKzoOk(result));
}

} // namespace
