// What the datagram guard costs a received datagram, beside the copy of the
// same bytes as the floor: every datagram of every receive thread passes it.
// The ratio of the guard to the copy is the figure; allocs_per_call must be 0.
//
// And what the largest forged HEARTBEAT or GAP the guard still passes costs
// a reliable reader of Fast DDS on its receive thread, beside a genuine
// heartbeat as the floor: the reader steps its notification mark one number
// at a time with its lock held. The figure is the time per datagram, which
// must stay below a millisecond but for a GAP from where the reader asked
// (about 10 ms: it moves the reader 4,096 on), and seconds_per_step, the cost
// of one step, by which a first number told a new reader without a base
// would be reckoned.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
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
#include <fastdds/rtps/transport/ChainingTransport.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.hpp>

#include "middleware/rtps_framing.h"
#include "middleware/writer_sequences.h"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "support/alloc_counter.h"
#include "support/rtps_capture.h"
#include "support/rtps_number_datagrams.h"
#include "support/udp_sender.h"

namespace {

using korvan::middleware::CheckRtpsFraming;
using korvan::middleware::CheckWriterSequences;
using korvan::middleware::RtpsFraming;
using korvan::middleware::WriterSequences;
using namespace korvan::testing;
namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastdds::rtps;

// The entity id of a user writer, as Fast DDS numbers the link's.
constexpr std::uint8_t kUserWriter[4] = {0x00, 0x00, 0x12, 0x03};

// A 168-byte state sample as the controller sends it: a timestamp, then one
// DATA of a user writer.
Datagram StateDatagram() {
  auto d = RtpsHeader();
  Sub(d, Kind::INFO_TS, kLittleEndian, 8, Fill(8));
  auto body = DataBody(16, {}, Fill(112));
  std::copy_n(kUserWriter, 4, body.begin() + 8);
  Sub(d, Kind::DATA, kLittleEndian | 0x04, static_cast<std::uint16_t>(body.size()), body);
  return d;
}

// The DATA's sequence number sits after the header, INFO_TS and the DATA's
// submessage header, flags, offset, reader and writer.
constexpr std::size_t kSequenceAt = 20 + 12 + 4 + 12;

template <typename F>
void Run(benchmark::State& state, F&& body) {
  const long before = bench::ThreadAllocationCount();
  for (auto _ : state) {
    body();
  }
  state.counters["allocs_per_call"] = static_cast<double>(bench::ThreadAllocationCount() - before) /
                                      static_cast<double>(state.iterations());
}

void BM_CopyDatagram(benchmark::State& state) {
  const auto d = StateDatagram();
  std::vector<std::uint8_t> copy(d.size());
  Run(state, [&] {
    std::memcpy(copy.data(), d.data(), d.size());
    benchmark::DoNotOptimize(copy.data());
  });
}
BENCHMARK(BM_CopyDatagram)->Threads(1)->Threads(4);

void BM_GuardFraming(benchmark::State& state) {
  const auto d = StateDatagram();
  Run(state, [&] { benchmark::DoNotOptimize(CheckRtpsFraming(d.data(), d.size())); });
}
BENCHMARK(BM_GuardFraming);

// A link's table: the writers of a controller and its built-in endpoints
// matched, 64 records in all, among them the one each thread's stream uses.
WriterSequences& SharedTable() {
  static WriterSequences* table = [] {
    auto* t = new WriterSequences();
    const auto header = RtpsHeader();
    for (std::uint8_t key = 0; key < 64; ++key) {
      korvan::middleware::Match m{};
      std::copy_n(header.begin() + 8, 12, m.remote.begin());
      m.remote[11] = static_cast<std::uint8_t>(key < 4 ? key : 0xa0 + 11);
      std::copy_n(kUserWriter, 4, m.remote.begin() + 12);
      m.remote[14] = static_cast<std::uint8_t>(key < 4 ? 0x12 : key);
      m.best_effort = true;
      t->Note(m, 1);
    }
    return t;
  }();
  return *table;
}

// The next sample of a 1 kHz stream each time, by the clock the table is
// given, so the writer keeps within its rate.
struct NextSample {
  explicit NextSample(std::int64_t before) : sn(before) {}

  korvan::testing::Datagram d = StateDatagram();
  std::int64_t sn;
  std::int64_t now = 1'000'000'000;
  std::vector<std::uint8_t> passed;

  // Framing and the writer's record; whether the sample passed.
  bool Judged(WriterSequences& table) {
    ++sn;
    now += 1'000'000;
    SetSequence(d, kSequenceAt, sn, true);
    return CheckRtpsFraming(d.data(), d.size()) == RtpsFraming::kWellFormed &&
           CheckWriterSequences(d.data(), d.size(), table, now, passed) == RtpsFraming::kWellFormed;
  }
};

// The controller's user writer, matched by a reliable reader of ours.
korvan::middleware::Match UserWriterMatch() {
  korvan::middleware::Match m{};
  const auto header = RtpsHeader();
  std::copy_n(header.begin() + 8, 12, m.remote.begin());
  std::copy_n(kUserWriter, 4, m.remote.begin() + 12);
  return m;
}

// Framing and the matched writer's record; with several threads, each its
// own writer in one table.
void BM_GuardWhole(benchmark::State& state) {
  NextSample next(1);
  next.d[19] = static_cast<std::uint8_t>(state.thread_index());
  WriterSequences& table = SharedTable();
  Run(state, [&] {
    if (!next.Judged(table)) {
      state.SkipWithError("a genuine datagram was refused");
    }
  });
}
BENCHMARK(BM_GuardWhole)->Threads(1)->Threads(4);

// As above for a reliable reader's writer first heard far along: every
// datagram reaches the reader copied, its number counted from the base.
void BM_GuardRenumbered(benchmark::State& state) {
  static WriterSequences* table = [] {
    auto* t = new WriterSequences();
    t->Note(UserWriterMatch(), 1);
    return t;
  }();
  NextSample next(std::int64_t{1} << 40);
  Run(state, [&] {
    if (!next.Judged(*table) || next.passed.empty()) {
      state.SkipWithError("a genuine datagram was refused or not renumbered");
    }
  });
}
BENCHMARK(BM_GuardRenumbered);

// A reader's ACKNACK to that writer, renumbered as it leaves, beside the copy
// the send path makes of it.
void BM_RenumberAcknowledgement(benchmark::State& state) {
  WriterSequences table;
  table.Note(UserWriterMatch(), 1);
  // Its first sample far along gives the participant a base.
  NextSample first(std::int64_t{1} << 40);
  if (!first.Judged(table)) {
    state.SkipWithError("the first sample was refused");
    return;
  }
  const auto header = RtpsHeader();
  Datagram ack = RtpsHeader();
  std::fill(ack.begin() + 8, ack.begin() + 20, 0);
  Sub(ack, Kind::INFO_DST, kLittleEndian, 12, Datagram(header.begin() + 8, header.begin() + 20));
  auto set = AckNackBody(300, 0, 0);
  std::copy_n(kUserWriter, 4, set.begin() + 4);
  Sub(ack, Kind::ACKNACK, kLittleEndian, static_cast<std::uint16_t>(set.size()), set);
  std::vector<std::uint8_t> copy(ack.size());
  Run(state, [&] {
    std::memcpy(copy.data(), ack.data(), ack.size());
    if (!table.NoteAcknowledgements(copy.data(), copy.size())) {
      state.SkipWithError("the acknowledgement was not renumbered");
    }
  });
}
BENCHMARK(BM_RenumberAcknowledgement);

// Times what the library does with each copy of the marked datagram: the
// participant hears one on its metatraffic port and one on its user port,
// which is where a reader takes it; the longer is kept.
struct ReceiveTimer {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::uint8_t> marker;
  double seconds = 0;
  int copies = 0;

  void Measure(const std::uint8_t* data, std::size_t size, const std::function<void()>& handle) {
    bool marked = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      marked = size == marker.size() && std::memcmp(data, marker.data(), size) == 0;
    }
    const auto start = std::chrono::steady_clock::now();
    handle();
    if (marked) {
      std::lock_guard<std::mutex> lock(mutex);
      seconds = std::max(
          seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      ++copies;
      done.notify_all();
    }
  }
};

class TimingTransport : public rtps::ChainingTransport {
public:
  TimingTransport(const rtps::ChainingTransportDescriptor& d, ReceiveTimer& timer)
      : rtps::ChainingTransport(d), timer_(timer) {}
  rtps::TransportDescriptorInterface* get_configuration() override {
    return low_level_transport_->get_configuration();
  }
  bool send(rtps::SenderResource* low, const std::vector<rtps::NetworkBuffer>& buffers,
            uint32_t total, rtps::LocatorsIterator* begin, rtps::LocatorsIterator* end,
            const std::chrono::steady_clock::time_point& timeout) override {
    return low->send(buffers, total, begin, end, timeout);
  }
  void receive(rtps::TransportReceiverInterface* next, const rtps::octet* data, uint32_t size,
               const rtps::Locator_t& local, const rtps::Locator_t& remote) override {
    timer_.Measure(data, size, [&] { next->OnDataReceived(data, size, local, remote); });
  }

private:
  ReceiveTimer& timer_;
};

struct TimingDescriptor : rtps::ChainingTransportDescriptor {
  explicit TimingDescriptor(ReceiveTimer& t)
      : rtps::ChainingTransportDescriptor(std::make_shared<rtps::UDPv4TransportDescriptor>()),
        timer(t) {}
  rtps::TransportInterface* create_transport() const override {
    return new TimingTransport(*this, timer);
  }
  ReceiveTimer& timer;
};

// A reliable reader (its receive thread timed) matched with a reliable
// writer of another participant of this process, on domain 10.
struct SteppingReader {
  ReceiveTimer timer;
  dds::DomainParticipant* reading = nullptr;
  dds::DomainParticipant* writing = nullptr;
  dds::DataReader* reader = nullptr;
  dds::DataWriter* writer = nullptr;
  std::uint32_t count = 1;
  std::int64_t mark = 0; // the reader's notification mark, as the forger moved it

  SteppingReader() {
    auto* factory = dds::DomainParticipantFactory::get_instance();
    // The writer plays a remote one: its traffic crosses the network.
    eprosima::fastdds::LibrarySettings settings;
    settings.intraprocess_delivery = eprosima::fastdds::INTRAPROCESS_OFF;
    factory->set_library_settings(settings);
    dds::DomainParticipantQos qos;
    qos.transport().use_builtin_transports = false;
    qos.transport().user_transports.push_back(std::make_shared<TimingDescriptor>(timer));
    reading = factory->create_participant(10, qos);
    writing = factory->create_participant(10, dds::PARTICIPANT_QOS_DEFAULT);
    dds::TypeSupport type(new std_msgs::msg::BoolPubSubType());
    type.register_type(reading);
    type.register_type(writing);
    auto* topic_r =
        reading->create_topic("korvan_bench_steps", type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
    auto* topic_w =
        writing->create_topic("korvan_bench_steps", type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
    dds::DataReaderQos rq = dds::DATAREADER_QOS_DEFAULT;
    rq.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
    rq.data_sharing().off();
    reader =
        reading->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT)->create_datareader(topic_r, rq);
    dds::DataWriterQos wq = dds::DATAWRITER_QOS_DEFAULT;
    wq.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
    wq.data_sharing().off();
    writer = writing->create_publisher(dds::PUBLISHER_QOS_DEFAULT)->create_datawriter(topic_w, wq);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    dds::SubscriptionMatchedStatus status;
    while (reader->get_subscription_matched_status(status) == dds::RETCODE_OK &&
           status.current_count == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the reader never matched the writer");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~SteppingReader() {
    for (auto* p : {reading, writing}) {
      p->delete_contained_entities();
      dds::DomainParticipantFactory::get_instance()->delete_participant(p);
    }
  }

  // A datagram from the writer to the reader holding one submessage.
  Datagram From(Kind kind, Bytes body) const {
    const auto& w = writer->guid();
    const auto& r = reader->guid();
    std::copy_n(r.entityId.value, 4, body.begin());
    std::copy_n(w.entityId.value, 4, body.begin() + 4);
    auto d = RtpsHeader();
    std::copy_n(w.guidPrefix.value, 12, d.begin() + 8);
    Sub(d, Kind::INFO_DST, kLittleEndian, 12,
        Datagram(r.guidPrefix.value, r.guidPrefix.value + 12));
    Sub(d, kind, kLittleEndian, static_cast<std::uint16_t>(body.size()), body);
    return d;
  }

  // Sends `d` to the reader's ports; the seconds its receive thread spent on it.
  double Time(const Datagram& d) {
    std::unique_lock<std::mutex> lock(timer.mutex);
    timer.marker = d;
    timer.seconds = 0;
    timer.copies = 0;
    lock.unlock();
    UdpSender sender;
    for (const auto& [address, port] : DomainPorts(10, 4)) {
      if (address != kDiscoveryGroup) {
        sender.Send(d, address, port);
      }
    }
    lock.lock();
    if (!timer.done.wait_for(lock, std::chrono::seconds(60), [&] { return timer.copies >= 2; })) {
      throw std::runtime_error("the forged datagram never reached the reader");
    }
    return timer.seconds;
  }
};

SteppingReader& Stepping() {
  static SteppingReader* reader = new SteppingReader();
  return *reader;
}

// A HEARTBEAT whose first lies `steps` past the reader's mark (first = last):
// 1 is a genuine writer's next heartbeat, the floor; the ceiling is the
// furthest the guard lets a HEARTBEAT's first lie past the first number the
// reader last asked for, and the most a new reader is told at first; 2^20
// shows whether a step's cost holds over a long run.
void BM_ForgedHeartbeatSteps(benchmark::State& state) {
  auto& s = Stepping();
  const std::int64_t steps = state.range(0);
  for (auto _ : state) {
    s.mark += steps;
    state.SetIterationTime(
        s.Time(s.From(Kind::HEARTBEAT, HeartbeatBody(s.mark, s.mark, ++s.count))));
  }
  state.counters["seconds_per_step"] =
      benchmark::Counter(static_cast<double>(steps * state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ForgedHeartbeatSteps)
    ->Arg(1)
    ->Arg(korvan::middleware::kSequenceCeiling)
    ->Arg(1 << 14)
    ->Arg(1 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A forged HEARTBEAT far ahead as the guard hands it on: cut to the room,
// its first the reader's next number, its last the room past its mark. The
// reader is told of numbers that never come; its mark does not move, so the
// figure should be the genuine heartbeat's above.
void BM_CutHeartbeat(benchmark::State& state) {
  auto& s = Stepping();
  const std::int64_t last = s.mark + korvan::middleware::kSequenceCeiling;
  for (auto _ : state) {
    state.SetIterationTime(
        s.Time(s.From(Kind::HEARTBEAT, HeartbeatBody(s.mark + 1, last, ++s.count))));
  }
}
BENCHMARK(BM_CutHeartbeat)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The costliest GAP the guard passes: from the reader's next number, a run
// of kMaxGapRun and a set of 256 past it,
// each number of which it marks irrelevant and then steps.
void BM_ForgedGapRun(benchmark::State& state) {
  auto& s = Stepping();
  constexpr std::int64_t kRun = korvan::middleware::kMaxGapRun;
  constexpr std::uint32_t kBits = 256;
  for (auto _ : state) {
    const std::int64_t base = s.mark + 1 + kRun;
    state.SetIterationTime(s.Time(s.From(Kind::GAP, GapBody(s.mark + 1, base, kBits, kBits / 32))));
    s.mark = base + kBits - 1;
  }
}
BENCHMARK(BM_ForgedGapRun)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
