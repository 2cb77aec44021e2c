#pragma once

// Shared helpers of the scheduler tests: rights probes, unique names, waits
// with a deadline and a look at the process's threads and semaphores.

#include "base/kzo_state.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace kz_test {

// Why real-time threads cannot be tested here, or nothing when they can.
inline std::optional<std::string> MissingRealtimeRights() {
  std::optional<std::string> reason;
  std::thread probe([&reason] {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    const int r = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (r != 0) {
      reason = std::string("SCHED_FIFO is not permitted: ") + std::strerror(r);
    }
  });
  probe.join();
  if (reason) {
    return reason;
  }
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
    return std::string("memory cannot be locked: ") + std::strerror(errno);
  }
  munlockall();
  return std::nullopt;
}

inline unsigned CpuCount() { return std::thread::hardware_concurrency(); }

// Unique across processes that run at the same time, so semaphores never meet.
inline std::string UniqueName(const std::string& base) {
  return "kzt_" + base + "_" + std::to_string(getpid());
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

inline std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

inline bool SemaphoreExists(const std::string& name) {
  return std::filesystem::exists("/dev/shm/sem." + name);
}

// A task body that counts its runs and succeeds.
inline std::function<KzoSt()> CountingBody(std::atomic<int>& runs) {
  return [&runs] {
    ++runs;
    return _MakeKzoState(KzoGeneralState::OK);
  };
}

// Counts deliveries of one signal while it lives; without SA_RESTART, so that
// interrupted system calls see EINTR.
class SignalCounter {
public:
  explicit SignalCounter(int signo) : m_signo(signo) {
    counter().store(0);
    struct sigaction action{};
    action.sa_handler = [](int) { ++counter(); };
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, &m_previous);
  }
  ~SignalCounter() { sigaction(m_signo, &m_previous, nullptr); }
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;

  int count() const { return counter().load(); }

private:
  static std::atomic<int>& counter() {
    static std::atomic<int> n{0};
    return n;
  }
  int m_signo;
  struct sigaction m_previous{};
};

} // namespace kz_test

#define KZ_REQUIRE_REALTIME()                                                                      \
  do {                                                                                             \
    if (const auto missing = kz_test::MissingRealtimeRights()) {                                   \
      GTEST_SKIP() << *missing;                                                                    \
    }                                                                                              \
  } while (false)

#define KZ_REQUIRE_CPUS(n)                                                                         \
  do {                                                                                             \
    if (kz_test::CpuCount() < (n)) {                                                               \
      GTEST_SKIP() << "needs at least " << (n) << " CPU cores, this machine has "                  \
                   << kz_test::CpuCount();                                                         \
    }                                                                                              \
  } while (false)
