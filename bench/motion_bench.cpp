// Streamed joint-position commands through the public Robot against the
// simulated controller, beside the floor of the link's bare publisher:
//  - latency from the call to the controller's receipt at 1 kHz for 10 s
//    (median, p99, max, lost) for both, interleaved half a period apart in
//    alternating order so that both see the same machine, and the ratios of
//    the two; beside it the time each call takes to return, which is all the
//    client spends;
//  - heap allocations per streamed command after warm-up on the calling
//    thread, for both, counting the C heap as well as operator new (on a
//    loaded machine the writer's payload pool may grow a payload it had not
//    handed out before, once per payload: a single call in a run);
//  - the robot's own work before the write (checks, fill of the message)
//    beside the store of ready wire records alone, without the middleware.
// Both go over UDP on the loopback interface, as to a controller in another
// process; the receipt is the controller's arrival time, taken before it
// handles the command, so its own work for an enabled robot is not counted
// against the client.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvan/zelt/robot.h"
#include "measure_span.h"
#include "over_udp.h"
#include "sim/sim_controller.h"
#include "support/alloc_counter.h"
#include "zelt/robot/motion_operations.h"
#include "zelt_impl/zelt_client.h"

namespace {

using namespace korvan::zelt;
using Clock = std::chrono::steady_clock;

const bool kOverUdp = bench::DeliverOverUdp();

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

std::string Serial(const char* tag) {
  return std::string("Pellan4-") + tag + std::to_string(::getpid());
}

// SCHED_FIFO for the calling thread where permitted, as a user's loop would;
// true when it took. Threads started meanwhile would inherit it, so the
// caller hands it back before the next benchmark sets up.
bool TryRealtime() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void LeaveRealtime() {
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

// A controller as it powers up: remote operation, waiting to be enabled.
std::unique_ptr<korvan::sim::SimController> StartSim(const std::string& serial) {
  korvan::sim::SimOptions options;
  options.serial_number = serial;
  return std::make_unique<korvan::sim::SimController>(options);
}

void WaitFor(const std::function<bool()>& condition, const char* what) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (Clock::now() > deadline) {
      throw std::runtime_error(std::string("timed out waiting for ") + what);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A robot streaming joint positions, with its controller.
struct StreamingRobot {
  explicit StreamingRobot(const std::string& serial) : sim(StartSim(serial)) {
    robot = std::make_unique<Robot>(serial, std::vector<std::string>{}, false);
    WaitFor([&] { return robot->estop_released(); }, "the first states");
    robot->Enable();
    WaitFor([&] { return robot->operational() && sim->MotionWriterMatched(); },
            "an operational robot");
    robot->SwitchMode(Mode::RT_JOINT_POSITION);
    const std::vector<double> q(robot->info().DoF, 0.0);
    cmds = {{JointGroup::ARMS, {q, q, q}}};
  }
  std::unique_ptr<korvan::sim::SimController> sim;
  std::unique_ptr<Robot> robot;
  std::map<JointGroup, RtJointPositionCmd> cmds;
};

// The link alone, writing a message of the same shape.
struct BareLink {
  explicit BareLink(const std::string& serial) : sim(StartSim(serial)), link({}, false) {
    link.Init(serial, false);
    WaitFor([&] { return sim->MotionWriterMatched(); }, "the controller's reader");
    zelt_msgs::msg::JointCommands joint;
    joint.tau_d.assign(7, 0.0F);
    joint.q_d.assign(7, 0.0F);
    joint.dq_d.assign(7, 0.0F);
    joint.ddq_d.assign(7, 0.0F);
    commands = {joint};
  }
  void Publish(std::uint64_t seq) {
    link.motion_commands_pub.SetJointCommands(commands, groups, seq);
    link.motion_commands_pub.Publish();
  }
  std::unique_ptr<korvan::sim::SimController> sim;
  korvan::zelt_impl::ZELTClient link;
  std::vector<zelt_msgs::msg::JointCommands> commands;
  std::vector<std::uint16_t> groups{2};
};

// Call, return and receipt times by sequence number.
struct Timeline {
  explicit Timeline(std::size_t n) : sent(n + 1), returned(n + 1), received(n + 1) {}
  // The controller's arrival times of the commands numbered 1 to n.
  void Collect(const korvan::sim::SimController& sim) {
    for (const auto& arrival : sim.MotionArrivals()) {
      const std::uint64_t seq = arrival.sequence_num;
      if (seq >= 1 && seq < received.size() && received[seq] == 0) {
        received[seq] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            arrival.arrived_at.time_since_epoch())
                            .count();
      }
    }
  }
  struct Figures {
    double median_us, p99_us, max_us, lost, call_median_us, call_p99_us;
  };
  Figures Summarise() const {
    std::vector<double> us;
    std::vector<double> call_us;
    for (std::size_t i = 1; i < sent.size(); ++i) {
      call_us.push_back(static_cast<double>(returned[i] - sent[i]) / 1000.0);
      if (received[i] != 0) {
        us.push_back(static_cast<double>(received[i] - sent[i]) / 1000.0);
      }
    }
    std::sort(us.begin(), us.end());
    std::sort(call_us.begin(), call_us.end());
    const auto pick = [](const std::vector<double>& sorted, double q) {
      return sorted.empty()
                 ? 0.0
                 : sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    return {pick(us, 0.5),
            pick(us, 0.99),
            us.empty() ? 0.0 : us.back(),
            static_cast<double>(sent.size() - 1 - us.size()),
            pick(call_us, 0.5),
            pick(call_us, 0.99)};
  }
  std::vector<std::int64_t> sent;
  std::vector<std::int64_t> returned;
  std::vector<std::int64_t> received;
};

double Ratio(double ours, double floor) { return floor > 0 ? ours / floor : 0.0; }

void BM_StreamedJointPositionLatency(benchmark::State& state) {
  if (!kOverUdp) {
    state.SkipWithError("in-process delivery could not be switched off");
    return;
  }
  const std::size_t kCommands = bench::MillisecondPeriods(std::chrono::seconds(10)); // at 1 kHz
  constexpr std::size_t kWarmUp = 100; // calls before allocations count
  StreamingRobot streaming(Serial("BMSTREAM"));
  BareLink bare(Serial("BMBARE"));
  Timeline robot_times(kCommands);
  Timeline bare_times(kCommands);
  long robot_allocs = 0;
  long bare_allocs = 0;
  const bool realtime = TryRealtime();

  auto& q = streaming.cmds.at(JointGroup::ARMS).q_d;
  const auto robot_send = [&](std::size_t seq) {
    q[0] = 1e-4 * static_cast<double>(seq);
    const long before = bench::ThreadHeapCallCount();
    robot_times.sent[seq] = NowNs();
    streaming.robot->StreamJointPosition(streaming.cmds);
    robot_times.returned[seq] = NowNs();
    if (seq > kWarmUp) {
      robot_allocs += bench::ThreadHeapCallCount() - before;
    }
  };
  const auto bare_send = [&](std::size_t seq) {
    const long before = bench::ThreadHeapCallCount();
    bare_times.sent[seq] = NowNs();
    bare.Publish(seq);
    bare_times.returned[seq] = NowNs();
    if (seq > kWarmUp) {
      bare_allocs += bench::ThreadHeapCallCount() - before;
    }
  };

  for (auto _ : state) {
    auto tick = Clock::now();
    for (std::size_t seq = 1; seq <= kCommands; ++seq) {
      // Which goes first alternates, so that neither always runs in the
      // wake of the other's delivery.
      const bool robot_first = seq % 2 == 0;
      if (robot_first) {
        robot_send(seq);
      } else {
        bare_send(seq);
      }
      std::this_thread::sleep_until(tick + std::chrono::microseconds(500));
      if (robot_first) {
        bare_send(seq);
      } else {
        robot_send(seq);
      }
      tick += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(tick);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // stragglers
  }
  LeaveRealtime();
  robot_times.Collect(*streaming.sim);
  bare_times.Collect(*bare.sim);

  const auto r = robot_times.Summarise();
  const auto b = bare_times.Summarise();
  state.counters["robot_median_us"] = r.median_us;
  state.counters["robot_p99_us"] = r.p99_us;
  state.counters["robot_max_us"] = r.max_us;
  state.counters["robot_lost"] = r.lost;
  state.counters["bare_median_us"] = b.median_us;
  state.counters["bare_p99_us"] = b.p99_us;
  state.counters["bare_max_us"] = b.max_us;
  state.counters["bare_lost"] = b.lost;
  state.counters["median_ratio"] = Ratio(r.median_us, b.median_us);
  state.counters["p99_ratio"] = Ratio(r.p99_us, b.p99_us);
  state.counters["robot_call_median_us"] = r.call_median_us;
  state.counters["robot_call_p99_us"] = r.call_p99_us;
  state.counters["bare_call_median_us"] = b.call_median_us;
  state.counters["bare_call_p99_us"] = b.call_p99_us;
  state.counters["call_median_ratio"] = Ratio(r.call_median_us, b.call_median_us);
  state.counters["realtime"] = realtime ? 1 : 0;
  const auto counted = static_cast<double>(kCommands - kWarmUp);
  state.counters["robot_allocs_per_cmd"] = static_cast<double>(robot_allocs) / counted;
  state.counters["bare_allocs_per_cmd"] = static_cast<double>(bare_allocs) / counted;
}
BENCHMARK(BM_StreamedJointPositionLatency)->Iterations(1)->Unit(benchmark::kSecond);

// Heap calls on the calling thread per command, after warm-up, at the pace
// of a fast loop (4 kHz) so that every write goes out; the commands the two
// controllers received show that the counted calls succeeded.
void BM_StreamedJointPositionAllocations(benchmark::State& state) {
  if (!kOverUdp) {
    state.SkipWithError("in-process delivery could not be switched off");
    return;
  }
  StreamingRobot streaming(Serial("BMALLOC"));
  BareLink bare(Serial("BMALLOCBARE"));
  auto& q = streaming.cmds.at(JointGroup::ARMS).q_d;
  constexpr int kWarmUp = 100;
  constexpr auto kPeriod = std::chrono::microseconds(250);
  std::uint64_t seq = 0;
  for (int i = 0; i < kWarmUp; ++i) {
    streaming.robot->StreamJointPosition(streaming.cmds);
    bare.Publish(++seq);
    std::this_thread::sleep_for(kPeriod);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::uint64_t robot_received_before = streaming.sim->MotionCommandCount();
  const std::uint64_t bare_received_before = bare.sim->MotionCommandCount();

  long robot_allocs = 0;
  long bare_allocs = 0;
  long calls = 0;
  for (auto _ : state) {
    q[1] += 1e-6;
    const long before = bench::ThreadHeapCallCount();
    streaming.robot->StreamJointPosition(streaming.cmds);
    const long between = bench::ThreadHeapCallCount();
    bare.Publish(++seq);
    bare_allocs += bench::ThreadHeapCallCount() - between;
    robot_allocs += between - before;
    ++calls;
    std::this_thread::sleep_for(kPeriod);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200)); // stragglers
  const auto per_call = [&](double n) { return calls > 0 ? n / static_cast<double>(calls) : 0.0; };
  state.counters["robot_allocs_per_cmd"] = per_call(static_cast<double>(robot_allocs));
  state.counters["bare_allocs_per_cmd"] = per_call(static_cast<double>(bare_allocs));
  state.counters["robot_received_per_cmd"] =
      per_call(static_cast<double>(streaming.sim->MotionCommandCount() - robot_received_before));
  state.counters["bare_received_per_cmd"] =
      per_call(static_cast<double>(bare.sim->MotionCommandCount() - bare_received_before));
}
BENCHMARK(BM_StreamedJointPositionAllocations)->Iterations(4000)->Unit(benchmark::kMicrosecond);

// What the robot adds before the write, without the middleware: the checks
// of the user's map and the fill of the publisher's message from it, beside
// the store of records already in wire form that the bare path does, in
// alternating blocks so that both see the same machine.
void BM_StreamedJointPositionClientWork(benchmark::State& state) {
  using korvan::zelt::motion::CheckBatch;
  using korvan::zelt::motion::StreamJointPositionOp;
  constexpr std::size_t kDoF = 7;
  constexpr int kBlock = 1000;
  const std::vector<double> q(kDoF, 0.1);
  const std::map<JointGroup, RtJointPositionCmd> cmds{{JointGroup::ARMS, {q, q, q}}};
  zelt_msgs::msg::MotionCommands wire;
  korvan::zelt_impl::ToMessage(cmds, kDoF, wire);
  korvan::zelt_impl::MotionCommandsPub robot_pub;
  korvan::zelt_impl::MotionCommandsPub bare_pub;
  std::uint64_t seq = 0;
  std::int64_t robot_ns = 0;
  std::int64_t bare_ns = 0;
  for (auto _ : state) {
    const std::int64_t t0 = NowNs();
    for (int i = 0; i < kBlock; ++i) {
      CheckBatch<StreamJointPositionOp>(cmds, kDoF);
      robot_pub.Store(cmds, kDoF, ++seq);
      benchmark::ClobberMemory();
    }
    const std::int64_t t1 = NowNs();
    for (int i = 0; i < kBlock; ++i) {
      bare_pub.SetJointCommands(wire.joint_commands, wire.joint_groups, ++seq);
      benchmark::ClobberMemory();
    }
    robot_ns += t1 - t0;
    bare_ns += NowNs() - t1;
  }
  const double n = static_cast<double>(state.iterations()) * kBlock;
  state.counters["robot_ns_per_cmd"] = static_cast<double>(robot_ns) / n;
  state.counters["bare_ns_per_cmd"] = static_cast<double>(bare_ns) / n;
  state.counters["ratio"] = Ratio(static_cast<double>(robot_ns), static_cast<double>(bare_ns));
}
BENCHMARK(BM_StreamedJointPositionClientWork)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
