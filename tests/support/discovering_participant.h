/*
 * Turns Fast DDS discovery callbacks into state a test can query. The constructor picks one
 * transport and creates the participant with the object itself as listener. Callbacks then arrive
 * on the library's threads and update a set of GUID prefixes, its peak size and a change count,
 * while the test reads them from its own thread, so one mutex covers all three. Each query is a
 * snapshot that the next callback may outdate.
 */
#pragma once

// A participant on domain 10 whose UDPv4 transport sits behind a guard with
// counters of its own (none when no counters are given), and the participants
// its discovery knows now. Given `handed_on`, it keeps what its guard hands on.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include "middleware/datagram_guard.h"
#include "middleware/match_reports.h"
#include "protocol/topic_names.h"
#include "support/handed_on.h"
#include "support/rtps_participants.h"

namespace korvan::testing {

inline GuidPrefix PrefixOf(const eprosima::fastdds::rtps::GuidPrefix_t& prefix) {
  GuidPrefix p;
  std::copy_n(prefix.value, p.size(), p.begin());
  return p;
}

class DiscoveringParticipant : public eprosima::fastdds::dds::DomainParticipantListener {
public:
  // `qos` is taken as it is but for its transports.
  explicit DiscoveringParticipant(std::shared_ptr<middleware::DatagramGuardCounters> counters,
                                  eprosima::fastdds::dds::DomainParticipantQos qos = {},
                                  std::shared_ptr<HandedOn> handed_on = nullptr) {
    auto& transports = qos.transport().user_transports;
    // With the built-in transports left on, traffic could reach the participant without passing
    // the guard.
    qos.transport().use_builtin_transports = false;
    transports.clear();
    auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
    // Keeping datagrams needs the counters too: `handed_on` without counters ends in the last
    // branch, on plain UDP.
    if (counters && handed_on) {
      transports.push_back(
          std::make_shared<HandedOnDescriptor>(udp, std::move(counters), std::move(handed_on)));
    } else if (counters) {
      transports.push_back(
          std::make_shared<middleware::GuardedTransportDescriptor>(udp, std::move(counters)));
    } else {
      transports.push_back(udp);
    }
    // Callbacks may start before this call returns; the members they use are already initialised
    // by then.
    participant_ =
        eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->create_participant(
            kDomain, qos, this);
    // Throwing here skips the destructor, so a null participant is never passed to
    // delete_participant.
    if (participant_ == nullptr) {
      throw std::runtime_error("no participant");
    }
  }
  ~DiscoveringParticipant() override {
    eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->delete_participant(
        participant_);
  }
  // The library holds this object's address as its listener, and a copy would delete the same
  // participant twice.
  DiscoveringParticipant(const DiscoveringParticipant&) = delete;
  DiscoveringParticipant& operator=(const DiscoveringParticipant&) = delete;

  void on_participant_discovery(eprosima::fastdds::dds::DomainParticipant* participant,
                                eprosima::fastdds::rtps::ParticipantDiscoveryStatus status,
                                const eprosima::fastdds::dds::ParticipantBuiltinTopicData& data,
                                bool&) override {
    using Status = eprosima::fastdds::rtps::ParticipantDiscoveryStatus;
    // Uses the participant passed in, since participant_ may still be null during creation, and
    // runs before mutex_ is taken.
    middleware::NoteParticipantDiscovery(*participant, status, data);
    std::lock_guard lock(mutex_);
    if (status == Status::DISCOVERED_PARTICIPANT) {
      known_.insert(PrefixOf(data.guid.guidPrefix));
      // The peak never falls: two peers found and one lost leave Known() at 1 and MostKnown() at
      // 2.
      most_ = std::max(most_, known_.size());
    } else if (status == Status::CHANGED_QOS_PARTICIPANT) {
      ++changes_;
    } else {
      // Every other status forgets the peer; erasing a prefix that is not in the set does nothing.
      known_.erase(PrefixOf(data.guid.guidPrefix));
    }
  }

  GuidPrefix Prefix() const { return PrefixOf(participant_->guid().guidPrefix); }
  eprosima::fastdds::dds::DomainParticipant* participant() const { return participant_; }
  bool Knows(const DiscoveringParticipant& other) const {
    std::lock_guard lock(mutex_);
    // Locks only this object's mutex, so two participants can ask about each other without a lock
    // order.
    return known_.contains(other.Prefix());
  }
  std::size_t Known() const {
    std::lock_guard lock(mutex_);
    return known_.size();
  }
  std::size_t MostKnown() const {
    std::lock_guard lock(mutex_);
    return most_;
  }
  GuidPrefix AnyKnown() const {
    std::lock_guard lock(mutex_);
    // The first prefix in set order, not the first discovered; a value-initialised one when none
    // is known.
    return known_.empty() ? GuidPrefix{} : *known_.begin();
  }
  // Announcements of known participants taken anew.
  int Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

private:
  static constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
  eprosima::fastdds::dds::DomainParticipant* participant_ = nullptr;
  mutable std::mutex mutex_;
  std::set<GuidPrefix> known_;
  std::size_t most_ = 0;
  int changes_ = 0;
};

} // namespace korvan::testing
