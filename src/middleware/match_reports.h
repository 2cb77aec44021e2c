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

// Creates a participant whose discovery and matches reach the guard below its
// transports. The guard judges only what it was told is matched, so a guarded
// participant created any other way has its writers held to the first-number
// bound alone. nullptr when Fast DDS refuses it.
eprosima::fastdds::dds::DomainParticipant*
CreateGuardedParticipant(eprosima::fastdds::dds::DomainId_t domain,
                         const eprosima::fastdds::dds::DomainParticipantQos& qos);

// Deletes a participant created above once its endpoints are gone: it first
// stops receiving (CloseReceiving), and every match it had ends with it.
void DeleteGuardedParticipant(eprosima::fastdds::dds::DomainParticipant* participant);

} // namespace korvan::middleware
