// The robot link against the simulated controller:
//  - motion commands written at 1 kHz for 10 s over UDP, as to a controller in
//    another process: latency from the write to the controller's receipt
//    (median, p99, max) and the commands lost;
//  - the CPU time of a connected link that only listens while the controller
//    streams its states at 1 kHz (controller in a process of its own), by thread
//    group, beside the platform's floor for the same wake-ups without DDS.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "measure_span.h"
#include "over_udp.h"
#include "sim/sim_controller.h"
#include "zelt_impl/zelt_client.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool kOverUdp = bench::DeliverOverUdp();

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void BM_MotionCommandLatency(benchmark::State& state) {
  if (!kOverUdp) {
    state.SkipWithError("in-process delivery could not be switched off");
    return;
  }
  const std::size_t kCommands = bench::MillisecondPeriods(std::chrono::seconds(10));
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
  explicit SimProcess(const std::string& serial)
      : child_(
            {KORVANZELT_SIM_PATH, "--serial", serial, "--rt-hz", "1000", "--stream-hz", "1000"}) {
    if (child_.ReadLine().find("\"ready\":true") == std::string::npos) {
      throw std::runtime_error("simulator did not start");
    }
  }

private:
  bench::ChildProcess child_;
};

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Nanoseconds on a CPU of every thread of this process, by thread id, with the
// thread's name; the scheduler's own count, not sampled at timer ticks.
struct ThreadCpu {
  std::string name;
  double ns = 0.0;
};

std::map<std::string, ThreadCpu> ThreadCpuNow() {
  std::map<std::string, ThreadCpu> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::ifstream schedstat(task.path() / "schedstat");
    ThreadCpu thread;
    std::getline(comm, thread.name);
    schedstat >> thread.ns;
    threads[task.path().filename().string()] = thread;
  }
  return threads;
}

// Percent of one core per thread group over the interval between two looks.
std::map<std::string, double>
CpuByGroup(const std::map<std::string, ThreadCpu>& before,
           const std::map<std::string, ThreadCpu>& after, double wall_seconds,
           const std::function<std::string(const std::string&)>& group) {
  std::map<std::string, double> percent;
  for (const auto& [tid, thread] : after) {
    const auto earlier = before.find(tid);
    const double ns = thread.ns - (earlier == before.end() ? 0.0 : earlier->second.ns);
    percent[group(thread.name)] += 100.0 * ns / 1e9 / wall_seconds;
  }
  return percent;
}

std::string LinkThreadGroup(const std::string& name) {
  if (name.starts_with("dds.udp.")) {
    return "receive";
  }
  if (name.starts_with("dds.asyn.")) {
    return "publishing";
  }
  if (name == "zelt.connection" || name == "zelt.timeliness") {
    return name.substr(5);
  }
  return "other";
}

void BM_IdleLinkCpu(benchmark::State& state) {
  const std::string serial = "Pellan4-IDLE" + std::to_string(::getpid());
  SimProcess sim(serial);
  korvan::zelt_impl::ZELTClient link({}, false);
  // Lite: only the real-time states arrive and no monitor runs.
  const bool lite = state.range(0) == 1;
  state.SetLabel(lite ? "lite link" : "full link");
  link.Init(serial, lite);
  // Each participant announces itself every 100 ms during its first 10 s (100 initial
  // announcements); an idle link is the steady state after that phase.
  std::this_thread::sleep_for(bench::MeasureSpan(std::chrono::seconds(12)));
  for (auto _ : state) {
    const auto threads_before = ThreadCpuNow();
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(bench::MeasureSpan(std::chrono::seconds(10)));
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    state.counters["cpu_percent_of_one_core"] = 100.0 * (ProcessCpuSeconds() - cpu_before) / wall;
    for (const auto& [group, percent] :
         CpuByGroup(threads_before, ThreadCpuNow(), wall, LinkThreadGroup)) {
      state.counters[group + "_percent"] = percent;
    }
  }
  state.counters["rt_states_received"] = static_cast<double>(link.rt_states_sub.ReceivedCount());
  state.counters["connected"] = link.connected.load() ? 1 : 0;
}
BENCHMARK(BM_IdleLinkCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// The platform's floor under the idle link: the same wake-ups with no DDS at all.
// Two senders put datagrams of the two streams' sizes on loopback at 1 kHz each,
// one thread receives them with blocking reads, and one thread sleeps 1 ms in a
// loop as the timeliness monitor does. Only the receiver and the sleeper count.
void BM_IdleLinkFloor(benchmark::State& state) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no loopback socket");
    return;
  }
  std::atomic<bool> stop{false};
  const auto send_at_1khz = [&](std::size_t size) {
    pthread_setname_np(pthread_self(), "floor.send");
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::vector<char> datagram(size, 0);
    auto next = Clock::now();
    while (!stop.load()) {
      ::sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
    ::close(out);
  };
  std::vector<std::thread> threads;
  threads.emplace_back(send_at_1khz, 168); // real-time states
  threads.emplace_back(send_at_1khz, 732); // state stream
  threads.emplace_back([&] {
    pthread_setname_np(pthread_self(), "floor.receive");
    std::vector<char> buffer(65536);
    while (!stop.load()) {
      ::recv(socket, buffer.data(), buffer.size(), 0);
    }
  });
  threads.emplace_back([&] {
    pthread_setname_np(pthread_self(), "floor.sleep");
    while (!stop.load()) {
      benchmark::DoNotOptimize(Clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (auto _ : state) {
    const auto before = ThreadCpuNow();
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(bench::MeasureSpan(std::chrono::seconds(10)));
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    const auto percent = CpuByGroup(before, ThreadCpuNow(), wall, [](const std::string& name) {
      return name.starts_with("floor.") ? name.substr(6) : std::string("other");
    });
    state.counters["receive_percent"] = percent.at("receive");
    state.counters["sleep_1ms_percent"] = percent.at("sleep");
    state.counters["floor_percent"] = percent.at("receive") + percent.at("sleep");
  }
  stop.store(true);
  ::shutdown(socket, SHUT_RDWR); // wakes the blocked receiver
  for (auto& thread : threads) {
    thread.join();
  }
  ::close(socket);
}
BENCHMARK(BM_IdleLinkFloor)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
