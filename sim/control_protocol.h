#pragma once

// Line protocol for steering a simulated controller from another process.
// Each input line is one JSON object with a "cmd"; each answer is one JSON
// line with "ok" (and "error" when ok is false). The protocol is described in
// sim/README.md.

#include <string>

#include "sim/sim_controller.h"

namespace korvan::sim {

class ControlSession {
public:
  explicit ControlSession(SimController& sim) : sim_(sim) {}

  // Answers one command line. `quit` is set once the peer asked to stop.
  std::string Handle(const std::string& line);
  bool quit() const { return quit_; }

private:
  SimController& sim_;
  bool quit_ = false;
};

} // namespace korvan::sim
