// libFuzzer target: datagrams that the guard passes, handed to a live
// participant of this process whose reliable writer and reader are matched
// with a peer's, so discovery, heartbeats, acknowledgements and user data all
// meet the input. Each input enters the participant's receive path on the
// calling thread (through the guard, as if it came in on its unicast ports),
// so a fault shows with its input and no input waits on a socket. Fast DDS
// aborting, or a sanitizer report from its parsing, is a datagram the guard
// should have refused.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include <fastdds/LibrarySettings.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include "middleware/datagram_guard.h"
#include "middleware/match_reports.h"
#include "middleware/qos_profiles.h"
#include "middleware/rtps_framing.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "support/datagram_injector.h"
#include "support/rtps_fields.h"
#include "support/udp_sender.h"

// Fast DDS keeps singletons until exit; only the inputs' effects matter here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;
using korvan::middleware::DatagramGuardCounters;

// The controller's domain; the fuzz targets build on the middleware layer alone.
constexpr std::uint32_t kDomain = 10;

// One participant with a writer and a reader on one topic.
struct Node {
  Node(std::uint32_t id, const std::shared_ptr<korvan::testing::InjectorState>& injector) {
    dds::DomainParticipantQos qos;
    qos.wire_protocol().participant_id = static_cast<std::int32_t>(id);
    qos.transport().use_builtin_transports = false;
    // The injector below the guard: what it hands in passes the guard first.
    qos.transport().user_transports.push_back(
        std::make_shared<korvan::middleware::GuardedTransportDescriptor>(
            std::make_shared<korvan::testing::DatagramInjectorDescriptor>(
                std::make_shared<rtps::UDPv4TransportDescriptor>(), injector),
            std::make_shared<DatagramGuardCounters>()));
    // As the link creates its participants: the guard judges what they match.
    participant = korvan::middleware::CreateGuardedParticipant(kDomain, qos);
    dds::TypeSupport type(new std_msgs::msg::BoolPubSubType());
    type.register_type(participant);
    auto* topic =
        participant->create_topic("fuzz_topic", type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
    // The link's reliable endpoint profile (keep-last 10, no data sharing).
    writer = participant->create_publisher(dds::PUBLISHER_QOS_DEFAULT)
                 ->create_datawriter(
                     topic, korvan::middleware::DefaultWriterQos(dds::DATAWRITER_QOS_DEFAULT, 10));
    reader = participant->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT)
                 ->create_datareader(
                     topic, korvan::middleware::DefaultReaderQos(dds::DATAREADER_QOS_DEFAULT, 10));
  }

  ~Node() {
    participant->delete_contained_entities();
    dds::DomainParticipantFactory::get_instance()->delete_participant(participant);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  dds::DomainParticipant* participant = nullptr;
  dds::DataWriter* writer = nullptr;
  dds::DataReader* reader = nullptr;
};

class LiveTarget {
public:
  LiveTarget()
      : injector_(std::make_shared<korvan::testing::InjectorState>()), target_(0, injector_),
        peer_(1, std::make_shared<korvan::testing::InjectorState>()) {
    // Wait until both sides' endpoints have matched both ways, so the traffic is real,
    // and the peer's data has come in on both unicast ports, so the injector
    // can hand datagrams to them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    dds::PublicationMatchedStatus status{};
    dds::SubscriptionMatchedStatus heard{};
    std_msgs::msg::Bool sample;
    while (std::chrono::steady_clock::now() < deadline) {
      target_.writer->get_publication_matched_status(status);
      target_.reader->get_subscription_matched_status(heard);
      const auto ports = injector_->Ports();
      const auto seen = [&](std::uint32_t port) {
        return std::find(ports.begin(), ports.end(), port) != ports.end();
      };
      // A sample of the peer's taken: the guard has heard its matched writer's
      // first number, and judges the next ones by it, as it would a controller's.
      dds::SampleInfo info;
      std_msgs::msg::Bool taken;
      if (status.current_count > 0 && heard.current_count > 0 && seen(ports_[0]) &&
          seen(ports_[1]) && target_.reader->take_next_sample(&taken, &info) == dds::RETCODE_OK) {
        break;
      }
      peer_.writer->write(&sample);
      ++peer_written_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Deleting a participant that took spoofed announcements of its peer can
    // deadlock with its receive thread, so the target is never deleted and the
    // process ends before the library's own teardown; by then every input has
    // had its verdict.
    std::atexit([] { std::_Exit(0); });
  }

  // Delivers the datagram as it is, then a copy that seems to come from the
  // matched peer and names the endpoints that exist, so that it reaches the
  // writer's and reader's own handling instead of being ignored as unknown.
  // A third copy has the peer writer's numbers rebased just past the last
  // one it wrote: forged far-ahead heartbeats and runs of DATA under a writer
  // the guard has heard, which only the writer table can tell from its own.
  void Deliver(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> datagram(data, data + size);
    Send(datagram);
    SendAsTypeLookup(datagram);
    AddressToEndpoints(datagram);
    Send(datagram);
    if (RunAheadOfPeer(datagram)) {
      Send(datagram);
    }
    if (++inputs_ % 64 == 0) {
      std_msgs::msg::Bool sample;
      sample.data = true;
      peer_.writer->write(&sample);
      ++peer_written_;
      target_.writer->write(&sample);
    }
  }

private:
  void Send(const std::vector<std::uint8_t>& datagram) {
    for (const auto port : ports_) {
      if (!injector_->Inject(port, datagram.data(), static_cast<std::uint32_t>(datagram.size()))) {
        std::fprintf(stderr, "no datagram came in on port %u before the fuzzing\n", port);
        std::abort();
      }
    }
  }

  // A copy of a datagram that carries DATA of a type-lookup writer, as the
  // peer's own writer of that kind would send it next: the target's reliable
  // reader holds back a number out of order and drops unknown writers, and
  // only what it delivers reaches the type-lookup listeners that deserialise.
  void SendAsTypeLookup(std::vector<std::uint8_t> d) {
    std::int64_t next[2] = {lookup_numbers_[0], lookup_numbers_[1]};
    bool lookup = false;
    for (const auto& sub : korvan::testing::Submessages(d)) {
      const int writer = korvan::testing::TypeLookupWriterOf(d, sub);
      if (writer >= 0) {
        korvan::testing::SetSequenceNumber(d, sub, 0, ++next[writer]);
        lookup = true;
      }
    }
    korvan::testing::SetGuidPrefix(d, peer_.participant->guid().guidPrefix.value);
    // A number the guard refuses would hold back every later one.
    if (!lookup || korvan::middleware::CheckRtpsFraming(d.data(), d.size()) !=
                       korvan::middleware::RtpsFraming::kWellFormed) {
      return;
    }
    std::copy(std::begin(next), std::end(next), std::begin(lookup_numbers_));
    Send(d);
  }

  // Rewrites the sender's GUID prefix and the reader and writer ids of each
  // submessage that carries them; the framing stays as it was.
  void AddressToEndpoints(std::vector<std::uint8_t>& d) const {
    using Kind = korvan::middleware::RtpsSubmessageKind;
    korvan::testing::SetGuidPrefix(d, peer_.participant->guid().guidPrefix.value);
    for (const auto& sub : korvan::testing::Submessages(d)) {
      // The target's writer is acknowledged by the peer's reader; the
      // target's reader hears the peer's writer.
      const auto kind = korvan::testing::KindOf(d, sub);
      const bool to_writer = kind == Kind::ACKNACK || kind == Kind::NACK_FRAG;
      const auto& reader = to_writer ? peer_.reader : target_.reader;
      const auto& writer = to_writer ? target_.writer : peer_.writer;
      korvan::testing::SetEntityId(d, sub, true, Id(reader->guid().entityId.value));
      korvan::testing::SetEntityId(d, sub, false, Id(writer->guid().entityId.value));
    }
  }

  // Each writer-side sequence number n of the peer's writer becomes the
  // peer's last number plus n modulo 2^41 (past the bound for writers not
  // heard); false when the datagram has none.
  bool RunAheadOfPeer(std::vector<std::uint8_t>& d) const {
    using Kind = korvan::middleware::RtpsSubmessageKind;
    constexpr std::int64_t kSpan = std::int64_t{1} << 41;
    bool rebased = false;
    for (const auto& sub : korvan::testing::Submessages(d)) {
      const auto kind = korvan::testing::KindOf(d, sub);
      if (kind == Kind::ACKNACK || kind == Kind::NACK_FRAG) {
        continue;
      }
      const auto fields = korvan::testing::FieldsOf(kind);
      for (int which = 0; which < 2; ++which) {
        const int offset = fields.sequence_numbers[which];
        if (!korvan::testing::Fits(d, sub, offset, 8)) {
          continue;
        }
        const auto at = sub.body + static_cast<std::size_t>(offset);
        const std::int64_t sn = korvan::testing::GetSequence(d, at, sub.little_endian);
        korvan::testing::SetSequence(d, at, peer_written_ + (sn & (kSpan - 1)), sub.little_endian);
        rebased = true;
      }
    }
    return rebased;
  }

  static std::uint32_t Id(const std::uint8_t (&id)[4]) {
    return (std::uint32_t{id[0]} << 24) | (std::uint32_t{id[1]} << 16) |
           (std::uint32_t{id[2]} << 8) | id[3];
  }

  std::shared_ptr<korvan::testing::InjectorState> injector_;
  Node target_;
  Node peer_;
  const std::uint32_t ports_[2] = {korvan::testing::MetatrafficUnicastPort(kDomain, 0),
                                   korvan::testing::UserUnicastPort(kDomain, 0)};
  std::uint64_t inputs_ = 0;
  // The numbers the peer's type-lookup request and reply writers sent last.
  std::int64_t lookup_numbers_[2] = {0, 0};
  std::int64_t peer_written_ = 0; // the peer writer's last sequence number
};

} // namespace

// The two participants share this process; their samples must still cross the
// loopback, as a controller's do, and never enter the other participant's
// reader from the fuzzing thread.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  eprosima::fastdds::LibrarySettings settings;
  settings.intraprocess_delivery = eprosima::fastdds::INTRAPROCESS_OFF;
  eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->set_library_settings(settings);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (korvan::middleware::CheckRtpsFraming(data, size) !=
      korvan::middleware::RtpsFraming::kWellFormed) {
    return 0;
  }
  static auto* target = new LiveTarget();
  target->Deliver(data, size);
  return 0;
}
