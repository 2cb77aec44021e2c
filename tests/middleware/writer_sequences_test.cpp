// The plausibility of the numbers and counts of matched endpoints: a matched
// writer may not run further ahead than its ceiling at once nor faster than
// the rate, however long it was silent; an unmatched writer is held to the
// ceiling; a reliable reader is told a writer's numbers from a base, so that
// the first steps it within the ceiling too; a best-effort writer that ran
// ahead while its reader heard nothing is taken back, a reliable one never is.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "middleware/writer_sequences.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"

namespace writer_sequences {
namespace {

using korvan::middleware::kCountCeiling;
using korvan::middleware::kNsPerNumber;
using korvan::middleware::kSequenceCeiling;
using korvan::middleware::Match;
using korvan::middleware::RtpsFraming;
using korvan::middleware::Tracked;
using korvan::middleware::WriterSequences;
using korvan::testing::Datagram;
using korvan::testing::Kind;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kStart = 1000 * kSecond;

struct Writer {
  korvan::middleware::Guid guid{};
  explicit Writer(std::uint32_t id) {
    for (int i = 0; i < 4; ++i) {
      guid[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(id >> (8 * i));
    }
    guid[14] = 1;
    guid[15] = 3;
  }
  Match With(std::uint8_t reader, bool best_effort = false, bool in_process = false) const {
    Match m{guid, {}, best_effort, false, in_process};
    m.local[15] = reader;
    return m;
  }
  bool Send(WriterSequences& table, std::int64_t sn, std::int64_t now,
            Tracked tracked = Tracked::kSequence) const {
    return table.Admit({guid.data(), guid.data() + 12, sn, tracked}, now);
  }
};

// A writer matched by one reader of ours, heard at 1000 samples a second up
// to number 5000.
class WriterSequencesTest : public ::testing::Test {
protected:
  void Start(bool best_effort) {
    table_ = std::make_unique<WriterSequences>();
    table_->Note(controller_.With(1, best_effort), 1);
    for (std::int64_t sn = 1; sn <= 5000; ++sn) {
      ASSERT_TRUE(controller_.Send(*table_, sn, kStart + sn * kMs));
    }
  }
  void SetUp() override { Start(false); }
  static std::int64_t Last() { return kStart + 5 * kSecond; }

  std::unique_ptr<WriterSequences> table_;
  Writer controller_{1};
};

// Every route a forger took against the earlier table, as cases: the writer
// is the reliable one heard up to 5000, and each case sends its numbers at
// the times given; none may move the writer, and the genuine next sample
// passes afterwards.
TEST_F(WriterSequencesTest, ForgedRoutesAreRefused) {
  struct Step {
    std::int64_t sn;
    std::int64_t at;
  };
  struct Route {
    const char* name;
    std::vector<Step> steps;
  };
  std::vector<Step> walk;
  for (int i = 1; i <= 40; ++i) {
    walk.push_back({5000 + 2000 * i, Last() + i * kSecond / 4});
  }
  const std::vector<Route> routes = {
      {"2^40 after a flood of invented writers", {{std::int64_t{1} << 40, Last() + 40 * kSecond}}},
      {"+400,000 after 67 s of silence", {{405'000, Last() + 67 * kSecond}}},
      {"past the ceiling after an hour of silence",
       {{5000 + kSequenceCeiling + 1, Last() + 3600 * kSecond}}},
      {"a slow walk of +2,000 every 0.25 s", walk},
      {"2^32 once heard", {{std::int64_t{1} << 32, Last() + kSecond}}},
  };
  for (const auto& route : routes) {
    SetUp();
    if (route.name[0] == '2') {
      for (std::uint32_t id = 100; id < 20'000; ++id) {
        EXPECT_TRUE(Writer(id).Send(*table_, kSequenceCeiling, Last() + kSecond));
      }
    }
    std::int64_t now = Last();
    for (const auto& step : route.steps) {
      EXPECT_FALSE(controller_.Send(*table_, step.sn, step.at)) << route.name << " " << step.sn;
      now = step.at;
    }
    EXPECT_TRUE(controller_.Send(*table_, 5001, now + kMs)) << route.name;
    EXPECT_TRUE(controller_.Send(*table_, 5001 + kSequenceCeiling, now + kSecond)) << route.name;
  }
}

// What an advance may take: the ceiling at once, regained at the rate and
// no faster, exactly (refilling loses nothing to rounding).
TEST_F(WriterSequencesTest, TheRoomIsTheCeilingRegainedAtTheRate) {
  const std::int64_t t = Last() + 3600 * kSecond;
  EXPECT_TRUE(controller_.Send(*table_, 5000 + kSequenceCeiling, t));
  EXPECT_FALSE(controller_.Send(*table_, 5000 + kSequenceCeiling + 1, t));
  // Emptied: one number every kNsPerNumber, the datagrams now early, now
  // late; rounding the room at each datagram would refuse the early ones.
  std::int64_t sn = 5000 + kSequenceCeiling;
  std::int64_t now = t;
  for (std::int64_t k = 1; k <= 100'000; ++k) {
    now = t + k * kNsPerNumber + (k % 2 == 1 ? 3001 : 0);
    ASSERT_TRUE(controller_.Send(*table_, ++sn, now)) << k;
  }
  now = t + 100'000 * kNsPerNumber;
  EXPECT_FALSE(controller_.Send(*table_, sn + 1, now + kNsPerNumber - 1));
  EXPECT_TRUE(controller_.Send(*table_, sn + 1, now + kNsPerNumber));
  // A clock set back an hour: the room refills from there on, not an hour later.
  const std::int64_t back = now - 3600 * kSecond;
  EXPECT_FALSE(controller_.Send(*table_, sn + 2, back));
  EXPECT_TRUE(
      controller_.Send(*table_, sn + 1 + kSequenceCeiling, back + kSequenceCeiling * kNsPerNumber));
}

// Counts have a small room of their own: a HEARTBEAT count 2,048 ahead is
// refused while the sequence numbers could still advance that far.
TEST_F(WriterSequencesTest, CountsHaveTheirOwnSmallAllowance) {
  const std::int64_t t = Last() + 10 * kSecond;
  ASSERT_TRUE(controller_.Send(*table_, 100, Last(), Tracked::kCount));
  EXPECT_FALSE(controller_.Send(*table_, 100 + 2048, t, Tracked::kCount));
  EXPECT_FALSE(controller_.Send(*table_, 100 + kCountCeiling + 1, t, Tracked::kCount));
  EXPECT_TRUE(controller_.Send(*table_, 100 + kCountCeiling, t, Tracked::kCount));
  EXPECT_TRUE(controller_.Send(*table_, 5000 + kSequenceCeiling, t));

  // A reader's acknacks are counted per writer of ours.
  const Writer reader(9);
  Match acks{reader.guid, {}, false, true, false};
  acks.local[15] = 7;
  table_->Note(acks, 1);
  const std::uint8_t ours[4] = {0, 0, 0, 7};
  const std::uint8_t other[4] = {0, 0, 0, 8};
  const auto ack = [&](const std::uint8_t* writer, std::int64_t count) {
    return table_->Admit(
        {reader.guid.data(), reader.guid.data() + 12, count, Tracked::kCount, writer}, t);
  };
  EXPECT_TRUE(ack(ours, 3000));
  EXPECT_FALSE(ack(ours, 3000 + kCountCeiling + 1));
  EXPECT_TRUE(ack(other, std::int64_t{1} << 31)); // not matched with that writer: not judged
}

// A record lives exactly as long as the match: a writer no reader matched
// (or whose match is not reported yet) is held to the ceiling, but for the
// announcer of participants, and a writer matched anew starts from its first
// number.
TEST_F(WriterSequencesTest, OnlyMatchedWritersAreJudgedForAsLongAsTheyAreMatched) {
  const Writer stranger(2);
  EXPECT_FALSE(stranger.Send(*table_, std::int64_t{1} << 62, Last()));
  EXPECT_FALSE(stranger.Send(*table_, kSequenceCeiling + 1, Last()));
  EXPECT_TRUE(stranger.Send(*table_, kSequenceCeiling, Last()));
  EXPECT_TRUE(stranger.Send(*table_, 3, Last()));
  Writer announcer(2);
  std::copy_n(std::array<std::uint8_t, 4>{0, 1, 0, 0xc2}.begin(), 4, announcer.guid.begin() + 12);
  EXPECT_TRUE(announcer.Send(*table_, std::int64_t{1} << 40, Last()));

  // A second reader of ours matches the writer, then leaves: the first
  // reader's match keeps the record.
  table_->Note(controller_.With(2), 1);
  EXPECT_TRUE(table_->IsMatched(controller_.With(2)));
  EXPECT_TRUE(controller_.Send(*table_, 5000, Last()));
  table_->Note(controller_.With(2), -1);
  EXPECT_FALSE(controller_.Send(*table_, 5000 + kSequenceCeiling + 1, Last()));
  table_->Note(controller_.With(1), -1);
  EXPECT_FALSE(controller_.Send(*table_, 7'000'000, Last()));

  // Matched again by a new reader (a reader recreated): a first number again.
  table_->Note(controller_.With(3), 1);
  EXPECT_TRUE(controller_.Send(*table_, 7'000'000, Last()));
  EXPECT_FALSE(controller_.Send(*table_, 7'000'000 + kSequenceCeiling + 1, Last()));

  // The reader deleted, every match of it ends.
  table_->Forget(controller_.With(3).local);
  EXPECT_FALSE(table_->IsMatched(controller_.With(3)));
  table_->Note(controller_.With(4), 1);
  EXPECT_TRUE(controller_.Send(*table_, 9'000'000, Last()));
}

// A best-effort reader steps nothing on a sample: its writer's numbers pass
// however far ahead (a process stalled for seconds, a host suspended). A
// reliable writer's are held to the room once heard; its first number is
// taken as it comes, a remote one's counted from a base. A first count is
// taken as it comes in every case.
TEST(WriterSequencesFirstTest, EachKindOfWriterByItsReaders) {
  struct Case {
    const char* name;
    bool best_effort;
    bool in_process;
    bool far_later_passes;
  };
  for (const auto& c :
       {Case{"best effort", true, false, true}, Case{"remote and reliable", false, false, false},
        Case{"in process and reliable", false, true, false}}) {
    WriterSequences table;
    const Writer writer(5);
    table.Note(writer.With(1, c.best_effort, c.in_process), 1);
    EXPECT_TRUE(writer.Send(table, 10 * kCountCeiling, kStart, Tracked::kCount)) << c.name;
    EXPECT_TRUE(writer.Send(table, 1000, kStart)) << c.name;
    EXPECT_TRUE(writer.Send(table, kSequenceCeiling, kStart)) << c.name;
    // Five seconds of a 1 kHz stream missed, then a number far beyond.
    EXPECT_EQ(writer.Send(table, 6000, kStart + 5 * kSecond), c.far_later_passes) << c.name;
    EXPECT_EQ(writer.Send(table, std::int64_t{1} << 40, kStart + 5 * kSecond), c.far_later_passes)
        << c.name;
  }
}

// The first datagrams of a writer, by the table of cases: matched, each
// passes and tells the reader a first number within the ceiling; before its
// match is reported, the ceiling holds it.
TEST(WriterSequencesFirstTest, FirstDatagramsOfAMatchedWriter) {
  const auto header = korvan::testing::RtpsHeader();
  Match match{};
  std::copy_n(header.begin() + 8, 12, match.remote.begin());
  const auto endpoints = korvan::testing::Endpoints();
  std::copy_n(endpoints.begin() + 4, 4, match.remote.begin() + 12);
  for (const auto& c : korvan::testing::FirstNumbersOfAMatchedWriter()) {
    ASSERT_EQ(korvan::middleware::CheckRtpsFraming(c.datagram.data(), c.datagram.size()),
              RtpsFraming::kWellFormed)
        << c.name;
    WriterSequences table;
    table.Note(match, 1);
    std::vector<std::uint8_t> passed;
    EXPECT_EQ(korvan::middleware::CheckWriterSequences(c.datagram.data(), c.datagram.size(), table,
                                                       kStart, passed),
              RtpsFraming::kWellFormed)
        << c.name;
    // DATA's number, or a HEARTBEAT's first and a GAP's start.
    const auto& told = passed.empty() ? c.datagram : passed;
    const std::size_t at = c.datagram[20] == 0x15 ? 36 : 32;
    EXPECT_LE(korvan::testing::GetSequence(told, at, true), kSequenceCeiling + 1) << c.name;
    WriterSequences unreported;
    EXPECT_EQ(korvan::middleware::CheckWriterSequences(c.datagram.data(), c.datagram.size(),
                                                       unreported, kStart, passed),
              c.expected)
        << c.name;
  }
}

// Writers at the paces the table must keep taking, heard as a receive thread
// hears them: every `stall_every` the thread is held up for `stall`, and what
// was sent meanwhile comes in back to back (10 µs apart) when it resumes.
// The clock is the test's, so hours pass in moments.
TEST(WriterSequencePaceTest, GenuineWritersAreNeverRefused) {
  struct Pace {
    const char* name;
    std::int64_t per_second;
    std::int64_t seconds;
    std::int64_t stall_every;
    std::int64_t stall;
    std::int64_t pause_every; // the writer pauses for pause_every / 2 of each period
  };
  for (const auto& pace : {
           Pace{"a state stream at 1 kHz for an hour, held up 20 ms a minute, pausing", 1000, 3600,
                60 * kSecond, 20 * kMs, 600 * kSecond},
           Pace{"a state stream at 1 kHz, held up 100 ms every 10 s", 1000, 600, 10 * kSecond,
                100 * kMs, 0},
           Pace{"a reply writer answering three programs calling in loops", 12'000, 120,
                10 * kSecond, 50 * kMs, 0},
       }) {
    for (const bool best_effort : {false, true}) {
      WriterSequences table;
      const Writer writer(7);
      table.Note(writer.With(1, best_effort), 1);
      std::int64_t refused = 0;
      std::int64_t backlog = 0;
      std::int64_t sn = 0;
      const std::int64_t step = kSecond / pace.per_second;
      for (std::int64_t sent = kStart; sent < kStart + pace.seconds * kSecond; sent += step) {
        const std::int64_t phase = pace.pause_every > 0 ? (sent - kStart) % pace.pause_every : 0;
        if (phase >= pace.pause_every / 2 && pace.pause_every > 0) {
          continue;
        }
        const std::int64_t stall_start = sent - (sent - kStart) % pace.stall_every;
        const bool held = sent - stall_start < pace.stall;
        backlog = held ? backlog + 1 : 0;
        const std::int64_t heard = held ? stall_start + pace.stall + backlog * 10'000 : sent;
        refused += writer.Send(table, ++sn, heard) ? 0 : 1;
      }
      EXPECT_EQ(refused, 0) << pace.name << (best_effort ? " (best effort)" : " (reliable)");
    }
  }
}

TEST_F(WriterSequencesTest, ReceiveThreadsJudgeAtTheSameTime) {
  std::vector<Writer> writers;
  for (std::uint32_t w = 0; w < 200; ++w) {
    writers.emplace_back(10 + w);
    table_->Note(writers.back().With(1), 1);
  }
  std::atomic<int> refused_in_step{0};
  std::atomic<int> jumps_passed{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t w = t * 50; w < (t + 1) * 50; ++w) {
        for (std::int64_t sn = 1; sn <= 200; ++sn) {
          refused_in_step += writers[w].Send(*table_, sn, Last() + sn * kMs) ? 0 : 1;
        }
        jumps_passed += writers[w].Send(*table_, std::int64_t{1} << 40, Last() + kSecond) ? 1 : 0;
      }
    });
  }
  // Matches come and go meanwhile, as discovery reports them.
  for (std::uint8_t reader = 2; reader < 200; ++reader) {
    table_->Note(controller_.With(reader), 1);
    table_->Note(controller_.With(reader), -1);
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(refused_in_step.load(), 0);
  EXPECT_EQ(jumps_passed.load(), 0);
}

// A datagram's writer is the header's participant or the one a full-sized
// INFO_SRC names; a jump is judged against that writer, and a HEARTBEAT by
// the larger of its first and last and by its count.
TEST(WriterSequenceCheckTest, JudgesEachWriterOfADatagramBySource) {
  using namespace korvan::testing;
  WriterSequences table;
  const auto header = RtpsHeader();
  Match by_header{};
  std::copy_n(header.begin() + 8, 12, by_header.remote.begin());
  std::copy_n(Endpoints().begin() + 4, 4, by_header.remote.begin() + 12);
  Match by_source = by_header;
  for (std::uint8_t i = 0; i < 12; ++i) {
    by_source.remote[i] = static_cast<std::uint8_t>(0x50 + i);
  }
  table.Note(by_header, 1);
  table.Note(by_source, 1);
  auto data = [](std::int64_t sn, bool via_info_source) {
    auto d = RtpsHeader();
    if (via_info_source) {
      Bytes source{0, 0, 0, 0, 2, 3, 1, 15};
      for (std::uint8_t i = 0; i < 12; ++i) {
        source.push_back(static_cast<std::uint8_t>(0x50 + i));
      }
      Sub(d, Kind::INFO_SRC, kLittleEndian, 20, source);
    }
    auto body = DataWithSequence(sn);
    std::copy_n(Endpoints().begin() + 4, 4, body.begin() + 8);
    Sub(d, Kind::DATA, kLittleEndian, static_cast<std::uint16_t>(body.size()), body);
    return d;
  };
  std::vector<std::uint8_t> passed;
  auto check = [&](const Datagram& d) {
    return korvan::middleware::CheckWriterSequences(d.data(), d.size(), table, kStart, passed);
  };
  EXPECT_EQ(check(data(10, false)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(data(10 + 1000, true)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(data(10 + kSequenceCeiling + 1, false)), RtpsFraming::kSequenceJump);
  EXPECT_EQ(check(data(1010 + kSequenceCeiling, true)), RtpsFraming::kWellFormed);
  // A heartbeat announcing everything below 2^32 lost reaches the reader cut:
  // lost only what was below the highest number heard (10).
  EXPECT_EQ(check(With(Kind::HEARTBEAT, HeartbeatBody(std::int64_t{1} << 32, 5, 1))),
            RtpsFraming::kWellFormed);
  ASSERT_FALSE(passed.empty());
  EXPECT_EQ(korvan::testing::GetSequence(passed, 20 + 4 + 8, true), 11);
  EXPECT_EQ(korvan::testing::GetSequence(passed, 20 + 4 + 16, true), 10);
  EXPECT_EQ(check(With(Kind::HEARTBEAT, HeartbeatBody(1, 10, 5))), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(data(11, false)), RtpsFraming::kWellFormed);
}

// Fast DDS counts a writer's heartbeats to all its readers together, and a
// reader's acknacks to all its writers: a peer sees the count jump by what
// went to the others (a type-lookup reply writer's heartbeats to a
// controller, as captured: 11, then 82 within 132 ms). Such a count reaches
// the peer as the next after the highest passed, which it takes as well; a
// forged one gains no more than the room, and once the room is spent a count
// beyond it is refused.
TEST(WriterSequenceCheckTest, CountsBeyondTheirRoomPassAsTheNext) {
  using namespace korvan::testing;
  WriterSequences table;
  const auto header = RtpsHeader();
  const auto endpoints = Endpoints();
  Match writer{};
  std::copy_n(header.begin() + 8, 12, writer.remote.begin());
  std::copy_n(endpoints.begin() + 4, 4, writer.remote.begin() + 12);
  Match reader = writer;
  std::copy_n(endpoints.begin(), 4, reader.remote.begin() + 12);
  std::copy_n(endpoints.begin() + 4, 4, reader.local.begin() + 12);
  reader.remote_is_reader = true;
  table.Note(writer, 1);
  table.Note(reader, 1);
  const auto heartbeat = [](std::uint32_t count) {
    return With(Kind::HEARTBEAT, HeartbeatBody(1, 10, count));
  };
  const auto acknack = [&](std::uint32_t count) {
    auto body = endpoints;
    PutSet(body, 11, 0, 0);
    PutU32(body, count);
    return With(Kind::ACKNACK, body);
  };
  constexpr std::size_t kHeartbeatCountAt = 48;
  constexpr std::size_t kAckNackCountAt = 44;
  const struct {
    const char* what;
    Datagram datagram;
    std::size_t count_at;
    std::int64_t at_ms;
    RtpsFraming verdict;
    std::uint32_t handed_on;
  } cases[] = {
      {"first heartbeat", heartbeat(11), kHeartbeatCountAt, 0, RtpsFraming::kWellFormed, 11},
      {"heartbeats went to other readers", heartbeat(82), kHeartbeatCountAt, 132,
       RtpsFraming::kWellFormed, 12},
      {"and on", heartbeat(83), kHeartbeatCountAt, 252, RtpsFraming::kWellFormed, 13},
      {"within the room", heartbeat(13 + kCountCeiling), kHeartbeatCountAt, 525,
       RtpsFraming::kWellFormed, 13 + kCountCeiling},
      {"below the highest", heartbeat(20), kHeartbeatCountAt, 600, RtpsFraming::kWellFormed, 20},
      {"forged far ahead", heartbeat(0x7fffffff), kHeartbeatCountAt, 700, RtpsFraming::kWellFormed,
       14 + kCountCeiling},
      {"first acknack", acknack(5), kAckNackCountAt, 700, RtpsFraming::kWellFormed, 5},
      {"acknacks went to other writers", acknack(5000), kAckNackCountAt, 900,
       RtpsFraming::kWellFormed, 6},
  };
  std::vector<std::uint8_t> passed;
  for (const auto& c : cases) {
    EXPECT_EQ(korvan::middleware::CheckWriterSequences(c.datagram.data(), c.datagram.size(), table,
                                                       kStart + c.at_ms * kMs, passed),
              c.verdict)
        << c.what;
    const auto& handed = passed.empty() ? c.datagram : passed;
    ASSERT_EQ(handed.size(), c.datagram.size()) << c.what;
    std::uint32_t count = 0;
    std::memcpy(&count, handed.data() + c.count_at, 4);
    EXPECT_EQ(count, c.handed_on) << c.what;
  }

  // A flood of forged counts at one instant spends the room one at a time.
  const std::int64_t flood_at = kStart + kSecond;
  for (std::int64_t n = 0; n < kCountCeiling; ++n) {
    const auto d = heartbeat(0x7fffffff);
    ASSERT_EQ(korvan::middleware::CheckWriterSequences(d.data(), d.size(), table, flood_at, passed),
              RtpsFraming::kWellFormed)
        << n;
  }
  const auto d = heartbeat(0x7fffffff);
  EXPECT_EQ(korvan::middleware::CheckWriterSequences(d.data(), d.size(), table, flood_at, passed),
            RtpsFraming::kSequenceJump);
}

// A reliable reader steps through a GAP's run one number at a time, so a run
// longer than the longest reaches it cut, without its list; a genuine one
// (a type-lookup reply writer skipping 65 replies to others, as captured)
// then comes again for the rest. The cut GAP is judged as what it names.
TEST(WriterSequenceCheckTest, LongGapRunsAreCut) {
  using namespace korvan::testing;
  using korvan::middleware::kMaxGapRun;
  WriterSequences table;
  const auto header = RtpsHeader();
  Match writer{};
  std::copy_n(header.begin() + 8, 12, writer.remote.begin());
  std::copy_n(Endpoints().begin() + 4, 4, writer.remote.begin() + 12);
  table.Note(writer, 1);
  const auto gap = [](std::int64_t start, std::int64_t base, std::uint32_t bits) {
    return With(Kind::GAP, GapBody(start, base, bits, (bits + 31) / 32));
  };
  const auto read_sn = [](const std::vector<std::uint8_t>& d, std::size_t at) {
    std::int32_t high = 0;
    std::uint32_t low = 0;
    std::memcpy(&high, d.data() + at, 4);
    std::memcpy(&low, d.data() + at + 4, 4);
    return (std::int64_t{high} << 32) | low;
  };
  constexpr std::size_t kBaseAt = 20 + 4 + 16;
  constexpr std::size_t kBitsAt = kBaseAt + 8;
  const struct {
    const char* what;
    Datagram datagram;
    RtpsFraming verdict;
    std::int64_t base;
    std::uint32_t bits;
  } cases[] = {
      {"the longest run, with its list", gap(1, 1 + kMaxGapRun, 32), RtpsFraming::kWellFormed,
       1 + kMaxGapRun, 32},
      {"a genuine longer run", gap(66, 66 + 2 * kMaxGapRun, 0), RtpsFraming::kWellFormed,
       66 + kMaxGapRun, 0},
      {"its list dropped with it", gap(100, 200 + kMaxGapRun, 64), RtpsFraming::kWellFormed,
       100 + kMaxGapRun, 0},
      {"a run from 1 past the ceiling", gap(1, std::int64_t{1} << 40, 0), RtpsFraming::kWellFormed,
       1 + kMaxGapRun, 0},
      // Cut to the room, the run is empty: the reader walks nothing.
      {"a start past the room", gap(std::int64_t{1} << 40, (std::int64_t{1} << 40) + 100, 0),
       RtpsFraming::kWellFormed, std::int64_t{1} << 40, 0},
  };
  std::vector<std::uint8_t> passed;
  for (const auto& c : cases) {
    EXPECT_EQ(korvan::middleware::CheckWriterSequences(c.datagram.data(), c.datagram.size(), table,
                                                       kStart, passed),
              c.verdict)
        << c.what;
    if (c.verdict != RtpsFraming::kWellFormed) {
      continue;
    }
    const auto& handed = passed.empty() ? c.datagram : passed;
    ASSERT_EQ(handed.size(), c.datagram.size()) << c.what;
    EXPECT_EQ(read_sn(handed, kBaseAt), c.base) << c.what;
    std::uint32_t bits = 0;
    std::memcpy(&bits, handed.data() + kBitsAt, 4);
    EXPECT_EQ(bits, c.bits) << c.what;
  }
}

// The header's participant and Endpoints()'s writer, matched by a reader of
// ours, and what the guard hands that reader of each datagram checked.
class HeartbeatCutTest : public ::testing::Test {
protected:
  HeartbeatCutTest() {
    const auto header = korvan::testing::RtpsHeader();
    Match writer{};
    std::copy_n(header.begin() + 8, 12, writer.remote.begin());
    std::copy_n(korvan::testing::Endpoints().begin() + 4, 4, writer.remote.begin() + 12);
    table_.Note(writer, 1);
  }

  static Datagram Sample(std::int64_t sn) {
    auto body = korvan::testing::DataWithSequence(sn);
    std::copy_n(korvan::testing::Endpoints().begin() + 4, 4, body.begin() + 8);
    return korvan::testing::With(Kind::DATA, body);
  }

  // `d` with a heartbeat of the writer appended.
  static Datagram WithHeartbeat(Datagram d, std::int64_t first, std::int64_t last) {
    const auto hb = korvan::testing::HeartbeatBody(first, last, 1);
    korvan::testing::Sub(d, Kind::HEARTBEAT, korvan::testing::kLittleEndian,
                         static_cast<std::uint16_t>(hb.size()), hb);
    return d;
  }

  RtpsFraming Check(const Datagram& d, std::int64_t now) {
    return korvan::middleware::CheckWriterSequences(d.data(), d.size(), table_, now, passed_);
  }

  // Our reader asks the writer for what follows `told` (as it counts).
  void Acknowledge(std::int64_t told) {
    auto d = korvan::testing::RtpsHeader();
    const auto writer = korvan::testing::RtpsHeader();
    std::fill(d.begin() + 8, d.begin() + 20, 0);
    korvan::testing::Sub(d, Kind::INFO_DST, korvan::testing::kLittleEndian, 12,
                         Datagram(writer.begin() + 8, writer.begin() + 20));
    const auto body = korvan::testing::AckNackBody(told + 1, 0, 0);
    korvan::testing::Sub(d, Kind::ACKNACK, korvan::testing::kLittleEndian,
                         static_cast<std::uint16_t>(body.size()), body);
    table_.NoteAcknowledgements(d.data(), d.size());
  }

  // The first and last the reader is told by the heartbeat that ends the
  // datagram checked last.
  std::pair<std::int64_t, std::int64_t> Told(const Datagram& checked) const {
    const auto& d = passed_.empty() ? checked : passed_;
    const std::size_t first_at = d.size() - 20;
    return {korvan::testing::GetSequence(d, first_at, true),
            korvan::testing::GetSequence(d, first_at + 8, true)};
  }

  static constexpr std::int64_t kFar = std::int64_t{1} << 40;
  WriterSequences table_;
  std::vector<std::uint8_t> passed_;
};

// A writer that serves many readers (a controller's type-lookup replies)
// tells a new one of the numbers not meant for it with one GAP from where the
// reader asked, a dozen for each program it has served, and sends the reply
// after it. Cut, the reader walks what it is handed and asks again, and once
// the writer's first few round trips are spent each waits for its periodic
// heartbeat (3 s): a program started beside a controller that had served a
// few dozen others missed its 2 s search. The run reaches the reader whole and
// carries the record to the reply. The same run starting past where the
// reader asked would leave an entry in the reader for each number it skips:
// it is cut to the room.
TEST_F(HeartbeatCutTest, AReaderReachesItsReplyPastALongGapAtOnce) {
  constexpr std::int64_t kFirst = 231;
  constexpr std::int64_t kReply = 3'736;
  constexpr std::size_t kGapBaseAt = 40; // header, submessage header, ids, start
  constexpr std::size_t kReplyAt = 68;   // then the DATA's header, flags and ids
  const auto gap_then_reply = [](std::int64_t start) {
    auto d = korvan::testing::With(Kind::GAP, korvan::testing::GapBody(start, kReply, 0, 0));
    const auto reply = Sample(kReply);
    d.insert(d.end(), reply.begin() + 20, reply.end());
    return d;
  };
  const auto heartbeat = WithHeartbeat(korvan::testing::RtpsHeader(), kFirst, kReply - 11);
  ASSERT_EQ(Check(heartbeat, kStart), RtpsFraming::kWellFormed);
  Acknowledge(kFirst - 1);

  const auto past = gap_then_reply(kFirst + 1);
  ASSERT_EQ(Check(past, kStart + kMs), RtpsFraming::kSequenceJump);
  const auto skipped =
      korvan::testing::With(Kind::GAP, korvan::testing::GapBody(kFirst + 1, kReply, 0, 0));
  ASSERT_EQ(Check(skipped, kStart + kMs), RtpsFraming::kWellFormed);
  EXPECT_LE(korvan::testing::GetSequence(passed_.empty() ? skipped : passed_, kGapBaseAt, true),
            kFirst + 2 * kSequenceCeiling);

  const auto from_asked = gap_then_reply(kFirst);
  ASSERT_EQ(Check(from_asked, kStart + 2 * kMs), RtpsFraming::kWellFormed);
  const auto& told = passed_.empty() ? from_asked : passed_;
  const std::int64_t base = kReply - korvan::testing::GetSequence(told, kReplyAt, true);
  EXPECT_EQ(korvan::testing::GetSequence(told, kGapBaseAt, true) + base, kReply);
}

// A writer keeps its history for a reader that has not acknowledged it (a
// controller's type-lookup reply writer, for programs that came and went), so
// a new reader may first hear one old sample repaired and, in the same
// datagram, a heartbeat naming 276 numbers past it. The heartbeat reaches the
// reader cut to the room; the samples it then asks for carry the record on,
// and the writer's heartbeats pass whole again. Before, the writer was
// refused for good.
TEST_F(HeartbeatCutTest, AHistoryLongerThanTheRoomIsCaughtUpWith) {
  const auto first = WithHeartbeat(Sample(159), 95, 435);
  ASSERT_EQ(Check(first, kStart), RtpsFraming::kWellFormed);
  EXPECT_EQ(Told(first), std::pair(std::int64_t{95}, 159 + kSequenceCeiling));
  // The samples asked for, as fast as the writer repairs them.
  std::int64_t now = kStart;
  for (std::int64_t sn = 160; sn <= 435; ++sn) {
    now += kNsPerNumber;
    ASSERT_EQ(Check(Sample(sn), now), RtpsFraming::kWellFormed) << sn;
  }
  const auto whole = WithHeartbeat(Sample(436), 95, 436);
  ASSERT_EQ(Check(whole, now + kMs), RtpsFraming::kWellFormed);
  EXPECT_TRUE(passed_.empty());
}

// Forged heartbeats far ahead, however many and whatever their first, never
// tell the reader a first past the number after the writer's highest, nor
// move it: a range from 1 repeated must not carry the highest on, or a first
// below it would then pass as old and the reader step toward it.
TEST_F(HeartbeatCutTest, ForgedHeartbeatsFarAheadMoveNothing) {
  ASSERT_EQ(Check(Sample(1000), kStart), RtpsFraming::kWellFormed);
  // The reader is told the writer's numbers from this.
  const std::int64_t base = 1000 - 1 - kSequenceCeiling;
  Acknowledge(1000 - base);
  const auto from_one =
      korvan::testing::With(Kind::HEARTBEAT, korvan::testing::HeartbeatBody(1, kFar));
  const auto far =
      korvan::testing::With(Kind::HEARTBEAT, korvan::testing::HeartbeatBody(kFar, kFar));
  std::int64_t now = kStart;
  for (int i = 1; i <= 100; ++i) {
    now += kMs;
    ASSERT_EQ(Check(from_one, now), RtpsFraming::kWellFormed);
    EXPECT_EQ(Told(from_one), std::pair(std::int64_t{1}, 1000 + kSequenceCeiling - base)) << i;
  }
  const auto ahead =
      korvan::testing::With(Kind::HEARTBEAT, korvan::testing::HeartbeatBody(2000, 2000));
  for (const auto* forged : {&far, &ahead}) {
    ASSERT_EQ(Check(*forged, now + kSecond), RtpsFraming::kWellFormed);
    EXPECT_EQ(Told(*forged), std::pair(1001 - base, 1000 + kSequenceCeiling - base));
  }
  EXPECT_EQ(Check(Sample(1001), now + kSecond), RtpsFraming::kWellFormed);
}

// A first number is taken on trust, but a first heartbeat's range moves the
// record no further than the room: one naming everything up to 2^40 would
// otherwise let a second at 2^40 pass as old and the reader step toward it.
// Its first reaches the reader no further than the room past what the reader
// last asked for either.
TEST_F(HeartbeatCutTest, AFirstHeartbeatsRangeReachesNoFurtherThanTheRoom) {
  const auto all = korvan::testing::With(Kind::HEARTBEAT, korvan::testing::HeartbeatBody(1, kFar));
  ASSERT_EQ(Check(all, kStart), RtpsFraming::kWellFormed);
  EXPECT_EQ(Told(all), std::pair(std::int64_t{1}, 1 + kSequenceCeiling));
  const auto far =
      korvan::testing::With(Kind::HEARTBEAT, korvan::testing::HeartbeatBody(kFar, kFar));
  ASSERT_EQ(Check(far, kStart + kSecond), RtpsFraming::kWellFormed);
  EXPECT_EQ(Told(far), std::pair(1 + kSequenceCeiling, 1 + 2 * kSequenceCeiling));
  Acknowledge(1 + kSequenceCeiling);
  ASSERT_EQ(Check(far, kStart + 2 * kSecond), RtpsFraming::kWellFormed);
  EXPECT_EQ(Told(far), std::pair(2 + kSequenceCeiling, 1 + 2 * kSequenceCeiling));
}

} // namespace
} // namespace writer_sequences
