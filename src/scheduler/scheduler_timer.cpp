/*
 * Turns elapsed time or outside calls into calls of m_onTimer and keeps statistics on their
 * timing. The internal timer runs an endless loop on a SchedulerTask, sleeping and then calling
 * back if m_enabled is set; init starts that thread and uninit cancels and joins it. The external
 * timer has no thread, so its callback runs on whichever thread calls onTimerSignal. For both,
 * enable and disable switch the callback on and off.
 */
#include "scheduler/scheduler_timer.h"

#include "base/log.h"
#include "scheduler/status.h"

#include <pthread.h>

namespace korvan::scheduler {

namespace log = korvan::base::log;
using base::_Clock_CurrentTime;

SchedulerTimer::SchedulerTimer(const std::string& statName, std::function<KzoSt()>&& onTimer)
    : KzoTimeStatistics(statName), m_onTimer(std::move(onTimer)) {}

SchedulerTimer::~SchedulerTimer() = default;

KzoSt SchedulerTimer::enable() {
  m_enabled.exchange(true);
  return KzoOk();
}

bool SchedulerTimer::isEnabled() const { return m_enabled; }

KzoSt SchedulerTimer::disable() {
  m_enabled.exchange(false);
  return KzoOk();
}

// ---- internal timer ------------------------------------------------------------

SchedulerTimerInternal::SchedulerTimerInternal(std::function<KzoSt()>&& onTimer,
                                               const PosixThread::Attr& attr, unsigned intervalMs)
    : SchedulerTimer("InternalTimer", std::move(onTimer)), m_attr(attr), m_intervalMs(intervalMs) {}

SchedulerTimerInternal::~SchedulerTimerInternal() { uninit(); }

KzoSt SchedulerTimerInternal::init() {
  base::_AdjustClockPeriod();
  // A new thread anchors a new schedule.
  m_initialized.exchange(false);
  // NoPeriod, because the task's single run is the whole endless loop; the pace comes from
  // m_loopTimer, not from triggers.
  m_task = std::make_unique<SchedulerTask>([this] { return timerLoop(); }, m_attr,
                                           SchedulerTask::NoPeriod);
  return m_task->start();
}

// Left only by a faulting callback or by cancellation. While disabled it goes on sleeping, so
// enable takes effect at the next tick without a new thread.
KzoSt SchedulerTimerInternal::timerLoop() {
  for (;;) {
    waitTimer();
    if (m_enabled) {
      const KzoSt st = m_onTimer();
      if (IsKzoFault(st)) {
        return st;
      }
    }
  }
}

KzoSt SchedulerTimerInternal::waitTimer() {
  // Anchored once per init, on the timer thread. Doing it on every pass would add the callback's
  // own time to each period.
  if (!m_initialized) {
    m_loopTimer.updateCurrentTime();
    m_initialized.exchange(true);
  }
  m_waitStart = _Clock_CurrentTime();
  m_loopTimer.sleepInterval(m_intervalMs);
  m_waitEnd = _Clock_CurrentTime();
  // This is the time spent waiting, not the full period: at a 10 ms interval with a 3 ms callback
  // it is about 7 ms.
  setCurAndCalc(m_waitEnd - m_waitStart);
  // While catching up the loop does not sleep; let a stop request through.
  pthread_testcancel();
  return KzoOk();
}

bool SchedulerTimerInternal::isRunning() const { return m_task && m_task->isRunning(); }

// May be called repeatedly, as a joined task is no longer joinable. It must not be called from the
// callback, since a thread cannot join itself.
KzoSt SchedulerTimerInternal::uninit() {
  // Also reaps a thread that ended on a failed tick.
  if (!m_task || !m_task->joinable()) {
    return KzoOk();
  }
  const KzoSt exited = m_task->triggerExit();
  if (IsKzoFault(exited)) {
    return exited;
  }
  return m_task->waitForExit();
}

// The timer's own thread produces the ticks, so outside signals are ignored.
void SchedulerTimerInternal::onTimerSignal() {}

// ---- external timer ------------------------------------------------------------

SchedulerTimerExternal::SchedulerTimerExternal(std::function<KzoSt()>&& onTimer,
                                               const PosixThread::Attr& attr)
    : SchedulerTimer("ExternalTimer", std::move(onTimer)), m_attr(attr) {}

SchedulerTimerExternal::~SchedulerTimerExternal() {
  if (m_initialized) {
    uninit();
  }
}

KzoSt SchedulerTimerExternal::init() {
  m_initialized.exchange(true);
  return KzoOk();
}

KzoSt SchedulerTimerExternal::uninit() {
  m_initialized.exchange(false);
  return KzoOk();
}

KzoSt SchedulerTimerExternal::enable() {
  m_enabled.exchange(true);
  m_running.exchange(true);
  return KzoOk();
}

KzoSt SchedulerTimerExternal::disable() {
  m_enabled.exchange(false);
  m_running.exchange(false);
  return KzoOk();
}

bool SchedulerTimerExternal::isRunning() const { return m_running; }

// A failing callback only causes a warning, whereas a fault ends the internal loop. The signal
// times are plain members, so calls must not overlap.
void SchedulerTimerExternal::onTimerSignal() {
  if (!m_enabled) {
    return;
  }
  if (!IsKzoOk(m_onTimer())) {
    log::warn("[ExternalTimer] m_onTimer() failed");
  }
  // The first signal has no predecessor to measure from: three signals give two samples.
  if (m_firstSignal) {
    m_lastSignalTime = _Clock_CurrentTime();
    m_firstSignal = false;
    return;
  }
  m_curSignalTime = _Clock_CurrentTime();
  setCurAndCalc(m_curSignalTime - m_lastSignalTime);
  m_lastSignalTime = m_curSignalTime;
}

} // namespace korvan::scheduler
