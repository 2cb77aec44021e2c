#pragma once

// The clock that ticks the scheduler: an internal timer with a thread of its
// own that sleeps to absolute deadlines, or an external one ticked by outside
// code through onTimerSignal.

#include "base/kzo_state.h"
#include "base/time.h"
#include "scheduler/posix_thread.h"
#include "scheduler/scheduler_task.h"

#include <atomic>
#include <functional>
#include <memory>

namespace korvan::scheduler {

class SchedulerTimer : public base::KzoTimeStatistics {
public:
  SchedulerTimer(const std::string& statName, std::function<KzoSt()>&& onTimer);
  ~SchedulerTimer() override;

  virtual KzoSt init() = 0;
  virtual KzoSt uninit() = 0;
  virtual KzoSt enable();
  virtual bool isEnabled() const;
  virtual KzoSt disable();
  virtual bool isRunning() const = 0;
  virtual void onTimerSignal() = 0;

protected:
  std::function<KzoSt()> m_onTimer;
  std::atomic<bool> m_initialized{false};
  std::atomic<bool> m_enabled{false};
};

class SchedulerTimerInternal : public SchedulerTimer {
public:
  SchedulerTimerInternal(std::function<KzoSt()>&& onTimer, const PosixThread::Attr& attr,
                         unsigned intervalMs);
  // Ends the timer thread first: it uses the loop timer and the callback.
  ~SchedulerTimerInternal() override;

  KzoSt init() override;
  KzoSt uninit() override;
  bool isRunning() const override;
  void onTimerSignal() override;

  KzoSt timerLoop();
  KzoSt waitTimer();

private:
  double m_waitStart = 0;
  double m_waitEnd = 0;
  PosixThread::Attr m_attr;
  std::unique_ptr<SchedulerTask> m_task;
  unsigned m_intervalMs;
  base::LoopTimer m_loopTimer;
};

class SchedulerTimerExternal : public SchedulerTimer {
public:
  SchedulerTimerExternal(std::function<KzoSt()>&& onTimer, const PosixThread::Attr& attr);
  ~SchedulerTimerExternal() override;

  KzoSt init() override;
  KzoSt uninit() override;
  KzoSt enable() override;
  KzoSt disable() override;
  bool isRunning() const override;
  void onTimerSignal() override;

private:
  PosixThread::Attr m_attr;
  std::atomic<bool> m_running{false};
  bool m_firstSignal = true;
  double m_lastSignalTime = 0;
  double m_curSignalTime = 0;
};

} // namespace korvan::scheduler
