// One forged discovery datagram, sent once to a running link: an endpoint
// announcement of the controller's own discovery writer, numbered one past
// its last, that says one of the controller's endpoints is disposed. Each of
// our participants then forgets that endpoint for good, and no later
// announcement of the controller brings it back. The link must heal by
// itself: calls answer and states flow again without a new link.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fastdds/rtps/common/InstanceHandle.hpp>

#include "middleware/rpc_topics.h"
#include "protocol/topic_names.h"
#include "support/rtps_capture.h"
#include "support/sim_process.h"
#include "support/status_codes.h"
#include "support/udp_sender.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt_impl/zelt_client.h"

namespace forged_dispose {
namespace {

using korvan::testing::Datagram;
using korvan::testing::Kind;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;
namespace rtps = eprosima::fastdds::rtps;

using Guid = std::array<std::uint8_t, 16>;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
constexpr std::uint32_t kPublicationsWriter = 0x000003c2;
constexpr std::uint32_t kSubscriptionsWriter = 0x000004c2;
constexpr std::uint16_t kEndpointGuidPid = 0x005a;

std::uint32_t EntityAt(const Datagram& d, std::size_t at) {
  return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 |
         std::uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// What the captured discovery traffic says of one of the controller's
// endpoint-discovery writers.
struct DiscoveryWriter {
  std::array<std::uint8_t, 12> participant{};
  std::uint32_t entity = 0;
  std::int64_t last = 0; // the highest number it sent or announced
};

// Walks a little-endian parameter list from `at` to its sentinel, visiting
// each parameter; returns where the list ends, or `end` when it runs past.
template <typename Visit>
std::size_t WalkParameters(const Datagram& d, std::size_t at, std::size_t end, Visit visit) {
  while (at + 4 <= end) {
    const std::uint16_t pid = d[at] | (d[at + 1] << 8);
    const std::uint16_t length = d[at + 2] | (d[at + 3] << 8);
    if (pid == 1) {
      return at + 4;
    }
    if (at + 4 + length > end) {
      break;
    }
    visit(pid, at + 4, length);
    at += 4 + length;
  }
  return end;
}

// The endpoint a captured announcement names, when its payload mentions `topic`.
std::optional<Guid> AnnouncedEndpoint(const Datagram& d, const korvan::testing::SubmessageAt& s,
                                      const std::string& topic) {
  const std::size_t end = s.body + s.length;
  std::size_t payload = s.body + 4 + (d[s.body + 2] | (d[s.body + 3] << 8));
  if ((d[s.header + 1] & 0x02) != 0) {
    payload = WalkParameters(d, payload, end, [](auto...) {});
  }
  const auto from = d.begin() + static_cast<std::ptrdiff_t>(payload);
  const auto to = d.begin() + static_cast<std::ptrdiff_t>(end);
  if ((d[s.header + 1] & 0x04) == 0 || payload + 4 > end ||
      std::search(from, to, topic.begin(), topic.end()) == to) {
    return std::nullopt;
  }
  std::optional<Guid> named;
  WalkParameters(d, payload + 4, end, [&](std::uint16_t pid, std::size_t at, std::uint16_t length) {
    if (pid == kEndpointGuidPid && length == 16) {
      named.emplace();
      std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at), 16, named->begin());
    }
  });
  return named;
}

// Which of the controller's endpoints the forger names.
enum class Target { kReplyWriter, kRequestReader, kStatesWriter };

// A link connected to a simulated controller of its own, the discovery
// traffic on the network captured from the start.
class ForgedDisposeTest : public ::testing::TestWithParam<Target> {
protected:
  void SetUp() override {
    serial_ = korvan::testing::RobotSerial("Pellan4");
    sim_ = std::make_unique<korvan::testing::SimProcess>(
        std::vector<std::string>{"--serial", serial_, "--rt-hz", "200", "--stream-hz", "100"});
    ASSERT_NE(sim_->ReadLine().find("\"ready\":true"), std::string::npos);
    capture_ = std::make_unique<korvan::testing::DatagramCapture>(20'000);
    client_ = std::make_unique<korvan::zelt_impl::ZELTClient>(std::vector<std::string>{}, false);
    client_->Init(serial_, false);
    ASSERT_TRUE(WaitFor([&] { return Answers(); }, 20s));
    captured_ = capture_->Taken();
    capture_.reset();
  }

  bool Answers() {
    std::string version;
    return client_->operations_rpc.RequestServerVersion(version).code == korvan::testing::kOk;
  }

  bool StatesFlow() {
    const auto seen = client_->rt_states_sub.ReceivedCount();
    return WaitFor([&] { return client_->rt_states_sub.ReceivedCount() > seen + 20; }, 2s);
  }

  // The controller's reader of our requests, from its announcement.
  Guid RequestReader() {
    const std::string topic =
        korvan::middleware::RequestTopic(korvan::protocol::OperationsService(serial_));
    Guid found{};
    Announcements([&](const DiscoveryWriter& w, const Datagram& d, const auto& s, bool data) {
      if (data && w.entity == kSubscriptionsWriter) {
        if (const auto named = AnnouncedEndpoint(d, s, topic)) {
          found = *named;
        }
      }
    });
    return found;
  }

  // Every captured announcement of the controller's discovery writers,
  // visited with the writer's record so far.
  template <typename Visit>
  void Announcements(Visit visit) {
    for (const auto& d : captured_) {
      for (const auto& s : korvan::testing::Submessages(d)) {
        const bool data = d[s.header] == static_cast<std::uint8_t>(Kind::DATA);
        const bool heartbeat = d[s.header] == static_cast<std::uint8_t>(Kind::HEARTBEAT);
        if ((!data && !heartbeat) || s.length < 28 || !s.little_endian) {
          continue;
        }
        const std::uint32_t entity = EntityAt(d, s.body + (data ? 8 : 4));
        if (entity != kPublicationsWriter && entity != kSubscriptionsWriter) {
          continue;
        }
        DiscoveryWriter writer;
        std::copy_n(d.begin() + 8, 12, writer.participant.begin());
        writer.entity = entity;
        writer.last = korvan::testing::GetSequence(d, s.body + (data ? 12 : 16), true);
        visit(writer, d, s, data);
      }
    }
  }

  // The discovery writer that announced `endpoint`, with its last number.
  DiscoveryWriter AnnouncerOf(const Guid& endpoint, std::uint32_t entity) {
    DiscoveryWriter found;
    Announcements([&](const DiscoveryWriter& w, const Datagram&, const auto&, bool) {
      if (w.entity == entity &&
          std::equal(w.participant.begin(), w.participant.end(), endpoint.begin())) {
        found.participant = w.participant;
        found.entity = entity;
        found.last = std::max(found.last, w.last);
      }
    });
    return found;
  }

  // The one datagram: a dispose of `endpoint` by `writer`, one past its
  // last, to every reader of it in both of our participants.
  void SendDispose(const DiscoveryWriter& writer, const Guid& endpoint) {
    korvan::testing::UdpSender forger;
    for (const auto* ours :
         {client_->default_node.participant, client_->realtime_node.participant}) {
      auto d = korvan::testing::RtpsHeader();
      std::copy(writer.participant.begin(), writer.participant.end(), d.begin() + 8);
      const auto& prefix = ours->guid().guidPrefix.value;
      korvan::testing::Sub(d, Kind::INFO_DST, korvan::testing::kLittleEndian, 12,
                           Datagram(prefix, prefix + 12));
      Datagram body{0, 0, 16, 0, 0, 0, 0, 0};
      for (int shift = 24; shift >= 0; shift -= 8) {
        body.push_back(static_cast<std::uint8_t>(writer.entity >> shift));
      }
      body.resize(body.size() + 8);
      korvan::testing::SetSequence(body, 12, writer.last + 1, true);
      // Key hash: the endpoint; status info: disposed and unregistered.
      body.insert(body.end(), {0x70, 0x00, 0x10, 0x00});
      body.insert(body.end(), endpoint.begin(), endpoint.end());
      body.insert(body.end(), {0x71, 0x00, 0x04, 0x00, 0, 0, 0, 3, 0x01, 0x00, 0x00, 0x00});
      korvan::testing::Sub(d, Kind::DATA, korvan::testing::kLittleEndian | 0x02,
                           static_cast<std::uint16_t>(body.size()), body);
      for (const auto& [address, port] : korvan::testing::DomainPorts(kDomain, 8)) {
        forger.Send(d, address, port);
      }
    }
  }

  static Guid GuidOf(const korvan::middleware::MatchedWriters* writers) {
    const auto handles = writers->Writers();
    Guid guid{};
    if (!handles.empty()) {
      const auto writer = rtps::iHandle2GUID(handles.front());
      std::copy_n(writer.guidPrefix.value, 12, guid.begin());
      std::copy_n(writer.entityId.value, 4, guid.begin() + 12);
    }
    return guid;
  }

  std::string serial_;
  std::unique_ptr<korvan::testing::SimProcess> sim_;
  std::unique_ptr<korvan::testing::DatagramCapture> capture_;
  std::vector<Datagram> captured_;
  std::unique_ptr<korvan::zelt_impl::ZELTClient> client_;

  void TearDown() override { client_.reset(); }
};

TEST_P(ForgedDisposeTest, CallsAnswerAndStatesFlowAgainWithoutANewLink) {
  Guid endpoint{};
  std::uint32_t announcer = kPublicationsWriter;
  switch (GetParam()) {
  case Target::kReplyWriter:
    endpoint = GuidOf(client_->operations_rpc.reply_writers());
    break;
  case Target::kRequestReader:
    endpoint = RequestReader();
    announcer = kSubscriptionsWriter;
    break;
  case Target::kStatesWriter:
    endpoint = GuidOf(client_->rt_states_sub.writers());
    break;
  }
  ASSERT_NE(endpoint, Guid{});
  const DiscoveryWriter writer = AnnouncerOf(endpoint, announcer);
  ASSERT_GT(writer.last, 0);
  SendDispose(writer, endpoint);
  const auto sent = std::chrono::steady_clock::now();
  // The link notices what no rule foresaw only by its effect: calls go
  // unanswered or the states stop while the controller is still heard.
  ASSERT_TRUE(WaitFor(
      [&] {
        Answers();
        return client_->restarts.load() > 0;
      },
      30s));
  ASSERT_TRUE(WaitFor([&] { return Answers() && StatesFlow(); }, 30s));
  std::cout << "calls answer and states flow " << korvan::testing::SecondsSince(sent)
            << " s after the forged dispose" << std::endl;
  EXPECT_EQ(client_->restarts.load(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachEndpoint, ForgedDisposeTest,
                         ::testing::Values(Target::kReplyWriter, Target::kRequestReader,
                                           Target::kStatesWriter),
                         [](const auto& param) {
                           switch (param.param) {
                           case Target::kReplyWriter:
                             return std::string("ReplyWriter");
                           case Target::kRequestReader:
                             return std::string("RequestReader");
                           case Target::kStatesWriter:
                             break;
                           }
                           return std::string("StatesWriter");
                         });

} // namespace
} // namespace forged_dispose
