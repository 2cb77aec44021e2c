#pragma once

// The user's handle on one robot: connects to its controller on construction,
// answers status queries from the controller's latest states, and turns every
// operation into remote calls or motion-command messages.
//
// Thread safety: the status queries may be called from any thread at any
// time. Mode switches, automatic recovery and motion commands share the motion
// command counter and must come from one thread at a time. Remote calls from
// several threads queue behind each other.
//
// Errors are standard exceptions whose text begins with the operation in
// square brackets: std::invalid_argument for bad input, std::logic_error for a
// call in the wrong state, std::runtime_error for a failed exchange with the
// controller.
//
// Each area keeps its declarations in its own section below; add new areas as
// new sections.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvan/zelt/data.h"

namespace korvan::zelt {

class RobotAccess;

class Robot {
public:
  // ---- Construction and connection -------------------------------------

  /// Checks the serial number ("<model>-<rest>" or "<model>_<rest>"; blanks
  /// are dropped, "_" becomes "-"), joins the controller's network (only the
  /// named interfaces when the whitelist is not empty), waits for the
  /// controller unless `lite`, checks its interface version and reads the
  /// robot information. A lite robot opens no heartbeat, motion commands,
  /// state stream or event log.
  explicit Robot(const std::string& robot_sn,
                 const std::vector<std::string>& network_interface_whitelist = {},
                 bool verbose = true, bool lite = false);
  /// Releases this robot's share of the link; the robot is neither stopped
  /// nor switched to another mode.
  virtual ~Robot();

  // Services built on a robot keep a pointer to it.
  Robot(const Robot&) = delete;
  Robot& operator=(const Robot&) = delete;
  Robot(Robot&&) = delete;
  Robot& operator=(Robot&&) = delete;

  // ---- Status queries (no remote call, no wait) --------------------------

  /// The controller's states keep arriving (false within about a second of
  /// silence; always false when lite).
  bool connected() const;
  bool lite() const;
  RobotInfo info() const;
  /// The controller's control mode; may be 12 (automatic recovery), which has
  /// no enumerator. Values above 12 read as UNKNOWN.
  Mode mode() const;
  std::map<JointGroup, RobotStates> states() const;
  std::vector<JointGroup> groups() const;
  OperationalStatus operational_status() const;
  /// READY or IN_REDUCED_STATE.
  bool operational() const;
  /// A plan or primitive is running.
  bool busy() const;
  bool fault() const;
  bool reduced() const;
  bool recovery() const;
  /// False until the controller has reported its safety inputs.
  bool estop_released() const;
  bool enabling_button_pressed() const;
  bool reached_timeliness_failure_limit() const;
  std::array<bool, kIOPorts> digital_inputs() const;
  /// Every event received since the link started, oldest first.
  std::vector<RobotEvent> event_log() const;
  /// Per group: no joint's motor velocity exceeds 0.017 in magnitude.
  std::map<JointGroup, bool> stopped() const;
  bool all_stopped() const;

  // ---- Mode switching ----------------------------------------------------

  /// Switches through IDLE, waiting up to 700 ms for the arm to stop first;
  /// returns once the controller accepted the new mode.
  void SwitchMode(Mode mode);
  /// SwitchMode(Mode::IDLE).
  void Stop();

  // ---- Enabling, faults, recovery, brakes and outputs --------------------

  void Enable();
  /// Asks the controller to clear its fault and looks once a second, up to
  /// `timeout_sec` times; true when the fault is gone.
  bool ClearFault(unsigned int timeout_sec = 30);
  void LockExternalAxes(bool toggle);
  void SyncWithPositioner(bool toggle);
  /// Percentage of 1000 motion commands per second, 0 to 100.
  void SetTimelinessFailureLimit(double percentage = 2.0);
  /// Port (0 to 23) to level; ports not listed are left as they are.
  void SetDigitalOutputs(const std::map<unsigned int, bool>& digital_outputs);
  /// Medical robots only; every group named must be at rest.
  void Brake(bool engage, const std::vector<JointGroup>& groups = {JointGroup::ARMS});
  /// In the controller's recovery state: drives every joint beyond its limits
  /// back inside and waits until the arm stops (bounded; see the source).
  void RunAutoRecovery();

  class Impl;

private:
  friend class RobotAccess;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
