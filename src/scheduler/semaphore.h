#pragma once

// A named POSIX semaphore, opened under exactly the given name and removed from
// the system when the object goes.

#include "base/kzo_state.h"

#include <semaphore.h>

#include <string>

namespace korvan::scheduler {

class Semaphore {
public:
  Semaphore() = default;
  virtual ~Semaphore();

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  KzoSt init(const std::string& name);
  // Blocks until the count is above zero; a signal does not end the wait.
  KzoSt wait();
  KzoSt post();

  bool isOpen() const { return m_sem != nullptr; }
  const std::string& name() const { return m_name; }

private:
  sem_t* m_sem = nullptr;
  std::string m_name;
};

} // namespace korvan::scheduler
