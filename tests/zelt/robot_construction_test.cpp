// Constructing a Robot: the serial number, the model, the link, the version,
// the robot information with its nominal stiffness and joint limits.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvan/zelt/robot.h"
#include "support/log_capture.h"
#include "support/non_finite.h"
#include "support/robot_sim.h"
#include "support/sim_process.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::sim::Script;
using korvan::sim::Service;
using korvan::testing::LogCapture;
using korvan::testing::RobotSerial;
using korvan::testing::RobotSimTest;
using korvan::testing::Thrown;
using korvan::zelt::Robot;

using korvan::testing::kInf;

// An interface no machine has: a link started with it cannot create its
// participants, so reaching the link would fail differently.
const std::vector<std::string> kNoSuchInterface{"kz-none0"};

TEST(RobotConstructionTest, MalformedSerialNumbersAreRefusedBeforeAnyNetworkEntity) {
  const std::string prefix = "[korvan::zelt::Robot] ";
  const struct {
    std::string serial;
    std::string kind;
    std::string message;
  } cases[] = {
      {"Pellan4-12-34", "invalid_argument",
       "Format of the provided robot serial number [Pellan4-12-34] is invalid"},
      {"Pellan4_12-34", "invalid_argument",
       "Format of the provided robot serial number [Pellan4_12-34] is invalid"},
      {"Pellan4AB12", "invalid_argument",
       "Format of the provided robot serial number [Pellan4AB12] is invalid"},
      {"", "invalid_argument", "Format of the provided robot serial number [] is invalid"},
      {"Pellan4__AB12", "invalid_argument",
       "Format of the provided robot serial number [Pellan4__AB12] is invalid"},
      {"pellan4-AB12", "logic_error", "Robot model [pellan4] is not supported"},
      {"Pellan-1", "logic_error", "Robot model [Pellan] is not supported"},
      {"Unknown-1", "logic_error", "Robot model [Unknown] is not supported"},
      {"Pellan 4x_1", "logic_error", "Robot model [Pellan4x] is not supported"},
      {"_AB12", "logic_error", "Robot model [] is not supported"},
  };
  for (const auto& c : cases) {
    const auto [kind, message] = Thrown([&] { Robot robot(c.serial, kNoSuchInterface, false); });
    EXPECT_EQ(kind, c.kind) << "[" << c.serial << "]";
    EXPECT_EQ(message, prefix + c.message);
  }
}

TEST(RobotConstructionTest, AnUnusableInterfaceFailsInTheLink) {
  // The counterpart of the test above: with a good serial number the same
  // whitelist does reach the link and fails there.
  const auto [kind, message] =
      Thrown([&] { Robot robot(RobotSerial("Pellan4"), kNoSuchInterface, false); });
  EXPECT_EQ(kind, "runtime_error") << message;
}

TEST(RobotConstructionTest, NoControllerFailsToConnect) {
  const std::string serial = RobotSerial("Pellan10");
  const auto [kind, message] = Thrown([&] { Robot robot(serial, {}, false); });
  EXPECT_EQ(kind, "runtime_error");
  EXPECT_TRUE(message.starts_with("[korvan::zelt::Robot] Failed to connect to [" + serial +
                                  "]. Please check that: a) Remote mode"))
      << message;
}

class RobotConnectTest : public RobotSimTest {};

TEST_F(RobotConnectTest, SpellingsOfOneSerialNumberReachTheSameController) {
  StartSim("Pellan4");
  const std::string rest = serial().substr(std::string("Pellan4-").size());
  for (const std::string& given :
       {serial(), "Pellan4_" + rest, " Pellan4 - " + rest + " ", "Pel lan4_" + rest}) {
    Robot robot(given, {}, false);
    const auto info = robot.info();
    EXPECT_EQ(info.serial_num, serial()) << given;
    EXPECT_EQ(info.model_name, "Pellan4");
    EXPECT_TRUE(robot.connected());
    EXPECT_FALSE(robot.lite());
  }
}

// A controller in this process that has streamed at 1 kHz for ten seconds is
// reached at once; one that has answered hundreds of calls of an earlier
// Robot serves the next Robot's first link, with no fresh start.
TEST_F(RobotConnectTest, AControllerInThisProcessThatRanForLongIsReached) {
  StartSim("Pellan4", 1000, 1000);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  {
    Robot first(serial(), {}, false);
    EXPECT_TRUE(first.connected());
    // Each round reads the variables on the operations service and the
    // primitive states on the data service.
    for (int call = 0; call < 300; ++call) {
      first.global_variables();
      first.primitive_states();
    }
  }
  LogCapture log;
  Robot second(serial(), {}, false);
  EXPECT_TRUE(second.connected());
  EXPECT_NO_THROW(second.global_variables());
  EXPECT_NO_THROW(second.primitive_states());
  EXPECT_EQ(log.CountContaining("the link starts afresh"), 0u);
}

// A controller that has answered hundreds of calls of an earlier Robot
// answers the next Robot at once.
TEST_F(RobotConnectTest, AControllerThatAnsweredHundredsOfCallsAnswersTheNextRobot) {
  const std::string serial = korvan::testing::RobotSerial("Pellan4");
  korvan::testing::SimProcess sim({"--serial", serial});
  ASSERT_NE(sim.ReadLine().find("ready"), std::string::npos);
  {
    Robot first(serial, {}, false);
    // Each round reads the variables on the operations service and the
    // primitive states on the data service.
    for (int call = 0; call < 300; ++call) {
      first.global_variables();
      first.primitive_states();
    }
  }
  Robot second(serial, {}, false);
  EXPECT_TRUE(second.connected());
  EXPECT_NO_THROW(second.global_variables());
  EXPECT_NO_THROW(second.primitive_states());
}

TEST_F(RobotConnectTest, RobotInformationAndNominalStiffnessPerModel) {
  const struct {
    std::string model;
    int dof_e;
    std::array<double, 6> K_x;
    std::vector<double> K_q;
    int dof_m = 0; // 0: the model's own count
  } cases[] = {
      {"Pellan4",
       0,
       {10000, 10000, 10000, 1500, 1500, 1500},
       {6000, 6000, 4200, 4200, 1500, 1500, 1500}},
      {"Pellan10",
       2,
       {20000, 20000, 20000, 3000, 3000, 3000},
       {kInf, kInf, 12000, 12000, 10000, 10000, 5000, 5000, 5000}},
      {"Brisel", 1, {15000, 15000, 15000, 0, 0, 0}, {kInf, 6000, 6000, 6000}},
      {"QuorinH",
       0,
       {30000, 30000, 30000, 4000, 4000, 4000},
       {22000, 22000, 22000, 22000, 4000, 4000, 4000}},
      {"SORNPlus",
       0,
       {15000, 15000, 15000, 2000, 2000, 2000},
       {8500, 8500, 8500, 8500, 2000, 2000, 2000}},
      // Nominal lists of another length than DoF are kept as the family gives them.
      {"QuorinH",
       1,
       {30000, 30000, 30000, 4000, 4000, 4000},
       {22000, 22000, 22000, 22000, 4000, 4000, 4000}},
      {"Pellan4",
       0,
       {10000, 10000, 10000, 1500, 1500, 1500},
       {6000, 6000, 4200, 4200, 1500, 1500, 1500},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    StartSim(c.model);
    Update([&](ControllerModel& m) {
      // External axes come first in every joint list.
      auto& info = m.info;
      info.DoF_e = c.dof_e;
      if (c.dof_m > 0) {
        info.DoF_m = c.dof_m;
      }
      for (auto* limits : {&info.q_min, &info.q_max, &info.dq_max, &info.tau_max}) {
        const float first = limits->front();
        limits->resize(static_cast<std::size_t>(info.DoF_m));
        limits->insert(limits->begin(), static_cast<std::size_t>(c.dof_e), first);
      }
      info.software_ver = "v2.0.7-" + c.model;
    });
    const auto expected = sim_->Model().info;
    Robot robot(serial(), {}, false);
    const auto info = robot.info();
    EXPECT_EQ(info.model_name, c.model);
    EXPECT_EQ(info.software_ver, expected.software_ver);
    EXPECT_EQ(info.DoF_e, static_cast<std::size_t>(c.dof_e));
    EXPECT_EQ(info.DoF, static_cast<std::size_t>(expected.DoF_e + expected.DoF_m));
    EXPECT_EQ(info.has_FT_sensor, expected.has_FT_sensor);
    EXPECT_EQ(info.K_x_nom, c.K_x);
    EXPECT_EQ(info.K_q_nom, c.K_q);
    ASSERT_EQ(info.q_min.size(), info.DoF);
    for (std::size_t i = 0; i < info.DoF; ++i) {
      EXPECT_EQ(info.q_min[i], static_cast<double>(expected.q_min[i]));
      EXPECT_EQ(info.q_max[i], static_cast<double>(expected.q_max[i]));
      EXPECT_EQ(info.dq_max[i], static_cast<double>(expected.dq_max[i]));
      EXPECT_EQ(info.tau_max[i], static_cast<double>(expected.tau_max[i]));
    }
  }
}

TEST_F(RobotConnectTest, ControllerAnswersThatEndConstruction) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string prefix = "[korvan::zelt::Robot] ";
  const std::string bad_limits = "One or more robot joint limits received from server are invalid";
  const struct {
    const char* what;
    std::function<void(ControllerModel&)> change;
    std::optional<std::pair<std::uint16_t, Fault>> script;
    std::string kind;
    std::string message;
  } cases[] = {
      {"version v2.1",
       [](ControllerModel& m) { m.version = "v2.1"; },
       {},
       "logic_error",
       "Version of this client is incompatible with robot [$]"},
      {"version with a blank",
       [](ControllerModel& m) { m.version = "v2.0 "; },
       {},
       "logic_error",
       "Version of this client is incompatible with robot [$]"},
      {"version refused", nullptr, std::pair{std::uint16_t{3}, Fault::kFail}, "runtime_error",
       "Failed to sync server version"},
      {"robot information refused", nullptr, std::pair{std::uint16_t{6}, Fault::kFail},
       "runtime_error", "Failed to obtain robot information"},
      {"robot information short", nullptr, std::pair{std::uint16_t{6}, Fault::kShortContainers},
       "runtime_error", "Failed to obtain robot information"},
      {"zero lower limit",
       [](ControllerModel& m) { m.info.q_min[3] = 0.0f; },
       {},
       "logic_error",
       bad_limits},
      {"tiny torque limit",
       [](ControllerModel& m) { m.info.tau_max[0] = 1e-20f; },
       {},
       "logic_error",
       bad_limits},
      {"NaN upper limit",
       [&](ControllerModel& m) { m.info.q_max[6] = nan; },
       {},
       "logic_error",
       bad_limits},
      {"NaN velocity limit",
       [&](ControllerModel& m) { m.info.dq_max[2] = nan; },
       {},
       "logic_error",
       bad_limits},
      {"infinite torque limit",
       [&](ControllerModel& m) { m.info.tau_max[1] = -inf; },
       {},
       "logic_error",
       bad_limits},
  };
  StartSim("Pellan4");
  const auto original = sim_->Model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Update([&](ControllerModel& m) {
      m.version = original.version;
      m.info = original.info;
      if (c.change) {
        c.change(m);
      }
    });
    sim_->ClearScripts();
    if (c.script) {
      Script script;
      script.fault = c.script->second;
      sim_->SetScript(Service::kOperations, c.script->first, script);
    }
    std::string message = c.message;
    if (const auto at = message.find('$'); at != std::string::npos) {
      message.replace(at, 1, serial());
    }
    // Lite: these answers end construction exactly as in full mode, while a
    // starved machine cannot turn any of the cases into the full mode's 2 s
    // connection time-out, which the tests above cover.
    const auto [kind, text] = Thrown([&] { Robot robot(serial(), {}, false, true); });
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text, prefix + message);
  }
}

TEST_F(RobotConnectTest, LiteNeedsNoStatesButStillTheTwoAnswers) {
  // A controller that publishes no states at all: only a lite robot connects.
  StartSim("Pellan4M", 0, 0);
  LogCapture log;
  Robot robot(serial(), {}, true, true);
  EXPECT_TRUE(robot.lite());
  EXPECT_FALSE(robot.connected());
  EXPECT_EQ(robot.info().model_name, "Pellan4M");
  EXPECT_EQ(log.Count(spdlog::level::warn,
                      "[korvan::zelt::Robot] This lite instance has limited functionalities"),
            1u);
  EXPECT_EQ(
      log.Count(spdlog::level::info, "| | | | | | | | | |  Korvan ZELT v2.0  | | | | | | | | | |"),
      1u);
  EXPECT_EQ(log.Count(spdlog::level::info, "[korvan::zelt::Robot] Initialization complete"), 1u);

  const auto [kind, message] = Thrown([&] { Robot full(serial(), {}, false); });
  EXPECT_EQ(kind, "runtime_error");
  EXPECT_TRUE(message.starts_with("[korvan::zelt::Robot] Failed to connect to [" + serial()))
      << message;
}

TEST_F(RobotConnectTest, QuietRobotLogsNoBanner) {
  StartSim("QuorinL");
  LogCapture log;
  {
    Robot robot(serial(), {}, false);
    EXPECT_EQ(log.CountContaining("Korvan ZELT v2.0"), 0u);
    EXPECT_EQ(log.CountContaining("Initialization complete"), 0u);
  }
  // Destroying the handle commands nothing.
  for (const auto& request : sim_->Requests()) {
    EXPECT_TRUE(request.number == 3 || request.number == 6) << request.number;
  }
}

} // namespace
