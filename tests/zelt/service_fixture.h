#pragma once

// A robot on its own simulated controller for the tests of the services built
// on it: mode changes the robot has seen, the controller's requests since a
// mark, and one-shot faults of a procedure's replies.

#include <cstdint>
#include <string>
#include <vector>

#include "korvan/zelt/robot.h"
#include "support/robot_sim.h"

namespace korvan::testing {

class ServiceSimTest : public RobotSimTest {
protected:
  // A connected robot on a fresh controller of `model`.
  zelt::Robot& Start(const std::string& model = "Pellan4") {
    StartSim(model);
    auto& robot = Connect();
    Mark();
    return robot;
  }

  // Puts the controller in `mode` and waits until the robot reports it.
  void SetMode(zelt::Mode mode) {
    ASSERT_TRUE(UpdateAndWait(
        [mode](sim::ControllerModel& m) { m.ctrl_mode = static_cast<std::uint16_t>(mode); },
        [&] { return robot_->mode() == mode; }));
  }

  void Mark() { mark_ = RequestCount(); }

  // Operations requests since the last mark; moves the mark.
  std::vector<sim::ReceivedRequest> Sent() {
    auto sent = OperationsSince(mark_);
    Mark();
    return sent;
  }

  // Procedure numbers of the operations requests since the last mark.
  std::vector<int> SentNumbers() {
    std::vector<int> numbers;
    for (const auto& r : Sent()) {
      numbers.push_back(r.number);
    }
    return numbers;
  }

  // The next `count` replies to `procedure` carry `fault`.
  void Spoil(protocol::Procedure procedure, sim::Fault fault, int count = 1) {
    sim::Script script;
    script.fault = fault;
    script.count = count;
    sim_->SetScript(sim::Service::kOperations, protocol::Number(procedure), script);
  }

  std::size_t mark_ = 0;
};

} // namespace korvan::testing
