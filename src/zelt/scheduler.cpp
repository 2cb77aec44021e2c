/*
 * Runs periodic tasks by wrapping a KzoScheduler behind a private Impl, adding argument checks and
 * exceptions. The constructor initializes the core with a timer priority above that of any task;
 * AddTask then registers tasks, and has to come before Start. A call at the wrong time throws
 * std::logic_error, a bad argument std::invalid_argument, and a failure of the core to initialize,
 * start or stop std::runtime_error.
 */
#include "korvan/zelt/scheduler.h"

#include "scheduler/kzo_scheduler.h"
#include "zelt/errors.h"

#include <sched.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace korvan::zelt {

namespace {

constexpr errors::Op kSchedulerOp{"Scheduler"};
constexpr errors::Op kAddTaskOp{"Scheduler", "AddTask"};
constexpr errors::Op kStartTasksOp{"Scheduler", "Start"};
constexpr errors::Op kStopTasksOp{"Scheduler", "Stop"};

} // namespace

class Scheduler::Impl {
public:
  // Leaves the top FIFO priority to the timer. On Linux, where SCHED_FIFO spans 1 to 99, tasks may
  // use 1 to 98.
  Impl()
      : m_maxPriority(sched_get_priority_max(SCHED_FIFO) - 1),
        m_minPriority(sched_get_priority_min(SCHED_FIFO)) {}
  virtual ~Impl() = default;

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  scheduler::KzoScheduler m_scheduler;
  // Counts the tasks accepted by AddTask; Stop does not lower it.
  std::size_t m_numTasks = 0;
  int m_maxPriority;
  int m_minPriority;
};

Scheduler::Scheduler() : m_impl(std::make_unique<Impl>()) {
  spdlog::debug("[korvan::zelt::Scheduler] Initializing scheduler ...");
  // The timer runs one step above the highest priority a task may have.
  const scheduler::KzoScheduler::Attr timer{sched_get_priority_max(SCHED_FIFO), 1};
  // If this fails, the throw leaves the constructor and m_impl, already built, is released with
  // everything in it.
  if (!IsKzoOk(m_impl->m_scheduler.init(timer, 1))) {
    throw std::runtime_error(errors::Message(kSchedulerOp, "Failed to initialize scheduler"));
  }
  spdlog::debug("[korvan::zelt::Scheduler] Initialization complete");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Scheduler::~Scheduler() = default;

void Scheduler::AddTask(std::function<void()>&& task, const std::string& task_name, int interval,
                        int priority, int cpu_affinity) {
  auto& core = m_impl->m_scheduler;
  if (!core.isInitialized()) {
    throw std::logic_error(errors::Message(kAddTaskOp, "Scheduler not initialized"));
  }
  if (core.isStarted()) {
    throw std::logic_error(errors::Message(kAddTaskOp, "Scheduler already started"));
  }
  // Zero skips the range check and selects non-real-time scheduling. With a range of 1 to 98, both
  // 99 and -1 are rejected.
  if (priority != 0 && (priority < m_impl->m_minPriority || priority > m_impl->m_maxPriority)) {
    throw std::invalid_argument(errors::Message(
        kAddTaskOp, "Priority must be [" + std::to_string(m_impl->m_minPriority) + "\xE2\x80\x93" +
                        std::to_string(m_impl->m_maxPriority) +
                        "] for real-time scheduling, or [0] for non-real-time scheduling"));
  }
  // Must precede the cast to unsigned below, which would turn -1 into an interval of billions of
  // milliseconds.
  if (interval <= 0) {
    throw std::invalid_argument(
        errors::Message(kAddTaskOp, "Interval cannot be smaller than [1 ms]"));
  }
  // Together with the next check this leaves -1 and values from 2 upward; no upper bound is tested
  // here.
  if (cpu_affinity < -1) {
    throw std::invalid_argument(
        errors::Message(kAddTaskOp, "CPU affinity cannot be smaller than [-1]"));
  }
  if (cpu_affinity == 0 || cpu_affinity == 1) {
    throw std::invalid_argument(
        errors::Message(kAddTaskOp, "CPU affinity cannot be set to 0 or 1"));
  }
  // An empty function would only fail on the task's thread, long after this call.
  if (!task) {
    throw std::invalid_argument(errors::Message(kAddTaskOp, "Task function is empty"));
  }
  // The function is moved away here, so the checks that need it stand above and nothing below may
  // use it.
  core.addTask(std::move(task), task_name, static_cast<unsigned>(interval), priority, cpu_affinity);
  spdlog::debug("[korvan::zelt::Scheduler::AddTask] Added task [{}] (Interval: {}ms | Priority: "
                "{} | CPU affinity: {})",
                task_name, interval, priority, cpu_affinity);
  // Reached only when addTask has returned, so a task refused by an exception is not counted.
  ++m_impl->m_numTasks;
}

void Scheduler::Start() {
  auto& core = m_impl->m_scheduler;
  if (!core.isInitialized()) {
    throw std::logic_error(errors::Message(kStartTasksOp, "Scheduler not initialized"));
  }
  // Whether a repeated Start succeeds is left to the core's own status; only initialization is
  // checked beforehand.
  if (!IsKzoOk(core.start())) {
    throw std::runtime_error(errors::Message(kStartTasksOp, "Failed to start the tasks"));
  }
  spdlog::debug("[korvan::zelt::Scheduler::Start] All tasks started");
}

void Scheduler::Stop() {
  auto& core = m_impl->m_scheduler;
  if (!core.isInitialized()) {
    throw std::logic_error(errors::Message(kStopTasksOp, "Scheduler not initialized"));
  }
  if (!core.isStarted()) {
    throw std::logic_error(errors::Message(kStopTasksOp, "Tasks not started"));
  }
  if (!IsKzoOk(core.stop())) {
    throw std::runtime_error(errors::Message(kStopTasksOp, "Failed to stop the tasks"));
  }
  spdlog::debug("[korvan::zelt::Scheduler::Stop] All tasks stopped");
}

// The highest priority AddTask accepts, one below the system's maximum.
int Scheduler::max_priority() const { return m_impl->m_maxPriority; }

int Scheduler::min_priority() const { return m_impl->m_minPriority; }

std::size_t Scheduler::num_tasks() const { return m_impl->m_numTasks; }

} // namespace korvan::zelt
