/*
 * Connects the arm's procedures to the functions that carry them out. Each handler takes the
 * arguments it needs from the request, calls one function on the model and puts its result in
 * reply.success, so a refusal is reported there and not by an exception raised here.
 */
#include "sim/arm_procedures.h"

#include "sim/arm_behaviour.h"
#include "sim/controller_model.h"

namespace korvan::sim {

namespace {

using Request = zelt_msgs::msg::RPCRequest;
using Reply = zelt_msgs::msg::RPCReply;

// Registers a handler whose answer is only whether the controller accepted.
template <typename Handle>
void RegisterAccepting(OperationsDispatcher& operations, Procedure procedure, Handle handle) {
  // The handler is captured by value because it is called long after this function has returned.
  operations.Register(procedure,
                      [handle](const Request& request, Reply& reply, ControllerModel& model) {
                        reply.success = handle(request, model);
                      });
}

} // namespace

void RegisterArmProcedures(OperationsDispatcher& operations) {
  RegisterAccepting(operations, Procedure::kEnable,
                    [](const Request&, ControllerModel& m) { return Enable(m); });
  RegisterAccepting(operations, Procedure::kClearFault, [](const Request&, ControllerModel& m) {
    // The delay until the fault clears counts from the moment the request is handled.
    return RequestFaultClear(m, SimClock::now());
  });
  RegisterAccepting(operations, Procedure::kSwitchCtrlMode,
                    [](const Request& r, ControllerModel& m) {
                      // The count is checked first, so an empty list is refused before its first
                      // element is read.
                      return r.int_args.size() == 1 && SwitchMode(m, r.int_args[0]);
                    });
  RegisterAccepting(
      operations, Procedure::kSetDigitalOutputs,
      [](const Request& r, ControllerModel& m) { return SetDigitalOutputs(m, r.int_args); });
  RegisterAccepting(operations, Procedure::kBrake, [](const Request& r, ControllerModel& m) {
    // The groups are copied into the list of 32-bit numbers Brake takes; the argument list passes
    // through unchanged, as Brake checks the flag itself.
    return Brake(m, {r.joint_groups.begin(), r.joint_groups.end()}, r.int_args);
  });
  RegisterAccepting(
      operations, Procedure::kLockExternalAxes,
      [](const Request& r, ControllerModel& m) { return LockExternalAxes(m, r.int_args); });
  RegisterAccepting(
      operations, Procedure::kSyncWithPositioner,
      [](const Request& r, ControllerModel& m) { return SyncWithPositioner(m, r.int_args); });
}

} // namespace korvan::sim
