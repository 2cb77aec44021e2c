/*
 * Keeps a participant's guard table in step with the matches the library reports. Each endpoint
 * match or participant discovery is turned into a pair of remote and local GUIDs, and the pair is
 * entered in or removed from the `writers` table of the guard found through the participant's
 * transports. A participant without a guarded transport is passed over silently. ForgetLocal
 * clears entries from the local side instead.
 */
#include "middleware/guard_matches.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>

#include "middleware/datagram_guard.h"

namespace korvan::middleware {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;

namespace {

// Prefix first, then entity id: the same layout as the overload below, so a GUID built either way
// gives the same key, and its first 12 bytes stand for the whole participant.
Guid GuidOf(const rtps::GUID_t& guid) {
  Guid g{};
  std::copy_n(guid.guidPrefix.value, 12, g.begin());
  std::copy_n(guid.entityId.value, 4, g.begin() + 12);
  return g;
}

Guid GuidOf(const rtps::GuidPrefix_t& prefix, std::uint32_t entity) {
  Guid g{};
  std::copy_n(prefix.value, 12, g.begin());
  for (std::size_t i = 0; i < 4; ++i) {
    // Highest byte first: 0x000200c7 becomes 00 02 00 c7 in bytes 12 to 15.
    g[12 + i] = static_cast<std::uint8_t>(entity >> (24 - 8 * i));
  }
  return g;
}

// The change a status reports; when the status was read between the event
// and its notification the change is 0, and a match already held can then
// only be ending.
void Note(WriterSequences& table, const Match& match, std::int32_t change) {
  // A change of 0 for a pair not yet held counts as its beginning; a negative change goes to
  // Unmatched, held or not.
  if (change > 0 || (change == 0 && !table.IsMatched(match))) {
    table.Matched(match);
  } else {
    table.Unmatched(match);
  }
}

// The built-in endpoints a participant's discovery matches with a remote
// participant's: the remote writer our reader hears, and the remote reader
// whose acknacks our writer hears. Participant announcements are left out:
// the announcement reader takes any number from any writer.
struct BuiltinPair {
  std::uint32_t remote;
  std::uint32_t local;
  bool remote_is_reader;
};
// The last five entries are the first five with the sides swapped, so both directions of each
// channel are covered; a pair added to one half needs its mirror in the other.
constexpr BuiltinPair kBuiltinPairs[] = {
    {0x000003c2, 0x000003c7, false}, // publications
    {0x000004c2, 0x000004c7, false}, // subscriptions
    {0x000200c2, 0x000200c7, false}, // participant messages
    {0x000300c3, 0x000300c4, false}, // type-lookup requests
    {0x000301c3, 0x000301c4, false}, // type-lookup replies
    {0x000003c7, 0x000003c2, true},  {0x000004c7, 0x000004c2, true}, {0x000200c7, 0x000200c2, true},
    {0x000300c4, 0x000300c3, true},  {0x000301c4, 0x000301c3, true},
};

} // namespace

// Returns the counters of the first guarded transport among the user transports, or null; the
// shared pointer keeps them alive while the caller uses them.
std::shared_ptr<DatagramGuardCounters> GuardOf(const dds::DomainParticipant* participant) {
  if (participant == nullptr) {
    return nullptr;
  }
  for (const auto& transport : participant->get_qos().transport().user_transports) {
    if (const auto* guarded = dynamic_cast<const GuardedTransportDescriptor*>(transport.get())) {
      return guarded->counters;
    }
  }
  return nullptr;
}

// The library gives a match event to the reader's own listener ahead of the participant's, so a
// reader with its own listener, such as FastDDSListener, must call this itself.
void NoteSubscriptionMatched(const dds::DataReader& reader,
                             const dds::SubscriptionMatchedStatus& status) {
  const auto guard = GuardOf(reader.get_subscriber()->get_participant());
  if (guard == nullptr) {
    return;
  }
  const auto& writer = static_cast<const rtps::GUID_t&>(status.last_publication_handle);
  // Our reader's QoS decides: a best-effort reader may match a reliable writer and still gets
  // best-effort delivery.
  const bool best_effort = reader.get_qos().reliability().kind == dds::BEST_EFFORT_RELIABILITY_QOS;
  Note(guard->writers,
       {GuidOf(writer), GuidOf(reader.guid()), best_effort, false,
        writer.guidPrefix.is_from_this_process()},
       status.current_count_change);
}

// The mirror case: the remote is a reader, so the fourth field is true, and best_effort stays
// false whatever the writer's QoS.
void NotePublicationMatched(const dds::DataWriter& writer,
                            const dds::PublicationMatchedStatus& status) {
  const auto guard = GuardOf(writer.get_publisher()->get_participant());
  if (guard == nullptr) {
    return;
  }
  const auto& reader = static_cast<const rtps::GUID_t&>(status.last_subscription_handle);
  Note(guard->writers,
       {GuidOf(reader), GuidOf(writer.guid()), false, true,
        reader.guidPrefix.is_from_this_process()},
       status.current_count_change);
}

void NoteParticipantDiscovery(const dds::DomainParticipant& participant,
                              rtps::ParticipantDiscoveryStatus status,
                              const dds::ParticipantBuiltinTopicData& info) {
  using Status = rtps::ParticipantDiscoveryStatus;
  const auto guard = GuardOf(&participant);
  // A QoS change neither starts nor ends the built-in matches, so the table stays as it is.
  if (guard == nullptr || status == Status::CHANGED_QOS_PARTICIPANT) {
    return;
  }
  const auto& remote = info.guid.guidPrefix;
  const auto& local = participant.guid().guidPrefix;
  for (const auto& pair : kBuiltinPairs) {
    const Match match{GuidOf(remote, pair.remote), GuidOf(local, pair.local), false,
                      pair.remote_is_reader, remote.is_from_this_process()};
    // Any status left other than discovery, such as removed or dropped, takes the pairs out.
    if (status == Status::DISCOVERED_PARTICIPANT) {
      guard->writers.Matched(match);
    } else {
      guard->writers.Unmatched(match);
    }
  }
}

// Passes 12 bytes to cover all endpoints sharing the participant's prefix, or 16 for a single
// endpoint. A null guard is accepted, so the result of GuardOf can be handed in unchecked.
void ForgetLocal(const std::shared_ptr<DatagramGuardCounters>& guard, const rtps::GUID_t& local,
                 bool whole_participant) {
  if (guard != nullptr) {
    const Guid g = GuidOf(local);
    guard->writers.Forget(g.data(), whole_participant ? 12 : 16);
  }
}

void GuardListener::on_participant_discovery(dds::DomainParticipant* participant,
                                             rtps::ParticipantDiscoveryStatus status,
                                             const dds::ParticipantBuiltinTopicData& info,
                                             bool& should_be_ignored) {
  // Noting a participant never makes the library ignore it.
  should_be_ignored = false;
  NoteParticipantDiscovery(*participant, status, info);
}

void GuardListener::on_subscription_matched(dds::DataReader* reader,
                                            const dds::SubscriptionMatchedStatus& status) {
  NoteSubscriptionMatched(*reader, status);
}

void GuardListener::on_publication_matched(dds::DataWriter* writer,
                                           const dds::PublicationMatchedStatus& status) {
  NotePublicationMatched(*writer, status);
}

// One instance can serve several participants, since the callbacks find the guard through the
// entity they are given.
GuardListener& ParticipantGuardListener() {
  static GuardListener listener;
  return listener;
}

const dds::StatusMask& GuardListenerMask() {
  // On a StatusMask, << adds the right-hand bits to the mask; it does not shift.
  static const dds::StatusMask mask = dds::StatusMask::subscription_matched()
                                      << dds::StatusMask::publication_matched();
  return mask;
}

} // namespace korvan::middleware
