#pragma once

#include <cstdint>

// Result of an internal operation: a code and the category that can name it.
// Statuses are returned by value instead of throwing.

enum class KzoGeneralState : int {
  OK = 100000,
  WARNING = 200000,
  FAULT = 300000,
  CRITICAL_FAULT = 400000,
};

class KzoStateCategory {
public:
  virtual ~KzoStateCategory() = default;
  virtual const char* name() const = 0;
  virtual const char* message(int code) const = 0;
};

// The one process-wide category; every call returns the same instance.
const KzoStateCategory* KzoGeneralStateCategory();

struct KzoSt {
  std::int32_t code = 0;
  const KzoStateCategory* category = KzoGeneralStateCategory();
};

KzoSt _MakeKzoState(KzoGeneralState state);

// The two readings callers use: success is exactly OK, a fault is FAULT or worse.
inline bool IsKzoOk(const KzoSt& st) { return st.code == static_cast<int>(KzoGeneralState::OK); }
inline bool IsKzoFault(const KzoSt& st) {
  return st.code >= static_cast<int>(KzoGeneralState::FAULT);
}
