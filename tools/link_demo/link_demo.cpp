// Connects to a controller through the robot link and shows what comes back:
// the interface version, the robot information, a stretch of states and the
// controller's events.
//
//   link_demo [SERIAL_NUMBER [SECONDS]]     (default: Pellan4-SIM0001, 1 s)
//
// Prints "connected" once the link is up, so a driver knows when to act.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "korvan/zelt/data.h"
#include "zelt_impl/zelt_client.h"

namespace {

using korvan::zelt::JointGroup;
using korvan::zelt::kJointGroupNames;

// Prints one line per joint group, in the map's key order. A group without an entry in
// kJointGroupNames makes at() throw, which ends the run through the handler in main.
void PrintStates(const std::map<JointGroup, korvan::zelt::RobotStates>& states) {
  for (const auto& [group, s] : states) {
    // The second half of the timestamp is zero-padded to nine digits, so the pair (12, 1234567)
    // prints as 12.001234567. The fill character persists on the stream, unlike the width, and so
    // is set back to a space.
    std::cout << "  " << kJointGroupNames.at(group) << " t=" << s.timestamp.first << "."
              << std::setw(9) << std::setfill('0') << s.timestamp.second << std::setfill(' ')
              << " q=[";
    for (std::size_t i = 0; i < s.q.size(); ++i) {
      std::cout << (i == 0 ? "" : ", ") << s.q[i];
    }
    std::cout << "]\n";
  }
}

} // namespace

int main(int argc, char** argv) {
  const std::string serial = argc > 1 ? argv[1] : "Pellan4-SIM0001";
  // Text that is not a number gives 0, which skips the sampling loop and leaves no final states to
  // print.
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  spdlog::set_level(spdlog::level::info);
  try {
    korvan::zelt_impl::ZELTClient link({}, true);
    link.Init(serial, false);
    // endl flushes, so a driver reading through a pipe sees the line at once.
    std::cout << "connected" << std::endl;

    std::string version;
    if (!IsKzoOk(link.operations_rpc.RequestServerVersion(version))) {
      throw std::runtime_error("the controller did not report its version: " +
                               korvan::zelt_impl::ZELTClient::LastCallFailureReason());
    }
    // A mismatch is only reported; the run goes on and can still return 0.
    std::cout << "controller version: " << version
              << (version == korvan::zelt_impl::kClientVersion ? " (compatible)"
                                                               : " (INCOMPATIBLE)")
              << "\n";
    korvan::zelt::RobotInfo info;
    info.serial_num = serial;
    if (!IsKzoOk(link.operations_rpc.RequestRobotInfo(info))) {
      throw std::runtime_error("the controller did not send its robot information");
    }
    std::cout << info << "\n";

    std::cout << "states over " << seconds << " s:\n";
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::map<JointGroup, korvan::zelt::RobotStates> last;
    // The deadline is checked only before each pass, so 1 s gives at most five passes and the last
    // sleep may overrun it.
    while (std::chrono::steady_clock::now() < end) {
      last = link.data_stream.GetRobotStates();
      PrintStates(last);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const auto& [group, s] : last) {
      std::cout << kJointGroupNames.at(group) << ":\n" << s << "\n";
    }
    std::cout << "connected: " << std::boolalpha << link.connected.load()
              << ", timeliness degraded: " << link.timeliness_degraded.load() << "\n";

    const auto events = link.log_event.GetEvents();
    std::cout << "events received: " << events.size() << "\n";
    for (const auto& event : events) {
      std::cout << event << "\n";
    }
  } catch (const std::exception& e) {
    // The link is a local of the try block, so it is already destroyed here.
    std::cerr << "link_demo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
