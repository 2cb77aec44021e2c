#pragma once

// The robot families: models that share a joint layout, nominal stiffness,
// calibration posture, safety factory defaults and what the client offers
// them. Construction and the services ask this catalogue, so a new model is
// one entry in a family's row and a new family one row.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "korvan/zelt/data.h"

namespace korvan::zelt {

// The robot model from the serial number's prefix; values fixed, 0 is no model.
enum class RobotModel : int {
  kUnknown = 0,
  kPellan4 = 1,
  kPellan4s = 2,
  kPellan4R = 3,
  kPellan4sR = 4,
  kPellan4M = 5,
  kPellan10 = 6,
  kPellan10s = 7,
  kBrisel = 8,
  kQuorinL = 9,
  kQuorinH = 10,
  kTandor = 11,
  kSORNCore = 12,
  kSORNPlus = 13,
  kSORNUltra = 14,
};

struct ModelEntry {
  RobotModel model;
  // The serial number's prefix, and the model name the robot reports.
  std::string_view name;
  // Medical arms have brakes the client may engage.
  bool medical = false;
};

// Nominal stiffness, arm joints only.
struct NominalStiffness {
  std::array<double, kCartDoF> cartesian;
  std::span<const double> joints;
  // The arm's joints follow one infinitely stiff entry per external axis;
  // otherwise the family's list stands alone.
  bool after_external_axes;
};

// Factory safety limits, in degrees and degrees per second.
struct SafetyDefaults {
  std::span<const double> q_min, q_max, dq_normal, dq_reduced;
};

struct RobotFamily {
  std::string_view name;
  std::span<const ModelEntry> models;
  NominalStiffness stiffness;
  // Torque sensor calibration posture of the arm joints, in radians.
  std::span<const double> calibration_posture;
  // None while the family's defaults are not finalized.
  std::optional<SafetyDefaults> safety_defaults;
  // The joint torque, impedance and position modes.
  bool joint_modes;
  // Whether the kinematic model serves this family.
  bool kinematic_model;
};

std::span<const RobotFamily> RobotFamilies();

// The family of a model; nullptr for a model in none.
const RobotFamily* FamilyOf(RobotModel model);

// The model named exactly `name`; kUnknown for none.
RobotModel ModelNamed(std::string_view name);

// "Unknown" for a model in no family.
std::string_view ModelName(RobotModel model);

bool IsMedical(RobotModel model);

} // namespace korvan::zelt
