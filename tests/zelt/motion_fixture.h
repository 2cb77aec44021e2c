#pragma once

// An enabled Robot on its own simulated controller whose motion-command
// reader has matched the robot's writer, for the motion and settings tests.

#include <stdexcept>

#include <gtest/gtest.h>

#include "korvan/zelt/robot.h"
#include "support/robot_sim.h"

namespace korvan::testing {

class MotionSimTest : public RobotSimTest {
protected:
  // An operational robot, verbose when asked, ready to stream.
  zelt::Robot& Ready(bool verbose = false) {
    StartSim();
    Connect(false, verbose);
    robot_->Enable();
    if (!WaitFor([&] { return robot_->operational() && sim_->MotionWriterMatched(); })) {
      throw std::runtime_error("the simulated robot did not become ready");
    }
    return *robot_;
  }

  // Switches by the robot's own call; the states show the mode once it returns.
  void Switch(zelt::Mode mode) {
    robot_->SwitchMode(mode);
    EXPECT_EQ(robot_->mode(), mode);
  }

  // The next command the controller receives after those already taken.
  zelt_msgs::msg::MotionCommands NextCommand() {
    if (!WaitFor([&] { return sim_->MotionCommandCount() > taken_; })) {
      throw std::runtime_error("no motion command arrived");
    }
    taken_ = sim_->MotionCommandCount();
    return sim_->MotionCommands().back();
  }

  std::uint64_t taken_ = 0;

public:
  korvan::sim::SimController& Sim() { return *sim_; }
};

} // namespace korvan::testing
