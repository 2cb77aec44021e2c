// Lists the robot's tools and work coordinates, adds a tool and a work
// coordinate, makes the tool the active one, reads both back as the
// controller holds them, and removes them again. The robot must be in IDLE.
//
//   tools_and_frames [SERIAL_NUMBER]     (default: Pellan4-SIM0001)
//
// Prints "connected" once the robot is up, so a driver knows when to act.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "korvan/zelt/robot.h"
#include "korvan/zelt/tool.h"
#include "korvan/zelt/work_coord.h"

namespace {

using korvan::zelt::Robot;
using korvan::zelt::Tool;
using korvan::zelt::ToolParams;
using korvan::zelt::WorkCoord;

template <typename Values>
std::string Joined(const Values& values) {
  std::string text;
  for (const auto& v : values) {
    text += (text.empty() ? "" : ", ") + std::string(v);
  }
  return "[" + text + "]";
}

template <typename Values>
std::string Numbers(const Values& values) {
  std::vector<std::string> texts;
  for (const double v : values) {
    texts.push_back(std::to_string(v));
  }
  return Joined(texts);
}

} // namespace

int main(int argc, char** argv) {
  const std::string serial = argc > 1 ? argv[1] : "Pellan4-SIM0001";
  try {
    Robot robot(serial, {}, false);
    std::cout << "connected" << std::endl;
    Tool tools(robot);
    WorkCoord frames(robot);
    std::cout << "tools: " << Joined(tools.list()) << ", active: " << tools.name() << "\n";
    std::cout << "work coordinates: " << Joined(frames.list()) << "\n";

    // A 0.8 kg probe whose tip sits 15 cm out along the flange's z axis.
    ToolParams probe;
    probe.mass = 0.8;
    probe.CoM = {0.0, 0.0, 0.07};
    probe.inertia = {2e-3, 2e-3, 5e-4, 0, 0, 0};
    probe.tcp_location = {0, 0, 0.15, 1, 0, 0, 0};
    tools.Add("ExampleProbe", probe);
    tools.Switch("ExampleProbe");
    std::cout << "active tool: " << tools.name()
              << ", TCP: " << Numbers(tools.params().tcp_location) << "\n";

    frames.Add("ExampleFixture", {0.6, -0.1, 0.02, 1, 0, 0, 0});
    std::cout << "work coordinate ExampleFixture: " << Numbers(frames.pose("ExampleFixture"))
              << "\n";

    frames.Remove("ExampleFixture");
    tools.Switch("Flange");
    tools.Remove("ExampleProbe");
    std::cout << "removed again; tools: " << Joined(tools.list())
              << ", work coordinates: " << Joined(frames.list()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
