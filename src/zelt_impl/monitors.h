#pragma once

// The decisions of the two monitor threads, apart from their threads and
// clocks so that they can be driven step by step.

#include <cstdint>
#include <deque>

namespace korvan::zelt_impl {

// Connection: alive while the count of received real-time states keeps
// changing; lost after more than 1000 ms of 50 ms steps without a change.
class ConnectionWatch {
public:
  static constexpr std::uint32_t kStepMs = 50;
  static constexpr std::uint32_t kLostAfterMs = 1000;

  // One monitor cycle with the counter read in it; true while alive.
  bool Step(std::uint64_t received_count);

private:
  std::uint64_t last_count_ = 0;
  // Starts beyond the limit: no sample yet means not connected.
  std::uint32_t silence_ms_ = kLostAfterMs;
};

// Restart: the link's last line of defence. Forged or mangled traffic can
// leave a participant's view of the controller wrong for good (an endpoint
// taken as disposed, numbers walked ahead, a match lost on either side),
// which nothing below it can tell from the controller's own silence. So
// when a state stream that once flowed has been silent for kSilentAfterMs
// while the controller showed itself alive (an announcement at least
// kHeardForMs after the stream's last sample, and for kHeardForMs since), or
// a service went unanswered while the states flowed, the link starts afresh
// as a new Robot would: new participants know nothing a forger told the old
// ones. A stall of either process or of the network silences the
// announcements as well: an announcement sent just before it may still be
// handled after the last sample, and when it ends the samples follow the
// first announcement within moments, so it costs nothing but itself. At
// most once every kIntervalMs, the first at once.
//
// Time is what each cycle took, as the announcements' ages are: a monitor
// that a busy host runs late still restarts on time. A cycle counts at most
// kLongestStepMs, so a stall of this process, whose samples wait in its
// sockets, costs no restart either.
class RestartWatch {
public:
  static constexpr std::int64_t kSilentAfterMs = 3000;
  static constexpr std::int64_t kHeardForMs = 1000;
  static constexpr std::int64_t kIntervalMs = 10000;
  static constexpr std::int64_t kLongestStepMs = 250;
  static constexpr std::int64_t kNotHeard = -1;

  // One cycle, step_ms after the last, with the counts of both state
  // streams and how long ago the controller last announced itself within
  // its lease, in ms (kNotHeard: not); true when the link should start
  // afresh now.
  bool Step(std::uint64_t states, std::uint64_t stream, std::int64_t announced_ago_ms,
            bool service_unserved, std::int64_t step_ms = ConnectionWatch::kStepMs);

private:
  // A stream that never sent is not silent.
  struct Silence {
    std::uint64_t last_count = 0;
    std::int64_t ms = 0;       // since the last sample
    std::int64_t heard_ms = 0; // since an announcement well after it was first seen
    bool Step(std::uint64_t count, std::int64_t announced_ago_ms, std::int64_t step_ms);
  };

  Silence states_;
  Silence stream_;
  bool unserved_ = false; // until a restart answers it
  std::int64_t since_restart_ms_ = kIntervalMs;
};

// Timeliness: commands that failed to arrive in real time within a sliding
// one-second window, from the controller's cumulative count.
class TimelinessWindow {
public:
  static constexpr std::int64_t kWindowNs = 1'000'000'000;

  // Adds a sample and returns the failures within the window. A count that
  // goes down (the controller restarted) starts the window afresh rather than
  // wrapping into an enormous difference.
  std::uint32_t Add(std::int64_t now_ns, std::uint64_t failures);

  // Strictly more failures than limit percent of 1000 commands per second.
  static bool Degraded(std::uint32_t difference, double limit_percent);

  std::size_t size() const { return entries_.size(); }

private:
  struct Entry {
    std::int64_t time_ns;
    std::uint64_t failures;
  };
  std::deque<Entry> entries_;
};

} // namespace korvan::zelt_impl
