#pragma once

// Handlers of the impedance, force-control and null-space settings
// (sim/control_settings.h).

#include "sim/dispatch.h"

namespace korvan::sim {

void RegisterSettingProcedures(OperationsDispatcher& operations);

} // namespace korvan::sim
