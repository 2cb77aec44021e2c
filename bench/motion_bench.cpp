// Streamed joint-position commands through the public Robot against the
// simulated controller, beside the floor of the link's bare publisher:
//  - latency from the call to the controller's receipt at 1 kHz for 10 s
//    (median, p99, max, lost) for both, interleaved half a period apart so
//    that both see the same machine, and the ratios of the two;
//  - heap allocations per streamed command after warm-up on the calling
//    thread, for both.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "korvan/zelt/robot.h"
#include "sim/sim_controller.h"
#include "zelt_impl/zelt_client.h"

namespace {

using namespace korvan::zelt;
using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

std::string Serial(const char* tag) {
  return std::string("Pellan4-") + tag + std::to_string(::getpid());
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
    WaitFor([&] { return robot->mode() == Mode::RT_JOINT_POSITION; }, "the streaming mode");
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

// Call and receipt times by sequence number.
struct Timeline {
  explicit Timeline(std::size_t n) : sent(n + 1), received(n + 1) {}
  void Observe(korvan::sim::SimController& sim) {
    sim.SetMotionObserver([this](const zelt_msgs::msg::MotionCommands& m) {
      if (m.sequence_num >= 1 && m.sequence_num < received.size()) {
        received[m.sequence_num].store(NowNs());
      }
    });
  }
  struct Figures {
    double median_us, p99_us, max_us, lost;
  };
  Figures Summarise() const {
    std::vector<double> us;
    for (std::size_t i = 1; i < sent.size(); ++i) {
      const std::int64_t at = received[i].load();
      if (at != 0) {
        us.push_back(static_cast<double>(at - sent[i]) / 1000.0);
      }
    }
    std::sort(us.begin(), us.end());
    const auto pick = [&](double q) {
      return us.empty() ? 0.0
                        : us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))];
    };
    return {pick(0.5), pick(0.99), us.empty() ? 0.0 : us.back(),
            static_cast<double>(sent.size() - 1 - us.size())};
  }
  std::vector<std::int64_t> sent;
  std::vector<std::atomic<std::int64_t>> received;
};

// SCHED_FIFO for the calling thread where permitted, as a user's loop would.
void TryRealtime() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void BM_StreamedJointPositionLatency(benchmark::State& state) {
  constexpr std::size_t kCommands = 10000; // 10 s at 1 kHz
  StreamingRobot streaming(Serial("BMSTREAM"));
  BareLink bare(Serial("BMBARE"));
  Timeline robot_times(kCommands);
  Timeline bare_times(kCommands);
  robot_times.Observe(*streaming.sim);
  bare_times.Observe(*bare.sim);
  TryRealtime();

  for (auto _ : state) {
    auto tick = Clock::now();
    auto& q = streaming.cmds.at(JointGroup::ARMS).q_d;
    for (std::size_t seq = 1; seq <= kCommands; ++seq) {
      q[0] = 1e-4 * static_cast<double>(seq);
      robot_times.sent[seq] = NowNs();
      streaming.robot->StreamJointPosition(streaming.cmds);
      std::this_thread::sleep_until(tick + std::chrono::microseconds(500));
      bare_times.sent[seq] = NowNs();
      bare.Publish(seq);
      tick += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(tick);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // stragglers
  }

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
  state.counters["median_ratio"] = b.median_us > 0 ? r.median_us / b.median_us : 0.0;
  state.counters["p99_ratio"] = b.p99_us > 0 ? r.p99_us / b.p99_us : 0.0;
}
BENCHMARK(BM_StreamedJointPositionLatency)->Iterations(1)->Unit(benchmark::kSecond);

// Allocations on the calling thread per command, after warm-up.
void BM_StreamedJointPositionAllocations(benchmark::State& state) {
  StreamingRobot streaming(Serial("BMALLOC"));
  BareLink bare(Serial("BMALLOCBARE"));
  auto& q = streaming.cmds.at(JointGroup::ARMS).q_d;
  constexpr int kWarmUp = 100;
  std::uint64_t seq = 0;
  for (int i = 0; i < kWarmUp; ++i) {
    streaming.robot->StreamJointPosition(streaming.cmds);
    bare.Publish(++seq);
  }

  long robot_allocs = 0;
  long bare_allocs = 0;
  long calls = 0;
  for (auto _ : state) {
    q[1] += 1e-6;
    const long before = bench::_ThreadAllocationCount();
    streaming.robot->StreamJointPosition(streaming.cmds);
    const long between = bench::_ThreadAllocationCount();
    bare.Publish(++seq);
    bare_allocs += bench::_ThreadAllocationCount() - between;
    robot_allocs += between - before;
    ++calls;
  }
  state.counters["robot_allocs_per_cmd"] =
      calls > 0 ? static_cast<double>(robot_allocs) / static_cast<double>(calls) : 0.0;
  state.counters["bare_allocs_per_cmd"] =
      calls > 0 ? static_cast<double>(bare_allocs) / static_cast<double>(calls) : 0.0;
}
BENCHMARK(BM_StreamedJointPositionAllocations)->Iterations(20000);

} // namespace
