#pragma once

// Plans, primitives and global variables: the work behind the Robot members
// of the same names, over the robot's link. Each call runs on the caller's
// thread; its remote requests queue behind other calls of the same link.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "korvan/zelt/data.h"
#include "protocol/controller_states.h"
#include "protocol/procedures.h"
#include "zelt/errors.h"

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

  // The control mode the controller last reported.
  kzo::ExtCtrlMode mode() const;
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

// Throws std::runtime_error unless lite or READY or IN_REDUCED_STATE: a lite
// robot has no status to go by.
void RequireOperational(const RobotLink& robot, errors::Op op);
// One general call; throws std::runtime_error "<failure>" when refused.
void Call(const RobotLink& robot, protocol::Procedure procedure,
          const zelt_impl::GeneralCallArgs& args, errors::Op op,
          std::string_view failure = errors::kNotDelivered);
// The wait of the blocking start operations, whole even when a signal
// interrupts it.
void WaitUntilStarted();

} // namespace korvan::zelt::programs
