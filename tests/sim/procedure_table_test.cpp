// The procedure table that the link and the simulated controller share.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/procedures.h"
#include "sim/sim_controller.h"
#include "support/quiet_sim.h"

namespace {

using korvan::protocol::DataProcedure;
using korvan::protocol::kAllDataProcedures;
using korvan::protocol::kAllProcedures;
using korvan::protocol::Number;
using korvan::protocol::Procedure;
using korvan::protocol::ProcedureName;

// The samples pin numbers and names that both sides must agree on, so renumbering or renaming one
// of them in the table fails here.
TEST(ProcedureTableTest, NamesAndNumbersAreTheControllers) {
  const struct {
    Procedure procedure;
    std::uint16_t number;
    const char* name;
  } samples[] = {{Procedure::kEnable, 1, "Enable"},
                 {Procedure::kServerVersion, 3, "ServerVersion"},
                 {Procedure::kSwitchCtrlMode, 7, "SwitchCtrlMode"},
                 {Procedure::kToolPayloadCalibration, 37, "ToolPayloadCalibration"},
                 {Procedure::kDownloadCollisionMesh, 66, "DownloadCollisionMesh"},
                 {Procedure::kCalibrateJointTorqueSensors, 110, "CalibrateJointTorqueSensors"}};
  for (const auto& s : samples) {
    EXPECT_EQ(Number(s.procedure), s.number);
    EXPECT_EQ(ProcedureName(s.procedure), s.name);
  }
  // Data procedures are numbered separately: 3 is kPlanInfo here and kServerVersion above.
  EXPECT_EQ(Number(DataProcedure::kPlanInfo), 3);
  EXPECT_EQ(ProcedureName(DataProcedure::kManipulability), "Manipulability");
  // A number outside the table can still be held by the enum, and its name is then empty. The
  // checks below and in the next test rely on this to tell unlisted numbers.
  EXPECT_EQ(ProcedureName(Procedure{4}), "");
  EXPECT_EQ(ProcedureName(DataProcedure{1}), "");

  std::set<std::string_view> names;
  for (const Procedure p : kAllProcedures) {
    // The insertion fails for a name already in the set, which catches two procedures sharing one.
    EXPECT_TRUE(names.insert(ProcedureName(p)).second) << ProcedureName(p);
  }
  // An empty name would mean that a listed procedure has no entry among the names.
  EXPECT_EQ(names.count(""), 0u);
}

// Every number the client sends is served by the simulated controller, and the
// controller serves no number outside the table.
TEST(ProcedureTableTest, SimulatorServesEveryProcedureOfTheTable) {
  korvan::sim::SimController sim(korvan::testing::QuietSimOptions("Pellan4-PROCTABLE1"));

  // The first two loops go from the table to the controller and the last two back again. A
  // procedure added on one side alone therefore fails, whichever side it is.
  for (const Procedure p : kAllProcedures) {
    EXPECT_TRUE(sim.operations().Has(Number(p))) << ProcedureName(p);
  }
  for (const DataProcedure p : kAllDataProcedures) {
    EXPECT_TRUE(sim.data().Has(Number(p))) << ProcedureName(p);
  }
  for (const std::uint16_t n : sim.operations().Numbers()) {
    EXPECT_NE(ProcedureName(Procedure{n}), "") << n;
  }
  for (const std::uint16_t n : sim.data().Numbers()) {
    EXPECT_NE(ProcedureName(DataProcedure{n}), "") << n;
  }
}

} // namespace
