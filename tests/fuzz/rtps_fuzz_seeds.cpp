// Writes the seeds of the RTPS fuzz targets: the hand-built framings of the
// tests, and the discovery announcements of a real participant heard on the
// domain's discovery group.
//   rtps_fuzz_seeds SEED_ROOT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

#include "support/rtps_datagrams.h"
#include "support/rtps_number_datagrams.h"
#include "support/rtps_participants.h"
#include "support/udp_sender.h"

namespace {

namespace dds = eprosima::fastdds::dds;
using korvan::testing::Datagram;

// The controller's domain; the fuzz targets build on the middleware layer alone.
constexpr std::uint32_t kDomain = 10;

void WriteFile(const std::string& path, const Datagram& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A few datagrams a participant sends to the discovery group; none when the
// group cannot be joined here.
std::vector<Datagram> HeardAnnouncements(std::size_t wanted) {
  std::vector<Datagram> heard;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(korvan::testing::DiscoveryMulticastPort(kDomain));
  ip_mreq group{};
  ::inet_pton(AF_INET, korvan::testing::kDiscoveryGroup, &group.imr_multiaddr);
  group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) != 0) {
    ::close(fd);
    return heard;
  }
  auto* factory = dds::DomainParticipantFactory::get_instance();
  auto* participant = factory->create_participant(kDomain, dds::PARTICIPANT_QOS_DEFAULT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (heard.size() < wanted && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      continue;
    }
    Datagram d(65536);
    const ssize_t n = ::recv(fd, d.data(), d.size(), 0);
    if (n > 0) {
      d.resize(static_cast<std::size_t>(n));
      heard.push_back(std::move(d));
    }
  }
  if (participant != nullptr) {
    factory->delete_participant(participant);
  }
  ::close(fd);
  return heard;
}

// Numbers just ahead of a writer once the live-participant target rebases
// them on its peer's writer: heartbeats far ahead, and a run of DATA each
// 4000 past the last.
std::vector<Datagram> AheadOfAWriter() {
  using namespace korvan::testing;
  std::vector<Datagram> seeds;
  for (const std::int64_t ahead :
       {std::int64_t{1} << 39, std::int64_t{1} << 40, std::int64_t{100'000}}) {
    seeds.push_back(With(Kind::HEARTBEAT, HeartbeatBody(ahead, ahead, 2)));
  }
  auto run = RtpsHeader();
  for (std::int64_t k = 1; k <= 16; ++k) {
    const auto body = DataWithSequence(4000 * k);
    Sub(run, Kind::DATA, kLittleEndian, static_cast<std::uint16_t>(body.size()), body);
  }
  seeds.push_back(run);
  return seeds;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rtps_fuzz_seeds SEED_ROOT\n");
    return 2;
  }
  const std::string root = argv[1];
  ::mkdir(root.c_str(), 0755);
  std::vector<Datagram> seeds;
  for (const auto& c : korvan::testing::MalformedFramings()) {
    seeds.push_back(c.datagram);
  }
  for (const auto& c : korvan::testing::WellFormedFramings()) {
    seeds.push_back(c.datagram);
  }
  for (const auto& table :
       {korvan::testing::MalformedNumbers(), korvan::testing::WellFormedNumbers(),
        korvan::testing::FirstNumbersOfAMatchedWriter()}) {
    for (const auto& c : table) {
      seeds.push_back(c.datagram);
    }
  }
  const auto named = korvan::testing::InventedPrefix(1);
  seeds.push_back(
      korvan::testing::ParticipantAnnouncement(korvan::testing::InventedPrefix(2), &named));
  const auto ahead = AheadOfAWriter();
  seeds.insert(seeds.end(), ahead.begin(), ahead.end());
  const auto heard = HeardAnnouncements(3);
  seeds.insert(seeds.end(), heard.begin(), heard.end());
  for (const char* target : {"rtps_framing", "rtps_participant"}) {
    const std::string dir = root + "/" + target;
    ::mkdir(dir.c_str(), 0755);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      WriteFile(dir + "/seed_" + std::to_string(i), seeds[i]);
    }
  }
  std::printf("%zu RTPS seeds, %zu heard on the discovery group\n", seeds.size(), heard.size());
  return 0;
}
