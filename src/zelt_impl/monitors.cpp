#include "zelt_impl/monitors.h"

#include <algorithm>

namespace korvan::zelt_impl {

bool ConnectionWatch::Step(std::uint64_t received_count) {
  if (received_count != last_count_) {
    last_count_ = received_count;
    silence_ms_ = 0;
    return true;
  }
  if (silence_ms_ > kLostAfterMs) {
    return false;
  }
  silence_ms_ += kStepMs;
  return silence_ms_ <= kLostAfterMs;
}

bool StreamSilenceWatch::Step(std::uint64_t received_count, bool controller_heard) {
  if (received_count != last_count_) {
    last_count_ = received_count;
    silence_ms_ = 0;
    answered_ = false;
    return false;
  }
  if (answered_) {
    return false;
  }
  silence_ms_ = std::min(silence_ms_ + ConnectionWatch::kStepMs, kSilentAfterMs);
  answered_ = silence_ms_ >= kSilentAfterMs && controller_heard;
  return answered_;
}

std::uint32_t TimelinessWindow::Add(std::int64_t now_ns, std::uint64_t failures) {
  if (!entries_.empty() && failures < entries_.back().failures) {
    entries_.clear();
  }
  entries_.push_back({now_ns, failures});
  while (entries_.front().time_ns < now_ns - kWindowNs) {
    entries_.pop_front();
  }
  // Low 32 bits, modulo 2^32: the counter's own wrap-around stays harmless.
  return static_cast<std::uint32_t>(entries_.back().failures) -
         static_cast<std::uint32_t>(entries_.front().failures);
}

bool TimelinessWindow::Degraded(std::uint32_t difference, double limit_percent) {
  const double threshold = 1000.0 * limit_percent * 0.01;
  return static_cast<double>(difference) > threshold;
}

} // namespace korvan::zelt_impl
