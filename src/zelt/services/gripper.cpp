/*
 * Drives a gripper as a special case of a robot device. Enable switches the device on, reads its
 * limits and remembers its name; that name is the state the commands depend on, and Disable clears
 * it again. Init, Grasp, Move and Stop each become a set of key and value pairs that Impl::Send
 * passes to the device, with the device's exceptions reworded for the gripper. Requested targets
 * are checked against the stored limits first, while measured states come from the real-time
 * subscription of the link.
 */
#include "korvan/zelt/gripper.h"

#include <algorithm>
#include <ostream>

#include "korvan/zelt/device.h"
#include "zelt/errors.h"
#include "zelt/services/service_support.h"
#include "zelt_impl/sole_controller.h"

namespace korvan::zelt {
namespace {

constexpr std::string_view kGripperService = "Gripper";
// How far inside its range every value is sent.
constexpr double kInset = 1e-4;

// The keys of the device commands. Grasp and Move share the force key: for one it carries the
// grasping force, for the other the force limit.
const std::string kInitKey = "isInit";
const std::string kWidthKey = "targetWidth";
const std::string kVelKey = "targetVel";
const std::string kForceKey = "targetForce";

double PulledInside(double value, double lo, double hi) {
  // In a range of 0 to 0.1, a request of 0.1 is sent as 0.0999, 0 as 0.0001, and 0.05 unchanged.
  // Callers check the range first, so this only moves values at the very edge.
  return std::min(hi - kInset, std::max(lo + kInset, value));
}

} // namespace

// An empty enabled_name means that no gripper is enabled. The name and the limits are set together
// in Enable and reset together in Disable.
class Gripper::Impl {
public:
  // The device comes first: its own checks and its list request decide
  // before the gripper's.
  explicit Impl(const Robot& robot) : device(robot), lite(robot.lite()) {
    // Assigned in the body because link is declared before device: in the initializer list it
    // would be set up first, whatever order is written there.
    link = service::Link(robot, kGripperService);
  }
  virtual ~Impl() = default;

  void RequireEnabled(std::string_view op) const {
    if (enabled_name.empty()) {
      throw std::logic_error(errors::Message({kGripperService, op}, "No gripper enabled"));
    }
  }

  // The device command, its exceptions told in the gripper's words.
  void Send(std::string_view op, const std::map<std::string, DeviceCommandValue>& commands) {
    try {
      // std::invalid_argument derives from std::logic_error, so its handler has to stand first;
      // the other way round an unknown gripper would be reported as not enabled.
      device.Command(enabled_name, commands);
    } catch (const std::invalid_argument&) {
      throw std::invalid_argument(
          errors::Message({kGripperService, op}, "Gripper [" + enabled_name + "] does not exist"));
    } catch (const std::logic_error&) {
      throw std::logic_error(errors::Message({kGripperService, op},
                                             "Gripper [" + enabled_name + "] is not enabled yet"));
    } catch (const zelt_impl::SecondControllerError&) {
      // Caught ahead of the std::runtime_error handler so that it reaches the caller with its own
      // type and text.
      throw;
    } catch (const std::runtime_error&) {
      throw std::runtime_error(errors::Message({kGripperService, op}, errors::kNotDelivered));
    }
  }

  // Every limit, each present and a double; std::runtime_error otherwise.
  GripperParams ReadLimits(const std::string& name) {
    std::map<std::string, DeviceParamValue> values;
    try {
      values = device.params(name);
    } catch (const zelt_impl::SecondControllerError&) {
      throw;
    } catch (const std::runtime_error&) {
      throw std::runtime_error(
          errors::Message({kGripperService, "Enable"}, "Failed to fetch gripper parameters"));
    }
    GripperParams read;
    read.name = name;
    // Pairs each parameter key with the field it fills, so the loop below treats all limits alike;
    // a further limit needs only a row here.
    const std::pair<const char*, double GripperParams::*> keys[] = {
        {"maxWidth", &GripperParams::max_width}, {"minWidth", &GripperParams::min_width},
        {"maxForce", &GripperParams::max_force}, {"minForce", &GripperParams::min_force},
        {"maxVel", &GripperParams::max_vel},     {"minVel", &GripperParams::min_vel}};
    for (const auto& [key, field] : keys) {
      const auto it = values.find(key);
      // A missing key and a value held as another type both end as a null pointer and share one
      // error.
      const double* value = it == values.end() ? nullptr : std::get_if<double>(&it->second);
      if (value == nullptr) {
        throw std::runtime_error(
            errors::Message({kGripperService, "Enable"}, "Failed to parse gripper parameters"));
      }
      read.*field = *value;
    }
    return read;
  }

  std::shared_ptr<zelt_impl::ZELTClient> link;
  Device device;
  const bool lite;
  std::string enabled_name;
  GripperParams limits{};
};

std::ostream& operator<<(std::ostream& os, const GripperStates& states) {
  // Fixed notation with three decimals: a width of 0.0456 prints as 0.046.
  os.setf(std::ios::fixed, std::ios::floatfield);
  os.precision(3);
  return os << "{\n\"width\": " << states.width << ", \n\"force\": " << states.force
            << ", \n\"is_moving\": " << states.is_moving << "\n}";
}

Gripper::Gripper(const Robot& robot) : impl_(std::make_unique<Impl>(robot)) {}
Gripper::~Gripper() = default;

void Gripper::Enable(const std::string& name) {
  auto& impl = *impl_;
  // One gripper at a time: the stored name and limits have room for one, and a second Enable would
  // lose track of the first.
  if (!impl.enabled_name.empty()) {
    throw std::logic_error(
        errors::Message({kGripperService, "Enable"},
                        "Gripper [" + impl.enabled_name +
                            "] is currently enabled and needs to be disabled before another "
                            "gripper can be enabled"));
  }
  try {
    impl.device.Enable(name);
  } catch (const std::invalid_argument&) {
    errors::ThrowNameError({kGripperService, "Enable"}, "gripper", name, false);
  } catch (const zelt_impl::SecondControllerError&) {
    throw;
  } catch (const std::runtime_error&) {
    throw std::runtime_error(errors::Message({kGripperService, "Enable"}, errors::kNotDelivered));
  }
  // Commands are checked against these limits: without all of them the
  // gripper is not usable, so the device goes back to disabled.
  try {
    impl.limits = impl.ReadLimits(name);
  } catch (...) {
    try {
      // This try has its own handler, so a failed Disable is swallowed here and cannot replace the
      // exception being handled outside.
      impl.device.Disable(name);
    } catch (const std::exception&) {
      // The limits error is the one to report.
    }
    // Rethrows the limits error, since the inner handler has already ended.
    throw;
  }
  // Set last: until the limits are complete the gripper counts as not enabled and every command
  // refuses to run.
  impl.enabled_name = name;
}

void Gripper::Disable() {
  auto& impl = *impl_;
  impl.RequireEnabled("Disable");
  try {
    impl.device.Disable(impl.enabled_name);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(errors::Message(
        {kGripperService, "Disable"}, "Gripper [" + impl.enabled_name + "] does not exist"));
  } catch (const zelt_impl::SecondControllerError&) {
    throw;
  } catch (const std::runtime_error&) {
    throw std::runtime_error(errors::Message({kGripperService, "Disable"}, errors::kNotDelivered));
  }
  // Reached only when the device was disabled. After a failure the name stays, so Disable can be
  // called again.
  impl.enabled_name.clear();
  impl.limits = GripperParams{};
}

void Gripper::Init() {
  impl_->RequireEnabled("Init");
  impl_->Send("Init", {{kInitKey, true}});
}

void Gripper::Grasp(double force) {
  impl_->RequireEnabled("Grasp");
  const auto& l = impl_->limits;
  errors::CheckWithin({kGripperService, "Grasp"}, "force", force, l.min_force, l.max_force);
  // CheckWithin has refused a force outside the limits by now, so the inset adjusts a valid
  // request and does not hide a wrong one.
  impl_->Send("Grasp", {{kForceKey, PulledInside(force, l.min_force, l.max_force)}});
}

void Gripper::Move(double width, double velocity, double force_limit) {
  impl_->RequireEnabled("Move");
  const auto& l = impl_->limits;
  // All three values are checked before anything is sent, and they travel in one command, so a bad
  // velocity cannot leave a new width behind.
  errors::CheckWithin({kGripperService, "Move"}, "width", width, l.min_width, l.max_width);
  errors::CheckWithin({kGripperService, "Move"}, "velocity", velocity, l.min_vel, l.max_vel);
  errors::CheckWithin({kGripperService, "Move"}, "force_limit", force_limit, l.min_force,
                      l.max_force);
  impl_->Send("Move", {{kWidthKey, PulledInside(width, l.min_width, l.max_width)},
                       {kVelKey, PulledInside(velocity, l.min_vel, l.max_vel)},
                       {kForceKey, PulledInside(force_limit, l.min_force, l.max_force)}});
}

void Gripper::Stop() {
  impl_->RequireEnabled("Stop");
  // The target is the measured width: a width never measured reads 0 and a
  // stale one is wherever the fingers were, so either would move them. A
  // lite robot has no link monitor, so the sample's own age tells.
  auto& link = *impl_->link;
  // The sample and its arrival time come from one call, so the age judged below is that of the
  // width that is sent.
  const auto [measured, arrived] = link.rt_states_sub.GripperStatesArrived();
  const bool stale = impl_->lite ? std::chrono::steady_clock::now() - arrived > kMaxGripperSampleAge
                                 : !link.connected.load();
  // The count covers the time before the first sample, when a connected link alone would not show
  // that the width was ever measured.
  if (link.rt_states_sub.ReceivedCount() == 0 || stale) {
    throw std::runtime_error(
        errors::Message({kGripperService, "Stop"},
                        "No current gripper states from the robot to hold the fingers at"));
  }
  // Stopping is a move to the present width at the lowest velocity: a min_vel of 0.01 is sent as
  // 0.0101. No force is included.
  impl_->Send("Stop", {{kWidthKey, measured.width}, {kVelKey, impl_->limits.min_vel + kInset}});
}

// With no gripper enabled this returns the default-constructed limits and does not throw.
GripperParams Gripper::params() const { return impl_->limits; }

GripperStates Gripper::states() const { return impl_->link->rt_states_sub.GripperStates(); }

} // namespace korvan::zelt
