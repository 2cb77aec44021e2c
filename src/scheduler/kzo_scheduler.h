#pragma once

// Runs periodic tasks on real-time threads from one base clock: every tick
// counts each periodic task down and triggers the ones that are due.

#include "base/kzo_state.h"
#include "scheduler/posix_thread.h"
#include "scheduler/scheduler_task.h"
#include "scheduler/scheduler_timer.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::scheduler {

class KzoScheduler {
public:
  struct Attr {
    int priority = 48;
    int cpuAffinity = 1;
  };

  struct TaskTriggerInfo {
    std::shared_ptr<SchedulerTask> task;
    PosixThread::Attr attr;
    int countdown = 0;
    int reload = 0;
  };

  // The name of the timer's own task; its semaphore carries this name too.
  static constexpr const char* kTimerTaskName = "Timer";

  KzoScheduler() = default;
  virtual ~KzoScheduler();

  KzoScheduler(const KzoScheduler&) = delete;
  KzoScheduler& operator=(const KzoScheduler&) = delete;

  KzoSt init(const Attr& attr, unsigned intervalMs);
  KzoSt init(unsigned intervalMs);
  KzoSt init(const Attr& attr); // external timer, ticks from onTimerSignal
  KzoSt start();
  KzoSt stop();
  KzoSt uninit();
  KzoSt join();

  bool isInitialized() const { return m_initialized; }
  bool isStarted() const { return m_started; }
  void preAllocateMem(std::size_t size);

  KzoSt triggerTasks();
  void printStatistics() const;

  std::shared_ptr<SchedulerTask> addTask(std::function<void()>&& task, const std::string& name,
                                         unsigned intervalMs, int priority, int cpuAffinity);
  std::shared_ptr<SchedulerTask> addTask(std::function<KzoSt()>&& task,
                                         const PosixThread::Attr& attr, unsigned intervalMs);
  std::shared_ptr<SchedulerTask> addTask(std::function<KzoSt()>&& task, const std::string& name,
                                         unsigned intervalMs);
  std::shared_ptr<SchedulerTask> addTask(std::function<KzoSt()>&& task,
                                         const PosixThread::Attr& attr);
  std::shared_ptr<SchedulerTask> addTask(std::function<KzoSt()>&& task, const std::string& name);

  const std::shared_ptr<SchedulerTimer>& timer() const { return m_timer; }
  unsigned intervalMs() const { return m_intervalMs; }
  // Copy of the task list, taken under the list's lock.
  std::vector<TaskTriggerInfo> tasks() const;

private:
  KzoSt initTimer(const Attr& attr, std::shared_ptr<SchedulerTimer> timer, unsigned intervalMs);
  void append(TaskTriggerInfo info);
  static KzoSt endTask(TaskTriggerInfo& entry);
  void endAllTasks();
  void dropTasks();

  std::shared_ptr<SchedulerTimer> m_timer;
  Attr m_attr;
  unsigned m_intervalMs = 0;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_initialized{false};
  std::vector<TaskTriggerInfo> m_tasks;
  // Taken by the tick and by changes of the list, which may happen while started.
  mutable std::mutex m_tasksMutex;
};

} // namespace korvan::scheduler
