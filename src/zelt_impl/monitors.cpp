/*
 * Turns counters and elapsed times, handed in once per cycle, into decisions about a lost link, a
 * needed restart or late commands. It reads no clock and takes no lock, so one object must not be
 * stepped from two threads at once. The restart decision runs both streams through the same
 * silence tracker and adds a latched service failure.
 */
#include "zelt_impl/monitors.h"

#include <algorithm>

namespace korvan::zelt_impl {

bool ConnectionWatch::Step(std::uint64_t received_count) {
  if (received_count != last_count_) {
    last_count_ = received_count;
    silence_ms_ = 0;
    return true;
  }
  // Silence stops growing at 1050 ms and so cannot overflow. After a change, 20 unchanged steps
  // still count as alive; the 21st reports the loss.
  if (silence_ms_ > kLostAfterMs) {
    return false;
  }
  silence_ms_ += kStepMs;
  return silence_ms_ <= kLostAfterMs;
}

bool RestartWatch::Silence::Step(std::uint64_t count, std::int64_t announced_ago_ms,
                                 std::int64_t step_ms) {
  if (count != last_count) {
    *this = {count, 0, 0};
    return false;
  }
  // Held far beyond any limit, far below overflowing.
  constexpr std::int64_t kLongestMs = std::int64_t{1} << 40;
  ms = std::min(ms + step_ms, kLongestMs);
  if (announced_ago_ms != kNotHeard && ms - announced_ago_ms >= kHeardForMs) {
    heard_ms = std::min(heard_ms + step_ms, kHeardForMs);
  }
  return count > 0 && ms >= kSilentAfterMs && heard_ms >= kHeardForMs;
}

bool RestartWatch::Step(std::uint64_t states, std::uint64_t stream, std::int64_t announced_ago_ms,
                        bool service_unserved, std::int64_t step_ms) {
  step_ms = std::clamp<std::int64_t>(step_ms, 0, kLongestStepMs);
  // Both trackers step before the test below: inside its short-circuit, one silent stream would
  // leave the other's count stale.
  const bool states_silent = states_.Step(states, announced_ago_ms, step_ms);
  const bool stream_silent = stream_.Step(stream, announced_ago_ms, step_ms);
  unserved_ = unserved_ || service_unserved;
  since_restart_ms_ = std::min(since_restart_ms_ + step_ms, kIntervalMs);
  if (announced_ago_ms == kNotHeard || !(states_silent || stream_silent || unserved_) ||
      since_restart_ms_ < kIntervalMs) {
    return false;
  }
  since_restart_ms_ = 0;
  unserved_ = false;
  return true;
}

std::uint32_t TimelinessWindow::Add(std::int64_t now_ns, std::uint64_t failures) {
  if (!entries_.empty() && failures < entries_.back().failures) {
    entries_.clear();
  }
  entries_.push_back({now_ns, failures});
  // The entry just added has age zero, so the loop ends before the deque is empty; one exactly a
  // second old stays.
  while (entries_.front().time_ns < now_ns - kWindowNs) {
    entries_.pop_front();
  }
  // Low 32 bits, modulo 2^32: the counter's own wrap-around stays harmless.
  return static_cast<std::uint32_t>(entries_.back().failures) -
         static_cast<std::uint32_t>(entries_.front().failures);
}

bool TimelinessWindow::Degraded(std::uint32_t difference, double limit_percent) {
  // A limit of 5 gives a threshold of 50: 50 failures pass, 51 are degraded.
  const double threshold = 1000.0 * limit_percent * 0.01;
  return static_cast<double>(difference) > threshold;
}

} // namespace korvan::zelt_impl
