/*
 * Keeps one outgoing message that callers fill and then send through a writer that can be moved or
 * deleted in between. The setters touch only the message; the mutex guards the writer, not the
 * message. Blocking and real-time sends share one write path and differ in how they consult the
 * sole-controller check and in what they do when the mutex is taken.
 */
#include "zelt_impl/motion_commands_pub.h"

#include <spdlog/spdlog.h>

#include "protocol/topic_names.h"
#include "zelt_impl/link_util.h"

namespace korvan::zelt_impl {

MotionCommandsPub::~MotionCommandsPub() = default;

KzoSt MotionCommandsPub::Init(const middleware::RealtimeUdpNode& node,
                              const std::string& serial_number) {
  const std::string topic = protocol::MotionCommandsTopic(serial_number);
  spdlog::debug("[korvan::zelt::Robot] Creating publisher on topic: {}", topic);
  auto publisher =
      std::make_shared<middleware::FastDDSPublisher<zelt_msgs::msg::MotionCommandsPubSubType>>(
          node.participant, topic);
  publisher->InitializeRealtimeSocketProfile(true);
  // The pause comes before the lock, so a real-time write does not find the mutex held for these
  // 100 ms.
  SleepMs(100);
  std::lock_guard<std::mutex> lock(writer_mutex_);
  publisher_ = std::move(publisher);
  return _MakeKzoState(KzoGeneralState::OK);
}

void MotionCommandsPub::Close() {
  std::lock_guard<std::mutex> lock(writer_mutex_);
  publisher_.reset();
}

void MotionCommandsPub::MoveTo(const middleware::RealtimeUdpNode& node) {
  std::lock_guard<std::mutex> lock(writer_mutex_);
  if (publisher_) {
    publisher_->MoveTo(node.participant);
  }
}

// Cartesian commands stored earlier stay in the message and go out with the next write unless
// Clear() runs first.
void MotionCommandsPub::SetJointCommands(const std::vector<zelt_msgs::msg::JointCommands>& commands,
                                         const std::vector<std::uint16_t>& joint_groups,
                                         std::uint64_t sequence_num) {
  message_.sequence_num = sequence_num;
  message_.joint_groups = joint_groups;
  message_.joint_commands = commands;
}

void MotionCommandsPub::SetCartesianCommands(
    const std::vector<zelt_msgs::msg::CartesianCommands>& commands,
    const std::vector<std::uint16_t>& joint_groups, std::uint64_t sequence_num) {
  message_.sequence_num = sequence_num;
  message_.joint_groups = joint_groups;
  message_.cartesian_commands = commands;
}

void MotionCommandsPub::Clear() {
  // A fresh message also gives the sequences' storage back.
  message_ = zelt_msgs::msg::MotionCommands{};
}

KzoSt MotionCommandsPub::Publish() {
  // Require() may throw, so it runs before the mutex is taken and before anything is written.
  if (sole_ != nullptr) {
    sole_->Require();
  }
  const KzoSt st = Write(true);
  if (!IsKzoOk(st)) {
    spdlog::error("[korvan::zelt::Robot] Failed to publish motion commands message");
  }
  return st;
}

KzoSt MotionCommandsPub::PublishSilently() {
  if (sole_ != nullptr && sole_->Refused()) {
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  return Write(false);
}

KzoSt MotionCommandsPub::Write(bool wait) {
  std::unique_lock<std::mutex> lock(writer_mutex_, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  // publisher_ is null before Init() and after Close(), so such writes end here as FAULT; the null
  // tests must stay ahead of the dereference.
  if (!publisher_ || publisher_->writer == nullptr ||
      publisher_->writer->write(&message_) != eprosima::fastdds::dds::RETCODE_OK) {
    return _MakeKzoState(KzoGeneralState::FAULT);
  }
  return _MakeKzoState(KzoGeneralState::OK);
}

} // namespace korvan::zelt_impl
