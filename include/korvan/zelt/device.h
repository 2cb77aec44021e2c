#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "korvan/zelt/device_values.h"
#include "korvan/zelt/export.h"

namespace korvan::zelt {

class Robot;

/// Generic access to the peripheral devices attached to the controller, by
/// name. The device list is read once, at construction: a device added on the
/// controller later is not known to this object. No operation depends on the
/// robot's control mode.
///
/// Shares the robot's link and keeps no pointer to the Robot itself.
class KORVANZELT_API Device {
public:
  /// Reads the device list; throws std::runtime_error when it cannot.
  explicit Device(const Robot& robot);
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  /// The names read at construction.
  std::vector<std::string> list() const;
  /// Exact, case-sensitive match against the names read at construction.
  bool exist(const std::string& name) const;
  bool enabled(const std::string& name) const;
  bool connected(const std::string& name) const;
  /// Parameters the controller reports for the device; a parameter of a type
  /// the controller cannot send is left out (with a warning).
  std::map<std::string, DeviceParamValue> params(const std::string& name) const;

  void Enable(const std::string& name);
  void Disable(const std::string& name);
  /// Sends the entries in key order; doubles reach the device as 32-bit
  /// floats, and one that is not finite or is beyond the float range throws
  /// std::invalid_argument before anything is sent.
  void Command(const std::string& name, const std::map<std::string, DeviceCommandValue>& commands);

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
