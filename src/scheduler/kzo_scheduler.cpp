/*
 * Drives tasks from one base clock. init creates a timer whose callback is triggerTasks, addTask
 * puts tasks in m_tasks, and start launches their threads before it enables the timer. On each
 * tick triggerTasks counts the periodic entries down and triggers those that are due, while tasks
 * without a period run from the moment they are added. The tick, additions and removals share the
 * list under m_tasksMutex, and a process-wide set keeps task names unique across schedulers.
 * uninit ends the threads, empties the list and frees the names.
 */
#include "scheduler/kzo_scheduler.h"

#include "base/log.h"
#include "base/time.h"
#include "scheduler/status.h"

#include <set>
#include <stdexcept>

namespace korvan::scheduler {

namespace log = korvan::base::log;
using base::LoopTimer;

namespace {

// Task names in use by the schedulers of this process. Every task opens the
// system-wide semaphore of its name, so two live tasks of one name would
// steal each other's triggers and the first to go would remove the name.
class TaskNames {
public:
  // One set serves every scheduler in the process. The local static is built on first use, and C++
  // makes that initialisation thread-safe.
  static TaskNames& instance() {
    static TaskNames names;
    return names;
  }

  // Fails for the timer's own name as well as for a name already in the set, where insert reports
  // false.
  bool claim(const std::string& name) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return name != KzoScheduler::kTimerTaskName && m_names.insert(name).second;
  }

  void release(const std::string& name) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_names.erase(name);
  }

private:
  std::mutex m_mutex;
  std::set<std::string> m_names;
};

// Holds a claimed name until the task is in the list.
class NameClaim {
public:
  explicit NameClaim(const std::string& name) : m_name(name) {
    // If the claim fails, the constructor throws and the destructor never runs, so the name stays
    // with the task that already holds it.
    if (!TaskNames::instance().claim(name)) {
      throw std::invalid_argument("[korvan::Scheduler] addTask: Task with the same name [" + name +
                                  "] already exists");
    }
  }
  // Gives the name back when addTask leaves by an exception before keep is called, so the same
  // name can be tried again.
  ~NameClaim() {
    if (!m_kept) {
      TaskNames::instance().release(m_name);
    }
  }
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

  void keep() { m_kept = true; }

private:
  std::string m_name;
  bool m_kept = false;
};

PosixThread::Attr TimerThreadAttr(const KzoScheduler::Attr& attr) {
  return PosixThread::Attr{KzoScheduler::kTimerTaskName, attr.priority, attr.cpuAffinity};
}

} // namespace

KzoScheduler::~KzoScheduler() {
  uninit();
  // Threads of tasks that run while the scheduler was never initialised.
  endAllTasks();
  // After a successful uninit the list is already empty and this does nothing. It matters when
  // uninit returned early.
  dropTasks();
}

KzoSt KzoScheduler::init(const Attr& attr, unsigned intervalMs) {
  // The interval is later a divisor in addTask, so zero must never be stored.
  if (intervalMs == 0) {
    log::error("[korvan::Scheduler] Period cannot be 0");
    return KzoFault();
  }
  return initTimer(attr,
                   std::make_shared<SchedulerTimerInternal>([this] { return triggerTasks(); },
                                                            TimerThreadAttr(attr), intervalMs),
                   intervalMs);
}

KzoSt KzoScheduler::init(unsigned intervalMs) { return init(Attr{}, intervalMs); }

// With an external timer the base interval counts as 1, so a task's intervalMs is simply its
// number of ticks: 5 means every fifth signal.
KzoSt KzoScheduler::init(const Attr& attr) {
  return initTimer(attr,
                   std::make_shared<SchedulerTimerExternal>([this] { return triggerTasks(); },
                                                            TimerThreadAttr(attr)),
                   1);
}

KzoSt KzoScheduler::initTimer(const Attr& attr, std::shared_ptr<SchedulerTimer> timer,
                              unsigned intervalMs) {
  // A running timer thread belongs to the timer it would replace.
  if (m_initialized) {
    log::error("[korvan::Scheduler] Scheduler already initialized");
    return KzoFault();
  }
  m_intervalMs = intervalMs;
  m_attr = attr;
  m_timer = std::move(timer);
  // If this fails, m_initialized stays false, so init can be called again and will replace the
  // timer stored above.
  const KzoSt st = m_timer->init();
  if (!IsKzoOk(st)) {
    return st;
  }
  LoopTimer::sleep(2);
  m_initialized.exchange(true);
  return KzoOk();
}

KzoSt KzoScheduler::start() {
  if (!m_initialized) {
    log::error("[korvan::Scheduler] Scheduler not initialized");
    return KzoFault();
  }
  LoopTimer::sleep(1);
  // Remembers only the tasks this call launched, so that a failure does not end those that were
  // already running. The pointers point into m_tasks and hold only while the list does not
  // reallocate.
  std::vector<TaskTriggerInfo*> startedHere;
  for (auto& entry : m_tasks) {
    const bool wasRunning = entry.task->isRunning();
    const KzoSt st = entry.task->start();
    if (!IsKzoOk(st)) {
      // Leave nothing running behind a scheduler that does not count as started.
      for (TaskTriggerInfo* started : startedHere) {
        endTask(*started);
      }
      return st;
    }
    if (!wasRunning) {
      startedHere.push_back(&entry);
    }
    log::info("[korvan::Scheduler] Thread created for task [{}]", entry.attr.name);
  }
  LoopTimer::sleep(1);
  // The clock is enabled last, so the first tick finds the task threads already launched.
  const KzoSt st = m_timer->enable();
  if (!IsKzoOk(st)) {
    return st;
  }
  m_started.exchange(true);
  return KzoOk();
}

// Ends one task and waits for its thread. A periodic task gets the stop request before
// triggerExit, so the request is in place by the time it is woken. A task without a period gets no
// stop request, only triggerExit and the wait.
KzoSt KzoScheduler::endTask(TaskTriggerInfo& entry) {
  SchedulerTask& task = *entry.task;
  if (task.type() == SchedulerTask::Periodic) {
    task.requestStop();
  } else if (task.type() != SchedulerTask::NoPeriod) {
    log::error("[Scheduler] Invalid trigger type");
    return KzoFault();
  }
  KzoSt st = task.triggerExit();
  if (!IsKzoOk(st)) {
    return st;
  }
  st = task.waitForExit();
  if (!IsKzoOk(st)) {
    return st;
  }
  log::info("[korvan::Scheduler] Thread exited and resources released for task [{}]",
            entry.attr.name);
  return KzoOk();
}

KzoSt KzoScheduler::stop() {
  if (!m_started) {
    return KzoOk();
  }
  // Cleared before the tasks end, so a periodic task added from now on is listed but not launched.
  m_started.exchange(false);
  for (auto& entry : m_tasks) {
    const KzoSt st = endTask(entry);
    if (!IsKzoOk(st)) {
      return st;
    }
  }
  // uninit disables the timer before it calls stop, so there may be nothing left to disable here.
  // The entries and their names stay in place; only dropTasks removes them.
  if (m_timer->isRunning()) {
    return m_timer->disable();
  }
  return KzoOk();
}

// Ends whatever still has a thread to join and ignores single failures, so one task that cannot be
// ended does not keep the rest from being tried.
void KzoScheduler::endAllTasks() {
  for (auto& entry : m_tasks) {
    if (entry.task->joinable()) {
      endTask(entry);
    }
  }
}

void KzoScheduler::dropTasks() {
  // The swap empties the list under the lock, but the entries are destroyed when the function
  // returns. A tick waiting for the lock is thus not held up by task destructors. Callers end the
  // threads first.
  std::vector<TaskTriggerInfo> dropped;
  {
    const std::lock_guard<std::mutex> lock(m_tasksMutex);
    dropped.swap(m_tasks);
  }
  for (const auto& entry : dropped) {
    TaskNames::instance().release(entry.attr.name);
  }
}

KzoSt KzoScheduler::uninit() {
  if (!m_initialized) {
    return KzoOk();
  }
  // The clock goes down before the tasks, so they are not triggered while they are being ended. A
  // fault on the way returns with m_initialized still true, which lets uninit be called again.
  if (m_timer) {
    KzoSt st = m_timer->disable();
    if (IsKzoFault(st)) {
      return st;
    }
    st = m_timer->uninit();
    if (IsKzoFault(st)) {
      return st;
    }
  }
  const KzoSt st = stop();
  if (IsKzoFault(st)) {
    return st;
  }
  // stop does nothing on a scheduler that was never started, yet tasks without a period may be
  // running since addTask. They are ended here.
  endAllTasks();
  dropTasks();
  m_started.exchange(false);
  m_initialized.exchange(false);
  return KzoOk();
}

// Blocks until the timer stops running, checking once per base interval: 5 ms gives a pause of
// 5000 microseconds. Returns at once if the scheduler is not started.
KzoSt KzoScheduler::join() {
  if (m_started) {
    while (m_timer->isRunning()) {
      LoopTimer::usleep(m_intervalMs * 1000);
    }
  }
  return KzoOk();
}

void KzoScheduler::preAllocateMem(std::size_t /*size*/) {}

KzoSt KzoScheduler::triggerTasks() {
  // Read once, so all tasks triggered in one tick get the same time.
  const double now = base::_Clock_CurrentTime();
  const std::lock_guard<std::mutex> lock(m_tasksMutex);
  for (auto& entry : m_tasks) {
    SchedulerTask& task = *entry.task;
    if (task.type() != SchedulerTask::Periodic) {
      continue;
    }
    // Posting to a body that has ended would only pile up its semaphore until
    // the post fails and stops every task.
    if (task.hasEnded()) {
      // An ended task stays in the list, so without this condition the error would be logged again
      // on each tick.
      if (task.state() == SchedulerTask::kStateRunning && task.claimEndReport()) {
        log::error("[korvan::Scheduler] Task [{}] has ended and is no longer triggered",
                   entry.attr.name);
      }
      continue;
    }
    // With a reload of 3 the countdown goes 3, 2, 1, 0 and the task fires on the third tick, then
    // starts again at 3. A new task therefore waits a full period before its first trigger.
    if (--entry.countdown <= 0) {
      entry.countdown = entry.reload;
      const KzoSt st = task.trigger(now);
      if (!IsKzoOk(st)) {
        // A failed trigger ends the tick here, so later entries are not counted down, and the
        // fault goes back to the caller.
        return st;
      }
    }
  }
  return KzoOk();
}

void KzoScheduler::printStatistics() const {
  if (!m_started) {
    log::warn("Scheduler not started yet");
  }
  log::info("interval: {} ms, priority: {}, affinity: {}", m_intervalMs, m_attr.priority,
            m_attr.cpuAffinity);
  if (m_timer) {
    m_timer->printStatistics("");
  }
  // Works on a copy of the list, so the slow logging does not hold the lock that the tick needs.
  // The shared pointers in the copy keep each task alive meanwhile.
  for (const auto& entry : tasks()) {
    const SchedulerTask& task = *entry.task;
    const auto tid = static_cast<unsigned long>(task.tid());
    if (!task.isRunning()) {
      log::info("Scheduler task [{}] is not running", entry.attr.name);
    } else if (task.type() == SchedulerTask::Periodic) {
      const auto& cost = task.timeCostStat();
      const auto& lat = task.latencyStat();
      // Prints the period in effect, which is the rounded one and may be shorter than the one
      // asked for.
      log::info("[{}]\t[period] {} ms [tid] {} [pri] {} [cpu] {}", entry.attr.name,
                static_cast<unsigned>(entry.reload) * m_intervalMs, tid, entry.attr.priority,
                entry.attr.cpuAffinity);
      log::info("\t\t[timecost][total: {}] max: {} at {}, min: {} at {}, avg: {}, cur: {}",
                cost.m_count, cost.m_max, cost.m_maxIndex, cost.m_min, cost.m_minIndex, cost.m_avg,
                cost.m_cur);
      log::info("\t\t[latency] [total: {}] max: {} at {}, min: {} at {}, avg: {}, cur: {}",
                lat.m_count, lat.m_max, lat.m_maxIndex, lat.m_min, lat.m_minIndex, lat.m_avg,
                lat.m_cur);
    } else if (task.type() == SchedulerTask::NoPeriod) {
      log::info("\t[{}]\t[no period] [tid] {} [pri] {} [cpu] {}", entry.attr.name, tid,
                entry.attr.priority, entry.attr.cpuAffinity);
    } else {
      log::warn("triggerType is not supported for task [{}]", entry.attr.name);
    }
  }
}

// The copies share the task objects, but their countdowns are frozen at the time of the call.
std::vector<KzoScheduler::TaskTriggerInfo> KzoScheduler::tasks() const {
  const std::lock_guard<std::mutex> lock(m_tasksMutex);
  return m_tasks;
}

void KzoScheduler::append(TaskTriggerInfo info) {
  const std::lock_guard<std::mutex> lock(m_tasksMutex);
  m_tasks.push_back(std::move(info));
}

std::shared_ptr<SchedulerTask> KzoScheduler::addTask(std::function<void()>&& task,
                                                     const std::string& name, unsigned intervalMs,
                                                     int priority, int cpuAffinity) {
  // A plain function never ends its task's loop by itself.
  std::function<KzoSt()> body = [work = std::move(task)]() {
    work();
    return KzoOk();
  };
  return addTask(std::move(body), PosixThread::Attr{name, priority, cpuAffinity}, intervalMs);
}

std::shared_ptr<SchedulerTask> KzoScheduler::addTask(std::function<KzoSt()>&& task,
                                                     const PosixThread::Attr& attr,
                                                     unsigned intervalMs) {
  // The base interval divides every period.
  if (!m_initialized) {
    throw std::logic_error("[korvan::Scheduler] addTask: Scheduler not initialized");
  }
  // Integer division rounds the period down: 7 ms on a 2 ms base gives 3 ticks and remainder 1, so
  // the task runs every 6 ms and a warning is logged.
  const unsigned reload = intervalMs / m_intervalMs;
  const unsigned remainder = intervalMs % m_intervalMs;
  // A shorter interval would give a reload of 0 and fire on every tick. An equal one is accepted,
  // with a reload of 1.
  if (intervalMs < m_intervalMs) {
    throw std::invalid_argument(
        "[korvan::Scheduler] addTask: Task interval should be greater than scheduler interval [" +
        std::to_string(m_intervalMs) + " ms]");
  }
  // Declared before the task object, so on an exception the task is destroyed first and its name
  // is released after it.
  NameClaim claim(attr.name);
  if (remainder != 0) {
    log::warn("[korvan::Scheduler] Period should be N times of scheduler period, the input "
              "period {} ms is considered as {} ms",
              intervalMs, m_intervalMs * reload);
  }
  auto created = std::make_shared<SchedulerTask>(std::move(task), attr, SchedulerTask::Periodic);
  // Before start the task is only listed, and start launches it later. Once started it is launched
  // here, ahead of append, so the tick never sees a task that failed to start.
  if (m_started && !IsKzoOk(created->start())) {
    throw std::runtime_error("[korvan::Scheduler] Failed to start periodic task after adding it");
  }
  const int ticks = static_cast<int>(reload);
  append(TaskTriggerInfo{created, attr, ticks, ticks});
  // Called only after append has succeeded. From here on dropTasks is what releases the name.
  claim.keep();
  return created;
}

std::shared_ptr<SchedulerTask> KzoScheduler::addTask(std::function<KzoSt()>&& task,
                                                     const std::string& name, unsigned intervalMs) {
  // Uses priority 1 and affinity -1, not the defaults of KzoScheduler::Attr, which apply to the
  // timer thread.
  return addTask(std::move(task), PosixThread::Attr{name, 1, -1}, intervalMs);
}

std::shared_ptr<SchedulerTask> KzoScheduler::addTask(std::function<KzoSt()>&& task,
                                                     const PosixThread::Attr& attr) {
  NameClaim claim(attr.name);
  auto created = std::make_shared<SchedulerTask>(std::move(task), attr, SchedulerTask::NoPeriod);
  // The thread starts at once, whether or not the scheduler is initialised or started, as no base
  // interval is involved.
  if (!IsKzoOk(created->start())) {
    throw std::runtime_error("[korvan::Scheduler] Failed to start non-period task after adding it");
  }
  // Both counters are 0 and never read by the tick, which skips tasks that are not periodic. The
  // entry is listed so that stop and uninit can end the thread.
  append(TaskTriggerInfo{created, attr, 0, 0});
  claim.keep();
  return created;
}

std::shared_ptr<SchedulerTask> KzoScheduler::addTask(std::function<KzoSt()>&& task,
                                                     const std::string& name) {
  return addTask(std::move(task), PosixThread::Attr{name, 1, -1});
}

} // namespace korvan::scheduler
