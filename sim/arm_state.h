#pragma once

// The controller's record of what it does with its arm by itself (see
// sim/arm_behaviour.h): its settings and the state of its own processes.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/sim_clock.h"

namespace korvan::sim {

// One group's motion back inside its limits, as the last recovery command set it.
struct RecoveryMotion {
  std::uint16_t joint_group = 0;
  std::vector<float> target;
  std::vector<float> max_vel;
};

struct ArmState {
  // Settings.
  // How fast every joint slows down once the arm is told to stop (IDLE, e-stop
  // or fault), in rad/s²; 0 leaves the arm moving for ever.
  double stop_deceleration = 5.0;
  // Time from the clear-fault request to the fault's end; negative: never.
  std::chrono::milliseconds fault_clear_delay{500};
  // The wrench the surroundings put on the TCP, in the world frame: force
  // x, y, z (N), then moment x, y, z (N·m) about the TCP.
  std::array<float, 6> external_wrench{};

  // State.
  bool stopping = false;
  std::optional<SimClock::time_point> fault_clear_due;
  std::vector<RecoveryMotion> recovery;
  std::map<std::uint16_t, bool> brakes_engaged; // by joint group
  std::array<bool, 24> digital_outputs{};
  bool external_axes_locked = false;
  bool positioner_synced = false;
};

} // namespace korvan::sim
