/*
 * Serves the setting requests from one table: each row names a procedure, the controller modes it
 * is accepted in and the argument counts it takes. Registration gives every row a handler that
 * checks the request against its row and the current model, reports the verdict in the reply and,
 * on success, stores the argument lists in the model's settings under procedure number and joint
 * group. A refused request leaves the stored settings as they were, and an accepted one replaces
 * the earlier entry of the same procedure and group.
 */
#include "sim/setting_procedures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/controller_model.h"

namespace korvan::sim {

namespace {

using Request = zelt_msgs::msg::RPCRequest;
using Reply = zelt_msgs::msg::RPCReply;

constexpr std::uint16_t kIdle = 1;
const std::vector<std::uint16_t> kJointImpedanceModes = {3, 4};
const std::vector<std::uint16_t> kCartesianModes = {9, 10, 11};

// What one setting takes: its modes and the sizes of its argument lists
// (floats: a fixed count plus a count per joint of the robot).
struct Rule {
  Procedure procedure;
  std::vector<std::uint16_t> modes;
  std::size_t ints = 0;
  std::size_t floats = 0;
  std::size_t floats_per_joint = 0;
  std::size_t strings = 0;
  bool flags = false; // ints are 0 or 1
};

const std::vector<Rule>& Rules() {
  // Values after the mode list follow the order of Rule's fields, so the force control frame row
  // asks for no ints, seven floats, none per joint and one string.
  static const std::vector<Rule> rules = {
      {Procedure::kSetCartesianImpedance, kCartesianModes, 0, 12},
      {Procedure::kSetJointImpedance, kJointImpedanceModes, 0, 0, 2},
      {Procedure::kSetMaxContactWrench, kCartesianModes, 0, 6},
      {Procedure::kSetNullSpacePosture, kCartesianModes, 0, 0, 1},
      {Procedure::kSetNullSpaceObjectives, kCartesianModes, 0, 3},
      {Procedure::kSetJointInertiaScale, kJointImpedanceModes, 0, 0, 1},
      {Procedure::kSetMaxContactTorque, kJointImpedanceModes, 0, 0, 1},
      {Procedure::kSetForceControlAxis, kCartesianModes, 6, 3, 0, 0, true},
      {Procedure::kSetForceControlFrame, kCartesianModes, 0, 7, 0, 1},
      {Procedure::kSetPassiveForceControl, {kIdle}, 1, 0, 0, 0, true},
  };
  return rules;
}

bool HasGroup(const ControllerModel& model, std::int32_t group) {
  return FindJoints(model.state, group) != nullptr;
}

bool Acceptable(const Rule& rule, const Request& r, const ControllerModel& model) {
  // Sizes the per-joint lists: with a sum of 7, joint impedance needs 0 + 2 * 7 = 14 floats, and
  // 13 or 15 are refused.
  const auto joints = static_cast<std::size_t>(model.info.DoF_e + model.info.DoF_m);
  const bool flags_ok = !rule.flags || std::ranges::all_of(r.int_args, [](std::int32_t v) {
    return v == 0 || v == 1;
  });
  const bool frame_ok = rule.procedure != Procedure::kSetForceControlFrame ||
                        r.string_args[0] == "WORLD" || r.string_args[0] == "TCP";
  return std::ranges::find(rule.modes, model.ctrl_mode) != rule.modes.end() &&
         r.joint_groups.size() == 1 && HasGroup(model, r.joint_groups[0]) &&
         r.long_string_args.empty() && r.int_args.size() == rule.ints &&
         r.float_args.size() == rule.floats + rule.floats_per_joint * joints &&
         r.string_args.size() == rule.strings && flags_ok &&
         std::ranges::all_of(r.float_args, [](float v) { return std::isfinite(v); }) && frame_ok;
}

} // namespace

void RegisterSettingProcedures(OperationsDispatcher& operations) {
  for (const Rule& rule : Rules()) {
    // The handler keeps its own copy of the rule.
    operations.Register(
        rule.procedure, [rule](const Request& r, Reply& reply, ControllerModel& model) {
          reply.success = Acceptable(rule, r, model);
          if (reply.success) {
            model.settings[static_cast<std::uint16_t>(rule.procedure)][r.joint_groups[0]] = {
                r.int_args, r.float_args, r.string_args};
          }
        });
  }
}

} // namespace korvan::sim
