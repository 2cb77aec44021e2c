#pragma once

// The payload identification behind Tool::CalibratePayloadParams, with its
// timing open to tests.

#include <chrono>

#include "korvan/zelt/robot.h"
#include "korvan/zelt/tool.h"

namespace korvan::zelt_impl {
class ZELTClient;
} // namespace korvan::zelt_impl

namespace korvan::zelt::calibration {

inline constexpr const char* kPlanWithTool = "PLAN-ToolDynCaliWithTool-ZELT";
inline constexpr const char* kPlanWithoutTool = "PLAN-ToolDynCaliNoTool-ZELT";

struct PayloadTiming {
  // How often the plan's end is looked for.
  std::chrono::milliseconds poll{1000};
  // Longest wait for the plan to end. The controller's identification plans
  // take a few minutes at most; ten leave room for a slowed plan, and a plan
  // still running then is reported rather than waited on forever.
  std::chrono::milliseconds deadline{std::chrono::minutes(10)};
  // Longest wait, once the plan has ended, for the state stream to catch up.
  std::chrono::milliseconds catch_up{1000};
};

// Switches to plan execution, runs the identification plan, waits for its
// end (giving up on a fault, a lost link or the deadline) and reads the
// result; back in IDLE only on success.
ToolParams CalibratePayload(const Robot& robot, zelt_impl::ZELTClient& link, bool tool_mounted,
                            const PayloadTiming& timing = {});

} // namespace korvan::zelt::calibration
