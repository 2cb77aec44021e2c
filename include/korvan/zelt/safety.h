#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "korvan/zelt/export.h"

namespace korvan::zelt {

class Robot;

/// Joint safety limits, one value per joint from the first to the last.
struct KORVANZELT_API SafetyLimits {
  /// Joint position limits, rad.
  std::vector<double> q_min;
  std::vector<double> q_max;
  /// Joint velocity limits in normal and in reduced operation, rad/s.
  std::vector<double> dq_max_normal;
  std::vector<double> dq_max_reduced;
};

/// The joint safety limits the controller's safety system enforces, its
/// output-torque regulator and its safety inputs. Every value set is checked
/// against the factory defaults of the robot's model family; changes need the
/// robot in IDLE.
///
/// The access password guards this client object only: the controller holds
/// the real authority over its safety settings. Shares the robot's link; the
/// Robot must outlive it.
class KORVANZELT_API Safety {
public:
  /// Throws std::invalid_argument for a wrong password (which never appears
  /// in a message or log) and std::logic_error for a robot model without
  /// factory defaults.
  Safety(const Robot& robot, const std::string& password);
  virtual ~Safety();
  Safety(const Safety&) = delete;
  Safety& operator=(const Safety&) = delete;

  /// The factory defaults of the robot's model, in radians.
  SafetyLimits default_limits() const;
  /// The limits the robot reported when it connected, widened by 2.5° and
  /// 10°/s, cut to the manipulator's joints; the velocity limits fill
  /// dq_max_reduced while the safety board is in its reduced state, else
  /// dq_max_normal.
  SafetyLimits current_limits() const;
  /// The eight safety input flags of the latest state.
  std::array<bool, 8> safety_inputs() const;

  /// Each value within the default position limits of its joint, ends
  /// included. No check relates a joint's minimum to its maximum.
  void SetJointPositionLimits(const std::vector<double>& min_positions,
                              const std::vector<double>& max_positions);
  /// Each value from 50°/s up to the default normal limit of its joint.
  void SetJointVelocityNormalLimits(const std::vector<double>& max_velocities);
  /// Each value from 50°/s up to the default normal limit of its joint.
  void SetJointVelocityReducedLimits(const std::vector<double>& max_velocities);
  /// A positive limiting factor within the float range and a non-zero error
  /// threshold.
  void SetJointOutputTorqueRegulator(double limiting_factor = 1.3,
                                     unsigned int error_threshold = 50);

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
