/*
 * Reads and changes the robot's safety limits behind a password. Construction checks the password,
 * then looks up the default limits of the robot's model and converts them to radians; without them
 * no object is made, because the position and velocity setters use them as bounds. Each setter
 * requires an idle robot, checks its input and only then sends one general call. The current
 * limits are worked out from the robot's reported info and the state of its safety board.
 */
#include "korvan/zelt/safety.h"

#include <span>

#include "zelt/errors.h"
#include "zelt/robot/robot_access.h"
#include "zelt/robot_families.h"
#include "zelt/services/service_support.h"

namespace korvan::zelt {
namespace {

using protocol::Procedure;
constexpr std::string_view kSafetyService = "Safety";

const std::string kAccessPassword = "tondri";

constexpr double kPi = 3.141592653589793;
// The two margins are added to the limits the robot info reports when current_limits is asked; the
// lowest velocity is the lower bound for both velocity setters.
constexpr double kPositionMargin = 0.0436332; // about 2.5°
constexpr double kVelocityMargin = 0.174533;  // about 10°/s
constexpr double kLowestVelocity = 0.872665;  // about 50°/s

// Every byte is looked at whatever the input, so the time taken tells
// nothing about how much of a guess was right.
bool SamePassword(const std::string& given) {
  // Bits are only ever added to diff, so a length mismatch found here cannot be undone later. The
  // password written twice would match on every byte below and still fail on this first bit.
  unsigned int diff = given.size() == kAccessPassword.size() ? 0u : 1u;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // The remainder keeps the index inside the expected text when the given one is longer.
    const auto expected = static_cast<unsigned char>(kAccessPassword[i % kAccessPassword.size()]);
    diff |= static_cast<unsigned char>(given[i]) ^ expected;
  }
  return diff == 0;
}

std::vector<double> Radians(std::span<const double> degrees) {
  std::vector<double> out;
  for (const double v : degrees) {
    // For example 90 degrees becomes 90 / 180 * kPi, about 1.5708.
    out.push_back(v / 180.0 * kPi);
  }
  return out;
}

// The last `n` entries; a shorter vector stays whole.
std::vector<double> LastEntries(std::vector<double> v, std::size_t n) {
  if (v.size() > n) {
    // With eight entries and n = 7, the first one is dropped and the order of the rest is kept.
    v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(n));
  }
  return v;
}

std::vector<double> Widened(const std::vector<double>& v, double margin) {
  std::vector<double> out;
  for (const double x : v) {
    // The sign gives the direction: a lower limit of -2.0 with margin -0.0436332 becomes
    // -2.0436332, an upper one of 2.0 with the positive margin 2.0436332.
    out.push_back(x + margin);
  }
  return out;
}

} // namespace

class Safety::Impl {
public:
  Impl(const Robot& owner, const std::string& password)
      : link(service::Link(owner, kSafetyService)), robot(&owner) {
    // Checked before the model is looked up, so a wrong password gets the same answer on any robot
    // model.
    if (!SamePassword(password)) {
      throw std::invalid_argument(
          errors::Message({kSafetyService}, "The provided password is incorrect"));
    }
    const RobotFamily* family = FamilyOf(RobotAccess::Model(owner));
    // An unknown model and a known one without finished defaults are treated alike: the setters
    // would have nothing to check against.
    if (family == nullptr || !family->safety_defaults) {
      throw std::logic_error(errors::Message(
          {kSafetyService}, "Default safety limits of robot model [" +
                                RobotAccess::ModelName(owner) + "] is not finalized"));
    }
    const SafetyDefaults& factory = *family->safety_defaults;
    // Filled by position, so this order must follow the order of the fields in SafetyLimits.
    defaults = {Radians(factory.q_min), Radians(factory.q_max), Radians(factory.dq_normal),
                Radians(factory.dq_reduced)};
  }
  virtual ~Impl() = default;

  std::size_t Dof() const { return robot->info().DoF_m; }

  void CheckSize(std::string_view op, std::string_view arg,
                 const std::vector<double>& values) const {
    errors::CheckSize({kSafetyService, op}, arg, values.size(), Dof());
  }

  // Every value within [lo[i], hi[i]]; joints beyond the defaults have no
  // valid range.
  void CheckRange(std::string_view op, std::string_view arg, const std::vector<double>& values,
                  const std::vector<double>& lo, const std::vector<double>& hi) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The size tests stand first so that lo[i] and hi[i] are read only where they exist; a joint
      // without a default is refused like a value out of range.
      if (i >= lo.size() || i >= hi.size() || !errors::WithinRange(values[i], lo[i], hi[i])) {
        errors::ThrowElementOutsideRange({kSafetyService, op}, arg);
      }
    }
  }

  void Send(Procedure procedure, std::string_view op, const zelt_impl::GeneralCallArgs& args) {
    errors::RequireDelivered(link->operations_rpc.GeneralCall(procedure, args),
                             {kSafetyService, op});
  }

  void SetVelocities(Procedure procedure, std::string_view op,
                     const std::vector<double>& max_velocities) {
    // The robot's state is checked first, then the number of values, then each value, so the first
    // problem in that order is the one reported.
    errors::RequireIdle(*robot, {kSafetyService, op});
    // Both setters are bounded by the normal default.
    const std::vector<double> lowest(defaults.dq_max_normal.size(), kLowestVelocity);
    CheckSize(op, "max_velocities", max_velocities);
    CheckRange(op, "max_velocities", max_velocities, lowest, defaults.dq_max_normal);
    zelt_impl::GeneralCallArgs args;
    args.float_args = service::Narrow(max_velocities);
    Send(procedure, op, args);
  }

  std::shared_ptr<zelt_impl::ZELTClient> link;
  const Robot* robot;
  SafetyLimits defaults;
};

Safety::Safety(const Robot& robot, const std::string& password)
    : impl_(std::make_unique<Impl>(robot, password)) {}
Safety::~Safety() = default;

SafetyLimits Safety::default_limits() const { return impl_->defaults; }

SafetyLimits Safety::current_limits() const {
  // Taken once, so the positions, velocities and joint count below all come from the same copy.
  const RobotInfo info = impl_->robot->info();
  SafetyLimits limits;
  limits.q_min = Widened(info.q_min, -kPositionMargin);
  limits.q_max = Widened(info.q_max, kPositionMargin);
  // The info carries one set of velocity limits, the one in force. It is filed under the reduced
  // limits when the safety board reports REDUCED and under the normal ones otherwise; the other
  // vector stays empty.
  auto& velocities = impl_->link->data_stream.SafetyBoardState() == kzo::SafetyBoardState::REDUCED
                         ? limits.dq_max_reduced
                         : limits.dq_max_normal;
  velocities = Widened(info.dq_max, kVelocityMargin);
  // The info's vectors may hold more entries than the DoF_m joints; only the last DoF_m are kept.
  // The velocity vector left empty passes through unchanged.
  for (auto* v : {&limits.q_min, &limits.q_max, &limits.dq_max_normal, &limits.dq_max_reduced}) {
    *v = LastEntries(std::move(*v), info.DoF_m);
  }
  return limits;
}

std::array<bool, 8> Safety::safety_inputs() const {
  return impl_->link->data_stream.SafetyInputs();
}

void Safety::SetJointPositionLimits(const std::vector<double>& min_positions,
                                    const std::vector<double>& max_positions) {
  constexpr std::string_view op = "SetJointPositionLimits";
  errors::RequireIdle(*impl_->robot, {kSafetyService, op});
  const auto& d = impl_->defaults;
  // Both sizes are checked before any range, because the combined list sent below relies on each
  // half having one value per joint.
  impl_->CheckSize(op, "min_positions", min_positions);
  impl_->CheckSize(op, "max_positions", max_positions);
  impl_->CheckRange(op, "min_positions", min_positions, d.q_min, d.q_max);
  impl_->CheckRange(op, "max_positions", max_positions, d.q_min, d.q_max);
  zelt_impl::GeneralCallArgs args;
  args.float_args = service::Narrow(min_positions);
  const auto upper = service::Narrow(max_positions);
  // All minimums come first, then all maximums: with 7 joints the minimums take entries 0 to 6 and
  // the maximums 7 to 13.
  args.float_args.insert(args.float_args.end(), upper.begin(), upper.end());
  impl_->Send(Procedure::kSetJointPositionLimits, op, args);
}

void Safety::SetJointVelocityNormalLimits(const std::vector<double>& max_velocities) {
  impl_->SetVelocities(Procedure::kSetJointVelocityNormalLimits, "SetJointVelocityNormalLimits",
                       max_velocities);
}

void Safety::SetJointVelocityReducedLimits(const std::vector<double>& max_velocities) {
  impl_->SetVelocities(Procedure::kSetJointVelocityReducedLimits, "SetJointVelocityReducedLimits",
                       max_velocities);
}

void Safety::SetJointOutputTorqueRegulator(double limiting_factor, unsigned int error_threshold) {
  constexpr std::string_view op = "SetJointOutputTorqueRegulator";
  errors::RequireIdle(*impl_->robot, {kSafetyService, op});
  // An infinite factor is no limit at all, nor one the wire's float turns
  // into infinity.
  if (!errors::FitsWireFloat(limiting_factor) || limiting_factor <= 0.0) {
    // This also covers a factor that the float of the call cannot hold, so the cast below works on
    // a finite, positive value.
    throw std::invalid_argument(
        errors::Message({kSafetyService, op}, "Input parameter [limiting_factor] is not positive"));
  }
  // Zero is the only unsigned value that is not positive, so an equality test is enough.
  if (error_threshold == 0) {
    throw std::invalid_argument(
        errors::Message({kSafetyService, op}, "Input parameter [error_threshold] is not positive"));
  }
  zelt_impl::GeneralCallArgs args;
  // The threshold travels as the single integer argument and the factor as the single float,
  // unlike the other setters, which send floats only.
  args.int_args = {static_cast<int>(error_threshold)};
  args.float_args = {static_cast<float>(limiting_factor)};
  impl_->Send(Procedure::kSetJointOutputTorqueRegulator, op, args);
}

} // namespace korvan::zelt
