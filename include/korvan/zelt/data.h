#pragma once

// Value types of the robot interface: constants, enumerations with their
// name tables, information and state records, typed positions, primitive
// records and motion-command records. All are plain values with no
// synchronisation of their own.
//
// Units: the library converts no number; what the controller sends arrives
// as it was sent, and commands leave as written. The interface takes them in
// SI units: joint positions in rad and speeds in rad/s (as the safety limits
// and the kinematic model take them), lengths in m, forces in N and torques
// in N·m (as the model computes them from the robot description). Two
// exceptions: a JPos is in degrees, and a temperature in the controller's
// own unit.

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvan/zelt/export.h"

namespace korvan::zelt {

/// Cartesian degrees of freedom: wrenches, twists, accelerations, K_x_nom.
inline constexpr std::size_t kCartDoF = 6;
/// Joints of a serial arm.
inline constexpr std::size_t kSerialJointDoF = 7;
/// Position x, y, z followed by the quaternion w, x, y, z.
inline constexpr std::size_t kPoseSize = 7;
/// Digital input and output ports 0 to 23.
inline constexpr std::size_t kIOPorts = 24;
/// Most external axes a robot may carry.
inline constexpr std::size_t kMaxExtAxes = 6;

/// Which arm a value belongs to; the key of every per-group map.
enum class JointGroup : int {
  UNKNOWN = 0,
  ARMS = 2,
  ARM_1 = 3,
  ARM_2 = 4,
  FIRST = ARMS,
  LAST = ARM_2,
};

/// Control mode; the values are the controller's own. The controller may also
/// report 12 (automatic recovery), which has no enumerator here.
enum class Mode : int {
  UNKNOWN = 0,
  IDLE = 1,
  RT_JOINT_TORQUE = 2,
  RT_JOINT_IMPEDANCE = 3,
  NRT_JOINT_IMPEDANCE = 4,
  RT_JOINT_POSITION = 5,
  NRT_JOINT_POSITION = 6,
  NRT_PLAN_EXECUTION = 7,
  NRT_PRIMITIVE_EXECUTION = 8,
  RT_CARTESIAN_MOTION_FORCE = 9,
  NRT_CARTESIAN_MOTION_FORCE = 10,
  NRT_SUPER_PRIMITIVE = 11,
};

/// Why the robot can or cannot take commands.
enum class OperationalStatus : int {
  UNKNOWN = 0,
  READY = 1,
  BOOTING = 2,
  ESTOP_NOT_RELEASED = 3,
  NOT_ENABLED = 4,
  RELEASING_BRAKE = 5,
  MINOR_FAULT = 6,
  CRITICAL_FAULT = 7,
  IN_REDUCED_STATE = 8,
  IN_RECOVERY_STATE = 9,
  IN_MANUAL_MODE = 10,
  IN_AUTO_MODE = 11,
};

/// Reference frame of a force-control frame.
enum class CoordType : int {
  WORLD = 0,
  TCP = 1,
};

// Name tables. Inline variables, so code that runs during static
// initialisation of another unit including this header sees them built.
// Look texts up with at(): a value without an entry throws std::out_of_range.

inline const std::map<JointGroup, std::string> kJointGroupNames = {
    {JointGroup::UNKNOWN, "UNKNOWN"},
    {JointGroup::ARMS, "ARMS"},
    {JointGroup::ARM_1, "ARM_1"},
    {JointGroup::ARM_2, "ARM_2"},
};

inline const std::map<Mode, std::string> kModeNames = {
    {Mode::UNKNOWN, "UNKNOWN"},
    {Mode::IDLE, "IDLE"},
    {Mode::RT_JOINT_TORQUE, "RT_JOINT_TORQUE"},
    {Mode::RT_JOINT_IMPEDANCE, "RT_JOINT_IMPEDANCE"},
    {Mode::NRT_JOINT_IMPEDANCE, "NRT_JOINT_IMPEDANCE"},
    {Mode::RT_JOINT_POSITION, "RT_JOINT_POSITION"},
    {Mode::NRT_JOINT_POSITION, "NRT_JOINT_POSITION"},
    {Mode::NRT_PLAN_EXECUTION, "NRT_PLAN_EXECUTION"},
    {Mode::NRT_PRIMITIVE_EXECUTION, "NRT_PRIMITIVE_EXECUTION"},
    {Mode::RT_CARTESIAN_MOTION_FORCE, "RT_CARTESIAN_MOTION_FORCE"},
    {Mode::NRT_CARTESIAN_MOTION_FORCE, "NRT_CARTESIAN_MOTION_FORCE"},
    {Mode::NRT_SUPER_PRIMITIVE, "NRT_SUPER_PRIMITIVE"},
};

inline const std::map<OperationalStatus, std::string> kOpStatusNames = {
    {OperationalStatus::UNKNOWN, "Unknown status"},
    {OperationalStatus::READY, "Ready"},
    {OperationalStatus::BOOTING, "System booting"},
    {OperationalStatus::ESTOP_NOT_RELEASED, "E-Stop not released"},
    {OperationalStatus::NOT_ENABLED, "Not enabled"},
    {OperationalStatus::RELEASING_BRAKE, "Releasing brakes"},
    {OperationalStatus::MINOR_FAULT, "Minor fault occurred"},
    {OperationalStatus::CRITICAL_FAULT, "Critical fault occurred"},
    {OperationalStatus::IN_REDUCED_STATE, "In reduced state"},
    {OperationalStatus::IN_RECOVERY_STATE, "In recovery state"},
    {OperationalStatus::IN_MANUAL_MODE, "In Manual mode"},
    {OperationalStatus::IN_AUTO_MODE, "In regular Auto mode"},
};

/// Static information about the connected robot, read once at construction.
/// Joint vectors hold DoF values, the DoF_e external axes first.
struct KORVANZELT_API RobotInfo {
  /// As normalised by the constructor: no blanks, "-" for "_".
  std::string serial_num;
  std::string software_ver;
  std::string model_name;
  /// External axes, joints of the arm, and both together.
  std::size_t DoF_e = 0;
  std::size_t DoF_m = 0;
  std::size_t DoF = 0;
  /// Nominal Cartesian stiffness, the bound of Robot::SetCartesianImpedance:
  /// three linear values (N/m), then three angular (N·m/rad).
  std::array<double, kCartDoF> K_x_nom{};
  /// Nominal joint stiffness (N·m/rad), the bound of Robot::SetJointImpedance:
  /// +infinity for each external axis of a Pellan or a Brisel; on the other
  /// models the arm's seven values alone, whatever DoF is.
  std::vector<double> K_q_nom;
  /// Joint position limits (rad), speed limits (rad/s), torque limits (N·m).
  std::vector<double> q_min;
  std::vector<double> q_max;
  std::vector<double> dq_max;
  std::vector<double> tau_max;
  bool has_FT_sensor = false;
};

/// Measured state of one joint group, from the controller's latest sample.
/// Joint vectors hold one value per joint of the group, as many as the
/// controller sends. Poses are position x, y, z (m), then the orientation
/// quaternion w, x, y, z; wrenches and twists are force (N) or linear
/// velocity (m/s) along x, y, z, then moment (N·m) or angular velocity
/// (rad/s) about x, y, z.
struct KORVANZELT_API RobotStates {
  /// The controller's time of the sample: seconds, nanoseconds.
  std::pair<int, int> timestamp{0, 0};
  /// Joint positions (rad) and velocities (rad/s), link side and motor side;
  /// Robot::stopped() looks at dtheta.
  std::vector<double> q;
  std::vector<double> theta;
  std::vector<double> dq;
  std::vector<double> dtheta;
  /// Joint torques, N·m: measured, desired, their time derivative (N·m/s),
  /// external and interaction torques.
  std::vector<double> tau;
  std::vector<double> tau_des;
  std::vector<double> tau_dot;
  std::vector<double> tau_ext;
  std::vector<double> tau_interact;
  /// Joint temperatures, in the controller's unit.
  std::vector<double> temperature;
  /// Poses of the flange and of the tool centre point (TCP) in the world
  /// frame, the frame tcp_wrench is expressed in. The TCP is the flange moved
  /// by the active tool's tcp_location (ToolParams, in the flange frame).
  std::array<double, kPoseSize> flange_pose{};
  std::array<double, kPoseSize> tcp_pose{};
  /// Twist of the TCP in the world frame: the TCP's linear velocity, then
  /// its angular velocity, along and about the world axes, as the controller
  /// reports it (not rotated here).
  std::array<double, kCartDoF> tcp_twist{};
  /// tcp_wrench_local rotated into the world frame by tcp_pose's orientation
  /// (computed here): force and moment are turned, the moment is still about
  /// the TCP.
  std::array<double, kCartDoF> tcp_wrench{};
  /// Wrench at the TCP in the TCP's own frame.
  std::array<double, kCartDoF> tcp_wrench_local{};
  /// The same pair unfiltered.
  std::array<double, kCartDoF> raw_tcp_wrench{};
  std::array<double, kCartDoF> raw_tcp_wrench_local{};
  /// The force-torque sensor's raw reading, as the sensor gives it.
  std::array<double, kCartDoF> raw_ft_sensor{};
};

/// Progress of the plan being executed. The node path time period and number
/// are texts as the controller sends them.
struct KORVANZELT_API PlanInfo {
  std::string pt_name;
  std::string node_name;
  std::string node_path;
  std::string node_path_time_period;
  std::string node_path_number;
  std::string assigned_plan_name;
  double velocity_scale = 0.0;
  bool waiting_for_step = false;
};

/// One entry of the controller's event log.
struct KORVANZELT_API RobotEvent {
  // Unscoped on purpose: any 16-bit level the controller sends is kept.
  enum Level : int {
    UNKNOWN = 0,
    INFO = 1,
    WARNING = 2,
    ERROR = 3,
    CRITICAL = 4,
  };

  Level level = UNKNOWN;
  int id = 0;
  std::string description;
  std::string consequences;
  std::string probable_causes;
  std::string recommended_actions;
  /// Wall-clock time at which the client received the event.
  std::chrono::system_clock::time_point timestamp{};
};

/// Joint position of the arm and the external axes as the controller's
/// primitives take it (MoveJ's "target"): in degrees, unlike the radians of
/// RobotStates::q. Joints the robot does not have are 0.
struct KORVANZELT_API JPos {
  std::array<double, kSerialJointDoF> q_m{};
  std::array<double, kMaxExtAxes> q_e{};

  JPos() = default;
  JPos(const std::array<double, kSerialJointDoF>& arm,
       const std::array<double, kMaxExtAxes>& ext = {})
      : q_m(arm), q_e(ext) {}

  /// All 13 values, fixed with three decimals, separated by one blank.
  std::string str() const;
};

/// Cartesian position with the frame it refers to and optional reference
/// joint positions. Its numbers go to the controller as written, in the
/// units the primitive that takes them expects.
struct KORVANZELT_API Coord {
  std::array<double, 3> position{};
  std::array<double, 3> orientation{};
  std::array<std::string, 2> ref_frame{};
  std::array<double, kSerialJointDoF> ref_q_m{};
  std::array<double, kMaxExtAxes> ref_q_e{};

  Coord() = default;
  Coord(const std::array<double, 3>& pos, const std::array<double, 3>& orient,
        const std::array<std::string, 2>& frame,
        const std::array<double, kSerialJointDoF>& arm = {},
        const std::array<double, kMaxExtAxes>& ext = {})
      : position(pos), orientation(orient), ref_frame(frame), ref_q_m(arm), ref_q_e(ext) {}

  /// All 21 items in field order, separated by one blank; the frame names are
  /// written as they are.
  std::string str() const;
};

/// Typed value of primitive parameters, primitive states and global
/// variables. The order of the alternatives is fixed.
using DataValue =
    std::variant<int, double, std::string, JPos, Coord, std::vector<int>, std::vector<double>,
                 std::vector<std::string>, std::vector<JPos>, std::vector<Coord>>;

/// The primitive to start on one joint group.
struct KORVANZELT_API PrimitiveArgs {
  std::string pt_name;
  std::map<std::string, DataValue> input_params;

  PrimitiveArgs() = default;
  PrimitiveArgs(const std::string& name, const std::map<std::string, DataValue>& params)
      : pt_name(name), input_params(params) {}
};

/// States of the primitive running on one joint group.
struct KORVANZELT_API PrimitiveStates {
  std::string pt_name;
  std::map<std::string, DataValue> names_and_values;
};

// The motion-command records. Joint vectors hold one value per joint of the
// robot (RobotInfo::DoF, external axes first); units are SI: rad, rad/s,
// rad/s², N·m; m, m/s, m/s², N for the Cartesian values. Ranges are the
// controller's to judge; a value that is not a finite number within the range
// of the wire's 32-bit floats is refused.

/// Real-time joint torque command of one joint group.
struct KORVANZELT_API RtJointTorqueCmd {
  /// Desired joint torques, N·m.
  std::vector<double> tau_d;
  /// The controller adds the torque that holds the arm against gravity.
  bool enable_gravity_comp = true;
  /// The controller keeps the joints inside their soft limits.
  bool enable_soft_limits = true;

  RtJointTorqueCmd() = default;
  RtJointTorqueCmd(const std::vector<double>& tau, bool gravity_comp = true,
                   bool soft_limits = true)
      : tau_d(tau), enable_gravity_comp(gravity_comp), enable_soft_limits(soft_limits) {}
};

/// Real-time joint position command of one joint group.
struct KORVANZELT_API RtJointPositionCmd {
  /// Joint positions (rad), velocities (rad/s) and accelerations (rad/s²)
  /// at this command's instant.
  std::vector<double> q_d;
  std::vector<double> dq_d;
  std::vector<double> ddq_d;

  RtJointPositionCmd() = default;
  RtJointPositionCmd(const std::vector<double>& q, const std::vector<double>& dq,
                     const std::vector<double>& ddq)
      : q_d(q), dq_d(dq), ddq_d(ddq) {}
};

/// Non-real-time joint position command of one joint group.
struct KORVANZELT_API NrtJointPositionCmd {
  /// Target joint positions, rad.
  std::vector<double> q_d;
  /// Joint velocities to have on reaching the target, rad/s (zeros: stop there).
  std::vector<double> dq_d;
  /// Largest joint velocity (rad/s) and acceleration (rad/s²) on the way,
  /// each above 0; the controller plans the motion within them.
  std::vector<double> dq_max;
  std::vector<double> ddq_max;

  NrtJointPositionCmd() = default;
  NrtJointPositionCmd(const std::vector<double>& q, const std::vector<double>& dq,
                      const std::vector<double>& dq_limit, const std::vector<double>& ddq_limit)
      : q_d(q), dq_d(dq), dq_max(dq_limit), ddq_max(ddq_limit) {}
};

/// Real-time Cartesian motion-force command of one joint group.
struct KORVANZELT_API RtCartesianCmd {
  /// TCP pose, in the frame of RobotStates::tcp_pose: position (m), then the
  /// unit quaternion w, x, y, z.
  std::array<double, kPoseSize> pose_d{};
  /// Force (N) and moment (N·m) to exert on the axes under force control
  /// (Robot::SetForceControlAxis).
  std::array<double, kCartDoF> wrench_d{};
  /// Linear (m/s) and angular (rad/s) velocity, and acceleration (m/s²,
  /// rad/s²), of the TCP at this command's instant.
  std::array<double, kCartDoF> twist_d{};
  std::array<double, kCartDoF> acc_d{};

  RtCartesianCmd() = default;
  RtCartesianCmd(const std::array<double, kPoseSize>& pose,
                 const std::array<double, kCartDoF>& wrench = {},
                 const std::array<double, kCartDoF>& twist = {},
                 const std::array<double, kCartDoF>& acc = {})
      : pose_d(pose), wrench_d(wrench), twist_d(twist), acc_d(acc) {}
};

/// Non-real-time Cartesian motion-force command of one joint group.
struct KORVANZELT_API NrtCartesianCmd {
  /// Target TCP pose, in the frame of RobotStates::tcp_pose: position (m),
  /// then the unit quaternion w, x, y, z.
  std::array<double, kPoseSize> pose_d{};
  /// Force (N) and moment (N·m) to exert on the axes under force control
  /// (Robot::SetForceControlAxis).
  std::array<double, kCartDoF> wrench_d{};
  /// TCP velocity to have on reaching the target: m/s, then rad/s.
  std::array<double, kCartDoF> twist_d{};
  /// Limits of the TCP's motion on the way (m/s, rad/s, m/s², rad/s²), each
  /// above 0.
  double max_linear_vel = 0.5;
  double max_angular_vel = 1.0;
  double max_linear_acc = 2.0;
  double max_angular_acc = 5.0;

  NrtCartesianCmd() = default;
  NrtCartesianCmd(const std::array<double, kPoseSize>& pose,
                  const std::array<double, kCartDoF>& wrench = {},
                  const std::array<double, kCartDoF>& twist = {}, double linear_vel = 0.5,
                  double angular_vel = 1.0, double linear_acc = 2.0, double angular_acc = 5.0)
      : pose_d(pose), wrench_d(wrench), twist_d(twist), max_linear_vel(linear_vel),
        max_angular_vel(angular_vel), max_linear_acc(linear_acc), max_angular_acc(angular_acc) {}
};

// Text forms. Each writes to the stream it is given and returns it. RobotInfo
// leaves the stream in fixed notation with one decimal, RobotStates with
// three; PlanInfo keeps the stream's number format.
KORVANZELT_API std::ostream& operator<<(std::ostream& os, const RobotInfo& info);
KORVANZELT_API std::ostream& operator<<(std::ostream& os, const RobotStates& states);
KORVANZELT_API std::ostream& operator<<(std::ostream& os, const PlanInfo& info);
/// The time stamp is written in the local time zone, to the second. A level
/// outside 0 to 4 is written as "Unknown (N)".
KORVANZELT_API std::ostream& operator<<(std::ostream& os, const RobotEvent& event);

} // namespace korvan::zelt
