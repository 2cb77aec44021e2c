#pragma once

// The writers a reader is matched with, kept from its matched-status
// notifications (the library does not list them for a reader), counted by
// participant: a writer's GUID begins with its participant's prefix, so the
// writers one participant owns count once however many share the topic.
//
// Thread-safe: the library notes while anyone counts.

#include <cstddef>
#include <mutex>
#include <vector>

#include <fastdds/dds/core/status/SubscriptionMatchedStatus.hpp>

namespace korvan::middleware {

class MatchedWriters {
public:
  // One matched-status notification: its writer joins or leaves.
  void Note(const eprosima::fastdds::dds::SubscriptionMatchedStatus& status);

  // The participants owning the writers matched now.
  std::size_t Participants() const;

  // Forgets every writer: the reader that matched them is gone.
  void Clear();

  // The writers matched now, each handle holding the writer's GUID.
  std::vector<eprosima::fastdds::dds::InstanceHandle_t> Writers() const;

private:
  mutable std::mutex mutex_;
  std::vector<eprosima::fastdds::dds::InstanceHandle_t> writers_;
};

} // namespace korvan::middleware
