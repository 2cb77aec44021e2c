// Genuine paces through the datagram guard, for as long as a soak may take:
// a link takes the simulated controller's real-time states at 1 kHz, the
// stream paused for 10 s every minute, while a thread calls the controller
// in a loop. Nothing may be dropped, every call must be answered, and the
// states must come back after each pause.
//   datagram_soak paces [SECONDS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include "base/kzo_state.h"
#include "flood_roles.h"
#include "middleware/datagram_guard.h"
#include "support/sim_process.h"
#include "zelt_impl/zelt_client.h"

namespace soak {

int RunGenuinePaces(int seconds) {
  using namespace std::chrono_literals;
  const std::string serial = "Pellan4-PACE" + std::to_string(::getpid());
  korvan::testing::SimProcess sim({"--serial", serial, "--rt-hz", "1000"});
  if (sim.ReadLine().find("\"ready\":true") == std::string::npos) {
    std::fprintf(stderr, "the simulated controller did not start\n");
    return 1;
  }
  korvan::zelt_impl::ZELTClient client({}, false);
  client.Init(serial, false);
  const auto& guard = korvan::middleware::ProcessDatagramGuard();
  const auto dropped = guard->dropped.load();
  std::atomic<bool> calling{true};
  std::atomic<long> answered{0};
  std::atomic<long> failed{0};
  std::thread caller([&] {
    while (calling.load()) {
      std::string version;
      (IsKzoOk(client.operations_rpc.RequestServerVersion(version)) ? answered : failed) += 1;
    }
  });
  int resumed_late = 0;
  for (int minute = 0; minute * 60 < seconds; ++minute) {
    const auto before = client.rt_states_sub.ReceivedCount();
    std::this_thread::sleep_for(50s);
    sim.Command(R"({"cmd":"pause","stream":"rt_states"})");
    std::this_thread::sleep_for(10s);
    sim.Command(R"({"cmd":"resume","stream":"rt_states"})");
    const auto paused_at = client.rt_states_sub.ReceivedCount();
    std::this_thread::sleep_for(2s);
    const auto after_resume = client.rt_states_sub.ReceivedCount() - paused_at;
    resumed_late += after_resume < 1000 ? 1 : 0;
    std::printf("minute %d: %llu states, %llu in the 2 s after the pause, %ld calls answered, "
                "%ld failed, %llu dropped\n",
                minute + 1, static_cast<unsigned long long>(paused_at - before),
                static_cast<unsigned long long>(after_resume), answered.load(), failed.load(),
                static_cast<unsigned long long>(guard->dropped.load() - dropped));
    std::fflush(stdout);
  }
  calling = false;
  caller.join();
  const bool ok = guard->dropped.load() == dropped && failed.load() == 0 && resumed_late == 0;
  std::printf("%s: %llu dropped, %ld calls failed, %d pauses the states did not come back from\n",
              ok ? "genuine paces passed" : "GENUINE TRAFFIC REFUSED",
              static_cast<unsigned long long>(guard->dropped.load() - dropped), failed.load(),
              resumed_late);
  return ok ? 0 : 1;
}

} // namespace soak
