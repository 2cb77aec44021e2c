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
  // mode switch. No lock: motion calls come from one thread at a time.
  std::uint64_t motion_counter = 0;
  // The raw mode the controller last accepted from this robot's own switch
  // (12 after automatic recovery); 0 before the first.
  int switched_mode = 0;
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

  // ---- Motion commands (robot_motion.cpp) --------------------------------

  // Keeps the wire records of the last batch of each kind, so a steady
  // stream reuses them.
  motion::MotionSender motion_sender;

  // ---- Plans, primitives and global variables (robot_program_calls.cpp) --

  // What the program operations need of this robot; valid while it lives.
  programs::RobotLink ProgramLink() const {
    return {*client, lite, [this] { return operational_status(); }};
  }
};

} // namespace korvan::zelt
