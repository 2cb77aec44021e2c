/*
 * Turns matched statuses and participant discoveries into counted records pairing a remote
 * endpoint with a local one, kept by the participant's guard. The listener and the free functions
 * look the guard up afresh for a report and drop the report when there is none. A gained endpoint
 * match also tells participant admission that the remote participant is in use. Creation ties the
 * listener to the participant from its start, and deletion stops receiving before the participant
 * goes.
 */
#include "middleware/match_reports.h"

#include <algorithm>
#include <utility>

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>

#include "middleware/datagram_guard.h"

namespace korvan::middleware {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;

namespace {

// Bytes 0 to 11 take the participant prefix and bytes 12 to 15 the entity id, so GUIDs of one
// participant share their first 12 bytes.
Guid GuidOf(const rtps::GuidPrefix_t& prefix, const rtps::octet* entity) {
  Guid g{};
  std::copy_n(prefix.value, 12, g.begin());
  std::copy_n(entity, 4, g.begin() + 12);
  return g;
}

Guid GuidOf(const rtps::GUID_t& guid) { return GuidOf(guid.guidPrefix, guid.entityId.value); }

// The built-in writers our readers match with a participant discovered, and
// the readers of each, whose acknacks our writer hears; not announcements,
// whose reader takes any number from anyone.
const std::pair<rtps::EntityId_t, rtps::EntityId_t> kBuiltinWriters[] = {
    {rtps::c_EntityId_SEDPPubWriter, rtps::c_EntityId_SEDPPubReader},
    {rtps::c_EntityId_SEDPSubWriter, rtps::c_EntityId_SEDPSubReader},
    {rtps::c_EntityId_WriterLiveliness, rtps::c_EntityId_ReaderLiveliness},
    {rtps::c_EntityId_TypeLookup_request_writer, rtps::c_EntityId_TypeLookup_request_reader},
    {rtps::c_EntityId_TypeLookup_reply_writer, rtps::c_EntityId_TypeLookup_reply_reader}};

// The record names the remote endpoint first and the local one second, whichever of them writes. A
// change of 1 adds a match and -1 takes one away.
void NoteMatch(const dds::DomainParticipant& participant, const rtps::InstanceHandle_t& handle,
               const rtps::GUID_t& local, bool best_effort, bool remote_is_reader,
               std::int32_t change) {
  // The handle's bytes are the remote endpoint's GUID, and this reference views them in place, so
  // it must not outlive the status it came from.
  const auto& remote = static_cast<const rtps::GUID_t&>(handle);
  if (auto* guard = GuardOf(participant)) {
    guard->records.Note({GuidOf(remote), GuidOf(local), best_effort, remote_is_reader,
                         remote.guidPrefix.is_from_this_process()},
                        change);
    // A lost match does not undo Serves: the participant keeps its mark until its place in the
    // admission table is filled anew.
    if (change > 0 && guard->counters != nullptr) {
      guard->counters->participants.Serves(remote.guidPrefix.value);
    }
  }
}

// Its mask leaves the participant's other callbacks to the library, and data
// notifications to the readers' own listeners.
class GuardListener : public dds::DomainParticipantListener {
public:
  void on_participant_discovery(dds::DomainParticipant* participant,
                                rtps::ParticipantDiscoveryStatus status,
                                const dds::ParticipantBuiltinTopicData& info,
                                bool& should_be_ignored) override {
    // Matching goes ahead for whatever participant gets this far; refusal belongs to the admission
    // check on its announcements.
    should_be_ignored = false;
    NoteParticipantDiscovery(*participant, status, info);
  }
  void on_subscription_matched(dds::DataReader* reader,
                               const dds::SubscriptionMatchedStatus& status) override {
    NoteSubscriptionMatched(*reader, status);
  }
  void on_publication_matched(dds::DataWriter* writer,
                              const dds::PublicationMatchedStatus& status) override {
    // Here the remote side is the reader, hence the true flag, and what it sends back to our
    // writer is acknowledgements.
    NoteMatch(*writer->get_publisher()->get_participant(), status.last_subscription_handle,
              writer->guid(), false, true, status.current_count_change);
  }
};

} // namespace

void NoteSubscriptionMatched(const dds::DataReader& reader,
                             const dds::SubscriptionMatchedStatus& status) {
  // Reliability is taken from our reader, not from the remote writer: a best-effort reader may
  // match a reliable writer.
  NoteMatch(*reader.get_subscriber()->get_participant(), status.last_publication_handle,
            reader.guid(), reader.get_qos().reliability().kind == dds::BEST_EFFORT_RELIABILITY_QOS,
            false, status.current_count_change);
}

void NoteParticipantDiscovery(const dds::DomainParticipant& participant,
                              rtps::ParticipantDiscoveryStatus status,
                              const dds::ParticipantBuiltinTopicData& info) {
  using Status = rtps::ParticipantDiscoveryStatus;
  auto* guard = GuardOf(participant);
  // A QoS change neither begins nor ends the built-in matches, so counting it would add a second
  // match to records that have one.
  if (guard == nullptr || status == Status::CHANGED_QOS_PARTICIPANT) {
    return;
  }
  const auto& remote = info.guid.guidPrefix;
  const auto& local = participant.guid().guidPrefix;
  // Whatever status is left besides a discovery, such as removed or dropped, takes back what the
  // discovery added.
  const std::int32_t change = status == Status::DISCOVERED_PARTICIPANT ? 1 : -1;
  for (const auto& [writer, reader] : kBuiltinWriters) {
    // Two records come from a pair: first the remote writer with our reader, then the remote
    // reader with our writer. Five pairs thus give ten records for a participant discovered.
    for (const bool acks : {false, true}) {
      guard->records.Note({GuidOf(remote, (acks ? reader : writer).value),
                           GuidOf(local, (acks ? writer : reader).value), false, acks,
                           remote.is_from_this_process()},
                          change);
    }
  }
}

// Works from the GUID alone, which DeleteEndpoint copies before the endpoint is destroyed. The
// participant itself must still exist, since the guard is found through it.
void ForgetEndpoint(const dds::DomainParticipant& participant, const rtps::GUID_t& endpoint) {
  if (auto* guard = GuardOf(participant)) {
    guard->records.Forget(GuidOf(endpoint));
  }
}

dds::DomainParticipant* CreateGuardedParticipant(dds::DomainId_t domain,
                                                 const dds::DomainParticipantQos& qos) {
  // One listener without state serves the participants created here; being static, it outlives
  // their threads' callbacks during normal running.
  static GuardListener listener;
  // Heard only once it can hear the answers (ParticipantGuard::quiet): its
  // next announcement follows within the announcement period.
  ParticipantGuard* guard = GuardOf(qos);
  if (guard != nullptr) {
    guard->quiet.store(true);
  }
  // The << joins the two status masks and is no shift. Discovery has no status bit of its own and
  // reaches the listener regardless.
  auto* participant = dds::DomainParticipantFactory::get_instance()->create_participant(
      domain, qos, &listener,
      dds::StatusMask::subscription_matched() << dds::StatusMask::publication_matched());
  // Reached with a null participant too, so a failed creation also ends the quiet period.
  if (guard != nullptr) {
    guard->quiet.store(false);
  }
  return participant;
}

// The library refuses to delete a participant that still holds publishers, subscribers or topics,
// so those must be deleted first.
void DeleteGuardedParticipant(dds::DomainParticipant* participant) {
  if (participant != nullptr) {
    CloseReceiving(participant);
    dds::DomainParticipantFactory::get_instance()->delete_participant(participant);
  }
}

} // namespace korvan::middleware
