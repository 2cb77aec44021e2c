#pragma once

// A simulated controller and Robot handles connected to it, for the tests of
// the robot API and the services built on it. Each test gets a serial number
// of its own.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "korvan/zelt/robot.h"
#include "sim/sim_controller.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"

namespace korvan::testing {

// What `call` threw: the standard exception's kind ("invalid_argument",
// "out_of_range", "length_error", "logic_error", "runtime_error"; "nothing"
// when it returned) and its text.
inline std::pair<std::string, std::string> Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return {"invalid_argument", e.what()};
  } catch (const std::out_of_range& e) {
    return {"out_of_range", e.what()};
  } catch (const std::length_error& e) {
    return {"length_error", e.what()};
  } catch (const std::logic_error& e) {
    return {"logic_error", e.what()};
  } catch (const std::runtime_error& e) {
    return {"runtime_error", e.what()};
  }
  return {"nothing", ""};
}

// The expected side of Thrown.
inline std::pair<std::string, std::string> Error(const std::string& kind, const std::string& text) {
  return {kind, text};
}

class RobotSimTest : public ::testing::Test {
protected:
  void TearDown() override {
    robot_.reset();
    sim_.reset();
  }

  // Starts the controller for `model` as it powers up: remote (external
  // automatic) operation, e-stop released, waiting to be enabled.
  void StartSim(const std::string& model = "Pellan4", double rt_hz = 200, double stream_hz = 100) {
    sim::SimOptions options;
    options.serial_number = RobotSerial(model);
    options.realtime_states_hz = rt_hz;
    options.state_stream_hz = stream_hz;
    sim_ = std::make_unique<sim::SimController>(options);
  }

  const std::string& serial() const { return sim_->options().serial_number; }

  // Connects the robot of this test (quiet unless asked) and waits for the
  // controller's first state-stream sample to reach it.
  zelt::Robot& Connect(bool lite = false, bool verbose = false) {
    robot_ = std::make_unique<zelt::Robot>(serial(), std::vector<std::string>{}, verbose, lite);
    if (!lite && sim_->options().state_stream_hz > 0) {
      EXPECT_TRUE(WaitFor([&] { return robot_->estop_released(); }));
    }
    return *robot_;
  }

  // Connects and enables the robot; it is operational afterwards.
  zelt::Robot& ConnectEnabled() {
    Connect();
    robot_->Enable();
    EXPECT_TRUE(WaitFor([&] { return robot_->operational(); }));
    return *robot_;
  }

  void Update(const std::function<void(sim::ControllerModel&)>& change) {
    sim_->UpdateModel(change);
  }

  // Changes the controller and waits until the robot sees `seen` hold.
  bool UpdateAndWait(const std::function<void(sim::ControllerModel&)>& change,
                     const std::function<bool()>& seen) {
    sim_->UpdateModel(change);
    return WaitFor(seen);
  }

  std::size_t RequestCount() const { return sim_->Requests().size(); }

  // Operations requests received from the `mark`-th on.
  std::vector<sim::ReceivedRequest> OperationsSince(std::size_t mark) const {
    std::vector<sim::ReceivedRequest> out;
    const auto all = sim_->Requests();
    for (std::size_t i = mark; i < all.size(); ++i) {
      if (all[i].service == sim::Service::kOperations) {
        out.push_back(all[i]);
      }
    }
    return out;
  }

  std::unique_ptr<sim::SimController> sim_;
  std::unique_ptr<zelt::Robot> robot_;
};

} // namespace korvan::testing
