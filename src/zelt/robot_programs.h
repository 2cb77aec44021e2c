#pragma once

// Plans, primitives and global variables: the work behind the Robot members
// of the same names, over the robot's link. Each call runs on the caller's
// thread; its remote requests queue behind other calls of the same link.

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "korvan/zelt/data.h"
#include "protocol/controller_states.h"
#include "protocol/procedures.h"

namespace korvan::zelt_impl {
class ZELTClient;
struct GeneralCallArgs;
} // namespace korvan::zelt_impl

namespace korvan::zelt::programs {

// What the operations need of the robot they act for.
struct RobotLink {
  zelt_impl::ZELTClient& client;
  bool lite = false;
  std::function<OperationalStatus()> operational_status;
};

std::vector<std::string> PlanList(const RobotLink& robot);
void ExecutePlan(const RobotLink& robot, unsigned int index, bool continue_exec,
                 bool block_until_started);
void ExecutePlan(const RobotLink& robot, const std::string& name, bool continue_exec,
                 bool block_until_started);
void PausePlan(const RobotLink& robot, bool pause);
void StopPlan(const RobotLink& robot);
PlanInfo ReadPlanInfo(const RobotLink& robot);
void SetBreakpointMode(const RobotLink& robot, bool is_enabled);
void StepBreakpoint(const RobotLink& robot);
void SetVelocityScale(const RobotLink& robot, unsigned int velocity_scale);

void ExecutePrimitive(const RobotLink& robot, const std::map<JointGroup, PrimitiveArgs>& args,
                      bool block_until_started);
std::map<JointGroup, PrimitiveStates> ReadPrimitiveStates(const RobotLink& robot);
std::map<std::string, DataValue> ReadGlobalVariables(const RobotLink& robot);
void SetGlobalVariables(const RobotLink& robot, const std::map<std::string, DataValue>& vars);

// Shared by the operations above.

// "[korvan::zelt::Robot::<operation>] "
std::string Where(const char* operation);
// Throws std::runtime_error unless lite or READY or IN_REDUCED_STATE.
void RequireOperational(const RobotLink& robot, const char* operation);
// Throws std::logic_error unless the latest control mode is one of these.
void RequireMode(const RobotLink& robot, const char* operation,
                 std::initializer_list<kzo::ExtCtrlMode> modes);
// One general call; throws std::runtime_error "<where> <failure>" when refused.
void Call(const RobotLink& robot, protocol::Procedure procedure,
          const zelt_impl::GeneralCallArgs& args, const char* operation, const char* failure);
// The wait of the blocking start operations, whole even when a signal
// interrupts it.
void WaitUntilStarted();

} // namespace korvan::zelt::programs
