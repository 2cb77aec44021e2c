#pragma once

// Robot models that share a joint layout, nominal stiffness and calibration
// posture. Construction and the services ask for the family, so a new model
// is added in one place.

#include "zelt/robot_impl.h"

namespace korvan::zelt {

enum class ModelFamily { kNone, kPellan4, kPellan10, kBrisel, kQuorinL, kQuorinH };

constexpr ModelFamily FamilyOfModel(Robot::Impl::RobotModel model) {
  using M = Robot::Impl::RobotModel;
  switch (model) {
  case M::kPellan4:
  case M::kPellan4s:
  case M::kPellan4R:
  case M::kPellan4sR:
  case M::kPellan4M:
    return ModelFamily::kPellan4;
  case M::kPellan10:
  case M::kPellan10s:
    return ModelFamily::kPellan10;
  case M::kBrisel:
    return ModelFamily::kBrisel;
  case M::kQuorinL:
  case M::kTandor:
  case M::kSORNCore:
  case M::kSORNPlus:
  case M::kSORNUltra:
    return ModelFamily::kQuorinL;
  case M::kQuorinH:
    return ModelFamily::kQuorinH;
  case M::kUnknown:
    break;
  }
  return ModelFamily::kNone;
}

} // namespace korvan::zelt
