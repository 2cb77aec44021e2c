// The robot families: every model name a serial number may start with belongs
// to one family, and what each place asks of a family is its own row's.

#include "zelt/robot_families.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using namespace korvan::zelt;

TEST(RobotFamiliesTest, EveryModelNameBelongsToItsFamily) {
  const struct {
    std::string_view model;
    std::string_view family;
    bool medical;
  } cases[] = {
      {"Pellan4", "Pellan4", false},    {"Pellan4s", "Pellan4", false},
      {"Pellan4R", "Pellan4", false},   {"Pellan4sR", "Pellan4", false},
      {"Pellan4M", "Pellan4", true},    {"Pellan10", "Pellan10", false},
      {"Pellan10s", "Pellan10", false}, {"Brisel", "Brisel", false},
      {"QuorinL", "QuorinL", false},    {"Tandor", "QuorinL", false},
      {"SORNCore", "QuorinL", false},   {"SORNPlus", "QuorinL", false},
      {"SORNUltra", "QuorinL", false},  {"QuorinH", "QuorinH", false},
  };
  std::set<RobotModel> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model));
    const RobotModel model = ModelNamed(c.model);
    ASSERT_NE(model, RobotModel::kUnknown);
    EXPECT_TRUE(seen.insert(model).second) << "two names share a model";
    EXPECT_EQ(ModelName(model), c.model);
    const RobotFamily* family = FamilyOf(model);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->name, c.family);
    EXPECT_EQ(IsMedical(model), c.medical);
  }
}

TEST(RobotFamiliesTest, NamesOfNoModelHaveNoFamily) {
  for (const std::string_view name :
       {"Unknown", "", "pellan4", "Pellan", "Pellan4x", "Pellan4 ", "QuorinL-1", "Quorin"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(ModelNamed(name), RobotModel::kUnknown);
  }
  EXPECT_EQ(FamilyOf(RobotModel::kUnknown), nullptr);
  EXPECT_EQ(ModelName(RobotModel::kUnknown), "Unknown");
  EXPECT_FALSE(IsMedical(RobotModel::kUnknown));
}

// A model listed in two rows would take the first row's facts silently.
TEST(RobotFamiliesTest, EachModelIsListedInOneRowOnly) {
  for (const RobotFamily& family : RobotFamilies()) {
    SCOPED_TRACE(std::string(family.name));
    EXPECT_FALSE(family.models.empty());
    for (const ModelEntry& entry : family.models) {
      EXPECT_EQ(FamilyOf(entry.model), &family) << entry.name;
      EXPECT_EQ(ModelNamed(entry.name), entry.model);
    }
  }
}

// The arm's joint count shows in every per-joint fact of a row alike.
TEST(RobotFamiliesTest, PerJointFactsOfARowAgreeInLength) {
  for (const RobotFamily& family : RobotFamilies()) {
    SCOPED_TRACE(std::string(family.name));
    const std::size_t joints = family.stiffness.joints.size();
    EXPECT_EQ(family.calibration_posture.size(), joints);
    if (family.safety_defaults) {
      const SafetyDefaults& d = *family.safety_defaults;
      for (const auto* limits : {&d.q_min, &d.q_max, &d.dq_normal, &d.dq_reduced}) {
        EXPECT_EQ(limits->size(), joints);
      }
    }
  }
}

} // namespace
