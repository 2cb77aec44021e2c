#pragma once

// Small helpers shared by the link objects.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "middleware/fastdds_subscriber.h"

namespace korvan::zelt_impl {

// Relative sleep on the monotonic clock; the standard library resumes it with
// the remaining time after a signal.
inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads a number text as std::stod does, leading blanks, sign and errors
// alike, but with the decimal point whatever the process locale says.
inline double ClassicStod(const std::string& text) {
  std::string_view s(text);
  s.remove_prefix(std::min(s.find_first_not_of(" \t\n\v\f\r"), s.size()));
  if (s.starts_with('+') && !s.substr(1).starts_with('-')) {
    s.remove_prefix(1);
  }
  double value = 0.0;
  const auto read = std::from_chars(s.data(), s.data() + s.size(), value);
  if (read.ec == std::errc::invalid_argument) {
    throw std::invalid_argument("stod");
  }
  if (read.ec == std::errc::result_out_of_range) {
    throw std::out_of_range("stod");
  }
  return value;
}

// A reply without an element that an operation reads is malformed and must
// never be read past its end: false, with a debug line naming the container.
template <typename Container>
bool HasAtLeast(const Container& container, std::size_t count, const char* what) {
  if (container.size() >= count) {
    return true;
  }
  spdlog::debug("Size of {} is {}, expecting at least {}", what, container.size(), count);
  return false;
}

// Creates one reader of the link with its profile (real-time socket, or the
// default of depth 10), then pauses 100 ms as every endpoint does.
template <typename T>
std::shared_ptr<middleware::FastDDSSubscriber<T>>
OpenSubscriber(eprosima::fastdds::dds::DomainParticipant* participant, const std::string& topic,
               std::function<void()> callback, typename T::type* message, bool realtime) {
  spdlog::debug("[korvan::zelt::Robot] Creating subscriber on topic: {}", topic);
  auto subscriber = std::make_shared<middleware::FastDDSSubscriber<T>>(
      participant, topic, std::move(callback), message, 1);
  if (realtime) {
    subscriber->InitializeRealtimeSocketProfile();
  } else {
    subscriber->InitializeDefaultProfile(10);
  }
  SleepMs(100);
  return subscriber;
}

} // namespace korvan::zelt_impl
