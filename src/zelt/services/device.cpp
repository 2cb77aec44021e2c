/*
 * Lets a caller inspect, switch and command the devices attached to a robot. Construction takes
 * the robot's link and reads the device names once; later calls check a name against that list
 * before any request goes out, so an unknown name costs no remote call. Status and parameters are
 * requested afresh each time, while list and exist answer from the stored names.
 */
#include "korvan/zelt/device.h"

#include <algorithm>

#include "zelt/errors.h"
#include "zelt/services/service_support.h"

namespace korvan::zelt {
namespace {

using protocol::Procedure;
constexpr std::string_view kDeviceService = "Device";
constexpr std::string_view kDeviceWord = "device";

} // namespace

class Device::Impl {
public:
  // The link is initialized before the body uses it to fill the names. If the list cannot be read,
  // the constructor throws and no Device comes into being.
  explicit Impl(const Robot& robot) : link(service::Link(robot, kDeviceService)) {
    errors::Require(link->operations_rpc.RequestStringList(Procedure::kDeviceList, names),
                    {kDeviceService}, "Failed to initialize device list");
  }
  virtual ~Impl() = default;

  bool Known(const std::string& name) const {
    return std::ranges::find(names, name) != names.end();
  }

  void RequireKnown(std::string_view op, const std::string& name) const {
    if (!Known(name)) {
      errors::ThrowNameError({kDeviceService, op}, kDeviceWord, name, false);
    }
  }

  // The first value tells enabled and the second connected, as the two accessors below read them.
  // Each accessor makes its own request, so their answers can stem from different moments.
  std::pair<bool, bool> Status(std::string_view op, const std::string& name) const {
    RequireKnown(op, name);
    std::pair<bool, bool> status;
    errors::RequireReply(link->operations_rpc.RequestDeviceStatus(name, status),
                         {kDeviceService, op});
    return status;
  }

  // Enable and Disable share one procedure; the integer 1 or 0 tells them apart.
  void SetEnabled(std::string_view op, const std::string& name, bool enable) {
    RequireKnown(op, name);
    zelt_impl::GeneralCallArgs args;
    args.int_args = {enable ? 1 : 0};
    args.string_args = {name};
    errors::RequireDelivered(link->operations_rpc.GeneralCall(Procedure::kEnableDevice, args),
                             {kDeviceService, op});
  }

  std::shared_ptr<zelt_impl::ZELTClient> link;
  // A snapshot from construction: a device added on the robot later is unknown here until a new
  // Device is built.
  std::vector<std::string> names;
};

Device::Device(const Robot& robot) : impl_(std::make_unique<Impl>(robot)) {}
Device::~Device() = default;

std::vector<std::string> Device::list() const { return impl_->names; }

bool Device::exist(const std::string& name) const { return impl_->Known(name); }

bool Device::enabled(const std::string& name) const { return impl_->Status("enabled", name).first; }

bool Device::connected(const std::string& name) const {
  return impl_->Status("connected", name).second;
}

std::map<std::string, DeviceParamValue> Device::params(const std::string& name) const {
  impl_->RequireKnown("params", name);
  std::map<std::string, DeviceParamValue> params;
  errors::RequireDelivered(impl_->link->operations_rpc.RequestDeviceParams(name, params),
                           {kDeviceService, "params"});
  return params;
}

void Device::Enable(const std::string& name) { impl_->SetEnabled("Enable", name, true); }

void Device::Disable(const std::string& name) { impl_->SetEnabled("Disable", name, false); }

// For {"gain": 0.5, "on": true, "speed": 3} the map's key order gives position 0 "gain<double>"
// with float 0.5, position 1 "on<bool>" with integer 1 and position 2 "speed<int>" with integer 3.
// Nothing is sent until all entries are converted, so one bad value stops the whole command.
void Device::Command(const std::string& name,
                     const std::map<std::string, DeviceCommandValue>& commands) {
  impl_->RequireKnown("Command", name);
  // Three parallel lists, one position per entry; the key carries the type.
  zelt_impl::GeneralCallArgs args;
  // The device name travels in its own list, because the positions of string_args belong to the
  // command keys.
  args.long_string_args = {name};
  // All three lists get their full length first, so index i is valid in each and the slot a type
  // does not use stays 0.
  args.int_args.assign(commands.size(), 0);
  args.float_args.assign(commands.size(), 0.0f);
  args.string_args.assign(commands.size(), "");
  std::size_t i = 0;
  for (const auto& [key, value] : commands) {
    // A valueless variant would give null for both get_if calls and then make std::get throw
    // std::bad_variant_access; this check gives it a readable error instead.
    if (value.valueless_by_exception()) {
      throw std::logic_error(
          errors::Message({kDeviceService, "Command"},
                          "Input parameter [commands] contains unsupported data type"));
    }
    // Booleans and integers share int_args, so true and 1 look alike there and only the key's
    // suffix separates them.
    if (const bool* b = std::get_if<bool>(&value)) {
      args.int_args[i] = *b ? 1 : 0;
      args.string_args[i] = key + "<bool>";
    } else if (const int* n = std::get_if<int>(&value)) {
      args.int_args[i] = *n;
      args.string_args[i] = key + "<int>";
    } else {
      // Whatever is neither bool nor int must be a double here; another type added to the variant
      // would need its own branch above.
      const double d = std::get<double>(value);
      // The device would take NaN as it comes, and a value beyond the
      // float range as infinity.
      if (!errors::FitsWireFloat(d)) {
        errors::ThrowElementNotFinite({kDeviceService, "Command"}, "commands");
      }
      args.float_args[i] = static_cast<float>(d);
      args.string_args[i] = key + "<double>";
    }
    ++i;
  }
  errors::RequireDelivered(impl_->link->operations_rpc.GeneralCall(Procedure::kDeviceCommand, args),
                           {kDeviceService, "Command"});
}

} // namespace korvan::zelt
