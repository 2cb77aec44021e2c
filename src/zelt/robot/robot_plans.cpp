/*
 * Lists plans, starts, pauses, steps and stops them, reads the plan info and scales the execution
 * speed, all over a RobotLink. An operation that acts on a plan first compares the control mode
 * from the latest state sample with the modes it needs, then packs its arguments into
 * GeneralCallArgs and goes out through Call, which turns a refusal into an exception. Starting a
 * plan also asks for the operational status, while the plan list is read with neither check. These
 * checks come first, so a failed one sends no command.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include "zelt/errors.h"
#include "zelt/robot/robot_programs.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt::programs {
namespace {

using zelt_impl::GeneralCallArgs;
using CtrlMode = kzo::ExtCtrlMode;

using errors::RobotOp;
using protocol::Procedure;

GeneralCallArgs IntArg(int value) {
  GeneralCallArgs args;
  args.int_args = {value};
  return args;
}

} // namespace

// Read from the received state samples, without a remote call. It can be relied on right after
// Robot::SwitchMode because that returns only once the samples show the new mode.
CtrlMode RobotLink::mode() const { return client.rt_states_sub.CurrExtCtrlMode(); }

void RequireOperational(const RobotLink& robot, errors::Op op) {
  if (!robot.lite) {
    errors::RequireOperational(robot.operational_status(), op);
  }
}

void Call(const RobotLink& robot, Procedure procedure, const GeneralCallArgs& args, errors::Op op,
          std::string_view failure) {
  errors::Require(robot.client.operations_rpc.GeneralCall(procedure, args), op, failure);
}

// sleep_for resumes after a signal for the time that is left.
void WaitUntilStarted() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Needs no particular mode, so plans can be listed before switching to plan execution. Errors
// carry the public member's name, plan_list.
std::vector<std::string> PlanList(const RobotLink& robot) {
  std::vector<std::string> plans;
  errors::RequireReply(robot.client.operations_rpc.RequestStringList(Procedure::kPlanList, plans),
                       RobotOp("plan_list"));
  return plans;
}

// The index is a position in a list fetched anew for this call: with three plans 0 to 2 pass and 3
// throws, and an empty list rejects every index. The list comes before the status and mode checks,
// so a bad index is reported ahead of a wrong mode.
void ExecutePlan(const RobotLink& robot, unsigned int index, bool continue_exec,
                 bool block_until_started) {
  const std::vector<std::string> plans = PlanList(robot);
  if (index >= plans.size()) {
    errors::ThrowOutsideRange(RobotOp("ExecutePlan"), "index");
  }
  ExecutePlan(robot, plans[index], continue_exec, block_until_started);
}

void ExecutePlan(const RobotLink& robot, const std::string& name, bool continue_exec,
                 bool block_until_started) {
  RequireOperational(robot, RobotOp("ExecutePlan"));
  errors::RequireMode(robot.mode(), RobotOp("ExecutePlan"), {CtrlMode::NRT_PLAN_EXECUTION});
  GeneralCallArgs args = IntArg(continue_exec ? 1 : 0);
  // The flag travels as the integer 1 or 0 and the name as text in the same call. The name is not
  // looked up in the plan list first.
  args.string_args = {name};
  Call(robot, Procedure::kExecutePlan, args, RobotOp("ExecutePlan"));
  if (block_until_started) {
    WaitUntilStarted();
  }
}

void PausePlan(const RobotLink& robot, bool pause) {
  // No operational status is asked for here, unlike in ExecutePlan; the mode alone decides.
  errors::RequireMode(robot.mode(), RobotOp("PausePlan"), {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, pause ? Procedure::kPausePlan : Procedure::kResumePlan, {}, RobotOp("PausePlan"),
       pause ? "Failed to execute pause request" : "Failed to execute resume request");
}

void StopPlan(const RobotLink& robot) {
  errors::RequireMode(robot.mode(), RobotOp("StopPlan"), {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, Procedure::kStopPlan, {}, RobotOp("StopPlan"));
}

PlanInfo ReadPlanInfo(const RobotLink& robot) {
  errors::RequireMode(robot.mode(), RobotOp("plan_info"), {CtrlMode::NRT_PLAN_EXECUTION});
  PlanInfo info;
  errors::RequireReply(robot.client.data_rpc.RequestPlanInfo(info), RobotOp("plan_info"));
  return info;
}

void SetBreakpointMode(const RobotLink& robot, bool is_enabled) {
  errors::RequireMode(robot.mode(), RobotOp("SetBreakpointMode"), {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, Procedure::kSetBreakpointMode, IntArg(is_enabled ? 1 : 0),
       RobotOp("SetBreakpointMode"));
}

void StepBreakpoint(const RobotLink& robot) {
  errors::RequireMode(robot.mode(), RobotOp("StepBreakpoint"), {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, Procedure::kStepBreakpoint, {}, RobotOp("StepBreakpoint"));
}

void SetVelocityScale(const RobotLink& robot, unsigned int velocity_scale) {
  errors::RequireMode(robot.mode(), RobotOp("SetVelocityScale"),
                      {CtrlMode::NRT_PLAN_EXECUTION, CtrlMode::NRT_PRIMITIVE_EXECUTION});
  // Zero to 100 inclusive passes. A negative argument has already wrapped to a huge unsigned
  // value, so this one test rejects it too, and the cast to int below cannot overflow.
  if (velocity_scale > 100) {
    errors::ThrowInvalidArgument(RobotOp("SetVelocityScale"),
                                 "Input parameter [velocity_scale] cannot exceed 100%");
  }
  Call(robot, Procedure::kSetVelocityScale, IntArg(static_cast<int>(velocity_scale)),
       RobotOp("SetVelocityScale"));
}

} // namespace korvan::zelt::programs
