#pragma once

#include <memory>
#include <vector>

#include "korvan/zelt/data.h"
#include "korvan/zelt/export.h"

namespace korvan::zelt {

class Robot;

/// Maintenance procedures run from the client: the calibration of the joint
/// torque sensors' offsets. The Robot must outlive this object.
class KORVANZELT_API Maintenance {
public:
  /// Chooses the default calibration posture of the robot's model; sends
  /// nothing.
  explicit Maintenance(const Robot& robot);
  virtual ~Maintenance();
  Maintenance(const Maintenance&) = delete;
  Maintenance& operator=(const Maintenance&) = delete;

  /// In IDLE, not lite: moves `group` to `cali_posture` (radians, the robot's
  /// DoF values: external axes first, then the arm joints, each within its
  /// limits; empty for the model's default posture) with "MoveJ", runs the
  /// controller's calibration primitive there, has the controller store the
  /// result and stops the robot. Blocks the caller for the whole sequence.
  ///
  /// Polls once a second; each poll checks the connection and the fault
  /// state. Gives up with std::runtime_error when the posture is not reached
  /// within 120 s or the calibration has not ended within 60 s after it
  /// started. After any failure past the argument checks the robot stays in
  /// primitive execution.
  void CalibrateJointTorqueSensors(JointGroup group, const std::vector<double>& cali_posture = {});

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
