#pragma once

// The controller's side of the auxiliary services: safety settings (100 to
// 103), device commands (42) with the gripper's mechanics, and the payload
// identification plans with their result (37).

#include "sim/dispatch.h"
#include "sim/service_stores.h"
#include "sim/sim_clock.h"

namespace korvan::sim {

void RegisterServiceProcedures(OperationsDispatcher& operations);

// The factory safety settings of the model: its reported limits, and the
// reduced velocity of its family.
SafetySettings FactorySafety(const ControllerModel& model);

// Moves the gripper's fingers and ends identification plans whose time is up.
void AdvanceServices(ControllerModel& model, SimClock::time_point now, double dt);

} // namespace korvan::sim
