#pragma once

// The private state of a Robot. Each area of the robot keeps its members in
// its own section here and its code in its own source file (robot.cpp for
// construction, robot_status.cpp, robot_mode.cpp, robot_enable_faults_io.cpp,
// robot_recovery.cpp, ...); add new areas as new sections. The operations
// themselves are members of Robot, so that they can run the robot's own
// queries and checks.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvan/zelt/data.h"
#include "korvan/zelt/robot.h"
#include "zelt/robot/motion_sender.h"
#include "zelt/robot/robot_programs.h"
#include "zelt/robot_families.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt {

class Robot::Impl {
public:
  // ---- Construction and connection (robot.cpp) ---------------------------

  Impl(bool verbose_in, bool lite_in);
  virtual ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Every step of construction after the argument checks: link, version,
  // robot information, stiffness and limits.
  void Connect(const std::string& serial_number,
               const std::vector<std::string>& network_interface_whitelist);

  std::shared_ptr<zelt_impl::ZELTClient> client;
  // Sequence number of the last published motion-command batch; reset by a
  // mode switch. Motion calls take no lock: they come from one thread at a
  // time and never alongside a switch. Switches and the recovery reset it
  // under switch_mutex, since a watchdog may stop the robot from a thread of
  // its own.
  std::uint64_t motion_counter = 0;
  std::mutex switch_mutex;
  RobotModel model = RobotModel::kUnknown;
  RobotInfo info;
  const bool verbose;
  const bool lite;

  // ---- Status (robot_status.cpp) -----------------------------------------

  OperationalStatus operational_status() const;
  std::map<JointGroup, bool> Stopped() const;
  // std::out_of_range naming the group and `op` when the group is not among
  // the current states.
  bool IsGroupStopped(JointGroup group, const std::string& op) const;

  // ---- Mode switching (robot_mode.cpp) -----------------------------------

  // A mode the controller accepted from this robot, with the states' sample
  // mark taken before it was requested.
  struct AcceptedMode {
    std::uint16_t mode = 0; // 0: none yet
    std::uint64_t mark = 0;
  };

  // Requests the raw `mode`; once the controller accepted it, records it as
  // this robot's last accepted mode and returns the record. Every switch of
  // this robot, the automatic recovery's included, goes through here.
  std::optional<AcceptedMode> RequestMode(std::uint16_t mode);
  // True while no state sample has shown this robot's last accepted mode:
  // states older than that switch say nothing of the controller's mode.
  bool LastAcceptedModeUnseen();
  // Resets the motion command counter and empties the publisher, as a new
  // mode starts a new command sequence. The caller holds switch_mutex.
  void StartCommandSequence();

  // ---- Motion commands (robot_motion.cpp) --------------------------------

  // Keeps the wire records of the last batch of each kind, so a steady
  // stream reuses them.
  motion::MotionSender motion_sender;

  // ---- Plans, primitives and global variables (robot_program_calls.cpp) --

  // What the program operations need of this robot; valid while it lives.
  programs::RobotLink ProgramLink() const {
    return {*client, lite, [this] { return operational_status(); }};
  }

private:
  AcceptedMode accepted_mode_; // under switch_mutex
};

} // namespace korvan::zelt
