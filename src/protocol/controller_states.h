#pragma once

// The controller's own state numbers as they travel on the wire, with the
// names the controller gives them.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace kzo {

// Control mode (ctrl_mode of the real-time states, argument of the mode
// switch); 0 to 11 equal the public Mode.
enum class ExtCtrlMode : std::int32_t {
  UNKNOWN = 0,
  IDLE = 1,
  RT_JOINT_TORQUE = 2,
  RT_JOINT_IMPEDANCE = 3,
  NRT_JOINT_IMPEDANCE = 4,
  RT_JOINT_POSITION = 5,
  NRT_JOINT_POSITION = 6,
  NRT_PLAN_EXECUTION = 7,
  NRT_PRIMITIVE_EXECUTION = 8,
  RT_CARTESIAN_MOTION_FORCE = 9,
  NRT_CARTESIAN_MOTION_FORCE = 10,
  NRT_SUPER_PRIMITIVE = 11,
  AUTO_RECOVERY = 12,
};

// System state (system_state of the state stream). The external-automatic
// member comes first in the working and rewind groups.
enum class SystemState : std::int32_t {
  UNKNOWN = 0,
  INIT = 1,
  STOPPED_MANUAL = 2,
  STOPPED_AUTO = 3,
  STOPPED_EXTERNAL_AUTO = 4,
  WORKING_EXTERNAL_AUTO = 5,
  WORKING_MANUAL_EXECUTE = 6,
  WORKING_AUTO_EXECUTE = 7,
  REWIND_EXTERNAL_AUTO = 8,
  REWIND_MANUAL = 9,
  REWIND_AUTO = 10,
  FREEDRIVE_MANUAL = 11,
  FREEDRIVE_AUTO = 12,
  FAULT_MANUAL = 13,
  FAULT_AUTO = 14,
  FAULT_EXTERNAL_AUTO = 15,
  RECOVERY_MANUAL = 16,
  RECOVERY_AUTO = 17,
  RECOVERY_EXTERNAL_AUTO = 18,
};

// Safety-board state (safety_state of the state stream); sparse bit patterns.
enum class SafetyBoardState : std::int32_t {
  UNKNOWN = -1,
  STARTUP = 0x00,
  SYNC = 0x08,
  RECOVERY = 0x09,
  REDUCED = 0x0A,
  NORMAL = 0x0C,
  TRANSITION = 0x0E,
  RELEASE_BRAKE = 0x18,
  CAT_0_STOP = 0x28,
  CAT_1_STOP = 0x48,
  CAT_2_STOP = 0x88,
};

extern const std::array<std::string, 13> kExtCtrlModeNames;
extern const std::unordered_map<SystemState, std::string> kSystemStateNames;
extern const std::map<SafetyBoardState, std::string> kSafetyBoardStateNames;

} // namespace kzo
