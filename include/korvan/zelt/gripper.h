#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "korvan/zelt/export.h"
#include "korvan/zelt/gripper_states.h"

namespace korvan::zelt {

/// How old the last gripper sample may be for a lite robot's Gripper::Stop
/// to hold the fingers at its width: a few periods of the real-time states
/// that carry it. A full robot relies on its link monitor instead.
inline constexpr std::chrono::milliseconds kMaxGripperSampleAge{20};

/// Motion limits of one gripper device, in the device's own units.
struct KORVANZELT_API GripperParams {
  std::string name;
  double min_width = 0.0;
  double max_width = 0.0;
  double min_vel = 0.0;
  double max_vel = 0.0;
  double min_force = 0.0;
  double max_force = 0.0;
};

class Robot;

/// One gripper attached to the robot as a device: its limits are read when it
/// is enabled, every command is checked against them, and values are sent
/// 1e-4 inside their range. Destroying a Gripper sends nothing.
///
/// Shares the robot's link and keeps no pointer to the Robot itself. Use one
/// Gripper from one thread at a time.
class KORVANZELT_API Gripper {
public:
  /// Reads the device list; throws std::runtime_error when it cannot.
  explicit Gripper(const Robot& robot);
  virtual ~Gripper();
  Gripper(const Gripper&) = delete;
  Gripper& operator=(const Gripper&) = delete;

  /// Enables the device and reads its limits; the gripper counts as enabled
  /// only once every limit is read. On a failure after the device was enabled,
  /// the device is disabled again.
  void Enable(const std::string& name);
  void Disable();
  void Init();
  void Grasp(double force);
  void Move(double width, double velocity, double force_limit);
  /// Holds the fingers at the width last measured. Refused with
  /// std::runtime_error while no current measurement is at hand (before the
  /// first real-time state, with the link to the robot lost, or on a lite
  /// robot when the last sample is older than kMaxGripperSampleAge).
  void Stop();
  /// The enabled gripper's limits; an empty record when none is enabled.
  GripperParams params() const;
  /// The gripper state of the latest real-time state.
  GripperStates states() const;

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
