#pragma once

// What /proc tells of a process the soaks watch.

#include <fstream>
#include <string>
#include <utility>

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

} // namespace soak
