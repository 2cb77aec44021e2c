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

// Stream silence: a state stream that stopped for kSilentAfterMs while the
// controller is still heard is read afresh, once per silence. Forged numbers
// walked ahead of the controller's (each within what the datagram guard
// allows) leave a best-effort reader dropping every genuine sample as old
// until the controller catches up, which takes minutes; a new reader keeps
// no number of any writer. Three seconds are thousands of periods of a 1 kHz
// stream and three times what the connection watch waits: a genuine stream is
// silent that long only when the controller paused it or is gone, or on a
// host so loaded that it misses seconds (a sanitized build beside others),
// and a new reader costs such a stream no more than the controller's match
// of it takes, once. A stream that never sent is not silent.
class StreamSilenceWatch {
public:
  static constexpr std::uint32_t kSilentAfterMs = 3000;

  // One cycle of ConnectionWatch::kStepMs with the stream's count and whether
  // the controller is heard; true once per silence, the first cycle that
  // finds it long enough while the controller is heard: read afresh now.
  bool Step(std::uint64_t received_count, bool controller_heard);

private:
  std::uint64_t last_count_ = 0;
  std::uint32_t silence_ms_ = 0;
  // No sample yet, or this silence was answered already.
  bool answered_ = true;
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
