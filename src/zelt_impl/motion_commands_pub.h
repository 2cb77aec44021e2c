#pragma once

// The one motion-command message of a link and its best-effort, synchronous
// writer. The message has no lock: the robot's motion calls come from one
// thread at a time. The writer has one, which the link's restart takes
// (MoveTo); a real-time write that finds it taken fails at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/kzo_state.h"
#include "middleware/fastdds_publisher.h"
#include "middleware/participant_nodes.h"
#include "zelt_impl/public_to_wire.h"
#include "zelt_impl/sole_controller.h"
#include "zelt_msgs/msg/MotionCommandsPubSubTypes.hpp"

namespace korvan::zelt_impl {

class MotionCommandsPub {
public:
  MotionCommandsPub() = default;
  virtual ~MotionCommandsPub();
  MotionCommandsPub(const MotionCommandsPub&) = delete;
  MotionCommandsPub& operator=(const MotionCommandsPub&) = delete;

  KzoSt Init(const middleware::RealtimeUdpNode& node, const std::string& serial_number);
  // Deletes the writer; every later write fails as in lite mode.
  void Close();
  // After Init: the writer anew on the node's participant, unless closed.
  void MoveTo(const middleware::RealtimeUdpNode& node);

  // A batch of commands of one kind, one per joint group.
  template <typename Cmd>
  using Batch = std::map<korvan::zelt::JointGroup, Cmd>;

  // Fills the message in place from a batch of commands that passed the
  // robot's checks: a steady stream reuses the message's storage. Replaces
  // only the batch's own kind of command; the other kind stays.
  template <typename Cmd>
  void Store(const Batch<Cmd>& cmds, std::size_t dof, std::uint64_t sequence_num) {
    message_.sequence_num = sequence_num;
    ToMessage(cmds, dof, message_);
  }
  // The same for the automatic recovery's batch (see ToRecoveryMessage).
  void StoreRecovery(const Batch<korvan::zelt::NrtJointPositionCmd>& cmds, std::size_t dof,
                     std::uint64_t sequence_num) {
    message_.sequence_num = sequence_num;
    ToRecoveryMessage(cmds, dof, message_);
  }
  // The same from records already in wire form, for the link's own callers.
  void SetJointCommands(const std::vector<zelt_msgs::msg::JointCommands>& commands,
                        const std::vector<std::uint16_t>& joint_groups, std::uint64_t sequence_num);
  void SetCartesianCommands(const std::vector<zelt_msgs::msg::CartesianCommands>& commands,
                            const std::vector<std::uint16_t>& joint_groups,
                            std::uint64_t sequence_num);
  void Clear();

  // Every later write first requires that only one controller answers. Set
  // once, before any write.
  void SetSoleController(SoleController* sole) { sole_ = sole; }

  // One write of the stored message; 300000 when refused or when there is no
  // writer (lite mode), with an error line. Throws the refusal of the sole
  // controller check, before writing, while more than one controller answers.
  KzoSt Publish();
  // The same write without the error line, for callers on a real-time loop
  // that report failures at their own pace: never throws, never looks at the
  // network; 300000 while the latest check saw more than one controller.
  KzoSt PublishSilently();

  const zelt_msgs::msg::MotionCommands& message() const { return message_; }

private:
  // One write; `wait` for a restart under way, else fail at once.
  KzoSt Write(bool wait);

  std::mutex writer_mutex_;
  std::shared_ptr<middleware::FastDDSPublisher<zelt_msgs::msg::MotionCommandsPubSubType>>
      publisher_;
  zelt_msgs::msg::MotionCommands message_{};
  SoleController* sole_ = nullptr;
};

} // namespace korvan::zelt_impl
