#pragma once

// One unit of scheduler work on a thread of its own: a periodic task sleeps on
// its named semaphore and runs its function once per trigger; a non-periodic
// task runs its function once.

#include "base/kzo_state.h"
#include "base/time.h"
#include "scheduler/posix_thread.h"
#include "scheduler/semaphore.h"

#include <atomic>
#include <functional>
#include <string>

namespace korvan::base {

// Execution time of a task's function.
class PeriodStat : public KzoTimeStatistics {
public:
  using KzoTimeStatistics::KzoTimeStatistics;

  double m_startTime = 0;
  double m_endTime = 0;
};

} // namespace korvan::base

namespace korvan::scheduler {

// Time from the timer's tick to the task's wake-up.
class SchedTaskLatency : public base::KzoTimeStatistics {
public:
  using KzoTimeStatistics::KzoTimeStatistics;

  // Written by the timer thread, possibly while the task still runs for the
  // previous trigger.
  std::atomic<double> m_triggerTime{0};
  double m_wakeTime = 0;
  double m_latency = 0;
};

class SchedulerTask : public PosixThread {
public:
  enum Type : int {
    NoPeriod = 0,
    Periodic = 1,
  };

  static constexpr int kStateCreated = 1;
  static constexpr int kStateRunning = 2;
  static constexpr int kStateStopRequested = 4;

  SchedulerTask(std::function<KzoSt()>&& func, const PosixThread::Attr& attr, Type type);
  SchedulerTask(std::function<KzoSt()>&& func, const std::string& name, Type type);
  // Ends a thread that is still there, so that it never outlives the task.
  ~SchedulerTask() override;

  KzoSt start();
  KzoSt trigger(double now);
  KzoSt triggerExit();
  KzoSt waitForExit();
  void waitForRunning();

  KzoSt periodicTask();
  KzoSt noPeriodicTask();

  void printStatistics() const;

  const std::string& name() const { return attr().name; }
  Type type() const { return m_type; }
  bool isRunning() const { return m_running; }
  int state() const { return m_state; }
  void requestStop() { m_state.exchange(kStateStopRequested); }
  // The body of the last started thread has returned (or was cancelled).
  bool hasEnded() const { return m_ended; }
  // True once per end, for the one who reports it.
  bool claimEndReport() { return !m_endReported.exchange(true); }

  const SchedTaskLatency& latencyStat() const { return m_latencyStat; }
  const base::PeriodStat& timeCostStat() const { return m_timeCostStat; }

private:
  class BodyScope;

  KzoSt runFunction();

  std::atomic<bool> m_running{false};
  std::function<KzoSt()> m_func;
  Type m_type;
  Semaphore m_semaphore;
  std::atomic<int> m_state{kStateCreated};
  SchedTaskLatency m_latencyStat;
  base::PeriodStat m_timeCostStat;
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_endReported{false};
};

} // namespace korvan::scheduler
