#pragma once

// What tests reach inside a connected Robot's link, without parsing the link
// and its middleware: each call is one short read or write of the robot's
// own link objects, defined next to the robot's code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvan/zelt/gripper.h"
#include "protocol/controller_states.h"
#include "zelt_impl/reply_timeouts.h"

namespace korvan::zelt_impl {
class ZELTClient;
} // namespace korvan::zelt_impl

namespace korvan::zelt {
class Robot;
} // namespace korvan::zelt

namespace korvan::zelt::seams {

// The link the robot and its services share; lives as long as the robot.
zelt_impl::ZELTClient& Link(const Robot& robot);

// The gripper states the link last received, before the robot reads them.
GripperStates LinkGripperStates(const Robot& robot);

// The timeliness failure limit the link's monitor works with, in percent.
double LinkTimelinessFailureLimit(const Robot& robot);

// Closes the link's motion command writer: every later write fails.
void CloseMotionWriter(const Robot& robot);

// Stores one default Cartesian command for `group` under `sequence` in the
// link's motion command record, unwritten, as an earlier call leaves it.
void StoreCartesianBatch(const Robot& robot, std::uint16_t group, std::uint64_t sequence);

// The link's motion command record as it would be written next.
struct StoredBatch {
  std::uint64_t sequence_num = 0;
  std::vector<std::uint16_t> joint_groups;
  std::size_t joint_commands = 0;
  std::size_t cartesian_commands = 0;
};
StoredBatch StoredMotionBatch(const Robot& robot);

// Sends `content` as file `name` through procedure `procedure`, with the
// given checksum in place of the computed one; true when the controller
// accepted it.
bool SendFile(const Robot& robot, std::uint16_t procedure, const std::string& name,
              std::uint32_t crc32, const std::vector<std::uint8_t>& content);

// A link of its own to the controller `serial_number`, initialised as a
// robot's is but waiting for replies as reply_timeouts says; throws
// std::runtime_error when the controller does not answer.
std::shared_ptr<zelt_impl::ZELTClient>
ConnectLink(const std::string& serial_number, const zelt_impl::ReplyTimeouts& reply_timeouts = {});

// Whether the link's latest stream sample names any joint group.
bool LinkSeesJointGroups(zelt_impl::ZELTClient& link);

// The control mode and plan state of the link's latest real-time states.
kzo::ExtCtrlMode LinkCtrlMode(zelt_impl::ZELTClient& link);
bool LinkProgramRunning(zelt_impl::ZELTClient& link);

} // namespace korvan::zelt::seams
