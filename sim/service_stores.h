#pragma once

// What the controller keeps for the auxiliary services beyond the link's
// typed stores: its safety settings with their factory limits, the device
// commands it has read, the gripper's mechanics, and the payload
// identification. Part of the controller model, guarded with it.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "sim/link_stores.h"

namespace korvan::sim {

struct SafetySettings {
  // What the safety system enforces now, per manipulator joint (rad, rad/s).
  std::vector<float> q_min, q_max, dq_max_normal, dq_max_reduced;
  // The factory's bounds on what may be set.
  std::vector<float> factory_q_min, factory_q_max, factory_dq_max;
  float lowest_velocity = 0.872665f; // 50°/s
  float torque_limiting_factor = 1.3f;
  std::int32_t torque_error_threshold = 50;
};

// One device command as the controller read it: values by key, typed by the
// key's suffix.
using DeviceCommandValue = std::variant<bool, std::int32_t, float>;
struct DeviceCommand {
  std::string device;
  std::map<std::string, DeviceCommandValue> values;
};

// The fingers of the gripper device: they move toward their target at the
// commanded speed and stop on the object between them when grasping.
struct GripperMechanics {
  std::string device = "ParallelGripper";
  bool initialised = false;
  float target_width = 0.0f;
  float speed = 0.0f;       // m/s
  float grasp_force = 0.0f; // force once closed on the object; 0 when moving freely
  float object_width = 0.03f;
};

enum class CalibrationOutcome { kResult, kFault, kNoResult };

// The controller's payload identification plans: they run for `run_time`,
// then end with a result, a fault, or without a usable result.
struct PayloadIdentification {
  std::string plan_with_tool = "PLAN-ToolDynCaliWithTool-ZELT";
  std::string plan_without_tool = "PLAN-ToolDynCaliNoTool-ZELT";
  std::chrono::milliseconds run_time{400};
  CalibrationOutcome outcome = CalibrationOutcome::kResult;
  ToolRecord with_tool{1.25f, {0.0f, 0.01f, 0.06f}, {0.004f, 0.004f, 0.002f, 0, 0, 0}, {}};
  ToolRecord without_tool{0.02f, {0.0f, 0.0f, 0.005f}, {1e-5f, 1e-5f, 1e-5f, 0, 0, 0}, {}};
  bool result_available = true; // a result of an earlier identification is kept
};

struct ServiceStores {
  SafetySettings safety;
  std::vector<DeviceCommand> device_commands; // every command taken, oldest first
  GripperMechanics gripper;
  PayloadIdentification calibration;
};

} // namespace korvan::sim
