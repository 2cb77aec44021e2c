#pragma once

// The matches the guard's records follow, reported to the participant's guard
// if it has one: matched statuses, and each remote participant discovered,
// whose built-in endpoints ours match.

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>

namespace korvan::middleware {

// For readers with a listener of their own, which the participant's never hears.
void NoteSubscriptionMatched(const eprosima::fastdds::dds::DataReader& reader,
                             const eprosima::fastdds::dds::SubscriptionMatchedStatus& status);

void NoteParticipantDiscovery(const eprosima::fastdds::dds::DomainParticipant& participant,
                              eprosima::fastdds::rtps::ParticipantDiscoveryStatus status,
                              const eprosima::fastdds::dds::ParticipantBuiltinTopicData& info);

// Deletes a local reader or writer, if any, through `remove`; its matches end
// with it (ForgetEndpoint, once it is deleted).
void ForgetEndpoint(const eprosima::fastdds::dds::DomainParticipant& participant,
                    const eprosima::fastdds::rtps::GUID_t& endpoint);
template <typename Endpoint, typename Remove>
void DeleteEndpoint(const eprosima::fastdds::dds::DomainParticipant& participant,
                    Endpoint*& endpoint, Remove&& remove) {
  if (endpoint != nullptr) {
    const auto guid = endpoint->guid();
    remove(endpoint);
    endpoint = nullptr;
    ForgetEndpoint(participant, guid);
  }
}

// Deletes a publisher, subscriber or topic, if any, through `remove`.
template <typename Entity, typename Remove>
void DeleteIfAny(Entity*& entity, Remove&& remove) {
  if (entity != nullptr) {
    remove(entity);
    entity = nullptr;
  }
}

// A participant whose discovery and matches reach its guard, or nullptr: one
// created any other way holds every writer to the ceiling, as not matched yet.
eprosima::fastdds::dds::DomainParticipant*
CreateGuardedParticipant(eprosima::fastdds::dds::DomainId_t domain,
                         const eprosima::fastdds::dds::DomainParticipantQos& qos);

// Deletes a participant created above once its endpoints are gone, after it
// stopped receiving (CloseReceiving); its records go with it.
void DeleteGuardedParticipant(eprosima::fastdds::dds::DomainParticipant* participant);

} // namespace korvan::middleware
