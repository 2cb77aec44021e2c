#pragma once

// A simulated controller that publishes no state on its own, for tests of its
// services and of the link's request clients: they need neither stream, and
// every sample costs a thread, writes and CPU time (the most under the
// sanitizers).

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/kzo_state.h"
#include "sim/sim_controller.h"

namespace korvan::testing {

inline sim::SimOptions QuietSimOptions(std::string serial_number) {
  sim::SimOptions options;
  options.serial_number = std::move(serial_number);
  options.realtime_states_hz = 0;
  options.state_stream_hz = 0;
  return options;
}

inline std::unique_ptr<sim::SimController> StartQuietSim(std::string serial_number) {
  return std::make_unique<sim::SimController>(QuietSimOptions(std::move(serial_number)));
}

// Joins a link request client to the controller of `serial_number` and waits,
// at most ten seconds, until both of its endpoints are matched: a request
// written before reaches no one. Fails the test otherwise (use it with
// ASSERT_NO_FATAL_FAILURE or from SetUp).
template <typename Client, typename Node>
void JoinClient(Client& client, Node& node, const std::string& serial_number) {
  ASSERT_EQ(client.Init(node, serial_number).code, static_cast<int>(KzoGeneralState::OK));
  ASSERT_TRUE(client.WaitMatched(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

} // namespace korvan::testing
