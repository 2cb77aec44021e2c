#include "middleware/process_logger.h"

#include <spdlog/spdlog.h>

namespace korvan::middleware {

void ReadyProcessLogger() {
  // A guard compiled here, not in the library: every thread that passes it is
  // ordered after the logger's creation, the threads it then starts too.
  static const bool ready = spdlog::default_logger_raw() != nullptr;
  static_cast<void>(ready);
}

} // namespace korvan::middleware
