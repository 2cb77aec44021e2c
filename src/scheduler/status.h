/*
 * Gives the scheduler short names for the OK and FAULT states.
 */
#pragma once

#include "base/kzo_state.h"

namespace korvan::scheduler {

inline KzoSt KzoOk() { return _MakeKzoState(KzoGeneralState::OK); }
inline KzoSt KzoFault() { return _MakeKzoState(KzoGeneralState::FAULT); }

} // namespace korvan::scheduler
