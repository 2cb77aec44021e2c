#pragma once

// A POSIX thread that gives itself a scheduling policy, a CPU and locked memory
// before its body runs, and reports to its creator whether that worked.

#include "base/kzo_state.h"

#include <pthread.h>

#include <functional>
#include <string>

namespace korvan::scheduler {

class PosixThread {
public:
  struct Attr {
    std::string name;
    int priority = 1;     // 0: SCHED_OTHER, otherwise a SCHED_FIFO priority
    int cpuAffinity = -1; // -1: as inherited, otherwise that one CPU
  };

  explicit PosixThread(const Attr& attr);
  virtual ~PosixThread();

  PosixThread(const PosixThread&) = delete;
  PosixThread& operator=(const PosixThread&) = delete;

  // Starts the thread and waits until it has applied its settings. A thread
  // whose settings failed is joined before this returns.
  KzoSt create(std::function<KzoSt()> entry);
  KzoSt cancel();
  KzoSt join();
  KzoSt detach();

  // True from a successful create until join or detach.
  bool joinable() const { return m_joinable; }
  pthread_t tid() const { return m_tid; }
  const Attr& attr() const { return m_attr; }

  // Act on the calling thread.
  static KzoSt setPriority(int priority);
  static KzoSt setCpuAffinity(int cpuAffinity);
  static KzoSt lockStack();

  static void* threadEntryWrapper(void* params);

private:
  struct EntryParams;

  pthread_t m_tid{};
  Attr m_attr;
  std::function<KzoSt()> m_entry;
  bool m_joinable = false;
};

} // namespace korvan::scheduler
