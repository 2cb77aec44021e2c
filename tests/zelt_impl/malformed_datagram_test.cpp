// Any host on the robot's network can send the link and the controller
// whatever datagrams it likes: malformed RTPS framings sent to every DDS port
// of the domain must leave the simulated controller (its own process) and the
// link (this one) running, connected and exchanging states. The controller
// logs the drops on its standard error: its standard output is its control
// channel, where a log line would break the next answer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "middleware/datagram_guard.h"
#include "protocol/topic_names.h"
#include "support/rtps_datagrams.h"
#include "support/sim_process.h"
#include "support/status_codes.h"
#include "support/udp_sender.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"
#include "zelt_impl/zelt_client.h"
#include <nlohmann/json.hpp>

namespace {

using korvan::testing::SimProcess;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

constexpr std::uint32_t kDomain = korvan::protocol::kControllerDomain;
using korvan::testing::kOk;
// Both of the link's participants and both of the controller's, with room
// for the ids a restarted participant might take.
constexpr std::uint32_t kParticipantIds = 8;

TEST(MalformedDatagramTest, LinkAndControllerKeepRunningUnderMalformedDatagrams) {
  const std::string serial = korvan::testing::RobotSerial("Pellan4");
  SimProcess sim({"--serial", serial, "--rt-hz", "200", "--stream-hz", "100"}, KORVANZELT_SIM_EXE,
                 korvan::testing::ErrorOutput::kRead);
  ASSERT_NE(sim.ReadLine().find("\"ready\":true"), std::string::npos);

  korvan::zelt_impl::ZELTClient client({}, false);
  client.Init(serial, false);
  auto& states = client.rt_states_sub;
  ASSERT_TRUE(WaitFor([&] { return client.connected.load() && states.ReceivedCount() > 10; }, 30s));

  const auto& guard = korvan::middleware::ProcessDatagramGuard();
  const auto dropped_before = guard->dropped.load();
  const auto cases = korvan::testing::MalformedFramings();
  korvan::testing::UdpSender attacker;
  for (int round = 0; round < 3; ++round) {
    const auto received = states.ReceivedCount();
    for (const auto& c : cases) {
      for (const auto& [address, port] : korvan::testing::DomainPorts(kDomain, kParticipantIds)) {
        ASSERT_TRUE(attacker.Send(c.datagram, address, port)) << c.name << " to " << port;
      }
    }
    // States keep arriving while the datagrams come in.
    EXPECT_TRUE(WaitFor([&] { return states.ReceivedCount() >= received + 20; })) << round;
  }
  // Both link participants listen on the discovery group, so each datagram sent
  // there was dropped at least twice in this process.
  EXPECT_TRUE(
      WaitFor([&] { return guard->dropped.load() >= dropped_before + 3 * 2 * cases.size(); }));

  EXPECT_TRUE(client.connected.load());
  EXPECT_FALSE(client.data_stream.GetRobotStates().empty());
  std::string version;
  EXPECT_EQ(client.operations_rpc.RequestServerVersion(version).code, kOk);
  EXPECT_EQ(version, korvan::zelt_impl::kClientVersion);
  // The controller's process is still there.
  EXPECT_EQ(sim.Wait(0ms), -1);

  // Its standard error may hold other lines first, blank ones among them (a
  // sanitizer's reports), which read the same as no line in time.
  bool logged = false;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!logged && std::chrono::steady_clock::now() < give_up) {
    logged = sim.ReadErrorLine(1s).find("Dropped an RTPS datagram") != std::string::npos;
  }
  EXPECT_TRUE(logged) << "the controller logged no drop on its standard error";
  const std::string answer = sim.Command(R"({"cmd":"ping"})");
  const auto parsed = nlohmann::json::parse(answer, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << answer;
  EXPECT_EQ(parsed.value("serial_number", ""), serial);
}

} // namespace
