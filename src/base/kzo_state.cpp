/*
 * Gives the general states a readable name and wraps each one in a KzoSt that points at a single
 * shared category object.
 */
#include "base/kzo_state.h"

namespace {

class KzoGeneralStateCategoryImpl final : public KzoStateCategory {
public:
  const char* name() const override { return "General"; }

  const char* message(int code) const override {
    switch (code) {
    case static_cast<int>(KzoGeneralState::OK):
      return "OK";
    case static_cast<int>(KzoGeneralState::WARNING):
      return "Warning";
    case static_cast<int>(KzoGeneralState::FAULT):
      return "Fault";
    case static_cast<int>(KzoGeneralState::CRITICAL_FAULT):
      return "Critical fault";
    // A default KzoSt carries code 0, which lands here because OK is 100000.
    default:
      return "(unrecognized)";
    }
  }
};

} // namespace

const KzoStateCategory* KzoGeneralStateCategory() {
  // Built on the first call, so static initialisers elsewhere can already use it.
  static const KzoGeneralStateCategoryImpl instance;
  return &instance;
}

KzoSt _MakeKzoState(KzoGeneralState state) {
  return KzoSt{static_cast<std::int32_t>(state), KzoGeneralStateCategory()};
}
