#pragma once

// The roles of the datagram soak's executable (bench/datagram_soak.cpp).

#include <cstddef>
#include <cstdint>
#include <string>

namespace soak {

// The Robot of the mutation flood, steered over standard input.
int RunFloodRobot(const std::string& serial);

// Captures a simulated controller's real traffic, floods a Robot (a child
// process) and the controller with mutated copies, and checks that both
// survive: calls end within their bound, the states come back, both exit.
// `log_path` (when not empty) gets every datagram sent, one hex line each;
// `seed` picks the mutations; one mutated copy in `discovery_every` is of
// discovery traffic.
int RunMutationFlood(const std::string& self, int seconds, int rate, const std::string& log_path,
                     std::uint32_t seed, std::size_t discovery_every);

// Announces a new invented participant (a genuine announcement of the
// controller moved to an invented GUID prefix) to every port of the domain
// for `seconds` at `rate` datagrams a second, at a Robot and the controller,
// checks both as the flood does and that a Robot started afterwards connects,
// and prints both processes' memory before and after. `distinct` invented
// participants, announced again and again (0: a new one for each round of
// the ports).
int RunParticipantFlood(const std::string& self, int seconds, int rate, std::size_t distinct);

// Sends each datagram of a flood log once to every port of the domain,
// `rounds` times, at a Robot and a controller, and checks them as the flood
// does: for cutting a logged flood down to the datagrams that matter.
int RunReplay(const std::string& self, const std::string& log_path, int rounds);

// A link takes 1 kHz states, paused 10 s a minute, and calls in a loop for
// `seconds` (bench/genuine_paces.cpp): nothing genuine may be refused.
int RunGenuinePaces(int seconds);

} // namespace soak
