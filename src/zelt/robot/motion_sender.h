#pragma once

// The part of a motion call after its preconditions: the timeliness warning
// of the streaming calls, the checks of the batch, the sequence number, the
// store into the link's publisher, which fills its message in place, and the
// one write.
//
// A failed write of a non-real-time call throws std::runtime_error. A failed
// write of a streaming call is counted and logged at most once a second, so a
// 1 kHz loop is neither stopped nor flooded; the counter is readable from any
// thread.
//
// After the first call of a given shape nothing on the streaming path
// allocates or logs, and the only locks taken are the link's own short ones.
// Not thread-safe otherwise: one thread at a time, as for every motion call.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zelt/errors.h"
#include "zelt/robot/motion_operations.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt::motion {

class MotionSender {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFailureLogInterval = std::chrono::seconds(1);

  // Checks, numbers, stores and writes one batch. `counter` is the robot's
  // motion command counter: it advances only once every entry passed its
  // checks, and stays advanced when the write fails.
  template <typename Op>
  void Send(zelt_impl::ZELTClient& link, const std::map<JointGroup, typename Op::Cmd>& cmds,
            std::size_t dof, bool verbose, std::uint64_t& counter) {
    if constexpr (Op::kStreaming) {
      if (verbose && link.timeliness_degraded.load()) {
        WarnTimeliness(Op::kName);
      }
    }
    CheckBatch<Op>(cmds, dof);
    ++counter;
    link.motion_commands_pub.Store(cmds, dof, counter);
    if constexpr (Op::kStreaming) {
      if (!IsKzoOk(link.motion_commands_pub.PublishSilently())) {
        StreamingPublishFailed(Op::kName);
      }
    } else {
      if (!IsKzoOk(link.motion_commands_pub.Publish())) {
        throw std::runtime_error(
            errors::Message(errors::RobotOp(Op::kName), errors::kNotDelivered));
      }
    }
  }

  // Streaming writes that failed since construction.
  std::uint64_t failed_publishes() const { return failed_publishes_.load(); }

private:
  static void WarnTimeliness(std::string_view op);
  void StreamingPublishFailed(std::string_view op);

  std::atomic<std::uint64_t> failed_publishes_{0};
  std::uint64_t failures_logged_ = 0;
  Clock::time_point last_failure_log_{};
  bool failure_logged_ = false;
};

} // namespace korvan::zelt::motion
