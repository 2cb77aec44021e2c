// A heartbeat forged for a matched writer before any of the writer's own
// traffic has crossed the network: here the writer lives in this process and
// delivers in process, so the guard never hears it. Its first far ahead
// would make the reliable reader step its notification mark up to it one
// number at a time, holding the reader's lock. The guard, told of the match
// by the participant's listener, takes a first number as it comes but hands
// the heartbeat on with its first cut to the room: the reader steps a few
// hundred numbers and is never stuck (it then takes the writer's samples as
// old, which a link puts right by starting afresh). Before the match is
// reported (a reader takes a writer's traffic a moment before), here shown
// by a participant that reports no match at all, the guard holds it back and
// the reader goes on taking samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>

#include "middleware/datagram_guard.h"
#include "probe_node.h"
#include "protocol/topic_names.h"
#include "support/handed_on.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"
#include "support/udp_sender.h"
#include "support/wait_for.h"
#include "test_types.h"

namespace unseen_writer_heartbeat {
namespace {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;
using korvan::middleware::DatagramGuardCounters;
using korvan::testing::Datagram;
using korvan::testing::ProbeNode;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
constexpr const char* kTopic = "korvan_testing_unseen_writer";

// A HEARTBEAT from `writer` to `reader` announcing first = last = sn.
Datagram Heartbeat(const rtps::GUID_t& writer, const rtps::GUID_t& reader, std::int64_t sn) {
  using namespace korvan::testing;
  auto d = RtpsHeader();
  std::copy_n(writer.guidPrefix.value, 12, d.begin() + 8);
  Sub(d, Kind::INFO_DST, kLittleEndian, 12,
      Datagram(reader.guidPrefix.value, reader.guidPrefix.value + 12));
  Datagram body(reader.entityId.value, reader.entityId.value + 4);
  body.insert(body.end(), writer.entityId.value, writer.entityId.value + 4);
  PutSequence(body, sn);
  PutSequence(body, sn);
  PutU32(body, 1);
  Sub(d, Kind::HEARTBEAT, kLittleEndian, static_cast<std::uint16_t>(body.size()), body);
  return d;
}

// One forged heartbeat with first = last = `sn` at a reader matched with a
// writer of this process; the reader must go on taking samples.
void ExpectReaderTakesSamplesAfterForgedHeartbeat(std::int64_t sn, bool reported) {
  auto counters = std::make_shared<DatagramGuardCounters>();
  auto handed_on = std::make_shared<korvan::testing::HandedOn>(1000);
  ProbeNode reading(counters, reported, handed_on);
  ProbeNode writing(std::make_shared<DatagramGuardCounters>());
  dds::DataReader* reader = reading.Reader(kTopic);
  dds::DataWriter* writer = writing.Writer(kTopic);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    dds::SubscriptionMatchedStatus status;
    dds::PublicationMatchedStatus written;
    return reader->get_subscription_matched_status(status) == dds::RETCODE_OK &&
           status.current_count == 1 &&
           writer->get_publication_matched_status(written) == dds::RETCODE_OK &&
           written.current_count == 1;
  }));
  korvan::middleware::Match match{};
  std::copy_n(writer->guid().guidPrefix.value, 12, match.remote.begin());
  std::copy_n(writer->guid().entityId.value, 4, match.remote.begin() + 12);
  std::copy_n(reader->guid().guidPrefix.value, 12, match.local.begin());
  std::copy_n(reader->guid().entityId.value, 4, match.local.begin() + 12);
  if (reported) {
    ASSERT_TRUE(WaitFor([&] { return reading.Records().IsMatched(match); }));
  } else {
    ASSERT_FALSE(reading.Records().IsMatched(match));
  }

  // Handed on cut when matched, held back as a writer's not matched yet when
  // not reported.
  handed_on->Open();
  const auto held_back = counters->held_back.load();
  const auto forged = Heartbeat(writer->guid(), reader->guid(), sn);
  korvan::testing::UdpSender attacker;
  for (const auto& [address, port] : korvan::testing::DomainPorts(kDomain, 8)) {
    ASSERT_TRUE(attacker.Send(forged, address, port)) << port;
  }
  const auto cut = [&](const Datagram& d) {
    const auto hb = korvan::testing::FirstOf(d, korvan::testing::Kind::HEARTBEAT);
    return hb && korvan::testing::GetSequence(d, hb->body + 16, hb->little_endian) == sn &&
           korvan::testing::GetSequence(d, hb->body + 8, hb->little_endian) <=
               korvan::middleware::kSequenceCeiling + 1;
  };
  if (reported) {
    EXPECT_TRUE(WaitFor([&] { return handed_on->Any(cut); }));
  } else {
    EXPECT_TRUE(WaitFor([&] { return counters->held_back.load() > held_back; }));
  }

  // Writing and taking need the reader's lock; a reader stuck stepping would
  // hold it for good, so they run aside and the test waits with a deadline.
  std::atomic<bool> done{false};
  bool taken = false;
  std::thread exchange([&] {
    korvan::testing::Probe sent{7, 42};
    writer->write(&sent);
    korvan::testing::Probe got;
    dds::SampleInfo info;
    taken = WaitFor([&] {
      return reader->take_next_sample(&got, &info) == dds::RETCODE_OK && got.value == 42;
    });
    done = true;
  });
  if (!WaitFor([&] { return done.load(); }, 20s)) {
    // The stuck reader cannot be torn down: leave rather than hang the suite.
    std::fprintf(stderr, "the reader is stuck after the forged heartbeat\n");
    std::_Exit(EXIT_FAILURE);
  }
  exchange.join();
  if (!reported) {
    EXPECT_TRUE(taken);
  }
}

TEST(UnseenWriterHeartbeatTest, AForgedFirstFarAheadNeverLeavesTheReaderStuck) {
  // Far beyond any writer, and 2^39: more than a writer first heard may name,
  // and more than one delivering in process may ever be heard at.
  for (const bool reported : {true, false}) {
    for (const std::int64_t sn : {std::int64_t{0x1111111111111111}, std::int64_t{1} << 39}) {
      SCOPED_TRACE(::testing::Message() << sn << (reported ? " reported" : " not reported"));
      ExpectReaderTakesSamplesAfterForgedHeartbeat(sn, reported);
    }
  }
}

} // namespace
} // namespace unseen_writer_heartbeat
