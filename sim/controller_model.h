#pragma once

// What the simulated controller knows about itself: modes and states, the
// safety and digital inputs, the joint groups with their per-joint states,
// and the robot information that follows from the serial number's model.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/arm_behaviour.h"
#include "sim/control_settings.h"
#include "sim/link_stores.h"
#include "sim/primitive_runs.h"
#include "sim/program_stores.h"
#include "sim/service_stores.h"

namespace korvan::sim {

// Per-joint values of one joint group, as the state stream carries them.
struct JointGroupState {
  std::uint16_t joint_group = 2; // ARMS
  std::vector<float> link_position, motor_position, link_velocity, motor_velocity, torque,
      torque_dot, torque_ext, torque_interact, torque_des, temperature, link_contact_force,
      link_contact_pos;
  std::array<float, 7> flange_pose{0, 0, 0, 1, 0, 0, 0};
  std::array<float, 7> tcp_pose{0, 0, 0, 1, 0, 0, 0};
  std::array<float, 6> tcp_twist{}, tcp_wrench_local{}, raw_tcp_wrench_local{}, raw_ft_sensor{};
};

// The answer to the robot-information procedure.
struct RobotInformation {
  std::string software_ver = "v2.0.0-sim";
  std::int32_t DoF_e = 0;
  std::int32_t DoF_m = 7;
  bool has_FT_sensor = false;
  std::vector<float> q_max, q_min, dq_max, tau_max;
};

struct ControllerModel {
  std::string serial_number;
  std::string model_name;
  std::string version = "v2.0"; // interface version, procedure 3
  RobotInformation info;

  // Real-time states.
  std::uint16_t ctrl_mode = 1; // IDLE
  bool program_running = false;
  std::uint64_t timeliness_failures = 0;
  float gripper_width = 0.0f;
  float gripper_force = 0.0f;
  bool gripper_is_moving = false;

  // State stream. Powered up in remote operation, e-stop released, waiting
  // to be enabled.
  std::uint16_t system_state = 4;      // STOPPED_EXTERNAL_AUTO
  std::int16_t safety_state = 72;      // CAT_1_STOP
  std::array<bool, 8> safety_inputs{}; // 7: e-stop engaged, 5: enabling button
  std::array<bool, 24> digital_inputs{};
  std::vector<JointGroupState> joint_groups;

  // What the controller does with its arm by itself.
  ArmState arm;

  // Stores behind the link's typed requests.
  LinkStores link;
  // Plans, primitives and global variables.
  ProgramStores programs;
  // The arm motion and torque-sensor calibration of running primitives.
  PrimitiveRuns primitives;
  // Safety settings, device commands, the gripper and the payload identification.
  ServiceStores services;
  // Impedance, force-control and null-space settings as last accepted.
  ControlSettings settings;
};

// The model for a serial number "<Model>-<rest>": joint count and limits of
// that model, one ARMS group at rest. Throws std::invalid_argument for a
// prefix the controller does not know.
ControllerModel MakeControllerModel(const std::string& serial_number);

// The known model names, in the controller's order.
const std::vector<std::string>& KnownModels();

} // namespace korvan::sim
