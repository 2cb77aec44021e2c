// The per-writer plausibility of sequence numbers: a writer's number may not
// run further ahead than it could have written since it was last heard, and
// new writers (a restarted controller) are taken as they come.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "middleware/own_participants.h"
#include "middleware/writer_sequences.h"
#include "support/rtps_number_datagrams.h"

namespace {

using korvan::middleware::kSequenceBurst;
using korvan::middleware::kSequenceRate;
using korvan::middleware::RtpsFraming;
using korvan::middleware::WriterSequences;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kStart = 1000 * kSecond;

struct Writer {
  std::array<std::uint8_t, 12> prefix{};
  std::array<std::uint8_t, 4> entity{0, 0, 1, 3};
  explicit Writer(std::uint32_t id) {
    for (int i = 0; i < 4; ++i) {
      prefix[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(id >> (8 * i));
    }
  }
  bool Send(WriterSequences& table, std::int64_t sn, std::int64_t now) const {
    return table.Admit(prefix.data(), entity.data(), sn, now);
  }
};

class WriterSequencesTest : public ::testing::Test {
protected:
  // Heard at 1000 samples a second up to number 5000.
  void SetUp() override {
    for (std::int64_t sn = 1; sn <= 5000; ++sn) {
      ASSERT_TRUE(controller_.Send(*table_, sn, kStart + sn * kSecond / 1000));
    }
  }
  std::int64_t Last() const { return kStart + 5 * kSecond; }

  std::unique_ptr<WriterSequences> table_ = std::make_unique<WriterSequences>();
  Writer controller_{1};
};

TEST_F(WriterSequencesTest, AJumpFarAheadIsRefusedAndTheStreamGoesOn) {
  EXPECT_FALSE(controller_.Send(*table_, std::int64_t{1} << 32, Last() + 1000));
  EXPECT_FALSE(controller_.Send(*table_, 5000 + kSequenceBurst + 10, Last()));
  // The refused numbers left no trace: the genuine next samples pass.
  EXPECT_TRUE(controller_.Send(*table_, 5001, Last() + 1'000'000));
  EXPECT_TRUE(controller_.Send(*table_, 5002, Last() + 2'000'000));
  EXPECT_TRUE(controller_.Send(*table_, 5002 + kSequenceBurst, Last() + 2'000'000));
}

TEST_F(WriterSequencesTest, AWriterThatResumesAfterSilenceIsTaken) {
  // An hour without a sample at 1000 a second, then the stream resumes.
  const std::int64_t later = Last() + 3600 * kSecond;
  EXPECT_TRUE(controller_.Send(*table_, 5000 + 3600 * 1000, later));
  // The allowance grows with the silence and no faster.
  const std::int64_t second = later + kSecond;
  EXPECT_FALSE(
      controller_.Send(*table_, 5000 + 3600 * 1000 + kSequenceBurst + kSequenceRate + 1, second));
  EXPECT_TRUE(
      controller_.Send(*table_, 5000 + 3600 * 1000 + kSequenceBurst + kSequenceRate, second));
}

TEST_F(WriterSequencesTest, OlderNumbersAndARestartedControllerAreTaken) {
  EXPECT_TRUE(controller_.Send(*table_, 3, Last()));
  // A restarted controller is a new participant counting from 1.
  const Writer restarted(2);
  EXPECT_TRUE(restarted.Send(*table_, 1, Last()));
  EXPECT_TRUE(restarted.Send(*table_, 2, Last()));
  EXPECT_FALSE(restarted.Send(*table_, 2 + kSequenceBurst + 1, Last()));
}

TEST_F(WriterSequencesTest, AFloodOfInventedWritersDisplacesNoWriterInUse) {
  const std::int64_t now = Last() + kSecond / 1000;
  for (std::uint32_t id = 100; id < 100'000; ++id) {
    Writer(id).Send(*table_, 1, now);
  }
  EXPECT_FALSE(controller_.Send(*table_, std::int64_t{1} << 32, now));
  EXPECT_TRUE(controller_.Send(*table_, 5001, now));
}

// Forged DATA under the state writer, each further ahead, sent back to back
// (the 1000 in 17 ms): what the writer's number gains over the run is
// bounded by the burst plus the rate over it, however the steps are sized,
// so nearly all are refused and the genuine stream goes on.
TEST_F(WriterSequencesTest, ForgedStepsCannotAddTheirAllowancesUp) {
  struct Attack {
    const char* name;
    std::int64_t step;
    bool from_highest_taken; // else each step is ahead of the last one sent
  };
  for (const auto& attack : {Attack{"4000 ahead of the last sent", 4000, false},
                             Attack{"4000 ahead of the highest taken", 4000, true},
                             Attack{"100 ahead of the highest taken", 100, true}}) {
    table_ = std::make_unique<WriterSequences>();
    SetUp();
    std::int64_t highest = 5000;
    std::int64_t sent = 5000;
    std::int64_t now = Last();
    int taken = 0;
    for (int i = 0; i < 1000; ++i) {
      now += 17'000;
      sent = (attack.from_highest_taken ? highest : sent) + attack.step;
      if (controller_.Send(*table_, sent, now)) {
        ++taken;
        highest = sent;
      }
    }
    EXPECT_LE(highest - 5000, kSequenceBurst + kSequenceRate * (now - Last()) / kSecond)
        << attack.name;
    EXPECT_LE(taken, 100) << attack.name;
    EXPECT_TRUE(controller_.Send(*table_, 5001, now + 1'000'000)) << attack.name;
    EXPECT_TRUE(controller_.Send(*table_, highest + 1, now + 2'000'000)) << attack.name;
  }
}

// Writers at the paces the table must keep taking, heard as a receive thread
// hears them: every `stall_every` the thread is held up for `stall`, and what
// was sent meanwhile comes in back to back when it resumes.
TEST(WriterSequencePaceTest, GenuineWritersAreNeverRefused) {
  struct Pace {
    const char* name;
    std::int64_t per_second;
    std::int64_t seconds;
    std::int64_t stall_every;
    std::int64_t stall;
  };
  const Writer writer(7);
  for (const auto& pace : {
           Pace{"a state stream at 1 kHz for 10 minutes, held up 1 s a minute", 1000, 600,
                60 * kSecond, kSecond},
           Pace{"a state stream at 1 kHz, held up 100 ms a second", 1000, 60, kSecond,
                kSecond / 10},
           Pace{"a reply writer answering two programs that call in loops", 6000, 60, 10 * kSecond,
                kSecond / 5},
       }) {
    auto table = std::make_unique<WriterSequences>();
    std::int64_t refused = 0;
    std::int64_t backlog = 0;
    const std::int64_t samples = pace.per_second * pace.seconds;
    for (std::int64_t sn = 1; sn <= samples; ++sn) {
      const std::int64_t sent = kStart + sn * kSecond / pace.per_second;
      const std::int64_t stall_start = sent - (sent - kStart) % pace.stall_every;
      const bool held = sent - stall_start < pace.stall;
      backlog = held ? backlog + 1 : 0;
      const std::int64_t heard = held ? stall_start + pace.stall + backlog * 100 : sent;
      refused += writer.Send(*table, sn, heard) ? 0 : 1;
    }
    EXPECT_EQ(refused, 0) << pace.name;
  }
}

// A writer first heard with an implausibly large number (a forged heartbeat
// sent before the genuine traffic) is refused by size, also when its set has
// no room for it, and leaves no trace; a writer first heard far along (a
// reader joining a controller up for decades) is taken and judged from there.
TEST_F(WriterSequencesTest, AnUnseenWriterIsJudgedBySizeAlone) {
  const std::int64_t forged = 0x1111111111111111;
  const std::int64_t far_along = korvan::middleware::kMaxUnseenSequence;
  const Writer unseen(2);
  EXPECT_FALSE(unseen.Send(*table_, forged, Last()));
  EXPECT_TRUE(unseen.Send(*table_, 1, Last()));
  EXPECT_FALSE(unseen.Send(*table_, 2 + kSequenceBurst, Last()));
  const Writer late(3);
  EXPECT_TRUE(late.Send(*table_, far_along, Last()));
  EXPECT_TRUE(late.Send(*table_, far_along + 1000, Last() + kSecond));
  EXPECT_FALSE(late.Send(*table_, forged, Last() + kSecond));

  // Every set full of writers heard just now: a newcomer has no place.
  const std::int64_t now = Last() + kSecond / 1000;
  for (std::uint32_t id = 100; id < 100'000; ++id) {
    Writer(id).Send(*table_, 1, now);
  }
  const Writer newcomer(200'000);
  EXPECT_FALSE(newcomer.Send(*table_, forged, now));
  EXPECT_FALSE(newcomer.Send(*table_, far_along + 1, now));
  EXPECT_TRUE(newcomer.Send(*table_, far_along, now));
}

// A writer of this process's own participants, unheard because it delivers in
// process, cannot have written more than a burst plus the rate over its
// participant's life; another's unheard writer is still judged by size alone.
TEST_F(WriterSequencesTest, AnUnseenWriterOfThisProcessIsBoundByItsParticipantsLife) {
  const Writer own(0x0A0B0C0D);
  const Writer foreign(0x0A0B0C0E);
  korvan::middleware::NoteOwnParticipant(own.prefix.data(), Last());
  korvan::middleware::NoteOwnParticipant(own.prefix.data(), Last() + 100 * kSecond);
  const std::int64_t life = 10 * kSecond;
  const std::int64_t could_have = kSequenceBurst + 10 * kSequenceRate;
  const std::int64_t half_way = std::int64_t{1} << 39;
  EXPECT_FALSE(own.Send(*table_, half_way, Last() + life));
  EXPECT_FALSE(own.Send(*table_, could_have + 1, Last() + life));
  EXPECT_TRUE(own.Send(*table_, could_have, Last() + life));
  EXPECT_TRUE(foreign.Send(*table_, half_way, Last() + life));
  EXPECT_EQ(korvan::middleware::OwnParticipantSince(foreign.prefix.data()), -1);
}

// The regression table of first datagrams, each judged by a table that has
// not heard its writer.
TEST(WriterSequenceCheckTest, FirstDatagramsOfUnseenWriters) {
  for (const auto& c : korvan::testing::UnseenWriterNumbers()) {
    ASSERT_EQ(korvan::middleware::CheckRtpsFraming(c.datagram.data(), c.datagram.size()),
              RtpsFraming::kWellFormed)
        << c.name;
    WriterSequences table;
    EXPECT_EQ(korvan::middleware::CheckWriterSequences(c.datagram.data(), c.datagram.size(), table,
                                                       kStart),
              c.expected)
        << c.name;
  }
}

TEST_F(WriterSequencesTest, ReceiveThreadsJudgeAtTheSameTime) {
  std::atomic<int> refused_in_step{0};
  std::atomic<int> jumps_passed{0};
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t w = 0; w < 50; ++w) {
        const Writer writer(10 + t * 100 + w);
        for (std::int64_t sn = 1; sn <= 200; ++sn) {
          refused_in_step += writer.Send(*table_, sn, Last() + sn) ? 0 : 1;
        }
        jumps_passed += writer.Send(*table_, std::int64_t{1} << 40, Last() + 201) ? 1 : 0;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(refused_in_step.load(), 0);
  EXPECT_EQ(jumps_passed.load(), 0);
}

// A datagram's writer is the header's participant or the one a full-sized
// INFO_SRC names; a jump is judged against that writer.
TEST(WriterSequenceCheckTest, JudgesEachWriterOfADatagramBySource) {
  using namespace korvan::testing;
  WriterSequences table;
  auto data = [](std::int64_t sn, bool via_info_source) {
    auto d = RtpsHeader();
    if (via_info_source) {
      Bytes source{0, 0, 0, 0, 2, 3, 1, 15};
      for (std::uint8_t i = 0; i < 12; ++i) {
        source.push_back(static_cast<std::uint8_t>(0x50 + i));
      }
      Sub(d, Kind::INFO_SRC, kLittleEndian, 20, source);
    }
    Sub(d, Kind::DATA, kLittleEndian, 24, DataWithSequence(sn));
    return d;
  };
  auto check = [&](const Datagram& d) {
    return korvan::middleware::CheckWriterSequences(d.data(), d.size(), table, kStart);
  };
  EXPECT_EQ(check(data(10, false)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(data(10, true)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(data(std::int64_t{1} << 32, false)), RtpsFraming::kSequenceJump);
  EXPECT_EQ(check(data(std::int64_t{1} << 32, true)), RtpsFraming::kSequenceJump);
  // A heartbeat announcing everything below 2^32 lost is a jump as well.
  auto body = HeartbeatBody(std::int64_t{1} << 32, (std::int64_t{1} << 32) - 1);
  const auto writer = DataWithSequence(1);
  std::copy_n(writer.begin() + 8, 4, body.begin() + 4); // the same writer as the data
  auto heartbeat = RtpsHeader();
  Sub(heartbeat, Kind::HEARTBEAT, kLittleEndian, 28, body);
  EXPECT_EQ(check(heartbeat), RtpsFraming::kSequenceJump);
  EXPECT_EQ(check(data(11, false)), RtpsFraming::kWellFormed);
}

// One HEARTBEAT of a program's request writer pushed 100,000 ahead (first =
// last) a few seconds after its last request: the controller's reader would
// take every genuine request below it as lost.
TEST(WriterSequenceCheckTest, AHeartbeatFarAheadOfAQuietRequestWriterIsRefused) {
  using namespace korvan::testing;
  WriterSequences table;
  auto check = [&](Kind kind, const Bytes& body, std::int64_t at) {
    const auto d = With(kind, body);
    return korvan::middleware::CheckWriterSequences(d.data(), d.size(), table, at);
  };
  std::int64_t now = kStart;
  for (std::int64_t sn = 1; sn <= 20; ++sn, now += kSecond / 10) {
    ASSERT_EQ(check(Kind::DATA, DataWithSequence(sn), now), RtpsFraming::kWellFormed);
  }
  ASSERT_EQ(check(Kind::HEARTBEAT, HeartbeatBody(1, 20, 1), now), RtpsFraming::kWellFormed);
  constexpr std::int64_t kPushed = 20 + 100'000;
  for (const std::int64_t quiet : {1, 3, 5, 10}) {
    EXPECT_EQ(check(Kind::HEARTBEAT, HeartbeatBody(kPushed, kPushed, 2), now + quiet * kSecond),
              RtpsFraming::kSequenceJump)
        << quiet << " s after";
  }
  now += 10 * kSecond;
  EXPECT_EQ(check(Kind::DATA, DataWithSequence(21), now), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(Kind::HEARTBEAT, HeartbeatBody(1, 21, 2), now), RtpsFraming::kWellFormed);
}

// A heartbeat's count by its writer and an acknack's by its reader and the
// writer it acknowledges: a forged count far ahead would make Fast DDS ignore
// every genuine one after it.
TEST(WriterSequenceCheckTest, CountsMayNotJumpAhead) {
  using namespace korvan::testing;
  WriterSequences table;
  auto check = [&](Kind kind, const Bytes& body) {
    const auto d = With(kind, body);
    return korvan::middleware::CheckWriterSequences(d.data(), d.size(), table, kStart);
  };
  auto acknack = [](std::uint32_t count, std::uint8_t writer) {
    auto b = AckNackBody(1, 0, 0, false);
    b[7] = writer;
    PutU32(b, count);
    return b;
  };
  EXPECT_EQ(check(Kind::HEARTBEAT, HeartbeatBody(1, 10, 5)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(Kind::HEARTBEAT, HeartbeatBody(1, 11, 0x7fffffff)), RtpsFraming::kSequenceJump);
  EXPECT_EQ(check(Kind::HEARTBEAT, HeartbeatBody(1, 11, 6)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(Kind::ACKNACK, acknack(3000, 2)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(Kind::ACKNACK, acknack(3000 + kSequenceBurst + 1, 2)),
            RtpsFraming::kSequenceJump);
  // The same reader's acknacks to another writer count from their own start.
  EXPECT_EQ(check(Kind::ACKNACK, acknack(1, 3)), RtpsFraming::kWellFormed);
  EXPECT_EQ(check(Kind::ACKNACK, acknack(2 + kSequenceBurst, 3)), RtpsFraming::kSequenceJump);
}

} // namespace
