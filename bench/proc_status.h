#pragma once

// What /proc tells of a process the soaks watch.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace soak {

// VmRSS in MiB and the thread count of a process ("self" or a pid).
inline std::pair<double, int> MemoryAndThreads(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  double rss_mib = 0;
  int threads = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      rss_mib = std::stod(line.substr(6)) / 1024.0;
    } else if (line.rfind("Threads:", 0) == 0) {
      threads = std::stoi(line.substr(8));
    }
  }
  return {rss_mib, threads};
}

// Each thread's name and the clock ticks it has run (user and system), by thread id.
inline std::map<std::string, std::pair<std::string, long>> ThreadTicks(const std::string& pid) {
  std::map<std::string, std::pair<std::string, long>> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
    std::ifstream in(task.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // The name may hold spaces and parentheses; the fields after it may not.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      continue;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    fields >> utime >> stime;
    threads[task.path().filename()] = {stat.substr(open + 1, close - open - 1), utime + stime};
  }
  return threads;
}

// Each thread's name and the share of a core it used over `window`, by
// thread id, for each process.
using ThreadShares = std::map<std::string, std::pair<std::string, double>>;

inline std::vector<ThreadShares> ThreadPercents(const std::vector<std::string>& pids,
                                                std::chrono::milliseconds window) {
  std::vector<std::map<std::string, std::pair<std::string, long>>> before;
  for (const auto& pid : pids) {
    before.push_back(ThreadTicks(pid));
  }
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::vector<ThreadShares> shares(pids.size());
  for (std::size_t p = 0; p < pids.size(); ++p) {
    for (const auto& [tid, now] : ThreadTicks(pids[p])) {
      const auto then = before[p].find(tid);
      const long ran = now.second - (then == before[p].end() ? 0 : then->second.second);
      shares[p][tid] = {now.first,
                        100.0 * static_cast<double>(ran) / ticks_per_second / took.count()};
    }
  }
  return shares;
}

} // namespace soak
