// A reliable reader new to a writer steps from 0 up to the first number it
// is told, one at a time under its lock. Each participant of ours keeps its
// own record of a remote reliable writer and is told its numbers from a base
// (the first it heard less the ceiling), consistently in every kind of
// submessage, and its readers' acknowledgements leave renumbered back;
// best-effort readers step nothing and are told the writer's own numbers.
// What the link reads of a renumbered reply still tells whose request it answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "middleware/fastdds_rpc_client.h"
#include "middleware/writer_sequences.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"

namespace writer_renumbering {
namespace {

using namespace korvan::testing;
using korvan::middleware::kSequenceCeiling;
using korvan::middleware::Match;
using korvan::middleware::WriterSequences;

constexpr std::int64_t kNow = 1'000'000'000'000;
constexpr std::int64_t kFar = std::int64_t{1} << 40;
// Where the lowest number of the submessage after the header lies: a DATA's
// number, a HEARTBEAT's first, a GAP's start.
constexpr std::size_t kDataSnAt = 20 + 4 + 12;
constexpr std::size_t kFirstAt = 20 + 4 + 8;
constexpr std::size_t kLastAt = kFirstAt + 8;
// An ACKNACK's set base, after the header and an INFO_DST.
constexpr std::size_t kAckBaseAt = 20 + 16 + 4 + 8;

using Prefix = std::array<std::uint8_t, 12>;
constexpr Prefix kOurs{0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x7b};
constexpr Prefix kOurOther{0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x6b};

// The writer's submessage, heard by our participant `to`.
struct To {
  const Prefix& to;
  Kind kind;
  Bytes body;
};

Bytes Data(std::int64_t sn) {
  auto body = DataWithSequence(sn);
  const auto endpoints = Endpoints();
  std::copy(endpoints.begin() + 4, endpoints.end(), body.begin() + 8);
  return body;
}

class WriterRenumberingTest : public ::testing::Test {
protected:
  // The header's participant and Endpoints()'s writer, matched by a reader
  // of the participant `ours`.
  Match Writer(const Prefix& ours, bool best_effort = false) const {
    Match m{};
    const auto header = RtpsHeader();
    std::copy_n(header.begin() + 8, 12, m.remote.begin());
    std::copy_n(Endpoints().begin() + 4, 4, m.remote.begin() + 12);
    std::copy(ours.begin(), ours.end(), m.local.begin());
    m.local[15] = 0x07;
    m.best_effort = best_effort;
    return m;
  }

  // What the reader is handed, or nothing when the datagram is refused.
  std::optional<Datagram> Told(const To& heard, std::int64_t now = kNow) {
    const auto d = With(heard.kind, heard.body);
    std::vector<std::uint8_t> passed;
    if (korvan::middleware::CheckWriterSequences(d.data(), d.size(), Of(heard.to), now, passed) !=
        RtpsFraming::kWellFormed) {
      return std::nullopt;
    }
    return passed.empty() ? d : passed;
  }

  // Our reader's ACKNACK to the writer with the set's base `base`, as it leaves.
  Datagram Acknowledged(const Prefix& ours, std::int64_t base, std::uint8_t reader = 0x07) {
    auto d = RtpsHeader();
    std::copy(ours.begin(), ours.end(), d.begin() + 8);
    const auto header = RtpsHeader();
    Sub(d, Kind::INFO_DST, kLittleEndian, 12, Bytes(header.begin() + 8, header.begin() + 20));
    auto body = AckNackBody(base, 0, 0);
    body[3] = reader;
    Sub(d, Kind::ACKNACK, kLittleEndian, static_cast<std::uint16_t>(body.size()), body);
    Of(ours).NoteAcknowledgements(d.data(), d.size());
    return d;
  }

  // Each participant of ours keeps its own records.
  WriterSequences& Of(const Prefix& ours) { return ours == kOurs ? *table_ : other_; }

  std::unique_ptr<WriterSequences> table_ = std::make_unique<WriterSequences>();
  WriterSequences other_;
};

// Whatever the first submessage, the reader is told a first number within
// the ceiling, and every later one, of every kind, from the same base.
TEST_F(WriterRenumberingTest, AFarWritersNumbersReachTheReaderFromItsBase) {
  struct Case {
    const char* name;
    Kind kind;
    Bytes first;
    std::size_t lowest_at;
  };
  const Case cases[] = {
      {"a heartbeat", Kind::HEARTBEAT, HeartbeatBody(kFar, kFar + 9), kFirstAt},
      {"an empty writer's heartbeat", Kind::HEARTBEAT, HeartbeatBody(kFar, kFar - 1), kFirstAt},
      {"a sample", Kind::DATA, Data(kFar), kDataSnAt},
      {"a gap", Kind::GAP, GapBody(kFar, kFar + 10, 0, 0), kFirstAt},
  };
  for (const auto& c : cases) {
    table_ = std::make_unique<WriterSequences>();
    table_->Note(Writer(kOurs), 1);
    const auto first = Told(To(kOurs, c.kind, c.first));
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(GetSequence(*first, c.lowest_at, true), kSequenceCeiling + 1) << c.name;
    const std::int64_t base = kFar - 1 - kSequenceCeiling;

    const auto sample = Told(To(kOurs, Kind::DATA, Data(kFar + 12)));
    ASSERT_TRUE(sample) << c.name;
    EXPECT_EQ(GetSequence(*sample, kDataSnAt, true), kFar + 12 - base) << c.name;
    // The reader asks for what follows the first it was told.
    Acknowledged(kOurs, kSequenceCeiling + 1);
    const auto heartbeat = Told(To(kOurs, Kind::HEARTBEAT, HeartbeatBody(kFar + 2, kFar + 12, 9)));
    ASSERT_TRUE(heartbeat) << c.name;
    EXPECT_EQ(GetSequence(*heartbeat, kFirstAt, true), kFar + 2 - base) << c.name;
    EXPECT_EQ(GetSequence(*heartbeat, kLastAt, true), kFar + 12 - base) << c.name;
    // Below the base: a sample is old to the reader, a range starts at 1.
    EXPECT_FALSE(Told(To(kOurs, Kind::DATA, Data(base)))) << c.name;
    const auto early = Told(To(kOurs, Kind::HEARTBEAT, HeartbeatBody(base - 5, kFar + 12, 10)));
    ASSERT_TRUE(early) << c.name;
    EXPECT_EQ(GetSequence(*early, kFirstAt, true), 1) << c.name;
    const auto gap = Told(To(kOurs, Kind::GAP, GapBody(base - 5, base - 2, 32, 1)));
    ASSERT_TRUE(gap) << c.name;
    EXPECT_EQ(GetSequence(*gap, kFirstAt, true), 1) << c.name;
    EXPECT_EQ(GetSequence(*gap, kLastAt, true), 1) << c.name;
    EXPECT_EQ(GetU32(*gap, kLastAt + 8, true), 0u) << c.name;

    // The reader's acknowledgement of what it was told leaves as the writer's numbers.
    EXPECT_EQ(GetSequence(Acknowledged(kOurs, kFar + 13 - base), kAckBaseAt, true), kFar + 13)
        << c.name;
  }
}

// A HEARTBEAT's first steps the reader's mark up to it one number at a time,
// from wherever the reader's own samples left it: it reaches the reader no
// further than the room past the first number the reader last asked for,
// however far samples (forged or not) carried the writer's record. With two
// readers, the one further behind holds it.
TEST_F(WriterRenumberingTest, AHeartbeatsFirstReachesNoFurtherThanTheRoomPastWhatTheReaderAsked) {
  table_->Note(Writer(kOurs), 1);
  ASSERT_TRUE(Told(To(kOurs, Kind::DATA, Data(1))));
  Acknowledged(kOurs, 2);
  std::int64_t now = kNow;
  constexpr std::int64_t kTop = 20'001;
  for (std::int64_t sn = 201; sn <= kTop; sn += 200) {
    now += 1'000'000; // a millisecond: the room refilled
    ASSERT_TRUE(Told(To(kOurs, Kind::DATA, Data(sn)), now)) << sn;
  }
  const auto first_of = [&](std::uint32_t count) {
    const auto hb = Told(To(kOurs, Kind::HEARTBEAT, HeartbeatBody(kTop, kTop, count)), now);
    EXPECT_TRUE(hb);
    EXPECT_EQ(GetSequence(hb.value_or(Datagram(kLastAt + 8)), kLastAt, true), kTop);
    return GetSequence(hb.value_or(Datagram(kLastAt + 8)), kFirstAt, true);
  };
  EXPECT_EQ(first_of(2), 2 + kSequenceCeiling);
  Acknowledged(kOurs, 10'000);
  EXPECT_EQ(first_of(3), 10'000 + kSequenceCeiling);
  // An acknowledgement that left late takes nothing back.
  Acknowledged(kOurs, 9'000);
  EXPECT_EQ(first_of(4), 10'000 + kSequenceCeiling);
  Acknowledged(kOurs, kTop - 5);
  EXPECT_EQ(first_of(5), kTop);

  auto second = Writer(kOurs);
  second.local[15] = 0x08;
  table_->Note(second, 1);
  EXPECT_EQ(first_of(6), 1 + kSequenceCeiling);
  Acknowledged(kOurs, 5'000, 0x08);
  EXPECT_EQ(first_of(7), 5'000 + kSequenceCeiling);
}

// A writer that starts within the ceiling, a best-effort reader's writer and
// a writer no reader of ours matched are told as they are; acknowledgements
// to them leave as they are.
TEST_F(WriterRenumberingTest, NearWritersAndBestEffortReadersAreToldTheWritersOwnNumbers) {
  table_->Note(Writer(kOurs), 1);
  const auto near = Told(To(kOurs, Kind::HEARTBEAT, HeartbeatBody(1, kSequenceCeiling)));
  ASSERT_TRUE(near);
  EXPECT_EQ(GetSequence(*near, kLastAt, true), kSequenceCeiling);
  EXPECT_EQ(GetSequence(Acknowledged(kOurs, 40), kAckBaseAt, true), 40);

  WriterSequences best_effort;
  best_effort.Note(Writer(kOurs, true), 1);
  const auto sample = With(Kind::DATA, Data(kFar));
  std::vector<std::uint8_t> passed;
  EXPECT_EQ(korvan::middleware::CheckWriterSequences(sample.data(), sample.size(), best_effort,
                                                     kNow, passed),
            RtpsFraming::kWellFormed);
  EXPECT_TRUE(passed.empty());
}

// Each participant of ours counts from the first number it heard; a reader
// joining one counts from its participant's base.
TEST_F(WriterRenumberingTest, EachParticipantCountsFromWhatItHeardFirst) {
  table_->Note(Writer(kOurs), 1);
  ASSERT_TRUE(Told(To(kOurs, Kind::DATA, Data(kFar))));
  other_.Note(Writer(kOurOther), 1);
  const auto other = Told(To(kOurOther, Kind::DATA, Data(kFar + 100)));
  ASSERT_TRUE(other);
  EXPECT_EQ(GetSequence(*other, kDataSnAt, true), kSequenceCeiling + 1);
  EXPECT_EQ(GetSequence(Acknowledged(kOurOther, 5), kAckBaseAt, true),
            kFar + 100 - 1 - kSequenceCeiling + 5);

  auto joining = Writer(kOurs);
  joining.local[15] = 0x08;
  table_->Note(joining, 1);
  table_->Note(Writer(kOurs), -1);
  const auto ours = Told(To(kOurs, Kind::DATA, Data(kFar + 101)));
  ASSERT_TRUE(ours);
  EXPECT_EQ(GetSequence(*ours, kDataSnAt, true), kSequenceCeiling + 102);
}

// A renumbered reader reads a sample's own number less the base, while the
// related identity a writer that names no request writes is its own: such a
// reply names no request; one naming another writer's sample names it.
TEST(RenumberedRepliesTest, AReplyNamingItsOwnWriterNamesNoRequest) {
  eprosima::fastdds::rtps::GUID_t server;
  server.guidPrefix.value[0] = 1;
  server.entityId.value[3] = 3;
  eprosima::fastdds::rtps::GUID_t client = server;
  client.guidPrefix.value[0] = 2;
  eprosima::fastdds::dds::SampleInfo info;
  info.sample_identity.writer_guid(server);
  info.sample_identity.sequence_number(eprosima::fastdds::rtps::SequenceNumber_t(0, 258));
  info.related_sample_identity.writer_guid(server);
  info.related_sample_identity.sequence_number(eprosima::fastdds::rtps::SequenceNumber_t(7, 1));
  EXPECT_EQ(korvan::middleware::AnsweredRequest(info),
            eprosima::fastdds::rtps::SampleIdentity::unknown());
  info.related_sample_identity.writer_guid(client);
  EXPECT_EQ(korvan::middleware::AnsweredRequest(info), info.related_sample_identity);
}

} // namespace
} // namespace writer_renumbering
