#pragma once

// Handlers of the program procedures: plan listing, execution and control,
// the plan information of the data service, primitive execution and the
// states the primitives report, and the global variables.

#include "sim/dispatch.h"

namespace korvan::sim {

void RegisterProgramProcedures(OperationsDispatcher& operations, DataDispatcher& data);

} // namespace korvan::sim
