#pragma once

// Handlers of the operations and data procedures that read or change the
// controller's stores: string lists, tools, devices, work coordinates,
// reachability, files, and the data service's primitive states, plan
// information and manipulability.

#include "sim/dispatch.h"

namespace korvan::sim {

void RegisterLinkProcedures(OperationsDispatcher& operations, DataDispatcher& data);

// The robot description the controller serves for its own serial number.
std::vector<std::uint8_t> GeneratedDescription(const ControllerModel& model);

} // namespace korvan::sim
