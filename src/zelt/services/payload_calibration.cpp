#include "zelt/services/payload_calibration.h"

#include <string>
#include <thread>

#include "zelt/errors.h"
#include "zelt/robot/robot_access.h"
#include "zelt/robot/robot_programs.h"
#include "zelt/services/service_support.h"

namespace korvan::zelt::calibration {
namespace {

constexpr errors::Op kPayloadCalibration{"Tool", "CalibratePayloadParams"};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(errors::Message(kPayloadCalibration, what));
}

// Waits for the plan to end, checking on every look that the answer can
// still be trusted: a lost link freezes the running flag, and a fault ends
// the calibration whatever the flag says.
void AwaitPlanEnd(const Robot& robot, const PayloadTiming& timing) {
  const auto give_up = std::chrono::steady_clock::now() + timing.deadline;
  while (true) {
    if (!robot.connected()) {
      Fail("Lost connection to the robot during the calibration");
    }
    if (robot.fault()) {
      Fail("Fault occurred during the calibration");
    }
    if (!robot.busy()) {
      return;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      Fail("Calibration did not finish within " + service::SecondsText(timing.deadline));
    }
    std::this_thread::sleep_for(timing.poll);
  }
}

// The plan's end shows on the real-time states and a fault on the state
// stream, and the two travel apart: a fault that ended the plan may not have
// arrived when the end did. The second state-stream sample heard after the end
// left the controller after it (the first may have been on its way already).
void AwaitStateStreamAfterEnd(zelt_impl::ZELTClient& link, const PayloadTiming& timing) {
  // A stream that stays silent shows no fault either: the fault check after
  // this wait is all there is to do either way.
  link.data_stream.AwaitReceived(link.data_stream.ReceivedCount() + 2,
                                 std::chrono::steady_clock::now() + timing.catch_up);
}

} // namespace

ToolParams CalibratePayload(const Robot& robot, zelt_impl::ZELTClient& link, bool tool_mounted,
                            const PayloadTiming& timing) {
  // Without the state stream a fault never shows, and a faulted calibration
  // would pass for a good one.
  if (robot.lite()) {
    throw std::logic_error(errors::Message(
        kPayloadCalibration, "Not available in lite mode: the robot's faults cannot be seen"));
  }
  errors::RequireIdle(robot, kPayloadCalibration);
  Robot& operated = RobotAccess::Operate(robot);
  operated.SwitchMode(Mode::NRT_PLAN_EXECUTION);
  const programs::RobotLink plans{link, false, [&robot] { return robot.operational_status(); }};
  programs::ExecutePlan(plans, tool_mounted ? kPlanWithTool : kPlanWithoutTool, false, true);
  AwaitPlanEnd(robot, timing);
  AwaitStateStreamAfterEnd(link, timing);
  if (robot.fault()) {
    Fail("Fault occurred during the calibration");
  }
  ToolParams result{};
  if (!IsKzoOk(link.operations_rpc.RequestToolPayloadCaliResult(result))) {
    Fail("Failed to get the calibration result");
  }
  operated.Stop();
  return result;
}

} // namespace korvan::zelt::calibration
