/*
 * Turns plan commands and the velocity scale into remote requests on the robot's link. A command
 * first passes its gates, RequireMode and for a start also RequireOperational, then packs its
 * flags and names into GeneralCallArgs and sends them through Call, which turns a refusal into an
 * exception. Reads skip Call and fill a local result straight from the client. The functions keep
 * no state of their own; what they know of the robot comes through RobotLink at each call.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include "zelt/robot_programs.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt::programs {
namespace {

using zelt_impl::GeneralCallArgs;
using CtrlMode = kzo::ExtCtrlMode;

using protocol::Procedure;

GeneralCallArgs IntArg(int value) {
  GeneralCallArgs args;
  args.int_args = {value};
  return args;
}

constexpr const char* kNotDelivered = "Failed to deliver the request";

} // namespace

std::string Where(const char* operation) {
  return std::string("[korvan::zelt::Robot::") + operation + "] ";
}

// A lite robot returns before operational_status is called, so its RobotLink may leave that
// function empty. For other robots it has to be set, since calling an empty std::function throws
// std::bad_function_call.
void RequireOperational(const RobotLink& robot, const char* operation) {
  if (robot.lite) {
    return;
  }
  const OperationalStatus status = robot.operational_status();
  if (status != OperationalStatus::READY && status != OperationalStatus::IN_REDUCED_STATE) {
    throw std::runtime_error(Where(operation) +
                             "Robot is not operational: " + kOpStatusNames.at(status));
  }
}

void RequireMode(const RobotLink& robot, const char* operation,
                 std::initializer_list<CtrlMode> modes) {
  // Read once, so that all allowed modes are compared with the same value even if the robot
  // changes mode meanwhile. An empty list of modes matches nothing and throws.
  const CtrlMode mode = robot.client.rt_states_sub.CurrExtCtrlMode();
  for (CtrlMode allowed : modes) {
    if (mode == allowed) {
      return;
    }
  }
  throw std::logic_error(Where(operation) + "Robot is not in an applicable control mode");
}

void Call(const RobotLink& robot, Procedure procedure, const GeneralCallArgs& args,
          const char* operation, const char* failure) {
  if (!IsKzoOk(robot.client.operations_rpc.GeneralCall(procedure, args))) {
    throw std::runtime_error(Where(operation) + failure);
  }
}

// sleep_for resumes after a signal for the time that is left.
void WaitUntilStarted() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

std::vector<std::string> PlanList(const RobotLink& robot) {
  std::vector<std::string> plans;
  if (!IsKzoOk(robot.client.operations_rpc.RequestStringList(Procedure::kPlanList, plans))) {
    throw std::runtime_error(Where("plan_list") + "No reply from the robot");
  }
  return plans;
}

// Resolves the index to a name through a fresh list and lets the name overload do the rest. With
// three plans, 0 to 2 are accepted and 3 throws; an empty list rejects every index. The list is
// read before the status and mode checks, so a bad index is reported first.
void ExecutePlan(const RobotLink& robot, unsigned int index, bool continue_exec,
                 bool block_until_started) {
  const std::vector<std::string> plans = PlanList(robot);
  if (index >= plans.size()) {
    throw std::invalid_argument(Where("ExecutePlan") +
                                "Input parameter [index] is outside the valid range");
  }
  ExecutePlan(robot, plans[index], continue_exec, block_until_started);
}

void ExecutePlan(const RobotLink& robot, const std::string& name, bool continue_exec,
                 bool block_until_started) {
  RequireOperational(robot, "ExecutePlan");
  RequireMode(robot, "ExecutePlan", {CtrlMode::NRT_PLAN_EXECUTION});
  // The integer slot carries the continue flag as 1 or 0 and the string slot carries the plan
  // name.
  GeneralCallArgs args = IntArg(continue_exec ? 1 : 0);
  args.string_args = {name};
  Call(robot, Procedure::kExecutePlan, args, "ExecutePlan", kNotDelivered);
  // A refused request has already thrown in Call, so the wait follows an accepted one only. It is
  // a fixed 300 ms and asks the robot nothing.
  if (block_until_started) {
    WaitUntilStarted();
  }
}

// One entry for two procedures: false sends kResumePlan, and its failure reads
// "[korvan::zelt::Robot::PausePlan] Failed to execute resume request".
void PausePlan(const RobotLink& robot, bool pause) {
  RequireMode(robot, "PausePlan", {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, pause ? Procedure::kPausePlan : Procedure::kResumePlan, {}, "PausePlan",
       pause ? "Failed to execute pause request" : "Failed to execute resume request");
}

// Asks for the mode but not for operational status, so a status that would block ExecutePlan does
// not block a stop.
void StopPlan(const RobotLink& robot) {
  RequireMode(robot, "StopPlan", {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, Procedure::kStopPlan, {}, "StopPlan", kNotDelivered);
}

PlanInfo ReadPlanInfo(const RobotLink& robot) {
  RequireMode(robot, "plan_info", {CtrlMode::NRT_PLAN_EXECUTION});
  PlanInfo info;
  if (!IsKzoOk(robot.client.data_rpc.RequestPlanInfo(info))) {
    throw std::runtime_error(Where("plan_info") + "No reply from the robot");
  }
  return info;
}

void SetBreakpointMode(const RobotLink& robot, bool is_enabled) {
  RequireMode(robot, "SetBreakpointMode", {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, Procedure::kSetBreakpointMode, IntArg(is_enabled ? 1 : 0), "SetBreakpointMode",
       kNotDelivered);
}

void StepBreakpoint(const RobotLink& robot) {
  RequireMode(robot, "StepBreakpoint", {CtrlMode::NRT_PLAN_EXECUTION});
  Call(robot, Procedure::kStepBreakpoint, {}, "StepBreakpoint", kNotDelivered);
}

void SetVelocityScale(const RobotLink& robot, unsigned int velocity_scale) {
  RequireMode(robot, "SetVelocityScale",
              {CtrlMode::NRT_PLAN_EXECUTION, CtrlMode::NRT_PRIMITIVE_EXECUTION});
  // Zero is accepted. A negative argument arrives here as a huge unsigned value, -1 as 4294967295
  // with 32 bits, and is rejected too. After this check the cast to int below cannot overflow.
  if (velocity_scale > 100) {
    throw std::invalid_argument(Where("SetVelocityScale") +
                                "Input parameter [velocity_scale] cannot exceed 100%");
  }
  Call(robot, Procedure::kSetVelocityScale, IntArg(static_cast<int>(velocity_scale)),
       "SetVelocityScale", kNotDelivered);
}

} // namespace korvan::zelt::programs
