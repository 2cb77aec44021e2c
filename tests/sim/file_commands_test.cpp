// The file stores and the primitive settings over the control protocol, and
// the stores' own checks of what a client sends.

#include <gtest/gtest.h>

#include <string>

#include "sim/control_protocol.h"
#include "sim/sim_controller.h"
#include "support/quiet_sim.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::ControlSession;
using korvan::sim::Json;
using korvan::sim::PrimitiveOutcome;
using korvan::sim::SimController;
using korvan::sim::SimOptions;

// A fresh controller and session for each test. Tests send requests through the session and also
// look straight into the controller's model, so they check what was stored as well as what was
// answered. The session is built from sim_, which therefore has to be declared first.
class FileCommandsTest : public ::testing::Test {
protected:
  Json Ask(const std::string& line) { return Json::parse(session_.Handle(line)); }

  SimController sim_{korvan::testing::QuietSimOptions("Pellan4-FILECOMMANDS")};
  ControlSession session_{sim_};
};

TEST_F(FileCommandsTest, FilesArePutListedAndSpoiled) {
  // Any name, even one a controller would never keep.
  auto answer = Ask(R"({"cmd":"put_file","store":"traj","name":"../x","hex":"00ff7F"})");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  // Two hex digits make one byte: 00, ff and 7F become 0, 255 and 127. Digits are accepted in
  // either case, and the listing below gives them back in lower case.
  EXPECT_EQ(sim_.Model().link.traj_files.at("../x"), (std::vector<std::uint8_t>{0, 255, 127}));
  answer = Ask(R"({"cmd":"files","store":"traj"})");
  ASSERT_EQ(answer["files"].size(), 1u);
  EXPECT_EQ(answer["files"][0]["name"], "../x");
  EXPECT_EQ(answer["files"][0]["size"], 3);
  EXPECT_EQ(answer["files"][0]["hex"], "00ff7f");
  // The collision meshes of the served description are there from the start.
  answer = Ask(R"({"cmd":"files","store":"mesh"})");
  EXPECT_EQ(answer["files"].size(), 8u);
  EXPECT_EQ(answer["files"][0]["name"], "Pellan4/meshes/base_link.stl");

  // In order: half a byte, digits that are not hex, an unknown store, an unknown fault, and a
  // listing that names no store.
  for (const char* refused : {R"({"cmd":"put_file","store":"traj","name":"a","hex":"0"})",
                              R"({"cmd":"put_file","store":"traj","name":"a","hex":"zz"})",
                              R"({"cmd":"put_file","store":"plans","name":"a","hex":""})",
                              R"({"cmd":"file_fault","fault":"slow"})", R"({"cmd":"files"})"}) {
    EXPECT_FALSE(Ask(refused)["ok"].get<bool>()) << refused;
  }
  // Still only "../x": none of the refused uploads left an entry named "a".
  EXPECT_EQ(sim_.Model().link.traj_files.size(), 1u);
  EXPECT_TRUE(Ask(R"({"cmd":"file_fault","fault":"wrong_crc"})")["ok"].get<bool>());
  EXPECT_EQ(sim_.Model().link.file_fault, korvan::sim::FileFault::kWrongCrc);
}

TEST_F(FileCommandsTest, PrimitiveSettingsChangeTogetherOrNotAtAll) {
  // Sets the two values that have to survive the refusals below.
  auto answer =
      Ask(R"({"cmd":"primitives","set":{"move_outcome":"fault","calibration_time_scale":0.1}})");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(answer["primitives"]["move_outcome"], "fault");
  EXPECT_EQ(answer["primitives"]["stores"], 0);
  // The first two requests pair a valid move_outcome with a bad second setting, so applying them
  // in part would turn "fault" into "finish". The third names an unknown setting.
  for (const char* refused :
       {R"({"cmd":"primitives","set":{"move_outcome":"finish","calibration_outcome":"late"}})",
        R"({"cmd":"primitives","set":{"move_outcome":"finish","move_speed":0}})",
        R"({"cmd":"primitives","set":{"speed":1}})"}) {
    EXPECT_FALSE(Ask(refused)["ok"].get<bool>()) << refused;
  }
  // Read from the model itself, so the check does not depend on what the answers report.
  const auto runs = sim_.Model().primitives;
  EXPECT_EQ(runs.move_outcome, PrimitiveOutcome::kFault);
  EXPECT_EQ(runs.calibration_time_scale, 0.1);
}

} // namespace
