/*
 * Moves the robot to a calibration posture, runs the sensor offset primitive there and has the
 * controller save the result. Calibrate is the driver: it finishes its checks before it switches
 * the mode, and each primitive is followed by its own polling wait. Both waits go through
 * RequireHealthy, so a lost link or a fault leaves the sequence as an exception before anything is
 * saved. Postures come in as radians and leave PostureTarget as degrees.
 */
#include "zelt/services/torque_calibration.h"

#include <stdexcept>
#include <thread>
#include <variant>

#include "korvan/zelt/robot.h"
#include "protocol/procedures.h"
#include "zelt/errors.h"
#include "zelt/robot/robot_access.h"
#include "zelt/robot/robot_programs.h"
#include "zelt/robot_families.h"
#include "zelt/services/service_support.h"

namespace korvan::zelt::calibration {
namespace {

using Clock = std::chrono::steady_clock;

constexpr errors::Op kTorqueCalibration{"Maintenance", "CalibrateJointTorqueSensors"};
const std::string kFault = "Fault occurred during the calibration";

// A lost link freezes every state the waits look at, and a fault ends the
// motion the client waits for: either ends the calibration.
void RequireHealthy(const Robot& robot) {
  if (!robot.connected()) {
    throw std::runtime_error(
        errors::Message(kTorqueCalibration, "Lost connection to the robot during the calibration"));
  }
  if (robot.fault()) {
    throw std::runtime_error(errors::Message(kTorqueCalibration, kFault));
  }
}

// Checks a posture given by the caller, in radians and in the robot's joint order. The size comes
// first, then the split into arm and external joints, which PostureTarget relies on when it
// indexes q_m and q_e.
void RequireFits(const RobotInfo& info, const std::vector<double>& posture) {
  errors::CheckSize(kTorqueCalibration, "cali_posture", posture.size(), info.DoF);
  if (info.DoF_m > kSerialJointDoF || info.DoF_e > kMaxExtAxes ||
      info.DoF_m + info.DoF_e != info.DoF) {
    throw std::invalid_argument(errors::Message(
        kTorqueCalibration, "Robot DoF does not fit one joint target (at most " +
                                std::to_string(kSerialJointDoF) + " arm joints and " +
                                std::to_string(kMaxExtAxes) + " external axes)"));
  }
  for (std::size_t i = 0; i < posture.size(); ++i) {
    // A joint without an entry in both limit lists is refused, not let through. The test also
    // guards the indexing of q_min and q_max on the next line.
    const bool limited = i < info.q_min.size() && i < info.q_max.size();
    if (!limited || !errors::WithinRange(posture[i], info.q_min[i], info.q_max[i])) {
      errors::ThrowElementOutsideRange(kTorqueCalibration, "cali_posture");
    }
  }
}

double Degrees(double rad) { return rad / 3.141592653589793 * 180; }

void RunPrimitive(const programs::RobotLink& link, JointGroup group, PrimitiveArgs primitive) {
  programs::ExecutePrimitive(link, {{group, std::move(primitive)}}, true);
}

// Polls until the group's primitive reports the target as reached. The sleep comes first, so even
// a posture already reached costs one poll interval.
void WaitForPosture(const Robot& robot, const programs::RobotLink& link, JointGroup group,
                    const Timing& timing) {
  const auto deadline = Clock::now() + timing.reach_deadline;
  while (true) {
    std::this_thread::sleep_for(timing.poll);
    RequireHealthy(robot);
    const auto states = programs::ReadPrimitiveStates(link);
    // A missing group or state name throws std::out_of_range here, and a state that is not an int
    // throws std::bad_variant_access; neither is taken for "not reached yet".
    if (std::get<int>(states.at(group).names_and_values.at("reachedTarget")) != 0) {
      return;
    }
    // Looked at after the state, so a posture reached by the last poll still counts. With the
    // default timing that is about 120 polls of one second.
    if (Clock::now() >= deadline) {
      throw std::runtime_error(errors::Message(
          kTorqueCalibration, "Robot did not reach the calibration posture within " +
                                  service::SecondsText(timing.reach_deadline)));
    }
  }
}

void WaitForEnd(const Robot& robot, const Timing& timing) {
  const auto deadline = Clock::now() + timing.finish_deadline;
  // Gives the primitive time to show as busy. Without this pause a robot not yet busy would be
  // taken for one that has finished.
  std::this_thread::sleep_for(timing.poll);
  while (true) {
    RequireHealthy(robot);
    if (!robot.busy()) {
      break;
    }
    if (Clock::now() >= deadline) {
      throw std::runtime_error(
          errors::Message(kTorqueCalibration, "Calibration did not end within " +
                                                  service::SecondsText(timing.finish_deadline)));
    }
    std::this_thread::sleep_for(timing.poll);
  }
  // One more interval after the robot went idle, so that a fault reported late is seen by the
  // check Calibrate makes next.
  std::this_thread::sleep_for(timing.poll);
}

} // namespace

std::vector<double> DefaultPosture(const Robot& robot) {
  const RobotFamily* family = FamilyOf(RobotAccess::Model(robot));
  if (family == nullptr) {
    throw std::logic_error(errors::Message({"Maintenance"}, "Default calibration posture of robot "
                                                            "model [" +
                                                                RobotAccess::ModelName(robot) +
                                                                "] is not specified"));
  }
  // Copied out of the family's entry, so the caller may change its posture freely.
  return {family->calibration_posture.begin(), family->calibration_posture.end()};
}

// With DoF_e 1 and a given posture {0.5, 1.5708, ...}, i = 0 goes to q_e[0] as about 28.65 degrees
// and i = 1 to q_m[0] as about 90. Entries the posture does not reach keep what JPos starts with,
// and a posture too long for its part throws std::out_of_range from at().
JPos PostureTarget(const RobotInfo& info, const std::vector<double>& posture, bool given) {
  JPos target;
  // Joint order of the robot: external axes first, then the arm.
  const std::size_t external = given ? info.DoF_e : 0;
  for (std::size_t i = 0; i < posture.size(); ++i) {
    if (i < external) {
      target.q_e.at(i) = Degrees(posture[i]);
    } else {
      target.q_m.at(i - external) = Degrees(posture[i]);
    }
  }
  return target;
}

void Calibrate(const Robot& robot, JointGroup group, const std::vector<double>& cali_posture,
               const std::vector<double>& default_posture, const Timing& timing) {
  // A lite robot has no state stream: a fault during the sequence would go unseen.
  if (robot.lite()) {
    throw std::logic_error(
        errors::Message(kTorqueCalibration, "Not available for a lite robot instance"));
  }
  errors::RequireIdle(robot, kTorqueCalibration);
  const bool given = !cali_posture.empty();
  const RobotInfo info = robot.info();
  // The default posture skips this check: it holds arm joints only, so its size would not match
  // DoF on a robot with external axes.
  if (given) {
    RequireFits(info, cali_posture);
  }
  const JPos target = PostureTarget(info, given ? cali_posture : default_posture, given);

  // The caller hands in a const Robot, but switching the mode and stopping need a mutable one.
  Robot& operated = RobotAccess::Operate(robot);
  const programs::RobotLink link{*RobotAccess::Client(robot), false,
                                 [&robot] { return robot.operational_status(); }};
  operated.SwitchMode(Mode::NRT_PRIMITIVE_EXECUTION);
  RunPrimitive(link, group, {"MoveJ", {{"target", target}}});
  // The offsets must be taken in the posture, so the second primitive starts only after this wait
  // has returned.
  WaitForPosture(robot, link, group, timing);
  RunPrimitive(link, group, {"caliJointStaticTorqueChannelOffset", {{"waitTime", 5.0}}});
  WaitForEnd(robot, timing);
  // WaitForEnd slept once more after its last health check; a fault from that interval must stop
  // the save below.
  if (robot.fault()) {
    throw std::runtime_error(errors::Message(kTorqueCalibration, kFault));
  }
  errors::Require(RobotAccess::Client(robot)->operations_rpc.GeneralCall(
                      protocol::Procedure::kCalibrateJointTorqueSensors, {}),
                  kTorqueCalibration, "Failed to save the calibration result");
  operated.Stop();
}

} // namespace korvan::zelt::calibration
