#pragma once

// The matches the guard's table follows (writer_sequences.h), reported where
// the library tells them: a reader's or writer's matched status, and the
// discovery of a remote participant, whose built-in endpoints ours match.
// Each report goes to the guard below the participant's transports, if any.

#include <memory>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>

namespace korvan::middleware {

struct DatagramGuardCounters;

std::shared_ptr<DatagramGuardCounters>
GuardOf(const eprosima::fastdds::dds::DomainParticipant* participant);

// For readers with a listener of their own, which the participant's never hears.
void NoteSubscriptionMatched(const eprosima::fastdds::dds::DataReader& reader,
                             const eprosima::fastdds::dds::SubscriptionMatchedStatus& status);

void NoteParticipantDiscovery(const eprosima::fastdds::dds::DomainParticipant& participant,
                              eprosima::fastdds::rtps::ParticipantDiscoveryStatus status,
                              const eprosima::fastdds::dds::ParticipantBuiltinTopicData& info);

// After a local endpoint (or, with whole_participant, its participant) was
// deleted, with the guard taken before: every match it had ends.
void ForgetLocal(const std::shared_ptr<DatagramGuardCounters>& guard,
                 const eprosima::fastdds::rtps::GUID_t& local, bool whole_participant);

// The participant listener reporting discovery and the matches of endpoints
// without a listener of their own, under GuardListenerMask() alone: its
// other callbacks stay the library's defaults, and data-available
// notifications keep going to the readers' own listeners.
class GuardListener : public eprosima::fastdds::dds::DomainParticipantListener {
public:
  void on_participant_discovery(eprosima::fastdds::dds::DomainParticipant* participant,
                                eprosima::fastdds::rtps::ParticipantDiscoveryStatus status,
                                const eprosima::fastdds::dds::ParticipantBuiltinTopicData& info,
                                bool& should_be_ignored) override;
  void
  on_subscription_matched(eprosima::fastdds::dds::DataReader* reader,
                          const eprosima::fastdds::dds::SubscriptionMatchedStatus& status) override;
  void
  on_publication_matched(eprosima::fastdds::dds::DataWriter* writer,
                         const eprosima::fastdds::dds::PublicationMatchedStatus& status) override;
};

GuardListener& ParticipantGuardListener();
eprosima::fastdds::dds::StatusMask GuardListenerMask();

} // namespace korvan::middleware
