#pragma once

// The joint torque sensor calibration driven from the client: the work behind
// Maintenance, with its waits as parameters so that tests can shorten them.

#include <chrono>
#include <string>
#include <vector>

#include "korvan/zelt/data.h"

namespace korvan::zelt {
class Robot;
} // namespace korvan::zelt

namespace korvan::zelt::calibration {

struct Timing {
  std::chrono::milliseconds poll{1000};
  // From the start of the move until the posture must be reached.
  std::chrono::milliseconds reach_deadline{120000};
  // From the start of the calibration primitive until it must have ended.
  std::chrono::milliseconds finish_deadline{60000};
};

// The robot model's default posture, arm joints in radians. Throws
// std::logic_error for a model that has none.
std::vector<double> DefaultPosture(const Robot& robot);

// The MoveJ target in degrees. A given posture holds the robot's DoF values,
// external axes first; the default posture holds arm joints only.
JPos PostureTarget(const RobotInfo& info, const std::vector<double>& posture, bool given);

// The whole sequence; `cali_posture` empty takes `default_posture`.
void Calibrate(const Robot& robot, JointGroup group, const std::vector<double>& cali_posture,
               const std::vector<double>& default_posture, const Timing& timing = {});

} // namespace korvan::zelt::calibration
