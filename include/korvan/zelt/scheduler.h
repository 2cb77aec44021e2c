#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "korvan/zelt/export.h"

namespace korvan::zelt {

/**
 * Runs a native program's periodic work on real-time threads: tasks with a
 * name, an interval, a priority and a CPU are added, started together and
 * stopped together. Base interval 1 ms; the timer thread runs at the highest
 * SCHED_FIFO priority on CPU 1.
 *
 * Needs the right to use SCHED_FIFO and to lock memory. Not thread-safe: meant
 * for one owner thread. The task functions run on their own threads,
 * concurrently with the owner and with each other. A task's name is also the
 * name of a system-wide semaphore and must be unique within the process.
 */
class KORVANZELT_API Scheduler {
public:
  /// @throw std::runtime_error if the timer thread cannot be started.
  Scheduler();
  /// Ends every task thread and the timer thread and removes the semaphores.
  virtual ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  Scheduler(Scheduler&&) = delete;
  Scheduler& operator=(Scheduler&&) = delete;

  /**
   * Adds a periodic task; its thread is created by Start.
   * @param interval period in milliseconds, at least 1.
   * @param priority 0 for SCHED_OTHER, or min_priority() to max_priority() for SCHED_FIFO.
   * @param cpu_affinity -1 to leave the thread unpinned, or 2 and above.
   * @throw std::logic_error when started; std::invalid_argument for a bad argument or a
   *        name already in use.
   */
  void AddTask(std::function<void()>&& task, const std::string& task_name, int interval,
               int priority, int cpu_affinity);

  /// Creates every task thread, then starts triggering. Takes about 2 s.
  /// @throw std::runtime_error if a task thread cannot start; nothing is left running.
  void Start();

  /// Ends every task thread, then stops triggering.
  /// @throw std::logic_error unless started.
  void Stop();

  int max_priority() const;
  int min_priority() const;
  std::size_t num_tasks() const;

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace korvan::zelt
