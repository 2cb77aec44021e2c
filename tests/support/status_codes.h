#pragma once

// The general status codes the library's internal calls return, as tests
// compare and make them.

#include "base/kzo_state.h"

namespace korvan::testing {

inline constexpr int kOk = static_cast<int>(KzoGeneralState::OK);
inline constexpr int kFault = static_cast<int>(KzoGeneralState::FAULT);

inline KzoSt Ok() { return _MakeKzoState(KzoGeneralState::OK); }
inline KzoSt Fault() { return _MakeKzoState(KzoGeneralState::FAULT); }

} // namespace korvan::testing
