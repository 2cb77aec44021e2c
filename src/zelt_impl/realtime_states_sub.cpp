/*
 * Receives the controller's real-time states and serves the latest one to other threads. The
 * reader fills message_, and SubCallback copies the needed fields into snapshot_, numbers the
 * sample and wakes the waiting threads. A caller that wants to see a mode appear takes SampleMark
 * first and passes it to ModeShownSince or AwaitModeShown, so that a sample taken before the mark
 * cannot satisfy it.
 */
#include "zelt_impl/realtime_states_sub.h"

#include <spdlog/spdlog.h>

#include "protocol/topic_names.h"
#include "zelt_impl/link_util.h"
#include "zelt_impl/wire_to_public.h"

namespace korvan::zelt_impl {

RealtimeStatesSub::~RealtimeStatesSub() {
  // The reader goes before the buffers it writes into.
  subscriber_.reset();
}

KzoSt RealtimeStatesSub::Init(const middleware::RealtimeUdpNode& node,
                              const std::string& serial_number) {
  subscriber_ = OpenSubscriber<zelt_msgs::msg::RealtimeStatesPubSubType>(
      node.participant, protocol::RealtimeStatesTopic(serial_number), [this] { SubCallback(); },
      &message_, true);
  return _MakeKzoState(KzoGeneralState::OK);
}

void RealtimeStatesSub::SubCallback() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.system_status.program_running = message_.system_status.program_running;
    snapshot_.system_status.timeliness_failures = message_.system_status.timeliness_failures;
    snapshot_.system_status.ctrl_mode = message_.system_status.ctrl_mode;
    snapshot_.gripper_states.width = message_.gripper_states.width;
    snapshot_.gripper_states.force = message_.gripper_states.force;
    snapshot_.gripper_states.is_moving = message_.gripper_states.is_moving;
    snapshot_arrived_ = std::chrono::steady_clock::now();
    // Numbers start at 1, which keeps 0 free for a mode not yet shown. With a mark of 41, the next
    // sample gets 42 and passes the test "greater than mark".
    const std::uint64_t number = received_count_.load() + 1;
    // A mode above 12 has no slot; it is still counted and published in ctrl_mode_, but cannot be
    // waited for.
    if (message_.system_status.ctrl_mode < mode_shown_at_.size()) {
      mode_shown_at_[message_.system_status.ctrl_mode] = number;
    }
    ctrl_mode_.store(message_.system_status.ctrl_mode);
    received_count_.store(number);
  }
  sample_taken_.notify_all();
}

std::uint64_t RealtimeStatesSub::SampleMark() {
  // The counter is atomic, yet the lock is needed: inside SubCallback a mode's slot may already
  // hold 42 while the counter still reads 41, and a mark of 41 would then accept a sample that
  // came before it.
  std::lock_guard<std::mutex> lock(mutex_);
  return received_count_.load();
}

bool RealtimeStatesSub::ModeShownSince(std::uint16_t mode, std::uint64_t mark) {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode < mode_shown_at_.size() && mode_shown_at_[mode] > mark;
}

bool RealtimeStatesSub::AwaitModeShown(std::uint16_t mode, std::uint64_t mark,
                                       std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a sample that arrived since the mark returns at
  // once. A mode above 12 waits out the deadline and gives false.
  return sample_taken_.wait_until(
      lock, deadline, [&] { return mode < mode_shown_at_.size() && mode_shown_at_[mode] > mark; });
}

std::uint64_t RealtimeStatesSub::TimelinessFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_.system_status.timeliness_failures;
}

korvan::zelt::GripperStates RealtimeStatesSub::GripperStates() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ToGripperStates(snapshot_.gripper_states);
}

std::pair<korvan::zelt::GripperStates, std::chrono::steady_clock::time_point>
RealtimeStatesSub::GripperStatesArrived() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {ToGripperStates(snapshot_.gripper_states), snapshot_arrived_};
}

bool RealtimeStatesSub::ProgramRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_.system_status.program_running;
}

kzo::ExtCtrlMode RealtimeStatesSub::CurrExtCtrlMode() {
  return static_cast<kzo::ExtCtrlMode>(ctrl_mode_.load());
}

} // namespace korvan::zelt_impl
