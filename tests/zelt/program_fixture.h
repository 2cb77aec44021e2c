#pragma once

// A robot link against its own simulated controller, for the plan, primitive
// and global-variable operations. The operational status is the test's to set.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "sim/sim_controller.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt/robot/robot_programs.h"
#include "zelt/robot/robot_seams.h"

namespace korvan::testing {

class ProgramSimTest : public ::testing::Test {
protected:
  explicit ProgramSimTest(const zelt_impl::ReplyTimeouts& reply_timeouts = {})
      : reply_timeouts_(reply_timeouts) {}

  void SetUp() override {
    sim::SimOptions options;
    options.serial_number = korvan::testing::RobotSerial("Pellan4");
    options.realtime_states_hz = 200;
    options.state_stream_hz = 100;
    sim_ = std::make_unique<sim::SimController>(options);
    client_ = zelt::seams::ConnectLink(options.serial_number, reply_timeouts_);
    ASSERT_TRUE(WaitFor([&] { return zelt::seams::LinkSeesJointGroups(*client_); }));
    NewRequests();
  }

  void TearDown() override {
    client_.reset();
    sim_.reset();
  }

  zelt::programs::RobotLink Link(bool lite = false) {
    return {*client_, lite, [this] { return status_.load(); }};
  }

  // Puts the controller in a mode and waits until the link has seen it.
  void SetMode(kzo::ExtCtrlMode mode) {
    sim_->UpdateModel(
        [mode](sim::ControllerModel& m) { m.ctrl_mode = static_cast<std::uint16_t>(mode); });
    ASSERT_TRUE(WaitFor([&] { return zelt::seams::LinkCtrlMode(*client_) == mode; }));
  }

  // Requests of one service received since the last call.
  std::vector<sim::ReceivedRequest> NewRequests() {
    auto all = sim_->Requests();
    std::vector<sim::ReceivedRequest> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::vector<std::uint16_t> Numbers(const std::vector<sim::ReceivedRequest>& requests) {
    std::vector<std::uint16_t> numbers;
    for (const auto& r : requests) {
      numbers.push_back(r.number);
    }
    return numbers;
  }

  const zelt_impl::ReplyTimeouts reply_timeouts_;
  std::atomic<zelt::OperationalStatus> status_{zelt::OperationalStatus::READY};
  std::unique_ptr<sim::SimController> sim_;
  std::shared_ptr<zelt_impl::ZELTClient> client_;
  std::size_t seen_ = 0;
};

// The standard exception's kind, most derived first.
inline std::string KindOf(const std::exception& e) {
  if (dynamic_cast<const std::invalid_argument*>(&e)) {
    return "invalid_argument";
  }
  if (dynamic_cast<const std::length_error*>(&e)) {
    return "length_error";
  }
  if (dynamic_cast<const std::out_of_range*>(&e)) {
    return "out_of_range";
  }
  if (dynamic_cast<const std::logic_error*>(&e)) {
    return "logic_error";
  }
  if (dynamic_cast<const std::runtime_error*>(&e)) {
    return "runtime_error";
  }
  if (dynamic_cast<const std::bad_variant_access*>(&e)) {
    return "bad_variant_access";
  }
  return "exception";
}

// "<kind>: <text>" of what f throws, or "none".
template <typename F>
std::string ThrownText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return KindOf(e) + ": " + e.what();
  }
  return "none";
}

} // namespace korvan::testing
