// Enabling, fault clearing, brakes, external axes, positioner, digital
// outputs and the timeliness limit: one remote call each, after their checks.

#include <cstdint>
#include <stdexcept>

#include "protocol/procedures.h"
#include "zelt/robot_checks.h"
#include "zelt/robot_impl.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt {

namespace {

using zelt_impl::GeneralCallArgs;

using protocol::Procedure;

// One second per look, which lets ClearFault use its timeout in seconds directly as the number of
// looks.
constexpr int kFaultPollMs = 1000;
// Sent for a port this call leaves alone.
constexpr int kPortNotSet = -1;

GeneralCallArgs Toggle(bool on) {
  GeneralCallArgs args;
  args.int_args = {on ? 1 : 0};
  return args;
}

} // namespace

// Returns once the request is delivered and does not wait for the robot to become operational. The
// order of the checks decides which error a caller sees when both conditions fail.
void Robot::Enable() {
  constexpr const char* kWhere = "korvan::zelt::Robot::Enable";
  checks::RequireConnected(*this, kWhere);
  checks::RequireEstopReleased(*this, kWhere);
  checks::RequireDelivered(impl_->client->operations_rpc.GeneralCall(Procedure::kEnable, {}),
                           kWhere);
}

// Blocks the caller while it polls. With timeout_sec 3 it looks after about 1, 2 and 3 seconds and
// returns true at the first look without a fault; false means the last look still found one. With
// 0 the request is sent and false comes back without a look.
bool Robot::ClearFault(unsigned int timeout_sec) {
  checks::RequireDelivered(impl_->client->operations_rpc.GeneralCall(Procedure::kClearFault, {}),
                           "korvan::zelt::Robot::ClearFault");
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
  constexpr const char* kWhere = "korvan::zelt::Robot::LockExternalAxes";
  checks::RequireIdle(*this, kWhere);
  checks::RequireDelivered(
      impl_->client->operations_rpc.GeneralCall(Procedure::kLockExternalAxes, Toggle(toggle)),
      kWhere);
}

void Robot::SyncWithPositioner(bool toggle) {
  checks::RequireDelivered(
      impl_->client->operations_rpc.GeneralCall(Procedure::kSyncWithPositioner, Toggle(toggle)),
      "korvan::zelt::Robot::SyncWithPositioner");
}

void Robot::SetTimelinessFailureLimit(double percentage) {
  // Written so that NaN fails too.
  if (!(percentage >= 0.0 && percentage <= 100.0)) {
    throw std::invalid_argument(
        checks::Message("korvan::zelt::Robot::SetTimelinessFailureLimit",
                        "Input parameter [percentage] is outside the valid range"));
  }
  // Nothing is sent to the robot here: the limit is kept in the client object. Both 0 and 100 are
  // valid values.
  impl_->client->timeliness_failure_limit.store(percentage);
}

// Sends one slot per port, so the position in the list is the port number. With {0: true}, slot 0
// becomes 1 and the other slots keep -1. The whole map is converted before the call, so one bad
// port means that no output is changed.
void Robot::SetDigitalOutputs(const std::map<unsigned int, bool>& digital_outputs) {
  constexpr const char* kWhere = "korvan::zelt::Robot::SetDigitalOutputs";
  GeneralCallArgs args;
  args.int_args.assign(kIOPorts, kPortNotSet);
  for (const auto& [port, level] : digital_outputs) {
    // Has to come before the write below, because operator[] on a vector does not check its index.
    if (port >= kIOPorts) {
      throw std::invalid_argument(
          checks::Message(kWhere, "Input map contains port index outside the valid range"));
    }
    args.int_args[port] = level ? 1 : 0;
  }
  checks::RequireDelivered(
      impl_->client->operations_rpc.GeneralCall(Procedure::kSetDigitalOutputs, args), kWhere);
}

void Robot::Brake(bool engage, const std::vector<JointGroup>& groups) {
  constexpr const char* kWhere = "korvan::zelt::Robot::Brake";
  if (!IsMedical(impl_->model)) {
    throw std::logic_error(
        checks::Message(kWhere, "This function is only available to medical robots"));
  }
  // All groups are checked before anything is sent, so a single moving group rejects the request
  // for the others as well.
  for (JointGroup group : groups) {
    if (!impl_->IsGroupStopped(group, "Brake")) {
      throw std::logic_error(
          checks::Message(kWhere, "The specified joint group(s) are not fully stopped"));
    }
  }
  GeneralCallArgs args = Toggle(engage);
  for (JointGroup group : groups) {
    // The enum's numeric value goes on the wire, so renumbering JointGroup would change which
    // group the request names.
    args.joint_groups.push_back(static_cast<int>(group));
  }
  if (!IsKzoOk(impl_->client->operations_rpc.GeneralCall(Procedure::kBrake, args))) {
    throw std::runtime_error(checks::Message(
        kWhere, std::string("Failed to ") + (engage ? "engage" : "release") + " the robot brakes"));
  }
}

} // namespace korvan::zelt
