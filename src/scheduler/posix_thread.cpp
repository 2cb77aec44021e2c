/*
 * Runs a function on a pthread that first configures itself. create keeps an EntryParams record on
 * its own stack and blocks on the promise in it; threadEntryWrapper applies priority, CPU and
 * memory lock, writes the outcome, fulfils the promise and only then calls m_entry. m_joinable
 * tells whether m_tid may be used: create sets it, and cancel, join and detach go by it. It is a
 * plain bool without a lock, so callers must not run these methods on one object at the same time.
 */
#include "scheduler/posix_thread.h"

#include "base/log.h"
#include "scheduler/status.h"

#include <sched.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace korvan::scheduler {

namespace log = korvan::base::log;

namespace {

constexpr std::size_t kCpuSetBits = 1024;
// The range test in setCpuAffinity relies on this size: 128 bytes * 8 = 1024 CPUs, numbered 0 to
// 1023.
static_assert(sizeof(cpu_set_t) * 8 == kCpuSetBits);

} // namespace

// Start-up hand-over from the new thread to create. The promise only says that status and errorMsg
// are final; the outcome itself is in status, which is why success and failure both set true.
struct PosixThread::EntryParams {
  PosixThread* thread;
  KzoSt status;
  std::string errorMsg;
  std::promise<bool> promise;
};

PosixThread::PosixThread(const Attr& attr) : m_attr(attr) {}

// Neither cancels nor joins, so a running thread must be ended before m_entry is destroyed.
PosixThread::~PosixThread() = default;

KzoSt PosixThread::create(std::function<KzoSt()> entry) {
  if (!entry) {
    log::error("[korvan::Scheduler] User thread entry is nullptr");
    return KzoFault();
  }
  // The body of a thread that has not been joined may still be in use.
  if (m_joinable) {
    log::error("[korvan::Scheduler] Task thread [{}] is already created", m_attr.name);
    return KzoFault();
  }
  m_entry = std::move(entry);

  EntryParams params{this, KzoOk(), std::string(), std::promise<bool>()};
  std::future<bool> started = params.promise.get_future();
  if (pthread_create(&m_tid, nullptr, &PosixThread::threadEntryWrapper, &params) != 0) {
    log::error("[korvan::Scheduler] Failed to create task thread");
    return KzoFault();
  }
  m_joinable = true;
  started.wait();
  if (IsKzoOk(params.status)) {
    return KzoOk();
  }
  log::error(params.errorMsg);
  // The thread returns right after its report; reap it so it does not linger.
  pthread_join(m_tid, nullptr);
  m_joinable = false;
  return KzoFault();
}

void* PosixThread::threadEntryWrapper(void* raw) {
  if (raw == nullptr) {
    log::error("[korvan::Scheduler] threadEntryWrapper: <param> is nullptr");
    return nullptr;
  }
  auto* params = static_cast<EntryParams*>(raw);
  PosixThread* const thread = params->thread;
  if (thread == nullptr) {
    log::error("[korvan::Scheduler] threadEntryWrapper: <paramsPtr> is nullptr");
    return nullptr;
  }
  const char* failure = nullptr;
  // The first failing step skips the rest. Priority and affinity are set for the calling thread,
  // so this has to run here and not in create.
  if (!IsKzoOk(setPriority(thread->m_attr.priority))) {
    failure = "[korvan::Scheduler] Failed to set thread priority: root privilege is required";
  } else if (!IsKzoOk(setCpuAffinity(thread->m_attr.cpuAffinity))) {
    failure = "[korvan::Scheduler] Failed to set CPU affinity: the specified core does not exist";
  } else if (!IsKzoOk(lockStack())) {
    failure = "[korvan::Scheduler] Failed to lock stack";
  }
  if (failure != nullptr) {
    params->status = KzoFault();
    params->errorMsg = failure;
    params->promise.set_value(true);
    return nullptr;
  }
  // The record lives on the creator's stack: not touched after this point.
  params->promise.set_value(true);
  // The body's status is dropped here; a body that wants it known must report it itself.
  thread->m_entry();
  return nullptr;
}

// Only requests cancellation, and returns OK even when the request is refused. The thread stays
// joinable, so join must still follow.
KzoSt PosixThread::cancel() {
  // Once joined, the id may name another thread or none at all.
  const int r = m_joinable ? pthread_cancel(m_tid) : ESRCH;
  if (r != 0) {
    log::warn("[korvan::Scheduler] Failed to cancel pthread: {}", std::string(std::strerror(r)));
  }
  return KzoOk();
}

KzoSt PosixThread::join() {
  const int r = m_joinable ? pthread_join(m_tid, nullptr) : EINVAL;
  if (r != 0) {
    log::error("[korvan::Scheduler] Failed to join pthread: {}", std::string(std::strerror(r)));
    return KzoFault();
  }
  m_joinable = false;
  return KzoOk();
}

KzoSt PosixThread::detach() {
  const int r = m_joinable ? pthread_detach(m_tid) : EINVAL;
  if (r != 0) {
    log::error("[korvan::Scheduler] Failed to detach pthread: {}", std::string(std::strerror(r)));
    return KzoFault();
  }
  m_joinable = false;
  return KzoOk();
}

// SCHED_OTHER takes only priority 0, so 0 selects it and any other value must fit the SCHED_FIFO
// range. On Linux that is 1 to 99: 1 passes, 100 is refused before anything is changed.
KzoSt PosixThread::setPriority(int priority) {
  int policy = SCHED_OTHER;
  if (priority != 0) {
    if (priority < sched_get_priority_min(SCHED_FIFO) ||
        priority > sched_get_priority_max(SCHED_FIFO)) {
      log::error("[korvan::Scheduler] Priority {} is not suppoted by SCHED_FIFO nor SCHED_OTHER",
                 priority);
      return KzoFault();
    }
    policy = SCHED_FIFO;
  }
  sched_param param{};
  param.sched_priority = priority;
  const int r = pthread_setschedparam(pthread_self(), policy, &param);
  if (r != 0) {
    log::error("[korvan::Scheduler] Failed to set pthread sched param: {}",
               std::string(std::strerror(r)));
    return KzoFault();
  }
  return KzoOk();
}

KzoSt PosixThread::setCpuAffinity(int cpuAffinity) {
  if (cpuAffinity == -1) {
    return KzoOk();
  }
  if (cpuAffinity < -1) {
    log::error("[korvan::Scheduler] Invalid CPU number: {}", cpuAffinity);
    return KzoFault();
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  // A number beyond the set, such as 1024, leaves it empty. The call below then fails with an
  // error, as it does for a CPU that does not exist.
  if (static_cast<std::size_t>(cpuAffinity) < kCpuSetBits) {
    CPU_SET(static_cast<std::size_t>(cpuAffinity), &set);
  }
  const int r = pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
  if (r != 0) {
    log::error("[korvan::Scheduler] Failed to set pthread CPU affinity: {}",
               std::string(std::strerror(r)));
    return KzoFault();
  }
  return KzoOk();
}

// Locks present and future pages of the whole process, not just one stack, so that they are not
// paged out. Unlike the pthread calls, mlockall reports its error through errno.
KzoSt PosixThread::lockStack() {
  if (mlockall(MCL_CURRENT | MCL_FUTURE) == -1) {
    log::error("[korvan::Scheduler] Failed to lock memory: {}", std::string(std::strerror(errno)));
    return KzoFault();
  }
  return KzoOk();
}

} // namespace korvan::scheduler
