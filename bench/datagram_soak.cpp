// Soak of the datagram guard, in two modes.
//  garbage: a link connected to the simulated controller (a process of its
//    own) takes garbage datagrams on every DDS port of the domain at a fixed
//    rate. Prints the real-time states received per second before and during,
//    both processes' memory and threads, and what the guard dropped.
//  mutate: mutated copies of the controller's real traffic, and copies whose
//    numbers run ahead of its writers, at a Robot and the controller
//    (bench/mutation_flood.cpp); LOG keeps every datagram of the
//    flood, which replay sends again, so a flood can be cut down by hand
//    ("-" keeps none); SEED picks the mutations, and one mutated copy in
//    DISCOVERY_EVERY is of discovery traffic (1: all).
// Build it with AddressSanitizer: tools/soak-datagrams.
//   datagram_soak [garbage] [SECONDS [DATAGRAMS_PER_SECOND]]
//   datagram_soak mutate [SECONDS [DATAGRAMS_PER_SECOND [LOG [SEED [DISCOVERY_EVERY]]]]]
//   datagram_soak replay LOG [ROUNDS]
//   datagram_soak participants [SECONDS [DATAGRAMS_PER_SECOND [DISTINCT]]]
//   datagram_soak paces [SECONDS]   (genuine traffic only: bench/genuine_paces.cpp)
// bench_datagram_flood is the same program whose default is a 60 s mutation
// flood in a network namespace of its own; given a mode, it runs that one
// there (the test command floods for a few seconds: "mutate 5").
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "flood_roles.h"
#include "flood_sender.h"
#include "middleware/datagram_guard.h"
#include "middleware/rtps_framing.h"
#include "proc_status.h"
#include "support/rtps_datagrams.h"
#include "support/sim_process.h"
#include "support/udp_sender.h"
#include "zelt_impl/zelt_client.h"

namespace {

using namespace std::chrono_literals;
using korvan::testing::Datagram;
using Clock = std::chrono::steady_clock;
using soak::MemoryAndThreads;

// The simulator is the only child of this process's main thread.
std::string ChildPid() {
  std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::string pid;
  children >> pid;
  return pid;
}

// One garbage datagram: random bytes, an RTPS header before random bytes, a
// malformed framing of the tests, or the statistics datagram that aborts an
// unguarded participant.
class Garbage {
public:
  Datagram Next() {
    const auto kind = random_() % 4;
    if (kind == 2) {
      return malformed_[random_() % malformed_.size()].datagram;
    }
    if (kind == 3) {
      return korvan::testing::StatisticsThenPad();
    }
    Datagram d = kind == 1 ? korvan::testing::RtpsHeader() : Datagram{};
    const std::size_t extra = random_() % 1400;
    for (std::size_t i = 0; i < extra; ++i) {
      d.push_back(static_cast<std::uint8_t>(random_()));
    }
    return d;
  }

private:
  std::mt19937 random_{20261214};
  std::vector<korvan::testing::FramingCase> malformed_ = korvan::testing::MalformedFramings();
};

double StatesPerSecond(korvan::zelt_impl::ZELTClient& client, std::chrono::seconds window) {
  const auto first = client.rt_states_sub.ReceivedCount();
  const auto start = Clock::now();
  std::this_thread::sleep_for(window);
  const std::chrono::duration<double> took = Clock::now() - start;
  return static_cast<double>(client.rt_states_sub.ReceivedCount() - first) / took.count();
}

void PrintProcesses(const char* when, const std::string& sim_pid) {
  const auto [link_mib, link_threads] = MemoryAndThreads("self");
  const auto [sim_mib, sim_threads] = MemoryAndThreads(sim_pid);
  std::printf("%-7s link: %.1f MiB, %d threads; controller: %.1f MiB, %d threads\n", when, link_mib,
              link_threads, sim_mib, sim_threads);
}

} // namespace

int GarbageFlood(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
  const int rate = argc > 2 ? std::stoi(argv[2]) : 5000;
  const std::string serial = "Pellan4-SOAK" + std::to_string(::getpid());
  korvan::testing::SimProcess sim({"--serial", serial});
  if (sim.ReadLine().find("\"ready\":true") == std::string::npos) {
    std::fprintf(stderr, "the simulated controller did not start\n");
    return 1;
  }
  const std::string sim_pid = ChildPid();
  korvan::zelt_impl::ZELTClient client({}, false);
  client.Init(serial, false);
  std::this_thread::sleep_for(2s);
  PrintProcesses("before", sim_pid);
  const double before = StatesPerSecond(client, 10s);
  std::printf("states/s before: %.0f\n", before);

  const auto& guard = korvan::middleware::ProcessDatagramGuard();
  const auto dropped = guard->dropped.load();
  const auto passed = guard->passed.load();
  // Made beforehand, so the flood allocates nothing while it runs.
  Garbage garbage;
  std::vector<Datagram> pool(8192);
  std::size_t well_framed = 0;
  for (auto& d : pool) {
    d = garbage.Next();
    well_framed += korvan::middleware::CheckRtpsFraming(d.data(), d.size()) ==
                   korvan::middleware::RtpsFraming::kWellFormed;
  }
  std::printf("garbage pool: %zu datagrams, %zu of them well framed\n", pool.size(), well_framed);
  std::uint64_t sent = 0;
  const auto start = Clock::now();
  double worst = 1e9;
  double total_states = 0;
  {
    soak::FloodSender flood(
        rate, [&](std::uint64_t n) -> const Datagram& { return pool[n % pool.size()]; });
    for (int done = 0; done < seconds; done += 10) {
      const double window =
          StatesPerSecond(client, std::chrono::seconds(std::min(10, seconds - done)));
      worst = std::min(worst, window);
      total_states += window * std::min(10, seconds - done);
    }
    sent = flood.sent();
  }
  const std::chrono::duration<double> took = Clock::now() - start;
  std::printf("states/s during: %.0f (worst 10 s window %.0f)\n", total_states / seconds, worst);
  std::printf("garbage sent: %llu in %.1f s (%.0f/s)\n", static_cast<unsigned long long>(sent),
              took.count(), static_cast<double>(sent) / took.count());
  std::printf("link guard: %llu dropped, %llu passed to Fast DDS (the controller's traffic "
              "and well-framed garbage) during the flood\n",
              static_cast<unsigned long long>(guard->dropped.load() - dropped),
              static_cast<unsigned long long>(guard->passed.load() - passed));
  PrintProcesses("after", sim_pid);
  const double after = StatesPerSecond(client, 5s);
  std::printf("states/s after: %.0f; link %s; controller %s\n", after,
              client.connected.load() ? "connected" : "NOT connected",
              sim.Wait(0ms) == -1 ? "running" : "EXITED");
  return client.connected.load() && after > 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
#ifdef KORVANZELT_FLOOD_BENCH
  // Run from the benchmarks: the flood stays in a network namespace of its own.
  if (std::getenv("KORVANZELT_FLOOD_NETNS") == nullptr) {
    ::setenv("KORVANZELT_FLOOD_NETNS", "1", 1);
    std::vector<char*> args{const_cast<char*>(KORVANZELT_NETNS_LAUNCH)};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execv(KORVANZELT_NETNS_LAUNCH, args.data());
    std::perror("netns-launch");
    return 1;
  }
  if (mode.empty() || mode.starts_with("--")) {
    mode = "mutate";
    argc = 1;
  }
#endif
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const auto arg = [&](int i, const char* fallback) {
    return std::string(argc > i ? argv[i] : fallback);
  };
  if (mode == "robot" && argc > 2) {
    return soak::RunFloodRobot(argv[2]);
  }
  if (mode == "mutate") {
    const std::string log = arg(4, "-");
    return soak::RunMutationFlood(self, std::stoi(arg(2, "60")), std::stoi(arg(3, "5000")),
                                  log == "-" ? "" : log,
                                  static_cast<std::uint32_t>(std::stoul(arg(5, "20261215"))),
                                  std::max<std::size_t>(1, std::stoul(arg(6, "4"))));
  }
  if (mode == "participants") {
    return soak::RunParticipantFlood(self, std::stoi(arg(2, "60")), std::stoi(arg(3, "5000")),
                                     std::stoul(arg(4, "0")));
  }
  if (mode == "paces") {
    return soak::RunGenuinePaces(std::stoi(arg(2, "600")));
  }
  if (mode == "replay" && argc > 2) {
    return soak::RunReplay(self, argv[2], std::stoi(arg(3, "1")));
  }
  return mode == "garbage" ? GarbageFlood(argc - 1, argv + 1) : GarbageFlood(argc, argv);
}
