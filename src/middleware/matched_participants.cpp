#include "middleware/matched_participants.h"

#include <algorithm>
#include <cstring>

#include <fastdds/rtps/common/GuidPrefix_t.hpp>

namespace korvan::middleware {

void MatchedWriters::Note(const eprosima::fastdds::dds::SubscriptionMatchedStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto& writer = status.last_publication_handle;
  const auto known = std::ranges::find(writers_, writer);
  // The change is 0 when the status was read between the event and this
  // notification; a writer already known can then only be leaving.
  const bool joins =
      status.current_count_change != 0 ? status.current_count_change > 0 : known == writers_.end();
  if (joins && known == writers_.end()) {
    writers_.push_back(writer);
  } else if (!joins && known != writers_.end()) {
    writers_.erase(known);
  }
}

void MatchedWriters::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  writers_.clear();
}

std::vector<eprosima::fastdds::dds::InstanceHandle_t> MatchedWriters::Writers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writers_;
}

std::size_t MatchedWriters::Participants() const {
  // A handle holds its writer's GUID, the participant's prefix first. Few
  // writers match, so a count in place beats sorting a copy, and a motion
  // call that looks allocates nothing.
  namespace rtps = eprosima::fastdds::rtps;
  const auto same_participant = [](const auto& a, const auto& b) {
    return std::memcmp(static_cast<const rtps::octet*>(a.value),
                       static_cast<const rtps::octet*>(b.value), rtps::GuidPrefix_t::size) == 0;
  };
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t participants = 0;
  for (auto it = writers_.begin(); it != writers_.end(); ++it) {
    const auto& writer = *it;
    if (std::none_of(writers_.begin(), it,
                     [&](const auto& earlier) { return same_participant(earlier, writer); })) {
      ++participants;
    }
  }
  return participants;
}

} // namespace korvan::middleware
