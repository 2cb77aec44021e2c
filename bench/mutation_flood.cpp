// The mutation flood: the simulated controller's real traffic (discovery,
// state streams, requests and replies, heartbeats and acknowledgements) to a
// participant of this process is captured on the network; copies of it with one field
// changed (bench/datagram_mutator.h), the fixed hostile cases applied to it,
// forged numbers running ahead of its writers (bench/forged_ahead_cases.h),
// and discovery traffic mutated and forged into disposes
// (bench/discovery_cases.h), go to every port of the domain while a Robot in
// a process of its own calls the controller once a second. Then the Robot's
// states must come back and a call must answer within 10 s of the flood's
// end, no thread of either process may still be busy, and both processes
// must exit; the line starting "result:" says how it went.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datagram_mutator.h"
#include "discovery_cases.h"
#include "flood_capture.h"
#include "flood_roles.h"
#include "flood_sender.h"
#include "forged_ahead_cases.h"
#include "proc_status.h"
#include "support/rtps_fields.h"
#include "support/rtps_participants.h"
#include "support/sim_process.h"
#include "support/udp_sender.h"
#include "type_lookup_copies.h"

namespace soak {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvan::testing::SimProcess;

// A call makes three attempts of 2 s; beyond this it has hung.
constexpr auto kCallBound = 6500ms;
constexpr auto kNoAnswer = 20s;
// After the flood the states must flow again, and a call answer, within
// 10 s: the link may have to start afresh, at most once every 10 s.
constexpr auto kStatesBack = 10s;
constexpr auto kCallsBack = 10s;
// A thread that uses more of a core once the flood is over than before it,
// by this many points and three times as much, is still busy. On a loaded
// machine the streams' receive thread (5 % of a core, the same work
// throughout) used from half to 2.1 times its share before the flood in the
// window after it; a spinning thread uses all of a core. One that used half a
// core or more before does as much as it is given (the controller's 1 kHz
// loop under AddressSanitizer): its share says nothing, and it is left out.
constexpr double kBusyPercent = 5;
constexpr double kBusyFactor = 3;
constexpr double kBusyBefore = 50;
constexpr auto kBusyWindow = 3s;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Milliseconds as seconds, or NEVER for -1.
std::string Seconds(double ms) {
  if (ms < 0) {
    return "NEVER";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", ms / 1000);
  return text;
}

struct Sent {
  korvan::testing::Datagram datagram;
  std::string what;
};

// The datagrams of the issue applied to the real datagrams of their kind, one
// of each per writer heard: DATA at the largest sequence number and at 2^32,
// HEARTBEAT up to the largest with a raised count, and one jumping far ahead. (GCC's inliner sees a
// size here it cannot bound and warns of an allocation no input can reach.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Walloc-size-larger-than="
std::vector<Sent> FixedCases(const std::vector<korvan::testing::Datagram>& real) {
  using korvan::testing::kLargestSequenceNumber;
  std::vector<Sent> out;
  std::map<std::pair<int, std::uint32_t>, bool> done;
  for (const auto& d : real) {
    for (const auto& s : korvan::testing::Submessages(d)) {
      const auto kind = korvan::testing::KindOf(d, s);
      const bool data = kind == SubmessageKind::DATA;
      if ((!data && kind != SubmessageKind::HEARTBEAT) || s.length < 24) {
        continue;
      }
      const auto writer = korvan::testing::GetU32(d, s.body + (data ? 8 : 4), false);
      if (std::exchange(done[{static_cast<int>(kind), writer}], true)) {
        continue;
      }
      auto edited = d;
      if (data) {
        korvan::testing::SetSequenceNumber(edited, s, 0, kLargestSequenceNumber);
        out.push_back({edited, "fixed: DATA with the largest sequence number"});
        korvan::testing::SetSequenceNumber(edited, s, 0, std::int64_t{1} << 32);
        out.push_back({edited, "fixed: DATA with sequence number 2^32"});
      } else {
        korvan::testing::SetSequenceNumber(edited, s, 1, kLargestSequenceNumber);
        korvan::testing::SetCount(edited, s, 0x7fffffff);
        out.push_back({edited, "fixed: HEARTBEAT whose last is the largest"});
        korvan::testing::SetSequenceNumber(edited, s, 0, 0x1111111111111111);
        korvan::testing::SetSequenceNumber(edited, s, 1, 0x1111111111111111);
        out.push_back({edited, "fixed: HEARTBEAT jumping far ahead"});
        // To every reader of the writer, whatever their ids in the target.
        korvan::testing::SetEntityId(edited, s, true, 0);
        out.push_back({edited, "fixed: HEARTBEAT jumping far ahead, to any reader"});
      }
    }
  }
  return out;
}
#pragma GCC diagnostic pop

std::string Hex(const korvan::testing::Datagram& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto b : d) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xf];
  }
  return text;
}

std::vector<Sent> ReadLog(const std::string& path) {
  std::vector<Sent> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    Sent s{{}, tab == std::string::npos ? "" : line.substr(tab + 1)};
    for (std::size_t i = 0; i + 1 < std::min(tab, line.size()); i += 2) {
      s.datagram.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    out.push_back(std::move(s));
  }
  return out;
}

// What a Robot process says once it has connected or given up: "ready",
// "failed ...", or empty when it said nothing within a minute.
std::string RobotStartLine(SimProcess& robot) {
  std::string line;
  do {
    line = robot.ReadLine(60s);
  } while (!line.empty() && line != "ready" && !line.starts_with("failed"));
  return line;
}

// The Robot process and the simulated controller, and what was seen of them.
class Targets {
public:
  Targets(const std::string& self, const std::string& serial)
      : sim_({"--serial", serial}), robot_({"robot", serial}, self.c_str()) {}

  bool Start() {
    if (sim_.ReadLine().find("\"ready\":true") == std::string::npos) {
      std::printf("the simulated controller did not start\n");
      return false;
    }
    const std::string line = RobotStartLine(robot_);
    if (line != "ready") {
      std::printf("the Robot did not start: %s\n", line.c_str());
      return false;
    }
    return true;
  }

  // One Tool::list call; false when it did not end within its bound.
  bool Call() {
    if (robot_status_ != -1) {
      return false;
    }
    const auto line = Ask("call");
    ++calls_;
    if (line.empty() && (robot_status_ = robot_.Wait(0ms)) != -1) {
      std::printf("the Robot process DIED during the flood: exit status %d (128 + signal)\n",
                  robot_status_);
      return false;
    }
    double ms = 0;
    char status[16] = "";
    if (std::sscanf(line.c_str(), "call %lf %15s", &ms, status) != 2) {
      std::printf("call: no answer within %.0f s (%s)\n", Ms(kNoAnswer) / 1000,
                  line.empty() ? "Robot silent" : line.c_str());
      hung_ = true;
      return false;
    }
    worst_call_ms_ = std::max(worst_call_ms_, ms);
    last_ok_ = std::string(status) == "ok";
    failed_calls_ += !last_ok_;
    if (!last_ok_) {
      std::printf("%s\n", line.c_str());
    }
    return ms <= Ms(kCallBound);
  }

  // Milliseconds from flood_end until the Robot says it is connected (its
  // states flow), -1 when it did not within kStatesBack.
  double StatesBack(Clock::time_point flood_end) {
    while (!hung_ && robot_status_ == -1 && Clock::now() - flood_end < kStatesBack) {
      const auto line = Ask("state");
      if (line == "state 1") {
        return Ms(Clock::now() - flood_end);
      }
      if (line.empty()) {
        hung_ = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  // Milliseconds from flood_end until a call ended answered, calling again
  // after each failure; -1 when none did within kCallsBack.
  double CallsBack(Clock::time_point flood_end) {
    while (!hung_ && robot_status_ == -1 && Clock::now() - flood_end < kCallsBack) {
      if (Call() && last_ok_) {
        return Ms(Clock::now() - flood_end);
      }
    }
    return -1;
  }

  // Checks everything after the flood and prints the figures, ending with
  // one line a table can be made of; true when nothing was lost.
  bool Finish(Clock::time_point flood_end) {
    const int failed_in_flood = failed_calls_;
    const double worst_in_flood = worst_call_ms_;
    bool good = !hung_ && worst_call_ms_ <= Ms(kCallBound);
    const double back_ms = StatesBack(flood_end);
    const double calls_ms = CallsBack(flood_end);
    good = good && back_ms >= 0 && calls_ms >= 0;
    const bool sim_alive = sim_.Wait(0ms) == -1;
    const int deaths = (robot_status_ != -1 ? 1 : 0) + (sim_alive ? 0 : 1);
    std::printf("calls: %d, %d failed, worst %.0f ms (bound %.0f ms)%s\n", calls_, failed_calls_,
                worst_call_ms_, Ms(kCallBound), hung_ ? ", one HUNG" : "");
    std::printf("states back: %s\n", back_ms >= 0 ? Seconds(back_ms).c_str() : "NEVER (10 s)");
    std::printf("call after the flood: %s\n",
                calls_ms >= 0 ? Seconds(calls_ms).c_str() : "NONE answered (10 s)");
    const auto [busiest, busy] = Busiest(flood_end);
    good = good && !busy;
    const auto quit = Clock::now();
    const auto destroyed = robot_status_ == -1 ? Ask("quit", "destroyed") : "";
    const int robot_exit = robot_status_ == -1 ? robot_.Wait(20s) : robot_status_;
    double destroyed_ms = -1;
    std::sscanf(destroyed.c_str(), "destroyed %lf", &destroyed_ms);
    std::printf("Robot: %s, process exit %d after %.0f ms\n",
                destroyed.empty() ? "destructor did NOT return in 20 s" : destroyed.c_str(),
                robot_exit, Ms(Clock::now() - quit));
    const auto sim_quit = Clock::now();
    const bool sim_answered = sim_alive && !sim_.Command(R"({"cmd":"quit"})").empty();
    const int sim_exit = sim_alive ? sim_.Wait(20s) : sim_.Wait(0ms);
    std::printf("controller: %s, exit %d after %.0f ms\n",
                sim_alive ? "alive after the flood" : "DIED during the flood", sim_exit,
                Ms(Clock::now() - sim_quit));
    std::printf("result: deaths %d | calls failed in flood %d | worst call %.0f ms | calls back "
                "%s | states back %s | busiest thread after: %s%s | Robot destroyed in %s\n",
                deaths, failed_in_flood, worst_in_flood, Seconds(calls_ms).c_str(),
                Seconds(back_ms).c_str(), busiest.c_str(), busy ? ", BUSY" : "",
                destroyed_ms >= 0 ? Seconds(destroyed_ms).c_str() : "NEVER");
    if (robot_exit == -1) {
      std::printf("Robot process %d still running: see its threads with gdb -p\n", robot_.pid());
      std::this_thread::sleep_for(kNoAnswer);
    }
    return good && calls_ms >= 0 && !destroyed.empty() && robot_exit == 0 && sim_answered &&
           sim_exit == 0;
  }

  // What each thread of both processes used before the flood.
  void MeasureBefore() { before_ = ThreadPercents(Pids(), kBusyWindow); }

  // The busiest thread of either process over the last few seconds of the
  // 10 s after the flood, the Robot asked nothing, as "whose name percent
  // (before: percent)", and whether any is still busy: what the flood woke
  // may settle meanwhile.
  std::pair<std::string, bool> Busiest(Clock::time_point flood_end) const {
    std::this_thread::sleep_until(flood_end + kCallsBack - kBusyWindow);
    const auto after = ThreadPercents(Pids(), kBusyWindow);
    std::string busiest = "none";
    double most = -1;
    bool busy = false;
    for (std::size_t p = 0; p < after.size(); ++p) {
      const char* who = p == 0 ? "Robot" : "controller";
      for (const auto& [tid, share] : after[p]) {
        const auto& [name, percent] = share;
        const double was = p < before_.size() ? Before(before_[p], tid, name) : 0;
        char text[160];
        std::snprintf(text, sizeof text, "%s %s %.1f%% (before: %.1f%%)", who, name.c_str(),
                      percent, was);
        if (was >= kBusyBefore) {
          std::printf("left out, busy before the flood: %s\n", text);
          continue;
        }
        if (percent - was > kBusyPercent && percent > kBusyFactor * was) {
          std::printf("BUSY after the flood: %s\n", text);
          busy = true;
        }
        if (percent > most) {
          most = percent;
          busiest = text;
        }
      }
    }
    return {busiest, busy};
  }

  bool robot_alive() const { return robot_status_ == -1; }

  void PrintMemory(const char* when) const {
    std::printf("memory %s: Robot %.1f MiB, controller %.1f MiB\n", when,
                MemoryAndThreads(std::to_string(robot_.pid())).first,
                MemoryAndThreads(std::to_string(sim_.pid())).first);
  }

private:
  // The Robot's answer to `line`: its next line starting with `answer` (the
  // command's name unless given), or "" when none came in time. The lines
  // the library logs are passed on, marked as the Robot's.
  std::string Ask(const std::string& line, const std::string& answer = "") {
    const std::string& want = answer.empty() ? line : answer;
    std::string got = robot_.Command(line);
    const auto deadline = Clock::now() + kNoAnswer;
    while (!got.empty() && !got.starts_with(want) && Clock::now() < deadline) {
      std::printf("Robot: %s\n", got.c_str());
      got = robot_.ReadLine(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    return got.starts_with(want) ? got : "";
  }

  // What a thread (by id) used before the flood; one new since (the link started
  // afresh on ports of its own) is held to the busiest of its kind, the
  // name up to its last dot ("dds.udp").
  static double Before(const ThreadShares& before, const std::string& tid,
                       const std::string& name) {
    if (const auto same = before.find(tid); same != before.end()) {
      return same->second.second;
    }
    const std::string kind = name.substr(0, name.rfind('.'));
    double most = 0;
    for (const auto& [other, share] : before) {
      if (share.first.substr(0, share.first.rfind('.')) == kind) {
        most = std::max(most, share.second);
      }
    }
    return most;
  }

  std::vector<std::string> Pids() const {
    return {robot_status_ == -1 ? std::to_string(robot_.pid()) : "0", std::to_string(sim_.pid())};
  }

  SimProcess sim_;
  SimProcess robot_;
  std::vector<ThreadShares> before_;
  int calls_ = 0;
  int failed_calls_ = 0;
  double worst_call_ms_ = 0;
  bool hung_ = false;
  bool last_ok_ = false;
  int robot_status_ = -1; // exit status once the Robot process ended
};

// Sends `pool` round-robin to every port of the domain at `rate` a second for
// `seconds`, calling through the Robot once a second meanwhile.
void Flood(Targets& targets, const std::vector<Sent>& pool, int seconds, int rate) {
  targets.MeasureBefore();
  std::uint64_t sent = 0;
  {
    const std::size_t ports = FloodSender::port_count();
    FloodSender flood(rate, [&](std::uint64_t n) -> const FloodSender::Datagram& {
      return pool[(n / ports) % pool.size()].datagram;
    });
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      const auto next = Clock::now() + 1s;
      if (targets.robot_alive() && !targets.Call()) {
        std::printf("a call during the flood did not end within its bound\n");
      }
      std::this_thread::sleep_until(next);
    }
    sent = flood.sent();
  }
  std::printf("sent %llu datagrams (%zu distinct) in %d s\n", static_cast<unsigned long long>(sent),
              pool.size(), seconds);
}

void WatchChildren() {
  std::signal(SIGPIPE, SIG_IGN); // a child that died shows as an empty answer
  ::setlinebuf(stdout);
}

std::string Serial() { return "Pellan4-FLOOD" + std::to_string(::getpid()); }

// Both processes of a flood, with the controller's real traffic heard.
struct Started {
  explicit Started(const std::string& self) : serial(Serial()), targets(self, serial) {}
  std::string serial;
  Targets targets;
  Heard heard;
};

// Starts both processes and hears the controller's real traffic; null when
// either did not start.
std::unique_ptr<Started> StartAndHear(const std::string& self) {
  WatchChildren();
  auto started = std::make_unique<Started>(self);
  if (!started->targets.Start()) {
    return nullptr;
  }
  Capture capture(started->serial);
  started->heard = capture.Hear();
  return started;
}

} // namespace

int RunMutationFlood(const std::string& self, int seconds, int rate, const std::string& log_path,
                     std::uint32_t seed, std::size_t discovery_every) {
  const auto started = StartAndHear(self);
  if (!started) {
    return 1;
  }
  auto& targets = started->targets;
  const auto& real = started->heard.all;
  std::vector<korvan::testing::Datagram> discovery;
  for (const auto& d : started->heard.discovery) {
    discovery.push_back(ToAnyone(d));
  }
  std::vector<Sent> pool = FixedCases(real);
  for (auto& [datagram, what] : ForgedAheadCases(real)) {
    pool.push_back({std::move(datagram), std::move(what)});
  }
  for (auto& [datagram, what] : Announced(discovery).Disposes()) {
    pool.push_back({std::move(datagram), std::move(what)});
  }
  const std::size_t fixed = pool.size();
  DatagramMutator mutator(seed);
  // Discovery is a few among thousands heard: it gets its own share.
  for (std::size_t n = 0; pool.size() < 8192 && !real.empty(); ++n) {
    const bool of_discovery = n % discovery_every == 0 && !discovery.empty();
    const auto& source =
        of_discovery ? discovery[(n / discovery_every) % discovery.size()] : real[n % real.size()];
    Sent s;
    s.datagram = mutator.Mutate(source, s.what);
    pool.push_back(std::move(s));
  }
  // Type-lookup replies are a few among thousands: each gets copies of its
  // own with a word nested in its type objects changed.
  for (auto& copy : TypeLookupReplyCopies(real, mutator, 64)) {
    pool.push_back({std::move(copy.datagram), std::move(copy.what)});
  }
  std::printf("heard %zu real datagrams, %zu of discovery; flood pool: %zu fixed cases, %zu "
              "mutated copies; seed %u\n",
              real.size(), discovery.size(), fixed, pool.size() - fixed, seed);
  if (!log_path.empty()) {
    std::ofstream log(log_path);
    for (const auto& s : pool) {
      log << Hex(s.datagram) << '\t' << s.what << '\n';
    }
  }
  Flood(targets, pool, seconds, rate);
  return targets.Finish(Clock::now()) ? 0 : 1;
}

int RunReplay(const std::string& self, const std::string& log_path, int rounds) {
  WatchChildren();
  const auto pool = ReadLog(log_path);
  Targets targets(self, Serial());
  if (pool.empty() || !targets.Start()) {
    return 1;
  }
  std::printf("replaying %zu datagrams %d times\n", pool.size(), rounds);
  const int rate = 5000;
  const auto ports = FloodSender::port_count();
  Flood(targets, pool,
        std::max(1, static_cast<int>(pool.size() * ports * static_cast<std::size_t>(rounds) /
                                     static_cast<std::size_t>(rate))),
        rate);
  return targets.Finish(Clock::now()) ? 0 : 1;
}

} // namespace soak

namespace soak {

namespace {

// A Robot started after the flood: whether it connects and its call succeeds.
bool LateRobotConnects(const std::string& self, const std::string& serial) {
  const auto start = Clock::now();
  SimProcess late({"robot", serial}, self.c_str());
  std::string line = RobotStartLine(late);
  std::printf("a Robot started after the flood: %s after %.0f ms\n",
              line.empty() ? "NO ANSWER" : line.c_str(), Ms(Clock::now() - start));
  if (line != "ready") {
    return false;
  }
  line = late.Command("call");
  while (!line.empty() && !line.starts_with("call")) {
    line = late.ReadLine(kNoAnswer);
  }
  std::printf("its call: %s\n", line.empty() ? "NO ANSWER" : line.c_str());
  late.Command("quit");
  return line.find(" ok") != std::string::npos && late.Wait(20s) == 0;
}

} // namespace

int RunParticipantFlood(const std::string& self, int seconds, int rate, std::size_t distinct) {
  const auto started = StartAndHear(self);
  if (!started) {
    return 1;
  }
  auto& targets = started->targets;
  const auto& real = started->heard.all;
  const auto genuine = std::ranges::find_if(real, korvan::testing::AnnouncesParticipant);
  if (genuine == real.end()) {
    std::printf("heard no participant announcement\n");
    return 1;
  }
  // Each invented participant is announced once to every port, as a genuine
  // one is heard on every socket; with fewer distinct ones than the flood
  // sends, the pool comes round again and each is announced anew.
  const std::size_t invented =
      distinct != 0 ? distinct
                    : std::max<std::size_t>(1, static_cast<std::size_t>(rate) *
                                                   static_cast<std::size_t>(seconds) /
                                                   FloodSender::port_count());
  std::vector<Sent> pool;
  for (std::size_t n = 0; n < invented; ++n) {
    pool.push_back(
        {korvan::testing::MovedToParticipant(*genuine, korvan::testing::InventedPrefix(n)),
         "invented participant"});
  }
  std::printf("flood pool: %zu invented participants, each announced to %zu ports in turn\n",
              pool.size(), FloodSender::port_count());
  targets.PrintMemory("before the flood");
  Flood(targets, pool, seconds, rate);
  targets.PrintMemory("after the flood");
  const bool late = LateRobotConnects(self, started->serial);
  return targets.Finish(Clock::now()) && late ? 0 : 1;
}

} // namespace soak
