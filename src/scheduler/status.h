#pragma once

#include "base/kzo_state.h"

namespace korvan::scheduler {

inline KzoSt _KzoOk() { return _MakeKzoState(KzoGeneralState::OK); }
inline KzoSt _KzoFault() { return _MakeKzoState(KzoGeneralState::FAULT); }

} // namespace korvan::scheduler
