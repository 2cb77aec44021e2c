#pragma once

// The process-wide spdlog logger is created on its first use, inside the
// logging library, whose one-time guard the thread sanitizer cannot see: two
// of our threads logging the process's first line at once are a race to it.
// A thread that may log first calls this before it logs, and a thread about
// to create a participant calls it so that the participant's threads find the
// logger made. It only touches the logger: its level, sinks and pattern stay
// the application's.

namespace korvan::middleware {

void ReadyProcessLogger();

} // namespace korvan::middleware
