#pragma once

// What every service built on a Robot shares: reaching the robot's link, the
// controller's name lists, and the narrowing of numbers for the wire. Error
// texts and checks are errors.h's.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "korvan/zelt/robot.h"
#include "protocol/procedures.h"
#include "zelt/errors.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt::service {

// The construction checks of every service: the robot's shared link, or
// std::runtime_error naming the service.
std::shared_ptr<zelt_impl::ZELTClient> Link(const Robot& robot, std::string_view service);

// The names of one string list of the controller; std::runtime_error
// "No reply from the robot" when it cannot be had.
std::vector<std::string> ListNames(zelt_impl::ZELTClient& link, protocol::Procedure list,
                                   errors::Op op);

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

} // namespace korvan::zelt::service
