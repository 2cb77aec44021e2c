/*
 * Reaches through a Robot to the client behind it and exposes single pieces of the link as free
 * functions. Most of them take the robot and go through Link, while the last few work on a bare
 * client, such as the one ConnectLink builds without a Robot.
 */
#include "zelt/robot/robot_seams.h"

#include <map>

#include "korvan/zelt/robot.h"
#include "zelt/robot/robot_access.h"

namespace korvan::zelt::seams {

// Hands out a reference, not a share in ownership, so it must not be used after the client is
// gone.
zelt_impl::ZELTClient& Link(const Robot& robot) { return *RobotAccess::Client(robot); }

GripperStates LinkGripperStates(const Robot& robot) {
  return Link(robot).rt_states_sub.GripperStates();
}

double LinkTimelinessFailureLimit(const Robot& robot) {
  return Link(robot).timeliness_failure_limit.load();
}

void CloseMotionWriter(const Robot& robot) { Link(robot).motion_commands_pub.Close(); }

// Stores a single default-constructed command for the given group under the caller's sequence
// number. Nothing is published here.
void StoreCartesianBatch(const Robot& robot, std::uint16_t group, std::uint64_t sequence) {
  const std::map<JointGroup, RtCartesianCmd> cmds{{static_cast<JointGroup>(group), {}}};
  Link(robot).motion_commands_pub.Store(cmds, robot.info().DoF, sequence);
}

// Reports how many joint and Cartesian commands the message holds, not the commands themselves.
StoredBatch StoredMotionBatch(const Robot& robot) {
  const auto& message = Link(robot).motion_commands_pub.message();
  return {message.sequence_num, message.joint_groups, message.joint_commands.size(),
          message.cartesian_commands.size()};
}

// The checksum is passed on as given, not computed from the content.
bool SendFile(const Robot& robot, std::uint16_t procedure, const std::string& name,
              std::uint32_t crc32, const std::vector<std::uint8_t>& content) {
  return IsKzoOk(Link(robot).operations_rpc.SendFile(procedure, name, crc32, content));
}

std::shared_ptr<zelt_impl::ZELTClient> ConnectLink(const std::string& serial_number,
                                                   const zelt_impl::ReplyTimeouts& reply_timeouts) {
  auto link =
      std::make_shared<zelt_impl::ZELTClient>(std::vector<std::string>{}, false, reply_timeouts);
  // Init runs after construction; if it throws, the shared pointer releases the client and the
  // caller gets none.
  link->Init(serial_number, false);
  return link;
}

bool LinkSeesJointGroups(zelt_impl::ZELTClient& link) {
  return !link.data_stream.GetJointGroups().empty();
}

kzo::ExtCtrlMode LinkCtrlMode(zelt_impl::ZELTClient& link) {
  return link.rt_states_sub.CurrExtCtrlMode();
}

bool LinkProgramRunning(zelt_impl::ZELTClient& link) { return link.rt_states_sub.ProgramRunning(); }

} // namespace korvan::zelt::seams
