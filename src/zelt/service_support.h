#pragma once

// What every service built on a Robot shares: reaching the robot's link, the
// IDLE rule for configuration changes, the error texts of failed remote calls
// and of name checks, and the narrowing of numbers for the wire.

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/kzo_state.h"
#include "korvan/zelt/robot.h"
#include "protocol/procedures.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt::service {

inline constexpr std::string_view kNoReply = "No reply from the robot";
inline constexpr std::string_view kNotDelivered = "Failed to deliver the request";

// "[korvan::zelt::<service>] " or, with an operation, "[korvan::zelt::<service>::<op>] ".
std::string Where(std::string_view service, std::string_view op = {});

// The construction checks of every service: the robot's shared link, or
// std::runtime_error naming the service.
std::shared_ptr<zelt_impl::ZELTClient> Link(const Robot& robot, std::string_view service);

// std::logic_error "<where>Robot is not in IDLE mode" unless the robot is in IDLE.
void RequireIdle(const Robot& robot, std::string_view service, std::string_view op);

// std::runtime_error "<where><failure>" unless `status` is success.
void Require(const KzoSt& status, std::string_view service, std::string_view op,
             std::string_view failure);

// std::invalid_argument "<where>The specified <word> [<name>] does not exist"
// (or "already exists" when `exists`).
[[noreturn]] void ThrowNameError(std::string_view service, std::string_view op,
                                 std::string_view word, const std::string& name, bool exists);

// The names of one string list of the controller; std::runtime_error
// "<where>No reply from the robot" when it cannot be had.
std::vector<std::string> ListNames(zelt_impl::ZELTClient& link, protocol::Procedure list,
                                   std::string_view service, std::string_view op);

// Whether `name` is listed, compared byte for byte; a failed list reads as
// std::runtime_error "[...::exist] No reply from the robot".
bool Listed(zelt_impl::ZELTClient& link, protocol::Procedure list, std::string_view service,
            const std::string& name);

// A duration as the services' texts show it: seconds in the fewest digits
// that tell it ("0.6 s", "1.5 s", "600 s").
std::string SecondsText(std::chrono::milliseconds duration);

// The first `count` values narrowed to float.
template <std::size_t N>
std::vector<float> _StdArr2Vec(const std::array<double, N>& values, std::size_t count) {
  if (count > N) {
    throw std::invalid_argument("[_StdArr2Vec] output size cannot exceed input size");
  }
  return std::vector<float>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
}

std::vector<float> Narrow(const std::vector<double>& values);

// lo <= v <= hi for a finite v: NaN would pass a check written the other way.
inline bool Within(double v, double lo, double hi) {
  return std::isfinite(v) && v >= lo && v <= hi;
}

} // namespace korvan::zelt::service
