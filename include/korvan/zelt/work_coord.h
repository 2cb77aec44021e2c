#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "korvan/zelt/data.h"
#include "korvan/zelt/export.h"

namespace korvan::zelt {

class Robot;

/// The named work coordinates stored on the controller. Every call asks the
/// controller afresh; nothing is cached. Changes need the robot in IDLE.
///
/// Shares the robot's link; the Robot must outlive it. Calls from several
/// threads are safe, but the check before a change is not atomic with respect
/// to other clients of the controller.
class KORVANZELT_API WorkCoord {
public:
  /// Throws std::runtime_error when the robot has no link.
  explicit WorkCoord(const Robot& robot);
  virtual ~WorkCoord();
  WorkCoord(const WorkCoord&) = delete;
  WorkCoord& operator=(const WorkCoord&) = delete;

  /// Names as the controller lists them.
  std::vector<std::string> list() const;
  /// Exact, case-sensitive match against the controller's list.
  bool exist(const std::string& name) const;
  /// Position x, y, z then quaternion w, x, y, z, as the controller holds it.
  std::array<double, kPoseSize> pose(const std::string& name) const;

  /// Pose values reach the controller as 32-bit floats. A name with a NUL
  /// byte (here and in pose) or a pose value that is not finite or is beyond
  /// the float range throws std::invalid_argument before anything is sent.
  void Add(const std::string& name, const std::array<double, kPoseSize>& pose);
  void Update(const std::string& name, const std::array<double, kPoseSize>& pose);
  void Remove(const std::string& name);

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
