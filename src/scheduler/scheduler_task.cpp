/*
 * Runs a function on the task's own thread, once or once per trigger. start claims m_running and
 * passes one of two bodies to create; BodyScope releases the claim and sets m_ended when the body
 * leaves. trigger stores its time and posts the semaphore, and the periodic loop wakes, records
 * latency and run time, and ends at the first failure. The loop tests m_state only between runs,
 * so a sleeping thread is ended by cancelling it and then joining it.
 */
#include "scheduler/scheduler_task.h"

#include "base/log.h"
#include "scheduler/status.h"

#include <cxxabi.h>

#include <exception>

namespace korvan::scheduler {

namespace log = korvan::base::log;
using base::_Clock_CurrentTime;

// Marks the body's exit, also when cancellation unwinds it.
class SchedulerTask::BodyScope {
public:
  explicit BodyScope(SchedulerTask& task) : m_task(task) { m_task.m_running.exchange(true); }
  ~BodyScope() {
    // Cleared before m_ended is set, so whoever sees hasEnded() true finds isRunning() false until
    // the next start.
    m_task.m_running.exchange(false);
    m_task.m_ended.exchange(true);
  }
  BodyScope(const BodyScope&) = delete;
  BodyScope& operator=(const BodyScope&) = delete;

private:
  SchedulerTask& m_task;
};

SchedulerTask::SchedulerTask(std::function<KzoSt()>&& func, const PosixThread::Attr& attr,
                             Type type)
    : PosixThread(attr), m_func(std::move(func)), m_type(type),
      m_latencyStat(attr.name + "][latency"), m_timeCostStat(attr.name + "][timeCost") {
  // The name is system-wide: two tasks with the same name would share one semaphore and take each
  // other's triggers. If opening fails, trigger and the periodic body's wait return a fault.
  m_semaphore.init(attr.name);
}

SchedulerTask::SchedulerTask(std::function<KzoSt()>&& func, const std::string& name, Type type)
    : SchedulerTask(std::move(func), PosixThread::Attr{name, 1, -1}, type) {}

SchedulerTask::~SchedulerTask() {
  if (joinable()) {
    // The stop request ends a periodic body that reaches its loop test before a cancellation
    // point; cancel wakes one that sleeps. The join must finish here, while the members used by
    // the body still exist.
    requestStop();
    cancel();
    join();
  }
}

KzoSt SchedulerTask::start() {
  // Claimed here rather than by the body, so that a second start right after
  // the first cannot create a second thread.
  if (m_running.exchange(true)) {
    log::info("[Scheduler] Task [{}] is already running", name());
    return KzoOk();
  }
  log::info("[Scheduler] Starting task [{}] ...", name());
  if (m_type != Periodic && m_type != NoPeriod) {
    m_running.exchange(false);
    log::error("[Scheduler] Task trigger type [{}] is not supported", static_cast<int>(m_type));
    return KzoFault();
  }
  // A finished run of this task left its thread to be reaped.
  if (joinable()) {
    join();
  }
  // Reset before create, because a short body can end before create returns, and a later reset
  // would wipe out its m_ended.
  m_ended.exchange(false);
  m_endReported.exchange(false);
  m_state.exchange(kStateRunning);
  const KzoSt st =
      create(m_type == Periodic ? std::function<KzoSt()>([this] { return periodicTask(); })
                                : std::function<KzoSt()>([this] { return noPeriodicTask(); }));
  if (!IsKzoOk(st)) {
    // The body never ran, so no BodyScope will release the claim; without this every later start
    // would report a running task.
    m_running.exchange(false);
    return st;
  }
  waitForRunning();
  return KzoOk();
}

// Tests once and sleeps at most once, so its return does not prove that the body is running. After
// start's claim it sleeps only if the body has already ended.
void SchedulerTask::waitForRunning() {
  if (!m_running) {
    base::LoopTimer::usleep(100);
  }
}

KzoSt SchedulerTask::runFunction() {
  try {
    return m_func();
  } catch (const std::exception& e) {
    log::error("[Scheduler] Task [{}] threw an exception: {}", name(), std::string(e.what()));
  } catch (...) {
    // Cancellation unwinds as a foreign exception without a C++ type; it must go on.
    if (abi::__cxa_current_exception_type() == nullptr) {
      throw;
    }
    log::error("[Scheduler] Task [{}] threw an exception", name());
  }
  return KzoFault();
}

KzoSt SchedulerTask::periodicTask() {
  const BodyScope scope(*this);
  while (m_state == kStateRunning) {
    const KzoSt waited = m_semaphore.wait();
    if (!IsKzoOk(waited)) {
      return waited;
    }
    const double now = _Clock_CurrentTime();
    m_latencyStat.m_wakeTime = now;
    // Measured from the latest trigger, not the one that caused this wake-up. With triggers at
    // 1.000 and 1.001 during a run that ends at 1.005, the next latency is about 0.004, and the
    // second post still causes another run.
    m_latencyStat.m_latency = now - m_latencyStat.m_triggerTime.load();
    // Allows for tiny clock differences: -5e-7 passes silently, -2e-6 warns. Both are still
    // recorded.
    if (m_latencyStat.m_latency < -1e-6) {
      log::warn("Current latency is negative: {}", m_latencyStat.m_latency);
    }
    m_latencyStat.setCurAndCalc(m_latencyStat.m_latency);

    m_timeCostStat.m_startTime = _Clock_CurrentTime();
    const KzoSt result = runFunction();
    m_timeCostStat.m_endTime = _Clock_CurrentTime();
    // Recorded before the result is checked, so a failing run counts too.
    m_timeCostStat.setCurAndCalc(m_timeCostStat.m_endTime - m_timeCostStat.m_startTime);
    if (!IsKzoOk(result)) {
      return KzoFault();
    }
  }
  return KzoOk();
}

KzoSt SchedulerTask::noPeriodicTask() {
  const BodyScope scope(*this);
  return IsKzoOk(runFunction()) ? KzoOk() : KzoFault();
}

KzoSt SchedulerTask::trigger(double now) {
  if (m_type == NoPeriod) {
    log::error("[Scheduler] Periodic task is not allowed under current configuration");
    return KzoFault();
  }
  // Stored before the post, so that the woken task cannot read an older time.
  m_latencyStat.m_triggerTime.store(now);
  return m_semaphore.post();
}

KzoSt SchedulerTask::triggerExit() {
  log::info("[Scheduler] Terminating task [{}] ...", name());
  if (joinable()) {
    cancel();
  }
  return KzoOk();
}

// Blocks until the body has ended, so a periodic task needs triggerExit first, or must have failed
// by itself.
KzoSt SchedulerTask::waitForExit() {
  if (joinable()) {
    const KzoSt st = join();
    if (!IsKzoOk(st)) {
      return st;
    }
  }
  m_running.exchange(false);
  log::info("[Scheduler] Terminated task [{}]", name());
  return KzoOk();
}

void SchedulerTask::printStatistics() const {
  if (m_type != NoPeriod) {
    m_latencyStat.printStatistics("\t");
    m_timeCostStat.printStatistics("\t");
  } else {
    log::info("[Scheduler] \t[{}] is NoPeriod task", name());
  }
  log::info("[Scheduler] \t\t [tid] {}, [pri] {}, [cpu] {}", static_cast<unsigned long>(tid()),
            attr().priority, attr().cpuAffinity);
}

} // namespace korvan::scheduler
