// Enabling, fault clearing, brakes, external axes, positioner, digital
// outputs and the timeliness limit: one remote call each, after their checks.

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "protocol/procedures.h"
#include "zelt/errors.h"
#include "zelt/robot/robot_impl.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt {

namespace {

using zelt_impl::GeneralCallArgs;

using protocol::Procedure;

constexpr int kFaultPollMs = 1000;
// The controller's first report of its safety inputs can trail the real-time
// states that end construction, on a busy host by hundreds of milliseconds,
// and until it comes the e-stop reads as not released. Enabling waits for
// that report as long as a construction searches for the controller.
constexpr std::chrono::milliseconds kSafetyReportWait{2000};
constexpr int kSafetyReportPollMs = 5;
// Sent for a port this call leaves alone.
constexpr int kPortNotSet = -1;

GeneralCallArgs Toggle(bool on) {
  GeneralCallArgs args;
  args.int_args = {on ? 1 : 0};
  return args;
}

} // namespace

void Robot::Enable() {
  constexpr errors::Op kWhere = errors::RobotOp("Enable");
  errors::RequireConnected(*this, kWhere);
  const auto& stream = impl_->client->data_stream;
  const auto deadline = std::chrono::steady_clock::now() + kSafetyReportWait;
  while (stream.ReceivedCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    zelt_impl::SleepMs(kSafetyReportPollMs);
  }
  errors::RequireEstopReleased(*this, kWhere);
  errors::RequireDelivered(impl_->client->operations_rpc.GeneralCall(Procedure::kEnable, {}),
                           kWhere);
}

bool Robot::ClearFault(unsigned int timeout_sec) {
  errors::RequireDelivered(impl_->client->operations_rpc.GeneralCall(Procedure::kClearFault, {}),
                           errors::RobotOp("ClearFault"));
  // The controller needs time to clear; the first look comes a second later.
  for (std::uint64_t n = 1; n <= timeout_sec; ++n) {
    zelt_impl::SleepMs(kFaultPollMs);
    if (!fault()) {
      return true;
    }
  }
  return false;
}

void Robot::LockExternalAxes(bool toggle) {
  constexpr errors::Op kWhere = errors::RobotOp("LockExternalAxes");
  errors::RequireIdle(*this, kWhere);
  errors::RequireDelivered(
      impl_->client->operations_rpc.GeneralCall(Procedure::kLockExternalAxes, Toggle(toggle)),
      kWhere);
}

void Robot::SyncWithPositioner(bool toggle) {
  errors::RequireDelivered(
      impl_->client->operations_rpc.GeneralCall(Procedure::kSyncWithPositioner, Toggle(toggle)),
      errors::RobotOp("SyncWithPositioner"));
}

void Robot::SetTimelinessFailureLimit(double percentage) {
  errors::CheckWithin(errors::RobotOp("SetTimelinessFailureLimit"), "percentage", percentage, 0.0,
                      100.0);
  impl_->client->timeliness_failure_limit.store(percentage);
}

void Robot::SetDigitalOutputs(const std::map<unsigned int, bool>& digital_outputs) {
  constexpr errors::Op kWhere = errors::RobotOp("SetDigitalOutputs");
  GeneralCallArgs args;
  args.int_args.assign(kIOPorts, kPortNotSet);
  for (const auto& [port, level] : digital_outputs) {
    if (port >= kIOPorts) {
      throw std::invalid_argument(
          errors::Message(kWhere, "Input map contains port index outside the valid range"));
    }
    args.int_args[port] = level ? 1 : 0;
  }
  errors::RequireDelivered(
      impl_->client->operations_rpc.GeneralCall(Procedure::kSetDigitalOutputs, args), kWhere);
}

void Robot::Brake(bool engage, const std::vector<JointGroup>& groups) {
  constexpr errors::Op kWhere = errors::RobotOp("Brake");
  if (!IsMedical(impl_->model)) {
    throw std::logic_error(
        errors::Message(kWhere, "This function is only available to medical robots"));
  }
  for (JointGroup group : groups) {
    if (!impl_->IsGroupStopped(group, "Brake")) {
      throw std::logic_error(
          errors::Message(kWhere, "The specified joint group(s) are not fully stopped"));
    }
  }
  GeneralCallArgs args = Toggle(engage);
  for (JointGroup group : groups) {
    args.joint_groups.push_back(static_cast<int>(group));
  }
  if (!IsKzoOk(impl_->client->operations_rpc.GeneralCall(Procedure::kBrake, args))) {
    throw std::runtime_error(errors::Message(
        kWhere, std::string("Failed to ") + (engage ? "engage" : "release") + " the robot brakes"));
  }
}

} // namespace korvan::zelt
