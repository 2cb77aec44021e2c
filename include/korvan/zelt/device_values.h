#pragma once

#include <string>
#include <variant>
#include <vector>

namespace korvan::zelt {

/// Value of one device parameter. The order of the alternatives is fixed.
using DeviceParamValue =
    std::variant<int, double, std::string, std::vector<double>, std::vector<std::string>>;

/// Value of one device command entry. The order of the alternatives is fixed.
using DeviceCommandValue = std::variant<bool, int, double>;

} // namespace korvan::zelt
