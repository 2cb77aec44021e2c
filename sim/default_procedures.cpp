/*
 * Fills a dispatcher with the stock answers of the operations service: two procedures that report
 * data from the controller model, and a list that is merely acknowledged. The handlers capture
 * nothing and read the model handed to them at dispatch, so a reply shows its state at that
 * moment. Registering a number again replaces its handler, so a caller that wants its own answer
 * for one of these procedures registers it after this call.
 */
#include "sim/dispatch.h"

#include "sim/controller_model.h"

namespace korvan::sim {

namespace {

// Procedures whose reply is only the acknowledgement.
constexpr Procedure kAcknowledged[] = {Procedure::kSetGlobalVariables,
                                       Procedure::kSetVelocityScale,
                                       Procedure::kExecutePrimitive,
                                       Procedure::kExecutePlan,
                                       Procedure::kPausePlan,
                                       Procedure::kResumePlan,
                                       Procedure::kStopPlan,
                                       Procedure::kSetBreakpointMode,
                                       Procedure::kStepBreakpoint,
                                       Procedure::kEnableDevice,
                                       Procedure::kDeviceCommand,
                                       Procedure::kAddWorkCoord,
                                       Procedure::kUpdateWorkCoord,
                                       Procedure::kRemoveWorkCoord,
                                       Procedure::kSetJointPositionLimits,
                                       Procedure::kSetJointVelocityNormalLimits,
                                       Procedure::kSetJointVelocityReducedLimits,
                                       Procedure::kSetJointOutputTorqueRegulator,
                                       Procedure::kCalibrateJointTorqueSensors};

} // namespace

void RegisterDefaultProcedures(OperationsDispatcher& dispatcher) {
  dispatcher.Register(Procedure::kServerVersion,
                      [](const zelt_msgs::msg::RPCRequest&, zelt_msgs::msg::RPCReply& reply,
                         ControllerModel& model) { reply.string_container = {model.version}; });
  dispatcher.Register(Procedure::kRobotInfo, [](const zelt_msgs::msg::RPCRequest&,
                                                zelt_msgs::msg::RPCReply& reply,
                                                ControllerModel& model) {
    const auto& info = model.info;
    reply.string_container = {info.software_ver};
    // Four integers in a fixed order: with DoF_e 2, DoF_m 7 and a sensor fitted, the reply holds
    // {2, 7, 9, 1}.
    reply.int_container = {info.DoF_e, info.DoF_m, info.DoF_e + info.DoF_m,
                           info.has_FT_sensor ? 1 : 0};
    // The blocks are appended end to end with no lengths between them, so their order is part of
    // the reply: with 7 values in each, q_min starts at index 7 and tau_max at 21.
    for (const auto* block : {&info.q_max, &info.q_min, &info.dq_max, &info.tau_max}) {
      reply.float_container.insert(reply.float_container.end(), block->begin(), block->end());
    }
  });
  // Runs last, so a number that also has a handler above would lose it to the empty one.
  for (const auto number : kAcknowledged) {
    dispatcher.RegisterAcknowledgement(number);
  }
}

} // namespace korvan::sim
