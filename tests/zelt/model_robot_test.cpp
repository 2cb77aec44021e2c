// A Model built on a connected Robot: what it asks the controller for, in
// which order and under which names, and what it refuses before asking.

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvan/zelt/model.h"
#include "korvan/zelt/robot.h"
#include "support/robot_sim.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::sim::ReceivedRequest;
using korvan::sim::Script;
using korvan::sim::Service;
using korvan::testing::RobotSimTest;
using korvan::testing::Thrown;
using korvan::zelt::Model;
using korvan::zelt::Robot;

class ModelOnRobotTest : public RobotSimTest {
protected:
  // Procedure numbers of the operations requests from the `mark`-th on.
  std::vector<int> ProceduresSince(std::size_t mark) const {
    std::vector<int> out;
    for (const ReceivedRequest& r : OperationsSince(mark)) {
      out.push_back(r.number);
    }
    return out;
  }
};

// The controller's numbers, written out rather than taken from the link's table.
constexpr int kActiveTool = 34;
constexpr int kDescription = 5;

TEST_F(ModelOnRobotTest, AsksForTheActiveToolThenTheDescriptionNamedAfterTheSerialNumber) {
  StartSim("Pellan4");
  // Given with the other separator and blanks: the robot's normalised serial
  // number names the file, not the text the user typed nor the model name.
  const std::string rest = serial().substr(std::string("Pellan4-").size());
  robot_ = std::make_unique<Robot>(" Pellan4_" + rest, std::vector<std::string>{}, false);
  const std::size_t mark = RequestCount();

  Model model(*robot_);

  EXPECT_EQ(ProceduresSince(mark), (std::vector<int>{kActiveTool, kDescription}));
  const auto requests = OperationsSince(mark);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].string_args, std::vector<std::string>{serial() + ".urdf"});
  EXPECT_EQ(model.joint_names().size(), robot_->info().DoF);
  EXPECT_EQ(model.link_names().back(), "flange");

  // Reload asks again, in the same order.
  const std::size_t again = RequestCount();
  model.Reload();
  EXPECT_EQ(ProceduresSince(again), (std::vector<int>{kActiveTool, kDescription}));
}

TEST_F(ModelOnRobotTest, BriselIsRefusedBeforeAnyRequest) {
  StartSim("Brisel");
  Robot& robot = Connect();
  const std::size_t mark = RequestCount();
  const auto [kind, message] = Thrown([&] { Model model(robot); });
  EXPECT_EQ(kind, "logic_error");
  EXPECT_EQ(message, "[korvan::zelt::Model] Brisel is not supported");
  EXPECT_TRUE(ProceduresSince(mark).empty());
}

TEST_F(ModelOnRobotTest, AFailedFetchNamesWhatCouldNotBeFetched) {
  const struct {
    int failing;
    std::vector<int> asked;
    std::string message;
  } cases[] = {
      // Without the tool there is no model to build: the description is not asked for.
      {kActiveTool,
       {kActiveTool},
       "[korvan::zelt::Model] Failed to sync tool model data from server"},
      {kDescription,
       {kActiveTool, kDescription},
       "[korvan::zelt::Model] Failed to sync robot model data from server"},
  };
  StartSim("Pellan4");
  Robot& robot = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    sim_->SetScript(Service::kOperations, static_cast<std::uint16_t>(c.failing),
                    Script{Fault::kFail, {}, 1, {}});
    const std::size_t mark = RequestCount();
    const auto [kind, message] = Thrown([&] { Model model(robot); });
    EXPECT_EQ(kind, "runtime_error");
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ProceduresSince(mark), c.asked);
    sim_->ClearScripts();
  }
  // The controller answers again: the same robot builds a model.
  Model model(robot);
  EXPECT_EQ(model.joint_names().size(), 7u);
}

TEST_F(ModelOnRobotTest, GravityVectorSetsTheSignOfTheHoldingTorques) {
  StartSim("Pellan4");
  Robot& robot = Connect();
  const std::vector<double> q{0.3, -0.6, 0.2, -1.4, 0.4, 0.9, -0.2};
  const std::vector<double> dq(7, 0.0);
  const auto holding = [&](const Eigen::Vector3d& gravity) {
    Model model(robot, gravity);
    model.Update(q, dq);
    return Eigen::VectorXd(model.g());
  };
  Model by_default(robot);
  by_default.Update(q, dq);
  const Eigen::VectorXd down = holding(Eigen::Vector3d(0, 0, -9.81));
  EXPECT_EQ(by_default.g(), down);
  // A non-vertical shoulder bears a load under gravity pointing down the base z axis.
  EXPECT_GT(down.norm(), 1.0);
  EXPECT_TRUE(holding(Eigen::Vector3d(0, 0, 9.81)).isApprox(-down, 1e-12));
  EXPECT_TRUE(holding(Eigen::Vector3d::Zero()).isZero(1e-12));
}

TEST_F(ModelOnRobotTest, TheActiveToolIsAttachedUnlessItIsTheFlange) {
  StartSim("Pellan4");
  Robot& robot = Connect();
  const korvan::sim::ToolRecord tool{
      1.5f, {0.0f, 0.0f, 0.08f}, {0.004f, 0.004f, 0.002f, 0, 0, 0}, {0, 0, 0.15f, 1, 0, 0, 0}};
  for (const std::string name : {"Flange", "flange", "Flange "}) {
    SCOPED_TRACE("[" + name + "]");
    Update([&](ControllerModel& m) {
      m.link.tools[name] = tool;
      m.link.active_tool = name;
    });
    Model model(robot);
    const bool attached = model.link_names().back() == "tool";
    EXPECT_EQ(attached, name != "Flange");
    if (attached) {
      const Eigen::Vector3d offset = model.T("flange").inverse() * model.T("tool").translation();
      EXPECT_TRUE(offset.isApprox(Eigen::Vector3d(0, 0, 0.15), 1e-6)) << offset.transpose();
    }
  }
}

} // namespace
