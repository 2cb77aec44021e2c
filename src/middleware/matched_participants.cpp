#include "middleware/matched_participants.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fastdds/rtps/common/InstanceHandle.hpp>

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

std::size_t MatchedWriters::Participants() const {
  namespace rtps = eprosima::fastdds::rtps;
  using Prefix = std::array<rtps::octet, rtps::GuidPrefix_t::size>;
  std::vector<Prefix> prefixes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& handle : writers_) {
      Prefix prefix{};
      std::memcpy(prefix.data(), rtps::iHandle2GUID(handle).guidPrefix.value, prefix.size());
      prefixes.push_back(prefix);
    }
  }
  std::ranges::sort(prefixes);
  const auto repeated = std::ranges::unique(prefixes);
  prefixes.erase(repeated.begin(), repeated.end());
  return prefixes.size();
}

} // namespace korvan::middleware
