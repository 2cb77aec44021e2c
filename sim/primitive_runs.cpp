/*
 * Keeps at most one motion and one calibration in model.primitives and carries them forward in
 * simulated time. StartPrimitive checks the call's text parameters and records a run;
 * AdvancePrimitives must then be called repeatedly, moving the joints by `dt` and comparing the
 * calibration's end with `now`. Both kinds of run raise model.program_running when they start and
 * clear it when they end. A finished calibration leaves its result in measured_offsets, where it
 * waits for StoreCalibration.
 */
#include "sim/primitive_runs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "sim/arm_behaviour.h"
#include "sim/controller_model.h"

namespace korvan::sim {
namespace {

constexpr std::uint16_t kPrimitiveExecutionMode = 8;
constexpr std::size_t kArmJoints = 7; // the arm part of a joint target
constexpr float kStillSpeed = 0.017f;

// Blank-separated numbers; empty when any word is not one.
std::optional<std::vector<double>> Numbers(const std::string& text) {
  // Text that is empty or all blanks gives an empty list, not nullopt, so callers check the count
  // as well.
  std::vector<double> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (true) {
    while (p < end && *p == ' ') {
      ++p;
    }
    if (p == end) {
      return out;
    }
    double v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    // from_chars stops at the first character it can't use, so "1.5x" is caught by looking at what
    // follows the number. It also accepts "inf" and "nan", which the last test turns away.
    if (ec != std::errc() || (next < end && *next != ' ') || !std::isfinite(v)) {
      return std::nullopt;
    }
    out.push_back(v);
    p = next;
  }
}

// The first match wins. The pointer refers into `call` and is valid only as long as that is.
const std::string* Param(const PrimitiveCall& call, const std::string& name) {
  for (const auto& [key, value] : call.params) {
    if (key == name) {
      return &value;
    }
  }
  return nullptr;
}

void SetState(ControllerModel& model, const std::string& primitive, const std::string& key,
              const std::string& value) {
  auto& states = model.programs.primitive_states[primitive];
  const auto it = std::ranges::find(states, key, &Assignments::value_type::first);
  if (it == states.end()) {
    states.emplace_back(key, value);
  } else {
    it->second = value;
  }
}

void SetSpeeds(JointData& g, std::size_t joint, float speed) {
  for (auto* v : {&g.link_velocity, &g.motor_velocity}) {
    if (joint < v->size()) {
      (*v)[joint] = speed;
    }
  }
}

// program_running is cleared only if a run was under way: AdvancePrimitives comes here on every
// call outside its mode, and must not clear the flag then.
void EndRuns(ControllerModel& model) {
  auto& runs = model.primitives;
  if (runs.motion || runs.calibration) {
    runs.motion.reset();
    runs.calibration.reset();
    model.program_running = false;
  }
}

// The arm part of the target in degrees, as radians for the group's joints;
// empty when the target cannot be read or lies outside the joint limits.
std::optional<std::vector<float>> ArmTarget(const ControllerModel& model, const JointData& g,
                                            const PrimitiveCall& call) {
  const std::string* text = Param(call, "target");
  const auto values = text ? Numbers(*text) : std::nullopt;
  const std::size_t n = g.link_position.size();
  // Seven values are required even for a group with fewer joints; values beyond the group's joints
  // are ignored.
  if (!values || values->size() < kArmJoints || n > kArmJoints) {
    return std::nullopt;
  }
  std::vector<float> target(n);
  // The limits list the external axes first.
  const auto offset = static_cast<std::size_t>(std::max(model.info.DoF_e, 0));
  for (std::size_t i = 0; i < n; ++i) {
    target[i] = static_cast<float>((*values)[i] * std::numbers::pi / 180.0);
    const std::size_t k = offset + i;
    // With DoF_e = 1, joint 0 is held against q_min[1] and q_max[1]. A joint without listed limits
    // is not checked.
    if (k < model.info.q_min.size() && k < model.info.q_max.size() &&
        (target[i] < model.info.q_min[k] || target[i] > model.info.q_max[k])) {
      return std::nullopt;
    }
  }
  return target;
}

void StartMotion(ControllerModel& model, std::uint16_t joint_group, JointData& g,
                 const PrimitiveCall& call) {
  const auto target = ArmTarget(model, g, call);
  // Set before the target is judged, so that a "1" from an earlier move does not outlast a call
  // that starts nothing.
  SetState(model, kMoveJ, "reachedTarget", "0");
  if (!target) {
    return; // the primitive reports it never gets there
  }
  model.primitives.motion = PrimitiveRuns::Motion{joint_group, g.link_position, *target};
  model.program_running = true;
}

void StartCalibration(ControllerModel& model, std::uint16_t joint_group, JointData& g,
                      const PrimitiveCall& call, SimClock::time_point now) {
  const std::string* text = Param(call, "waitTime");
  const auto wait = text ? Numbers(*text) : std::nullopt;
  const bool still =
      std::ranges::all_of(g.motor_velocity, [](float v) { return std::abs(v) <= kStillSpeed; });
  // The offsets are measured only on an arm at rest.
  if (!wait || wait->size() != 1 || (*wait)[0] < 0 || !still) {
    return;
  }
  // A run longer than the bound is not started: its end would not fit the clock.
  const double seconds = (*wait)[0] * model.primitives.calibration_time_scale;
  // A "waitTime" of 10 at a scale of 0.5 gives 5 seconds. The negated comparison also turns away
  // NaN, which `seconds > bound` would let through.
  if (!(seconds <= PrimitiveRuns::kMaxCalibrationSeconds)) {
    return;
  }
  const auto duration =
      std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(seconds));
  model.primitives.calibration = PrimitiveRuns::Calibration{joint_group, now, now + duration};
  model.program_running = true;
}

void AdvanceMotion(ControllerModel& model, double dt) {
  auto& runs = model.primitives;
  JointData* g = FindJoints(model.state, runs.motion->joint_group);
  // The loops below index the group by the target's size, so a group that has gone or changed its
  // joint count ends the run.
  if (g == nullptr || g->link_position.size() != runs.motion->target.size()) {
    EndRuns(model);
    return;
  }
  const auto& start = runs.motion->start;
  const auto& target = runs.motion->target;
  // The share of the way every joint has covered.
  double progress = 1.0;
  // The slowest joint decides: one at 0.9 of its way and another at 0.3 give 0.3. Joints with no
  // way to go are skipped, so a target equal to the start counts as fully covered.
  for (std::size_t i = 0; i < target.size(); ++i) {
    const double way = std::abs(target[i] - start[i]);
    if (way > 0) {
      progress = std::min(progress, std::abs(g->link_position[i] - start[i]) / way);
    }
  }
  if (progress >= 0.5 && runs.move_outcome != PrimitiveOutcome::kFinish) {
    for (std::size_t i = 0; i < target.size(); ++i) {
      SetSpeeds(*g, i, 0.0f);
    }
    if (runs.move_outcome == PrimitiveOutcome::kFault) {
      // This destroys the motion that `start` and `target` refer to; neither may be read
      // afterwards.
      EndRuns(model);
      RaiseFault(model);
    }
    return; // stalled: still running, never there
  }
  bool there = true;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Each joint runs at its own speed, so short ways finish first. A dq_max of 2 rad/s at
    // move_speed 0.5 and a `dt` of 0.01 s gives a step of 0.01 rad.
    const std::size_t k = static_cast<std::size_t>(std::max(model.info.DoF_e, 0)) + i;
    const float speed = static_cast<float>(
        (k < model.info.dq_max.size() ? model.info.dq_max[k] : 1.0f) * runs.move_speed);
    const float step = static_cast<float>(speed * dt);
    float& q = g->link_position[i];
    const float before = q;
    // Landing exactly on the target prevents overshoot and lets the equality test below recognise
    // arrival.
    if (std::abs(target[i] - q) <= step) {
      q = target[i];
    } else {
      q += target[i] > q ? step : -step;
      there = false;
    }
    if (i < g->motor_position.size()) {
      g->motor_position[i] = q;
    }
    // The speed is the distance really moved over `dt`, and zero from the arriving step on, so the
    // arm then counts as at rest for a calibration.
    SetSpeeds(*g, i, dt > 0 && q != target[i] ? (q - before) / static_cast<float>(dt) : 0.0f);
  }
  if (there) {
    runs.motion.reset();
    model.program_running = false;
    SetState(model, kMoveJ, "reachedTarget", "1");
  }
}

void AdvanceCalibration(ControllerModel& model, SimClock::time_point now) {
  auto& runs = model.primitives;
  const auto& c = *runs.calibration;
  if (runs.calibration_outcome == PrimitiveOutcome::kNever) {
    return;
  }
  // A run from 0 s to 10 s faults on the first call at or after 5 s.
  if (runs.calibration_outcome == PrimitiveOutcome::kFault &&
      now >= c.started + (c.ends - c.started) / 2) {
    EndRuns(model);
    RaiseFault(model);
    return;
  }
  if (now < c.ends) {
    return;
  }
  // If the group is gone, the result is an empty list, which StoreCalibration still accepts as a
  // measurement.
  const JointData* g = FindJoints(model.state, c.joint_group);
  // At rest the sensors' readings are their offsets.
  runs.measured_offsets = g != nullptr ? g->torque : std::vector<float>{};
  runs.calibration.reset();
  model.program_running = false;
}

} // namespace

void StartPrimitive(ControllerModel& model, std::uint16_t joint_group, const PrimitiveCall& call,
                    SimClock::time_point now) {
  auto& runs = model.primitives;
  if ((runs.motion && runs.motion->joint_group == joint_group) ||
      (runs.calibration && runs.calibration->joint_group == joint_group)) {
    EndRuns(model);
  }
  JointData* g = FindJoints(model.state, joint_group);
  if (g == nullptr) {
    return;
  }
  if (call.name == kMoveJ) {
    StartMotion(model, joint_group, *g, call);
  } else if (call.name == kTorqueCalibration) {
    StartCalibration(model, joint_group, *g, call, now);
  }
}

void AdvancePrimitives(ControllerModel& model, SimClock::time_point now, double dt) {
  if (model.ctrl_mode != kPrimitiveExecutionMode) {
    EndRuns(model);
    return;
  }
  if (model.primitives.motion) {
    AdvanceMotion(model, dt);
  }
  // Tested only after the motion has advanced, because a fault there ends the calibration too.
  if (model.primitives.calibration) {
    AdvanceCalibration(model, now);
  }
}

bool StoreCalibration(ControllerModel& model) {
  auto& runs = model.primitives;
  if (!runs.measured_offsets) {
    return false;
  }
  runs.stored_offsets = std::move(*runs.measured_offsets);
  // Moving the vector out leaves the optional engaged; without the reset, a second request would
  // succeed and overwrite the stored offsets.
  runs.measured_offsets.reset();
  ++runs.stores;
  return true;
}

// Compares with OutcomeName's own texts, so both directions agree; the match is exact, including
// case.
std::optional<PrimitiveOutcome> ParseOutcome(const std::string& text) {
  for (const auto outcome :
       {PrimitiveOutcome::kFinish, PrimitiveOutcome::kFault, PrimitiveOutcome::kNever}) {
    if (OutcomeName(outcome) == text) {
      return outcome;
    }
  }
  return std::nullopt;
}

std::string OutcomeName(PrimitiveOutcome outcome) {
  switch (outcome) {
  case PrimitiveOutcome::kFinish:
    return "finish";
  case PrimitiveOutcome::kFault:
    return "fault";
  case PrimitiveOutcome::kNever:
    return "never";
  }
  return "";
}

} // namespace korvan::sim
