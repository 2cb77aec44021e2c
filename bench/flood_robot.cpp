// The Robot of the mutation flood, in a process of its own so that its exit is
// measured as a user's program would see it. Lines on standard input:
//   call   -> "call <ms> ok" or "call <ms> error <text>" (Tool::list)
//   state  -> "state <connected 0|1>"
//   quit   -> the Robot is destroyed, "destroyed <ms> ms; guard dropped <n>,
//             passed <n>", and main returns
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "flood_roles.h"
#include "korvan/zelt/robot.h"
#include "korvan/zelt/tool.h"
#include "middleware/datagram_guard.h"

namespace soak {

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

} // namespace

int RunFloodRobot(const std::string& serial) {
  std::ios::sync_with_stdio(false);
  auto robot = [&]() -> std::unique_ptr<korvan::zelt::Robot> {
    try {
      return std::make_unique<korvan::zelt::Robot>(serial, std::vector<std::string>{}, false);
    } catch (const std::exception& e) {
      std::cout << "failed " << e.what() << std::endl;
      return nullptr;
    }
  }();
  if (!robot) {
    return 1;
  }
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "call") {
      const auto start = std::chrono::steady_clock::now();
      try {
        korvan::zelt::Tool tool(*robot);
        tool.list();
        std::cout << "call " << MsSince(start) << " ok" << std::endl;
      } catch (const std::exception& e) {
        std::cout << "call " << MsSince(start) << " error " << e.what() << std::endl;
      }
    } else if (line == "state") {
      std::cout << "state " << (robot->connected() ? 1 : 0) << std::endl;
    } else if (line == "quit") {
      break;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  robot.reset();
  const auto& guard = *korvan::middleware::ProcessDatagramGuard();
  std::cout << "destroyed " << MsSince(start) << " ms; guard dropped " << guard.dropped.load()
            << ", held back " << guard.held_back.load() << ", passed " << guard.passed.load()
            << std::endl;
  return 0;
}

} // namespace soak
