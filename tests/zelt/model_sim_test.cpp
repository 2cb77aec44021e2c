// The model service against the simulated controller: the description and the
// active tool it fetches, Reload that fails without harm, and the queries the
// controller answers.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <yaml-cpp/yaml.h>

#include "sim/robot_description.h"
#include "sim/sim_controller.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt/model/model_impl.h"
#include "zelt/robot/robot_seams.h"

namespace korvan::zelt {
namespace {

using korvan::testing::WaitFor;

// The handle's implementation is out of the callers' reach; the tests build
// the service beneath it instead.
template <typename T>
concept ExposesImpl = requires { typename T::Impl; };
static_assert(!ExposesImpl<Model>);

class ModelSim : public ::testing::Test {
protected:
  void SetUp() override {
    sim::SimOptions options;
    options.serial_number = serial_;
    options.state_stream_hz = 100;
    sim_ = std::make_unique<sim::SimController>(options);
    link_ = seams::ConnectLink(serial_);
  }
  void TearDown() override {
    link_.reset();
    sim_.reset();
  }

  std::unique_ptr<ModelService> Build() {
    RobotInfo info;
    info.serial_num = serial_;
    info.DoF = 7;
    return std::make_unique<ModelService>(
        link_, [info] { return info; }, Eigen::Vector3d(0, 0, -9.81));
  }
  void Serve(const std::string& description) {
    sim_->UpdateModel([&](sim::ControllerModel& m) {
      m.link.descriptions[serial_ + ".urdf"] = {description.begin(), description.end()};
    });
  }
  void Mount(const std::string& name, const sim::ToolRecord& tool) {
    sim_->UpdateModel([&](sim::ControllerModel& m) {
      m.link.tools[name] = tool;
      m.link.active_tool = name;
    });
  }

  const std::string serial_ = korvan::testing::RobotSerial("Pellan4");
  std::unique_ptr<sim::SimController> sim_;
  std::shared_ptr<zelt_impl::ZELTClient> link_;
};

const sim::ToolRecord kGripper{0.9f,
                               {0.0f, 0.01f, 0.06f},
                               {0.002f, 0.002f, 0.001f, 0.0f, 0.0f, 0.0f},
                               {0.0f, 0.0f, 0.12f, 0.7071068f, 0.0f, 0.0f, 0.7071068f}};

TEST_F(ModelSim, BuildsFromTheServedDescriptionAndTheActiveTool) {
  auto model = Build();
  const std::vector<std::string> links = model->kinematics().link_names();
  EXPECT_EQ(links.back(), "flange");
  EXPECT_EQ(model->kinematics().joint_names().size(), 7u);

  Mount("Gripper", kGripper);
  model->Reload();
  std::vector<std::string> with_tool = links;
  with_tool.push_back("tool");
  EXPECT_EQ(model->kinematics().link_names(), with_tool);
  const auto& t = kGripper.tcp_location;
  const Eigen::Isometry3d tcp =
      Eigen::Translation3d(t[0], t[1], t[2]) * Eigen::Quaterniond(t[3], t[4], t[5], t[6]);
  KinematicModel& k = model->kinematics();
  EXPECT_TRUE(k.T("tool").isApprox(k.T("flange") * tcp, 1e-6));

  // Back to the bare flange.
  sim_->UpdateModel([](sim::ControllerModel& m) { m.link.active_tool = "Flange"; });
  model->Reload();
  EXPECT_EQ(model->kinematics().link_names(), links);
}

TEST_F(ModelSim, FailedReloadKeepsTheModelItHad) {
  auto model = Build();
  model->kinematics().Update({0.1, 0.2, 0.3, -1.0, 0.5, 1.0, 0.2}, std::vector<double>(7, 0.3));
  const Eigen::MatrixXd m = model->kinematics().M();
  const std::vector<std::string> links = model->kinematics().link_names();

  Mount("Gripper", kGripper); // would change the model, had Reload succeeded
  const struct {
    std::string description;
    std::string message;
  } cases[] = {
      {"<robot><link name=", "not well-formed"},
      {sim::RobotDescriptionXml("Pellan4", 6),
       "[korvan::zelt::Model] Incorrect robot degrees of freedom parsed from URDF: [6], "
       "expecting [7]"},
  };
  for (const auto& c : cases) {
    Serve(c.description);
    try {
      model->Reload();
      ADD_FAILURE() << c.message;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(model->kinematics().link_names(), links);
    EXPECT_EQ(model->kinematics().M(), m);
  }
  Serve(sim::RobotDescriptionXml("Pellan4", 7));
  model->Reload();
  EXPECT_EQ(model->kinematics().link_names().back(), "tool");
}

TEST_F(ModelSim, ConstructionFailsOnADescriptionOfOtherDegreesOfFreedom) {
  Serve(sim::RobotDescriptionXml("Pellan4", 6));
  try {
    Build();
    ADD_FAILURE() << "built";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "[korvan::zelt::Model] Incorrect robot degrees of freedom parsed from "
                           "URDF: [6], expecting [7]");
  }
}

TEST_F(ModelSim, ReachabilityAsksTheController) {
  auto model = Build();
  const std::vector<double> seed{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  try {
    model->reachable({0.3, 0, 0.4, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, false);
    ADD_FAILURE() << "short seed accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "[korvan::zelt::Model::reachable] Size of input vector "
                           "[seed_positions] does not match robot DoF");
  }
  const auto near = model->reachable({0.3, 0, 0.4, 1, 0, 0, 0}, seed, true);
  EXPECT_TRUE(near.first);
  ASSERT_EQ(near.second.size(), 7u);
  EXPECT_NEAR(near.second[6], 0.7, 1e-6);
  EXPECT_FALSE(model->reachable({3.0, 0, 0.4, 1, 0, 0, 0}, seed, false).first);
}

TEST_F(ModelSim, ConfigurationScoresFromTheControllersManipulability) {
  auto model = Build();
  const struct {
    float t, o;
    double translation, orientation;
  } cases[] = {{0.15f, 0.3f, 40, 40}, {0.08f, 0.75f, 20, 100}, {0.3f, 0.08f, 100, 20},
               {-0.01f, -1.0f, 0, 0}, {0.04f, 0.04f, 10, 10},  {0.185f, 0.525f, 70, 70}};
  for (const auto& c : cases) {
    sim_->UpdateModel([&](sim::ControllerModel& m) {
      m.link.manipulability = {0.5f, 0.5f, 9.0f, 9.0f, c.t, 9.0f, 9.0f, c.o};
    });
    const auto [translation, orientation] = model->configuration_score();
    EXPECT_NEAR(translation, c.translation, 1e-4) << c.t;
    EXPECT_NEAR(orientation, c.orientation, 1e-4) << c.o;
  }
}

TEST(ConfigurationScores, PiecesMeetAtTheirBreakpoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double t, o, translation, orientation;
  } cases[] = {{0.15, 0.3, 40, 40},    {0.08, 0.08, 20, 20},
               {0.22, 0.75, 100, 100}, {5.0, 5.0, 100, 100},
               {0.0, 0.0, 0, 0},       {-1e-9, -1e-9, 0, 0},
               {nan, nan, 0, 0},       {0.115, 0.19, 30, 30},
               {0.02, 0.06, 5, 15},    {0.15 - 1e-12, 0.3 - 1e-12, 40, 40}};
  for (const auto& c : cases) {
    const auto [translation, orientation] = ConfigurationScores(c.t, c.o);
    EXPECT_NEAR(translation, c.translation, 1e-9) << c.t;
    EXPECT_NEAR(orientation, c.orientation, 1e-9) << c.o;
  }
}

TEST_F(ModelSim, ContactsOfEachJointGroupFromTheStateStream) {
  auto model = Build();
  ASSERT_TRUE(WaitFor([&] { return !model->multi_contact_positions().empty(); }));
  const auto stored = sim_->Model().state.joint_data.front();
  const auto positions = model->multi_contact_positions().at(JointGroup::ARMS);
  const auto forces = model->multi_contact_forces().at(JointGroup::ARMS);
  ASSERT_EQ(positions.size(), stored.link_contact_pos.size() / 3);
  ASSERT_EQ(forces.size(), stored.link_contact_force.size() / 3);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(positions[i][k], stored.link_contact_pos[3 * i + static_cast<std::size_t>(k)]);
      EXPECT_EQ(forces[i][k], stored.link_contact_force[3 * i + static_cast<std::size_t>(k)]);
    }
  }
  sim_->UpdateModel([](sim::ControllerModel& m) {
    m.state.joint_data.front().link_contact_pos = {1, 2, 3, 4};
    m.state.joint_data.front().link_contact_force.clear();
  });
  ASSERT_TRUE(WaitFor([&] { return model->multi_contact_forces().at(JointGroup::ARMS).empty(); }));
  try {
    model->multi_contact_positions();
    ADD_FAILURE() << "four values taken as triples";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "_StdVec1dTo2d: Input size must be a multiple of 3.");
  }
}

TEST_F(ModelSim, KinematicsTemplateTakesTheServedJointOrigins) {
  auto model = Build();
  const auto dir = std::filesystem::temp_directory_path() / ("kz_model_" + serial_);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "kinematics.yaml").string();
  std::ofstream(path) << "kinematics:\n  joint2: {x: 0}\n  joint7: {x: 0}\n  camera: {x: 1}\n";
  EXPECT_EQ(model->SyncKinematicsYAML(path), 2u);
  const YAML::Node k = YAML::LoadFile(path)["kinematics"];
  // Against the description's own text, read independently.
  const std::string served = sim::RobotDescriptionXml("Pellan4", 7);
  for (const std::string joint : {"joint2", "joint7"}) {
    const auto at = served.find("<origin", served.find("name=\"" + joint + "\""));
    double x, y, z, r, p, w;
    ASSERT_EQ(std::sscanf(served.c_str() + at, "<origin xyz=\"%lf %lf %lf\" rpy=\"%lf %lf %lf\"",
                          &x, &y, &z, &r, &p, &w),
              6);
    EXPECT_EQ(k[joint]["x"].as<double>(), x);
    EXPECT_EQ(k[joint]["z"].as<double>(), z);
    EXPECT_EQ(k[joint]["roll"].as<double>(), r);
    EXPECT_EQ(k[joint]["yaw"].as<double>(), w);
  }
  EXPECT_EQ(k["camera"]["x"].as<int>(), 1);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace korvan::zelt
