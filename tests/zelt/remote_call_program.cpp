// A second program on a robot: connects to the serial number it is given,
// prints "ready", waits for a line on its input, makes the remote-call load
// of remote_call_load.h and exits 0 when every call succeeded, 1 when one
// failed (each failure printed), 2 when it could not start.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "korvan/zelt/robot.h"
#include "remote_call_load.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SERIAL ROUNDS\n", argv[0]);
    return 2;
  }
  try {
    korvan::zelt::Robot robot(argv[1], {}, false);
    if (!korvan::testing::ReadyForRemoteCallLoad(robot, std::chrono::steady_clock::now() +
                                                            std::chrono::seconds(20))) {
      std::printf("the controller is not in plan execution with its joint groups known\n");
      return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char go[16];
    if (std::fgets(go, sizeof(go), stdin) == nullptr) {
      return 2;
    }
    const auto failures = korvan::testing::RunRemoteCallLoad(robot, std::stoi(argv[2]));
    for (const auto& failure : failures) {
      std::printf("%s\n", failure.c_str());
    }
    return failures.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 2;
  }
}
