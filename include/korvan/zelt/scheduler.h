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
 * Needs the right to use SCHED_FIFO and to lock memory, and CPU 1: the timer's
 * CPU is fixed, so on a machine with one CPU, or in a cpuset or container
 * without CPU 1, the constructor throws (see there). Not thread-safe: meant
 * for one owner thread. The task functions run on their own threads,
 * concurrently with the owner and with each other. A task's name is also the
 * name of a system-wide semaphore, shared with every process that opens it:
 * keep names unique across the programs running at once (the example appends
 * its process id). The timer's own semaphore, "Timer", is one for every
 * scheduler on the machine, so of two programs with a scheduler running at
 * once, the one that stops last logs the harmless error "sem_unlink() failed:
 * No such file or directory".
 *
 * Logging: the constructor, AddTask, Start and Stop log their progress through
 * spdlog's default logger at debug level. The warnings and errors of the timer
 * and task threads (a thread that cannot take its priority, its CPU or the
 * memory lock, a failed semaphore call) do not go through spdlog: the
 * library's own console logger writes them to standard output, each line with
 * a local time stamp and a level word in terminal colour codes, whatever
 * spdlog's level or default logger.
 */
class KORVANZELT_API Scheduler {
public:
  /// Starts the timer thread, then waits 2 s.
  /// @throw std::runtime_error "[korvan::zelt::Scheduler] Failed to initialize scheduler" if the
  ///        timer thread cannot start. The cause is written to standard output only: without
  ///        CPU 1, "[korvan::Scheduler] Failed to set pthread CPU affinity: Invalid argument" and
  ///        "[korvan::Scheduler] Failed to set CPU affinity: the specified core does not exist";
  ///        without the right to SCHED_FIFO, "[korvan::Scheduler] Failed to set pthread sched
  ///        param: Operation not permitted" and "[korvan::Scheduler] Failed to set thread
  ///        priority: root privilege is required".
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
