// The robot link against the simulated controller:
//  - motion commands written at 1 kHz for 10 s: latency from the write to the
//    controller's receipt (median, p99, max) and the commands lost;
//  - the CPU time of a connected link that only listens while the controller
//    streams its states at 1 kHz (controller in a process of its own).

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_controller.h"
#include "zelt_impl/zelt_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void BM_MotionCommandLatency(benchmark::State& state) {
  constexpr std::size_t kCommands = 10000;
  const std::string serial = "Pellan4-BENCH" + std::to_string(::getpid());
  korvan::sim::SimOptions options;
  options.serial_number = serial;
  korvan::sim::SimController sim(options);
  std::vector<std::atomic<std::int64_t>> received(kCommands + 1);
  sim.SetMotionObserver([&](const zelt_msgs::msg::MotionCommands& command) {
    if (command.sequence_num >= 1 && command.sequence_num <= kCommands) {
      received[command.sequence_num].store(NowNs());
    }
  });
  korvan::zelt_impl::ZELTClient link({}, false);
  link.Init(serial, false);

  zelt_msgs::msg::JointCommands joint;
  joint.q_d.assign(7, 0.1F);
  joint.dq_d.assign(7, 0.0F);
  joint.ddq_d.assign(7, 0.0F);
  const std::vector<zelt_msgs::msg::JointCommands> commands{joint};
  const std::vector<std::uint16_t> groups{2};
  std::vector<std::int64_t> written(kCommands + 1);

  for (auto _ : state) {
    auto next = Clock::now();
    for (std::size_t seq = 1; seq <= kCommands; ++seq) {
      link.motion_commands_pub.SetJointCommands(commands, groups, seq);
      written[seq] = NowNs();
      link.motion_commands_pub.Publish();
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // stragglers
  }

  std::vector<double> latency_us;
  for (std::size_t seq = 1; seq <= kCommands; ++seq) {
    const std::int64_t at = received[seq].load();
    if (at != 0) {
      latency_us.push_back(static_cast<double>(at - written[seq]) / 1000.0);
    }
  }
  std::sort(latency_us.begin(), latency_us.end());
  const auto pick = [&](double q) {
    return latency_us.empty() ? 0.0
                              : latency_us[static_cast<std::size_t>(
                                    q * static_cast<double>(latency_us.size() - 1))];
  };
  state.counters["median_us"] = pick(0.5);
  state.counters["p99_us"] = pick(0.99);
  state.counters["max_us"] = latency_us.empty() ? 0.0 : latency_us.back();
  state.counters["lost"] = static_cast<double>(kCommands - latency_us.size());
}
BENCHMARK(BM_MotionCommandLatency)->Iterations(1)->Unit(benchmark::kSecond);

// The simulated controller as a child process, steered over its standard input.
class SimProcess {
public:
  explicit SimProcess(const std::string& serial) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = KORVANZELT_SIM_PATH;
    std::string serial_arg = serial;
    char* argv[] = {path.data(),
                    const_cast<char*>("--serial"),
                    serial_arg.data(),
                    const_cast<char*>("--rt-hz"),
                    const_cast<char*>("1000"),
                    const_cast<char*>("--stream-hz"),
                    const_cast<char*>("1000"),
                    nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) {
      throw std::runtime_error("cannot start " + path);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = ::fdopen(out[0], "r");
    char line[512];
    if (std::fgets(line, sizeof line, from_) == nullptr ||
        std::string(line).find("\"ready\":true") == std::string::npos) {
      throw std::runtime_error("simulator did not start");
    }
  }
  ~SimProcess() {
    ::close(to_); // end of input stops it
    std::fclose(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

private:
  pid_t pid_ = 0;
  int to_ = -1;
  std::FILE* from_ = nullptr;
};

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleLinkCpu(benchmark::State& state) {
  const std::string serial = "Pellan4-IDLE" + std::to_string(::getpid());
  SimProcess sim(serial);
  korvan::zelt_impl::ZELTClient link({}, false);
  // Lite: only the real-time states arrive and no monitor runs.
  const bool lite = state.range(0) == 1;
  state.SetLabel(lite ? "lite link" : "full link");
  link.Init(serial, lite);
  std::this_thread::sleep_for(std::chrono::seconds(1)); // settle after start-up
  double percent = 0.0;
  for (auto _ : state) {
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    percent = 100.0 * (ProcessCpuSeconds() - cpu_before) / wall;
  }
  state.counters["cpu_percent_of_one_core"] = percent;
  state.counters["rt_states_received"] = static_cast<double>(link.rt_states_sub.ReceivedCount());
  state.counters["connected"] = link.connected.load() ? 1 : 0;
}
BENCHMARK(BM_IdleLinkCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
