#include "zelt/robot/settings_args.h"

#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "zelt/errors.h"

namespace korvan::zelt::settings {

namespace {

using errors::AtLeast;
using errors::CheckSize;
using errors::ThrowElementOutsideRange;
using errors::ThrowInvalidArgument;
using errors::WithinRange;

constexpr double kMinDampingRatio = 0.3;
constexpr double kMaxDampingRatio = 0.8;
constexpr double kMinInertiaScale = 0.75;
constexpr double kMaxInertiaScale = 1.0;
constexpr double kMinTrackingWeight = 0.1;
constexpr double kMinForceControlSpeed = 0.005;
constexpr double kMaxForceControlSpeed = 2.0;

// The only joint group of the call, passed on as given: the controller
// knows which groups it has and refuses the others.
GeneralCallArgs ArgsFor(JointGroup group) {
  GeneralCallArgs args;
  args.joint_groups = {static_cast<int>(group)};
  return args;
}

// A bound that is one value for every joint, or the robot's own limit per
// joint. A robot information without a limit for a joint refuses that joint
// rather than reading past its list.
class Bound {
public:
  static Bound Fixed(double value) { return Bound({}, value, true); }
  static Bound PerJoint(std::span<const double> limits) { return Bound(limits, 0.0, false); }

  double At(std::size_t i) const {
    if (fixed_) {
      return value_;
    }
    return i < limits_.size() ? limits_[i] : std::numeric_limits<double>::quiet_NaN();
  }

private:
  Bound(std::span<const double> limits, double value, bool fixed)
      : limits_(limits), value_(value), fixed_(fixed) {}
  std::span<const double> limits_;
  double value_;
  bool fixed_;
};

template <typename Range>
void AppendNarrowed(const Range& values, std::vector<float>& out) {
  for (const double v : values) {
    out.push_back(static_cast<float>(v));
  }
}

// Per joint i within [lo(i), hi(i)], else the range error of `name`.
template <typename Range>
void CheckEachWithin(errors::Op op, std::string_view name, const Range& values, Bound lo,
                     Bound hi) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!WithinRange(values[i], lo.At(i), hi.At(i))) {
      ThrowElementOutsideRange(op, name);
    }
  }
}

// One value per joint, each within [lo(i), hi(i)]: the arguments of a setting
// that takes nothing else.
GeneralCallArgs PerJointArgs(errors::Op op, JointGroup group, std::string_view name,
                             const std::vector<double>& values, std::size_t dof, Bound lo,
                             Bound hi) {
  GeneralCallArgs args = ArgsFor(group);
  CheckSize(op, name, values.size(), dof);
  CheckEachWithin(op, name, values, lo, hi);
  AppendNarrowed(values, args.float_args);
  return args;
}

// Stiffness within [0, nominal] and damping ratio within its range, element
// by element: a later element's stiffness is looked at only after the earlier
// elements' damping passed. Both hold at least `n` elements.
template <typename Stiffness, typename Damping>
void CheckImpedance(errors::Op op, std::size_t n, const Stiffness& K, Bound K_nom, const Damping& Z,
                    const char* K_name, const char* Z_name) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!WithinRange(K[i], 0.0, K_nom.At(i))) {
      ThrowElementOutsideRange(op, K_name);
    }
    if (!WithinRange(Z[i], kMinDampingRatio, kMaxDampingRatio)) {
      ThrowElementOutsideRange(op, Z_name);
    }
  }
}

} // namespace

GeneralCallArgs JointImpedanceArgs(const RobotInfo& info, JointGroup group,
                                   const std::vector<double>& K_q, const std::vector<double>& Z_q) {
  constexpr errors::Op op = errors::RobotOp("SetJointImpedance");
  GeneralCallArgs args = ArgsFor(group);
  const std::vector<double> damping =
      Z_q.empty() ? std::vector<double>(info.DoF, kDefaultDampingRatio) : Z_q;
  CheckSize(op, "K_q", K_q.size(), info.DoF);
  CheckSize(op, "Z_q", damping.size(), info.DoF);
  CheckImpedance(op, info.DoF, K_q, Bound::PerJoint(info.K_q_nom), damping, "K_q", "Z_q");
  AppendNarrowed(K_q, args.float_args);
  AppendNarrowed(damping, args.float_args);
  return args;
}

GeneralCallArgs JointInertiaScaleArgs(const RobotInfo& info, JointGroup group,
                                      const std::vector<double>& inertia_scales) {
  return PerJointArgs(errors::RobotOp("SetJointInertiaScale"), group, "inertia_scales",
                      inertia_scales, info.DoF, Bound::Fixed(kMinInertiaScale),
                      Bound::Fixed(kMaxInertiaScale));
}

GeneralCallArgs MaxContactTorqueArgs(const RobotInfo& info, JointGroup group,
                                     const std::vector<double>& max_torques) {
  return PerJointArgs(errors::RobotOp("SetMaxContactTorque"), group, "max_torques", max_torques,
                      info.DoF, Bound::Fixed(0.0), Bound::PerJoint(info.tau_max));
}

GeneralCallArgs CartesianImpedanceArgs(const RobotInfo& info, JointGroup group,
                                       const std::array<double, kCartDoF>& K_x,
                                       const std::array<double, kCartDoF>& Z_x) {
  constexpr errors::Op op = errors::RobotOp("SetCartesianImpedance");
  GeneralCallArgs args = ArgsFor(group);
  CheckImpedance(op, kCartDoF, K_x, Bound::PerJoint(info.K_x_nom), Z_x, "K_x", "Z_x");
  AppendNarrowed(K_x, args.float_args);
  AppendNarrowed(Z_x, args.float_args);
  return args;
}

GeneralCallArgs MaxContactWrenchArgs(JointGroup group,
                                     const std::array<double, kCartDoF>& max_wrench) {
  constexpr errors::Op op = errors::RobotOp("SetMaxContactWrench");
  GeneralCallArgs args = ArgsFor(group);
  // No upper bound: a value past the float range is told as not finite, not
  // as negative.
  for (const double v : max_wrench) {
    if (v < 0.0) {
      ThrowInvalidArgument(op, "Input parameter [max_wrench] contains negative value");
    }
  }
  errors::CheckEachFitsWire(op, "max_wrench", max_wrench);
  AppendNarrowed(max_wrench, args.float_args);
  return args;
}

GeneralCallArgs NullSpacePostureArgs(const RobotInfo& info, JointGroup group,
                                     const std::vector<double>& ref_positions) {
  return PerJointArgs(errors::RobotOp("SetNullSpacePosture"), group, "ref_positions", ref_positions,
                      info.DoF, Bound::PerJoint(info.q_min), Bound::PerJoint(info.q_max));
}

GeneralCallArgs NullSpaceObjectivesArgs(JointGroup group, double linear_manipulability,
                                        double angular_manipulability,
                                        double ref_positions_tracking) {
  constexpr errors::Op op = errors::RobotOp("SetNullSpaceObjectives");
  GeneralCallArgs args = ArgsFor(group);
  const struct {
    const char* name;
    double value;
    double lo;
  } objectives[] = {{"linear_manipulability", linear_manipulability, 0.0},
                    {"angular_manipulability", angular_manipulability, 0.0},
                    {"ref_positions_tracking", ref_positions_tracking, kMinTrackingWeight}};
  for (const auto& o : objectives) {
    errors::CheckWithin(op, o.name, o.value, o.lo, 1.0);
    args.float_args.push_back(static_cast<float>(o.value));
  }
  return args;
}

GeneralCallArgs ForceControlAxisArgs(JointGroup group,
                                     const std::array<bool, kCartDoF>& enabled_axes,
                                     const std::array<double, 3>& max_linear_vel) {
  constexpr errors::Op op = errors::RobotOp("SetForceControlAxis");
  GeneralCallArgs args = ArgsFor(group);
  CheckEachWithin(op, "max_linear_vel", max_linear_vel, Bound::Fixed(kMinForceControlSpeed),
                  Bound::Fixed(kMaxForceControlSpeed));
  for (const bool enabled : enabled_axes) {
    args.int_args.push_back(enabled ? 1 : 0);
  }
  AppendNarrowed(max_linear_vel, args.float_args);
  return args;
}

GeneralCallArgs ForceControlFrameArgs(JointGroup group, CoordType root_coord,
                                      const std::array<double, kPoseSize>& T_in_root) {
  constexpr errors::Op op = errors::RobotOp("SetForceControlFrame");
  GeneralCallArgs args = ArgsFor(group);
  switch (root_coord) {
  case CoordType::WORLD:
    args.string_args = {"WORLD"};
    break;
  case CoordType::TCP:
    args.string_args = {"TCP"};
    break;
  default:
    ThrowInvalidArgument(op, "Input parameter [root_coord] is invalid");
  }
  // The pose has no range, but the controller would take NaN as it comes,
  // and a value beyond the float range as infinity.
  errors::CheckEachFitsWire(op, "T_in_root", T_in_root);
  AppendNarrowed(T_in_root, args.float_args);
  return args;
}

GeneralCallArgs PassiveForceControlArgs(JointGroup group, bool is_enabled) {
  GeneralCallArgs args = ArgsFor(group);
  args.int_args = {is_enabled ? 1 : 0};
  return args;
}

} // namespace korvan::zelt::settings
