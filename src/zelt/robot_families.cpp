/*
 * Holds the fixed catalogue of robot families and answers lookups by model number or by name. Each
 * family row points at the constant arrays above it, and both kinds of lookup go through one
 * search that walks the rows and their model entries. The results point into this constant table,
 * so they stay valid for the whole program. A model that no row lists yields a null family,
 * kUnknown or "Unknown", depending on the question.
 */
#include "zelt/robot_families.h"

namespace korvan::zelt {

namespace {

// The third value marks a medical arm; entries without it keep the default, false.
constexpr ModelEntry kPellan4Models[] = {
    {RobotModel::kPellan4, "Pellan4"},         {RobotModel::kPellan4s, "Pellan4s"},
    {RobotModel::kPellan4R, "Pellan4R"},       {RobotModel::kPellan4sR, "Pellan4sR"},
    {RobotModel::kPellan4M, "Pellan4M", true},
};
constexpr ModelEntry kPellan10Models[] = {{RobotModel::kPellan10, "Pellan10"},
                                          {RobotModel::kPellan10s, "Pellan10s"}};
constexpr ModelEntry kBriselModels[] = {{RobotModel::kBrisel, "Brisel"}};
// Membership comes from this list and not from the name: Tandor and the SORN models share every
// value of the QuorinL row.
constexpr ModelEntry kQuorinLModels[] = {
    {RobotModel::kQuorinL, "QuorinL"},     {RobotModel::kTandor, "Tandor"},
    {RobotModel::kSORNCore, "SORNCore"},   {RobotModel::kSORNPlus, "SORNPlus"},
    {RobotModel::kSORNUltra, "SORNUltra"},
};
constexpr ModelEntry kQuorinHModels[] = {{RobotModel::kQuorinH, "QuorinH"}};

// One value per arm joint, in joint order. The lists of a family must agree in length: seven
// entries for the Pellan and Quorin arms, three for Brisel.
constexpr double kPellan4Stiffness[] = {6000, 6000, 4200, 4200, 1500, 1500, 1500};
constexpr double kPellan10Stiffness[] = {12000, 12000, 10000, 10000, 5000, 5000, 5000};
constexpr double kBriselStiffness[] = {6000, 6000, 6000};
constexpr double kQuorinLStiffness[] = {8500, 8500, 8500, 8500, 2000, 2000, 2000};
constexpr double kQuorinHStiffness[] = {22000, 22000, 22000, 22000, 4000, 4000, 4000};

// In radians, unlike the limits below, which are in degrees: 0.34777 is about 19.9 degrees on the
// sixth joint.
constexpr double kPellanPosture[] = {0, 0, 0, 0, 0, 0.34777, 0};
constexpr double kBriselPosture[] = {0, 0, 0};
constexpr double kQuorinPosture[] = {0, 0, 0, 0, 0, 0, 0};

// Lower and upper limits are kept as separate lists because they are not mirror images: the fourth
// joint runs from -109.5 to 156.5 and the sixth from -82.5 to 262.5.
constexpr double kPellan4QMin[] = {-162.5, -132.5, -172.5, -109.5, -172.5, -82.5, -172.5};
constexpr double kPellan4QMax[] = {162.5, 132.5, 172.5, 156.5, 172.5, 262.5, 172.5};
constexpr double kPellan4DqNormal[] = {130, 130, 150, 150, 290, 290, 290};
constexpr double kPellan10QMin[] = {-162.5, -155.5, -162.5, -157.5, -172.5, -82.5, -172.5};
constexpr double kPellan10QMax[] = {162.5, 155.5, 162.5, 157.5, 172.5, 262.5, 172.5};
constexpr double kPellan10DqNormal[] = {110, 110, 130, 130, 230, 230, 230};
// Shared by the Pellan4 and Pellan10 rows, so a change here alters the reduced speed defaults of
// both.
constexpr double kPellanDqReduced[] = {75, 75, 75, 75, 75, 75, 75};
constexpr double kBriselQMin[] = {-55, -55, -55};
constexpr double kBriselQMax[] = {68.5, 68.5, 68.5};
constexpr double kBriselDqNormal[] = {200.5, 200.5, 200.5};
constexpr double kBriselDqReduced[] = {160.4, 160.4, 160.4};

// Rows hold spans, not copies, so the arrays they name need static storage. A model should stand
// in one row only, since the search stops at its first match.
constexpr RobotFamily kFamilies[] = {
    {.name = "Pellan4",
     .models = kPellan4Models,
     .stiffness = {{10000, 10000, 10000, 1500, 1500, 1500}, kPellan4Stiffness, true},
     .calibration_posture = kPellanPosture,
     .safety_defaults =
         SafetyDefaults{kPellan4QMin, kPellan4QMax, kPellan4DqNormal, kPellanDqReduced},
     .joint_modes = true,
     .kinematic_model = true},
    {.name = "Pellan10",
     .models = kPellan10Models,
     .stiffness = {{20000, 20000, 20000, 3000, 3000, 3000}, kPellan10Stiffness, true},
     .calibration_posture = kPellanPosture,
     .safety_defaults =
         SafetyDefaults{kPellan10QMin, kPellan10QMax, kPellan10DqNormal, kPellanDqReduced},
     .joint_modes = true,
     .kinematic_model = true},
    {.name = "Brisel",
     .models = kBriselModels,
     .stiffness = {{15000, 15000, 15000, 0, 0, 0}, kBriselStiffness, true},
     .calibration_posture = kBriselPosture,
     .safety_defaults = SafetyDefaults{kBriselQMin, kBriselQMax, kBriselDqNormal, kBriselDqReduced},
     .joint_modes = false,
     .kinematic_model = false},
    {.name = "QuorinL",
     .models = kQuorinLModels,
     .stiffness = {{15000, 15000, 15000, 2000, 2000, 2000}, kQuorinLStiffness, false},
     .calibration_posture = kQuorinPosture,
     .safety_defaults = std::nullopt,
     .joint_modes = true,
     .kinematic_model = true},
    {.name = "QuorinH",
     .models = kQuorinHModels,
     .stiffness = {{30000, 30000, 30000, 4000, 4000, 4000}, kQuorinHStiffness, false},
     .calibration_posture = kQuorinPosture,
     .safety_defaults = std::nullopt,
     .joint_modes = true,
     .kinematic_model = true},
};

// Both pointers are set together or both are null, so testing either one is enough.
struct ModelPlace {
  const RobotFamily* family = nullptr;
  const ModelEntry* entry = nullptr;
};

template <typename Match>
ModelPlace FindEntry(Match match) {
  for (const RobotFamily& family : kFamilies) {
    for (const ModelEntry& entry : family.models) {
      if (match(entry)) {
        // Addresses of the table's own elements: the loop variables must stay references, or these
        // pointers would dangle after the return.
        return {&family, &entry};
      }
    }
  }
  return {};
}

ModelPlace FindModel(RobotModel model) {
  return FindEntry([model](const ModelEntry& entry) { return entry.model == model; });
}

} // namespace

std::span<const RobotFamily> RobotFamilies() { return kFamilies; }

const RobotFamily* FamilyOf(RobotModel model) { return FindModel(model).family; }

RobotModel ModelNamed(std::string_view name) {
  // Compares whole names, so "Pellan4s" does not match the earlier entry "Pellan4", and a full
  // serial number finds nothing.
  const ModelEntry* entry =
      FindEntry([name](const ModelEntry& candidate) { return candidate.name == name; }).entry;
  return entry == nullptr ? RobotModel::kUnknown : entry->model;
}

std::string_view ModelName(RobotModel model) {
  const ModelEntry* entry = FindModel(model).entry;
  return entry == nullptr ? "Unknown" : entry->name;
}

bool IsMedical(RobotModel model) {
  const ModelEntry* entry = FindModel(model).entry;
  // The null test comes first, so a model in no family is simply not medical.
  return entry != nullptr && entry->medical;
}

} // namespace korvan::zelt
