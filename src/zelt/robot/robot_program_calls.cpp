// The robot's plan, primitive and global-variable operations: each runs the
// link-level operation of the same name for this robot.

#include "zelt/robot/robot_impl.h"
#include "zelt/robot/robot_programs.h"

namespace korvan::zelt {

// Works in whatever mode the robot is in, since the list is requested without a mode check.
std::vector<std::string> Robot::plan_list() const {
  return programs::PlanList(impl_->ProgramLink());
}

// Costs two remote requests, one for the list and one to start the plan, where the overload taking
// a name needs only the second.
void Robot::ExecutePlan(unsigned int index, bool continue_exec, bool block_until_started) {
  programs::ExecutePlan(impl_->ProgramLink(), index, continue_exec, block_until_started);
}

void Robot::ExecutePlan(const std::string& name, bool continue_exec, bool block_until_started) {
  programs::ExecutePlan(impl_->ProgramLink(), name, continue_exec, block_until_started);
}

// True pauses and false resumes; both require plan execution mode.
void Robot::PausePlan(bool pause) { programs::PausePlan(impl_->ProgramLink(), pause); }

void Robot::StopPlan() { programs::StopPlan(impl_->ProgramLink()); }

PlanInfo Robot::plan_info() const { return programs::ReadPlanInfo(impl_->ProgramLink()); }

void Robot::SetBreakpointMode(bool is_enabled) {
  programs::SetBreakpointMode(impl_->ProgramLink(), is_enabled);
}

void Robot::StepBreakpoint() { programs::StepBreakpoint(impl_->ProgramLink()); }

// A percentage up to 100, accepted in plan execution and in primitive execution mode.
void Robot::SetVelocityScale(unsigned int velocity_scale) {
  programs::SetVelocityScale(impl_->ProgramLink(), velocity_scale);
}

void Robot::ExecutePrimitive(const std::map<JointGroup, PrimitiveArgs>& primitive_args,
                             bool block_until_started) {
  programs::ExecutePrimitive(impl_->ProgramLink(), primitive_args, block_until_started);
}

// May repeat the remote request up to six times when replies arrive corrupted, then throws.
std::map<JointGroup, PrimitiveStates> Robot::primitive_states() const {
  return programs::ReadPrimitiveStates(impl_->ProgramLink());
}

std::map<std::string, DataValue> Robot::global_variables() const {
  return programs::ReadGlobalVariables(impl_->ProgramLink());
}

// Reads the existing variables before writing, so each call makes two remote requests. An empty
// map throws before either.
void Robot::SetGlobalVariables(const std::map<std::string, DataValue>& global_vars) {
  programs::SetGlobalVariables(impl_->ProgramLink(), global_vars);
}

} // namespace korvan::zelt
