// Connects to a robot, shows what it knows about itself, clears a fault if
// there is one, enables it, and switches it into a motion mode and back.
//
//   robot_status [SERIAL_NUMBER [SECONDS]]     (default: Pellan4-SIM0001, 1 s)
//
// Prints "connected" once the robot is up, so a driver knows when to act.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "korvan/zelt/robot.h"

namespace {

using korvan::zelt::kJointGroupNames;
using korvan::zelt::kModeNames;
using korvan::zelt::kOpStatusNames;
using korvan::zelt::Mode;
using korvan::zelt::Robot;

std::string ModeName(Mode mode) {
  const auto it = kModeNames.find(mode);
  return it != kModeNames.end() ? it->second : "mode " + std::to_string(static_cast<int>(mode));
}

void PrintStatus(const Robot& robot) {
  std::cout << "status: " << kOpStatusNames.at(robot.operational_status())
            << ", mode: " << ModeName(robot.mode()) << ", fault: " << robot.fault()
            << ", e-stop released: " << robot.estop_released() << "\n";
}

// Leaves a motion mode on the way out after an error. Stop() is a mode switch
// and throws when the robot is not operational (a fault, the e-stop, the
// drives off): look first, and still catch, as the status may change.
void StopAfterError(Robot& robot) {
  try {
    if (robot.operational()) {
      robot.Stop();
    }
  } catch (const std::exception& e) {
    std::cerr << "robot_status: stop after the error: " << e.what() << "\n";
  }
}

// Waits up to `seconds` for `condition`: the drives come up and a fault clears
// a moment after the controller took the request.
template <typename Condition>
bool WaitUntil(Condition condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  const std::string serial = argc > 1 ? argv[1] : "Pellan4-SIM0001";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  std::cout << std::boolalpha;
  try {
    Robot robot(serial);
    std::cout << "connected" << std::endl;
    std::cout << robot.info() << "\n";
    WaitUntil([&] { return robot.estop_released(); }, 2.0);
    PrintStatus(robot);

    if (robot.fault()) {
      std::cout << "clearing the fault ...\n";
      if (!robot.ClearFault(5)) {
        throw std::runtime_error("the fault did not clear");
      }
    }
    if (!robot.operational()) {
      std::cout << "enabling ...\n";
      robot.Enable();
      if (!WaitUntil([&] { return robot.operational(); }, 5.0)) {
        throw std::runtime_error("the robot did not become operational");
      }
    }
    PrintStatus(robot);

    // Returns once the robot is in the mode.
    robot.SwitchMode(Mode::NRT_JOINT_POSITION);
    try {
      PrintStatus(robot);
      std::cout << "states over " << seconds << " s:\n";
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < end) {
        for (const auto& [group, still] : robot.stopped()) {
          std::cout << "  " << kJointGroupNames.at(group) << (still ? " at rest" : " moving")
                    << "\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      for (const auto& [group, states] : robot.states()) {
        std::cout << kJointGroupNames.at(group) << ":\n" << states << "\n";
      }
    } catch (...) {
      StopAfterError(robot);
      throw;
    }

    robot.Stop();
    PrintStatus(robot);

    const auto events = robot.event_log();
    std::cout << "events received: " << events.size() << "\n";
    for (const auto& event : events) {
      std::cout << event << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "robot_status: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
