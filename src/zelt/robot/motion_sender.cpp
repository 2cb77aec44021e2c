/*
 * Handles the logging side of streaming sends: the timeliness warning repeats on each call, while
 * write failures are counted one by one and reported in throttled batches.
 */
#include "zelt/robot/motion_sender.h"

#include <spdlog/spdlog.h>

namespace korvan::zelt::motion {

void MotionSender::WarnTimeliness(std::string_view op) {
  spdlog::warn("[korvan::zelt::Robot::{}] Timeliness failure: the number of commands that failed "
               "to arrive the robot in real time has reached the specified limit. Performance "
               "degradation and unexpected behavior may occur, please use with caution!",
               op);
}

void MotionSender::StreamingPublishFailed(std::string_view op) {
  const std::uint64_t failed = failed_publishes_.fetch_add(1) + 1;
  const auto now = Clock::now();
  if (failure_logged_ && now - last_failure_log_ < kFailureLogInterval) {
    return;
  }
  // Traced: failure 1 logs "1 since, 1 in all"; failures 2 to 500 within the second stay silent;
  // failure 501 after it logs "500 since, 501 in all".
  spdlog::error("[korvan::zelt::Robot::{}] Failed to publish motion commands message ({} "
                "failed since the last report, {} in all)",
                op, failed - failures_logged_, failed);
  failures_logged_ = failed;
  last_failure_log_ = now;
  failure_logged_ = true;
}

} // namespace korvan::zelt::motion
