// libFuzzer target: datagrams that the guard passes, sent over the loopback to
// a live participant of this process whose reliable writer and reader are
// matched with a peer's, so discovery, heartbeats, acknowledgements and user
// data all meet the input. Fast DDS aborting, or a sanitizer report from its
// parsing, is a datagram the guard should have refused.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <fastdds/LibrarySettings.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include "middleware/datagram_guard.h"
#include "middleware/qos_profiles.h"
#include "middleware/rtps_framing.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "support/udp_sender.h"

// Fast DDS keeps singletons until exit; only the inputs' effects matter here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;
using korvan::middleware::DatagramGuardCounters;

constexpr std::uint32_t kDomain = 10;

// One participant with a writer and a reader on one topic.
struct Node {
  Node(std::uint32_t id, const std::shared_ptr<DatagramGuardCounters>& counters) {
    dds::DomainParticipantQos qos;
    qos.wire_protocol().participant_id = static_cast<std::int32_t>(id);
    qos.transport().use_builtin_transports = false;
    qos.transport().user_transports.push_back(
        std::make_shared<korvan::middleware::GuardedTransportDescriptor>(
            std::make_shared<rtps::UDPv4TransportDescriptor>(), counters));
    auto* factory = dds::DomainParticipantFactory::get_instance();
    participant = factory->create_participant(kDomain, qos);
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
      : counters_(std::make_shared<DatagramGuardCounters>()), target_(0, counters_),
        peer_(1, std::make_shared<DatagramGuardCounters>()) {
    // Wait until both sides' endpoints have matched, so the traffic is real.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    dds::PublicationMatchedStatus status{};
    while (std::chrono::steady_clock::now() < deadline) {
      target_.writer->get_publication_matched_status(status);
      if (status.current_count > 0) {
        break;
      }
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
  void Deliver(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> datagram(data, data + size);
    Send(datagram);
    AddressToEndpoints(datagram);
    Send(datagram);
    if (++inputs_ % 64 == 0) {
      std_msgs::msg::Bool sample;
      sample.data = true;
      peer_.writer->write(&sample);
      target_.writer->write(&sample);
    }
  }

private:
  void Send(const std::vector<std::uint8_t>& datagram) {
    const auto before = counters_->passed.load();
    int sent = 0;
    for (const auto port : {korvan::testing::MetatrafficUnicastPort(kDomain, 0),
                            korvan::testing::UserUnicastPort(kDomain, 0)}) {
      sent += sender_.Send(datagram, "127.0.0.1", port) ? 1 : 0;
    }
    // Wait until the library has handled both, so a fault shows with its
    // input; a receive thread that stays busy this long is a fault too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counters_->passed.load() < before + static_cast<std::uint64_t>(sent)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "the participant handled no datagram for 5 s\n");
        __builtin_trap();
      }
      std::this_thread::yield();
    }
  }

  // Rewrites the sender's GUID prefix and the reader and writer ids of each
  // submessage that carries them; the framing stays as it was.
  void AddressToEndpoints(std::vector<std::uint8_t>& d) const {
    using Kind = korvan::middleware::RtpsSubmessageKind;
    const auto& peer = peer_.participant->guid().guidPrefix;
    std::copy(std::begin(peer.value), std::end(peer.value), d.begin() + 8);
    std::size_t pos = korvan::middleware::kRtpsHeaderSize;
    while (pos + 4 <= d.size()) {
      const auto kind = static_cast<Kind>(d[pos]);
      const bool little = (d[pos + 1] & 1) != 0;
      const std::size_t declared =
          little ? (d[pos + 2] | (d[pos + 3] << 8)) : ((d[pos + 2] << 8) | d[pos + 3]);
      const bool to_end = declared == 0 && kind != Kind::PAD && kind != Kind::INFO_TS;
      const std::size_t length = to_end ? d.size() - pos - 4 : declared;
      auto* body = d.data() + pos + 4;
      switch (kind) {
      case Kind::DATA:
      case Kind::DATA_FRAG:
        Put(body + 4, target_.reader->guid().entityId.value);
        Put(body + 8, peer_.writer->guid().entityId.value);
        break;
      case Kind::HEARTBEAT:
      case Kind::HEARTBEAT_FRAG:
      case Kind::GAP:
        Put(body, target_.reader->guid().entityId.value);
        Put(body + 4, peer_.writer->guid().entityId.value);
        break;
      case Kind::ACKNACK:
      case Kind::NACK_FRAG:
        Put(body, peer_.reader->guid().entityId.value);
        Put(body + 4, target_.writer->guid().entityId.value);
        break;
      default:
        break;
      }
      if (to_end) {
        break;
      }
      pos += 4 + ((length + 3) & ~std::size_t{3});
    }
  }

  static void Put(std::uint8_t* at, const std::uint8_t (&id)[4]) { std::copy(id, id + 4, at); }

  std::shared_ptr<DatagramGuardCounters> counters_;
  Node target_;
  Node peer_;
  korvan::testing::UdpSender sender_;
  std::uint64_t inputs_ = 0;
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
