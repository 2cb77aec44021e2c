#pragma once

// The matches the guard's table follows (writer_sequences.h), reported where
// the library tells them: a reader's or writer's matched status, and the
// discovery of a remote participant, whose built-in endpoints the local
// participant's built-in endpoints match. Each report finds the guard below
// the participant's transports; a participant without one is left alone.

#include <cstdint>
#include <memory>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>

namespace korvan::middleware {

struct DatagramGuardCounters;

// The guard below a participant's transports, or null when it has none.
std::shared_ptr<DatagramGuardCounters>
GuardOf(const eprosima::fastdds::dds::DomainParticipant* participant);

// A reader of ours matched or lost the writer the status names.
void NoteSubscriptionMatched(const eprosima::fastdds::dds::DataReader& reader,
                             const eprosima::fastdds::dds::SubscriptionMatchedStatus& status);

// A writer of ours matched or lost the reader the status names.
void NotePublicationMatched(const eprosima::fastdds::dds::DataWriter& writer,
                            const eprosima::fastdds::dds::PublicationMatchedStatus& status);

// A remote participant was discovered or left.
void NoteParticipantDiscovery(const eprosima::fastdds::dds::DomainParticipant& participant,
                              eprosima::fastdds::rtps::ParticipantDiscoveryStatus status,
                              const eprosima::fastdds::dds::ParticipantBuiltinTopicData& info);

// A local endpoint (or, with whole_participant, every endpoint of its
// participant) was deleted: every match it had ends. The guard is taken
// before the deletion.
void ForgetLocal(const std::shared_ptr<DatagramGuardCounters>& guard,
                 const eprosima::fastdds::rtps::GUID_t& local, bool whole_participant);

// The participant listener that reports discovery and the matches of every
// endpoint without a listener of its own, under kGuardListenerMask (its
// other callbacks stay the library's defaults, so data-available
// notifications keep going to the readers' own listeners).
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
const eprosima::fastdds::dds::StatusMask& GuardListenerMask();

} // namespace korvan::middleware
