/*
 * Wraps a named POSIX semaphore that counts triggers between threads. m_sem is null until init
 * succeeds, and wait, post and the destructor test it first, so a failed init leads to fault
 * results instead of a call on a bad handle.
 */
#include "scheduler/semaphore.h"

#include "base/log.h"
#include "scheduler/status.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace korvan::scheduler {

namespace log = korvan::base::log;

namespace {

std::string ErrorText(int err) { return std::strerror(err); }

} // namespace

Semaphore::~Semaphore() {
  if (m_sem == nullptr) {
    return;
  }
  if (sem_close(m_sem) != 0) {
    log::error("sem_close() failed: {}", ErrorText(errno));
  }
  // Removes only the name; handles opened elsewhere keep working until they are closed.
  if (sem_unlink(m_name.c_str()) != 0) {
    log::error("sem_unlink() failed: {}", ErrorText(errno));
  }
}

KzoSt Semaphore::init(const std::string& name) {
  m_name = name;
  if (m_sem != nullptr) {
    sem_close(m_sem);
  }
  // The mode and the count of 0 apply only if the name is new, in which case the first wait blocks
  // until a post. An existing semaphore keeps its current count.
  sem_t* sem = sem_open(name.c_str(), O_CREAT, 0644, 0);
  if (sem == SEM_FAILED) {
    m_sem = nullptr;
    log::error("[korvan::Scheduler] Failed to open semaphore: root privilege is required");
    return KzoFault();
  }
  m_sem = sem;
  return KzoOk();
}

KzoSt Semaphore::wait() {
  if (m_sem == nullptr) {
    log::error("sem_wait() failed: {}", ErrorText(EINVAL));
    return KzoFault();
  }
  // A signal must not end the task's wait; sem_wait stays a cancellation point.
  int r = 0;
  while ((r = sem_wait(m_sem)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    log::error("sem_wait() failed: {}", ErrorText(errno));
    return KzoFault();
  }
  return KzoOk();
}

KzoSt Semaphore::post() {
  if (m_sem == nullptr) {
    log::error("sem_post() failed: {}", ErrorText(EINVAL));
    return KzoFault();
  }
  if (sem_post(m_sem) != 0) {
    log::error("sem_post() failed: {}", ErrorText(errno));
    return KzoFault();
  }
  return KzoOk();
}

} // namespace korvan::scheduler
