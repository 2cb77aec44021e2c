#pragma once

#include <string>
#include <variant>
#include <vector>

namespace korvan::zelt {

/// Value of one device parameter. The order of the alternatives is fixed.
using DeviceParamValue =
    std::variant<int, double, std::string, std::vector<double>, std::vector<std::string>>;

} // namespace korvan::zelt
