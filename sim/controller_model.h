#pragma once

// What the simulated controller knows about itself: modes and states, the
// safety and digital inputs, the joint groups with their per-joint states
// (held as the state stream's sample), and the robot information that
// follows from the serial number's model.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvan_hivo_msgs/msg/AllBasicStreamData.hpp"
#include "sim/arm_state.h"
#include "sim/control_settings.h"
#include "sim/link_stores.h"
#include "sim/primitive_state.h"
#include "sim/program_stores.h"
#include "sim/service_stores.h"

namespace korvan::sim {

class ArmKinematics;

// The state stream's sample is the controller's own record of its state: it
// changes in place and goes out as it is.
using StreamState = korvan_hivo_msgs::msg::AllBasicStreamData;
using JointData = korvan_hivo_msgs::msg::BasicJointData;
using CartesianData = korvan_hivo_msgs::msg::BasicCartesianData;

// The answer to the robot-information procedure.
struct RobotInformation {
  std::string software_ver = "v2.0.0-sim";
  std::int32_t DoF_e = 0;
  std::int32_t DoF_m = 7;
  bool has_FT_sensor = false;
  std::vector<float> q_max, q_min, dq_max, tau_max;
};

// System state STOPPED_EXTERNAL_AUTO, safety state CAT_1_STOP, no groups.
StreamState InitialStreamState();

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
  // How long the real-time states trail the controller's own state: a
  // controller answers a request before its next state sample shows what the
  // request changed.
  std::uint32_t realtime_states_lag_ms = 0;

  // State stream: system status, and per joint group (one index in all three
  // sequences) its number, joint data and Cartesian data. Powered up in
  // remote operation, e-stop released, waiting to be enabled.
  StreamState state = InitialStreamState();

  // What the controller does with its arm by itself.
  ArmState arm;
  // The arm's kinematics, built from the description it serves (see
  // sim/arm_cartesian.h); shared by copies of the model, never changed.
  std::shared_ptr<const ArmKinematics> kinematics;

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

// The groups of the state whose number, joint and Cartesian entries all exist.
std::size_t GroupCount(const StreamState& state);

// The joint data of the group numbered `group`, or null when there is none.
JointData* FindJoints(StreamState& state, std::int32_t group);
const JointData* FindJoints(const StreamState& state, std::int32_t group);

// Flange and TCP at the origin with the identity orientation, nothing moving:
// the Cartesian data of a group the arm's kinematics do not fit.
CartesianData RestingCartesian();

// Appends a group after the existing ones.
void AddGroup(StreamState& state, std::uint16_t number, JointData joints,
              CartesianData cartesian = RestingCartesian());

// Drops groups from the end, or appends ARMS groups without joints, until
// there are `count`.
void ResizeGroups(StreamState& state, std::size_t count);

// The model for a serial number "<Model>-<rest>": joint count and limits of
// that model, one ARMS group at rest with the poses its joints give. Throws std::invalid_argument
// for a prefix the controller does not know.
ControllerModel MakeControllerModel(const std::string& serial_number);

} // namespace korvan::sim
