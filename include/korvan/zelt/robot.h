#pragma once

// The user's handle on one robot: connects to its controller on construction,
// answers status queries from the controller's latest states, and turns every
// operation into remote calls or motion-command messages.
//
// Thread safety: the status queries may be called from any thread at any
// time. Motion commands share the motion command counter with mode switches
// and automatic recovery: they must come from one thread at a time, never
// alongside a switch or the recovery. Switches may come from several threads
// (a watchdog's Stop()). Remote calls from several threads queue behind each
// other.
//
// Errors are standard exceptions whose text begins with the operation in
// square brackets: std::invalid_argument for bad input, std::logic_error for a
// call in the wrong state (control mode, connection, e-stop), std::runtime_error
// for a failed exchange with the controller. A robot that is not operational
// (a fault, the e-stop engaged, the drives not enabled) is the exception:
// the motion commands, ExecutePlan and ExecutePrimitive throw
// std::runtime_error "[korvan::zelt::Robot::<call>] Robot is not
// operational: <status>", while SwitchMode and Stop throw std::logic_error
// with that text. Catch std::exception, or check operational() first.
//
// Remote calls: an operation waits up to 2 s for the controller's reply and,
// when none comes, sends the same request again, up to three times in all
// (about 6 s before it gives up). A controller that answers later than 2 s
// may thus receive one request twice and run it twice: on a slow controller
// an operation that acts each time it is received (a breakpoint step, a plan
// start) can happen twice. "Failed to deliver the request" (a command) and
// "No reply from the robot" (a query) mean either that no reply came, after
// those 6 s, or that the controller answered with a refusal, which ends the
// call at once without a repeat. At spdlog's debug level the library logs
// "Remote procedure failed" before the exception for a refusal and "Failed
// to send remote call or server reply timeout" for a missing reply.
//
// Each area keeps its declarations in its own section below; add new areas as
// new sections.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvan/zelt/data.h"
#include "korvan/zelt/export.h"

namespace korvan::zelt {

class RobotAccess;

class KORVANZELT_API Robot {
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
  /// Per group: no joint's motor-side velocity (RobotStates::dtheta) exceeds
  /// 0.017 rad/s (about 1°/s) in magnitude.
  std::map<JointGroup, bool> stopped() const;
  bool all_stopped() const;

  // ---- Mode switching ----------------------------------------------------

  /// Switches through IDLE, waiting up to 700 ms for the arm to stop first.
  /// Returns once the controller accepted the new mode and its states show
  /// it, so the next call that needs the mode may follow at once; throws
  /// std::runtime_error when the states do not show an accepted mode within
  /// 500 ms. A Brisel takes no joint torque, impedance or position mode (2 to
  /// 6): std::invalid_argument "... is not yet supported on Brisel".
  void SwitchMode(Mode mode);
  /// SwitchMode(Mode::IDLE). Sends nothing when the states show IDLE, unless
  /// they have not yet shown this robot's last accepted switch (its wait ran
  /// out, or the automatic recovery's mode): then it asks for IDLE whatever
  /// they say.
  /// Like every switch it needs an operational robot (unless lite): in a
  /// fault, with the e-stop engaged or the drives not enabled it throws
  /// std::logic_error "[korvan::zelt::Robot::SwitchMode] Robot is not
  /// operational: <status>" and sends nothing, in IDLE too. A stop on the way
  /// out after an error checks operational() first and still catches, since
  /// the status may change in between.
  void Stop();

  // ---- Enabling, faults, recovery, brakes and outputs --------------------

  /// Asks the controller to enable the drives and returns once it has the
  /// request. The drives take a moment to come up: wait until operational()
  /// holds (with a deadline of your own) before a mode switch or a motion,
  /// which until then are refused with "Robot is not operational: Not enabled".
  /// Right after construction it first waits up to 2 s for the controller's
  /// first report of its safety inputs, so that an e-stop not yet reported is
  /// not taken as engaged.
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

  // ---- Plans -------------------------------------------------------------
  // Plans are programs stored on the controller; they run in
  // NRT_PLAN_EXECUTION, which every operation here but plan_list requires
  // (std::logic_error otherwise).

  /// The names of the stored plans, in the controller's order.
  std::vector<std::string> plan_list() const;
  /// Runs the plan at `index` of plan_list(); the list is fetched first.
  /// `continue_exec` resumes the plan where it was left; with
  /// `block_until_started` the call returns 300 ms after the request.
  void ExecutePlan(unsigned int index, bool continue_exec = false, bool block_until_started = true);
  /// Runs the plan called `name` (not looked up in the list first).
  void ExecutePlan(const std::string& name, bool continue_exec = false,
                   bool block_until_started = true);
  /// Pauses (true) or resumes (false) the running plan.
  void PausePlan(bool pause);
  /// Stops the running plan; the control mode stays.
  void StopPlan();
  PlanInfo plan_info() const;
  /// With breakpoints on, a running plan waits at each node for StepBreakpoint.
  void SetBreakpointMode(bool is_enabled);
  void StepBreakpoint();
  /// Percent, 0 to 100; also in NRT_PRIMITIVE_EXECUTION.
  void SetVelocityScale(unsigned int velocity_scale);

  // ---- Primitives and global variables -----------------------------------
  // Values travel as the controller's text form; names and string values
  // holding one of the separators , = ( ) : a line break or a NUL are refused
  // with std::invalid_argument.
  //
  // The primitives, their parameters and their state keys are the
  // controller's: no call lists them, and the library checks neither the
  // names nor the joint groups against anything (the controller's
  // documentation has the list; a call it cannot take fails with "Failed to
  // deliver the request"). primitive_states() returns every key the running
  // primitive reports, and plan_info().pt_name names the primitive a plan
  // runs. The library itself uses two: "MoveJ" with "target", a JPos in
  // degrees, reporting "reachedTarget" 1 once there; and
  // "caliJointStaticTorqueChannelOffset" with "waitTime" (Maintenance).

  /// Starts one primitive per joint group (NRT_PRIMITIVE_EXECUTION); with
  /// `block_until_started` the call returns 300 ms after the request.
  void ExecutePrimitive(const std::map<JointGroup, PrimitiveArgs>& primitive_args,
                        bool block_until_started = true);
  /// The states the running primitives report, per joint group.
  std::map<JointGroup, PrimitiveStates> primitive_states() const;
  /// Every global variable; a value of no known shape comes back as its text.
  std::map<std::string, DataValue> global_variables() const;
  /// Assigns existing variables only; nothing is sent when one is unknown.
  void SetGlobalVariables(const std::map<std::string, DataValue>& global_vars);

  // ---- Motion commands -------------------------------------------------
  // Each needs an operational robot in the operation's control mode, checks
  // every command (one per joint group, sent in ascending group order) and
  // writes one motion-commands message numbered from 1 after each mode switch;
  // the controller acknowledges nothing. Call these and SwitchMode from one
  // thread at a time. A command with a wrong vector size, a limit not above 0
  // (NaN included) or a value the wire's 32-bit floats cannot carry (NaN,
  // infinity, beyond the float range) throws std::invalid_argument, and
  // nothing is sent. A limit beyond the float range, +infinity included, is
  // named with "... beyond the float range"; any other bad limit gets the
  // "must be greater than 0" text; other fields are named.
  //
  // Not checked: the joint group of a command, against the groups the robot
  // has (groups(); one arm reports ARMS alone), and the values against the
  // robot's limits. A command for a group the robot does not have, such as
  // ARM_1 on a one-arm robot, is sent like any other and, since nothing is
  // acknowledged, never reported; the simulated controller ignores it. Take
  // the groups from states() or groups().
  //
  // The Stream* calls are for a loop at the controller's command rate: after
  // the first call of a given shape (same groups, same joint count) they
  // allocate nothing, take no lock that a non-real-time thread can hold for
  // long, and log nothing unless something is wrong. A write the middleware
  // refuses does not throw there: it is counted (motion_publish_failures) and
  // logged at most once a second. The Send* calls throw std::runtime_error.

  /// Real-time joint torques; mode RT_JOINT_TORQUE.
  void StreamJointTorque(const std::map<JointGroup, RtJointTorqueCmd>& cmds);
  /// Real-time joint positions; mode RT_JOINT_IMPEDANCE or RT_JOINT_POSITION.
  void StreamJointPosition(const std::map<JointGroup, RtJointPositionCmd>& cmds);
  /// Joint position targets with limits; mode NRT_JOINT_IMPEDANCE or NRT_JOINT_POSITION.
  void SendJointPosition(const std::map<JointGroup, NrtJointPositionCmd>& cmds);
  /// Real-time Cartesian motion and force; mode RT_CARTESIAN_MOTION_FORCE.
  void StreamCartesianMotionForce(const std::map<JointGroup, RtCartesianCmd>& cmds);
  /// Cartesian targets with limits; mode NRT_CARTESIAN_MOTION_FORCE or NRT_SUPER_PRIMITIVE.
  void SendCartesianMotionForce(const std::map<JointGroup, NrtCartesianCmd>& cmds);
  /// Streamed commands the middleware refused to write since construction.
  std::uint64_t motion_publish_failures() const;

  // ---- Impedance, force-control and null-space settings ------------------
  // One remote call each for one joint group, sent as given (the controller
  // refuses a group it does not have); the mode is checked first, then the
  // arguments (every bound inclusive; NaN, infinity and values beyond the
  // float range refused, the pose of SetForceControlFrame included).
  // std::logic_error in the wrong mode, std::invalid_argument for a bad
  // argument, std::runtime_error when the call is not delivered.

  /// Joint stiffness (0 to K_q_nom) and damping ratio (0.3 to 0.8, 0.7 each
  /// when empty); joint impedance modes. A joint without a nominal stiffness
  /// (K_q_nom shorter than DoF) refuses every stiffness.
  void SetJointImpedance(JointGroup group, const std::vector<double>& K_q,
                         const std::vector<double>& Z_q = {});
  /// Inertia scale per joint, 0.75 to 1.0; joint impedance modes.
  void SetJointInertiaScale(JointGroup group, const std::vector<double>& inertia_scales);
  /// Contact torque limit per joint, 0 to tau_max; joint impedance modes.
  void SetMaxContactTorque(JointGroup group, const std::vector<double>& max_torques);
  /// Cartesian stiffness (0 to K_x_nom) and damping ratio (0.3 to 0.8);
  /// Cartesian motion-force modes.
  void SetCartesianImpedance(JointGroup group, const std::array<double, kCartDoF>& K_x,
                             const std::array<double, kCartDoF>& Z_x = {0.7, 0.7, 0.7, 0.7, 0.7,
                                                                        0.7});
  /// Contact wrench limits, at least 0; Cartesian motion-force modes.
  void SetMaxContactWrench(JointGroup group, const std::array<double, kCartDoF>& max_wrench);
  /// Null-space reference posture within the joint limits; Cartesian motion-force modes.
  void SetNullSpacePosture(JointGroup group, const std::vector<double>& ref_positions);
  /// Null-space weights: manipulability 0 to 1, posture tracking 0.1 to 1;
  /// Cartesian motion-force modes.
  void SetNullSpaceObjectives(JointGroup group, double linear_manipulability = 0.0,
                              double angular_manipulability = 0.0,
                              double ref_positions_tracking = 0.5);
  /// Force-controlled axes and their linear speed limits (0.005 to 2.0);
  /// Cartesian motion-force modes.
  void SetForceControlAxis(JointGroup group, const std::array<bool, kCartDoF>& enabled_axes,
                           const std::array<double, 3>& max_linear_vel = {1.0, 1.0, 1.0});
  /// Force-control frame as a pose in WORLD or TCP; Cartesian motion-force modes.
  void SetForceControlFrame(JointGroup group, CoordType root_coord,
                            const std::array<double, kPoseSize>& T_in_root = {0, 0, 0, 1, 0, 0, 0});
  /// Passive force control on or off; IDLE only.
  void SetPassiveForceControl(JointGroup group, bool is_enabled);

  class KORVANZELT_NO_EXPORT Impl;

private:
  friend class RobotAccess;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
