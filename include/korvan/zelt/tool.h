#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "korvan/zelt/export.h"
#include "korvan/zelt/tool_params.h"

namespace korvan::zelt {

class Robot;

/// The named tools stored on the controller, the active one among them, and
/// the controller's payload identification. Every call asks the controller
/// afresh; nothing is cached. Changes and the calibration need the robot in
/// IDLE; each change returns 100 ms after the controller accepted it.
///
/// Shares the robot's link; the Robot must outlive it. Calls from several
/// threads are safe, but the check before a change is not atomic with respect
/// to other clients of the controller.
class KORVANZELT_API Tool {
public:
  /// Throws std::runtime_error when the robot has no link.
  explicit Tool(const Robot& robot);
  virtual ~Tool();
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  /// Name of the active tool.
  std::string name() const;
  /// Parameters of the active tool.
  ToolParams params() const;
  /// Parameters of a listed tool.
  ToolParams params(const std::string& name) const;
  std::vector<std::string> list() const;
  /// Exact, case-sensitive match against the controller's list.
  bool exist(const std::string& name) const;

  /// Values reach the controller as 32-bit floats. Every change refuses a
  /// name with a NUL byte, and Add and Update a value that is not finite or
  /// is beyond the float range, with std::invalid_argument before anything
  /// is sent.
  void Add(const std::string& name, const ToolParams& params);
  void Update(const std::string& name, const ToolParams& params);
  /// "Flange", the bare flange, cannot be removed.
  void Remove(const std::string& name);
  /// Makes a listed tool the active one.
  void Switch(const std::string& name);

  /// Runs the controller's payload identification plan (with or without a
  /// tool mounted) in plan execution and returns the measured mass, centre of
  /// mass and inertia, with a zero TCP; the robot is back in IDLE afterwards.
  /// Applying the result is a separate Add or Update. Blocks for the whole
  /// plan, looking once a second, and gives up with std::runtime_error when
  /// the controller faults, the link is lost, or the plan has not ended within
  /// ten minutes; then the robot stays in plan execution. Refused with
  /// std::logic_error on a lite robot, which cannot see the controller's faults.
  ToolParams CalibratePayloadParams(bool tool_mounted);

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
