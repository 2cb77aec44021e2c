#pragma once

// Handlers of the operations procedures that work the arm: enable, clear
// fault, mode switch, digital outputs, brakes, external-axis lock and
// positioner synchronisation (see sim/arm_behaviour.h).

#include "sim/dispatch.h"

namespace korvan::sim {

void RegisterArmProcedures(OperationsDispatcher& operations);

} // namespace korvan::sim
