#pragma once

// Typed reads of the control protocol's JSON values. A value of the wrong type
// or outside what its target can hold is refused with a text naming the field,
// what it expects and what came: never truncated, wrapped or rounded away.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvan::sim {

using Json = nlohmann::json;

// A command the simulator will not carry out; its text is the answer's error.
class Refusal : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// The text of a value as the answer quotes it (kept short).
std::string Quote(const Json& value);

[[noreturn]] void Refuse(std::string_view name, std::string_view expected, const Json& got);

template <typename T>
struct JsonReader;

template <typename T>
T Read(const Json& value, std::string_view name) {
  return JsonReader<T>::Read(value, name);
}

// The member `key` of a command object; refused when absent.
const Json& Member(const Json& object, std::string_view key);

// Refuses a member of `object` whose name is not in `known`: a misspelt field
// would otherwise be ignored and its default taken in silence.
void RefuseUnknownFields(const Json& object, const std::vector<std::string_view>& known,
                         std::string_view where);

// A finite number from `low` to `high`: for values later turned into
// durations, speeds or integers, which a huge double would overflow.
double ReadWithin(const Json& value, std::string_view name, double low, double high);

// The member `key` read as T, or `fallback` when absent.
template <typename T>
T ReadOr(const Json& object, std::string_view key, T fallback) {
  const auto it = object.find(key);
  return it == object.end() ? std::move(fallback) : Read<T>(*it, key);
}

template <>
struct JsonReader<bool> {
  static bool Read(const Json& value, std::string_view name) {
    if (!value.is_boolean()) {
      Refuse(name, "true or false", value);
    }
    return value.get<bool>();
  }
};

template <>
struct JsonReader<std::string> {
  static std::string Read(const Json& value, std::string_view name) {
    if (!value.is_string()) {
      Refuse(name, "a string", value);
    }
    return value.get<std::string>();
  }
};

template <std::integral T>
  requires(!std::same_as<T, bool>)
struct JsonReader<T> {
  static T Read(const Json& value, std::string_view name) {
    const bool fits = value.is_number_unsigned() ? std::in_range<T>(value.get<std::uint64_t>())
                                                 : value.is_number_integer() &&
                                                       std::in_range<T>(value.get<std::int64_t>());
    if (!fits) {
      Refuse(name,
             "an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                 std::to_string(std::numeric_limits<T>::max()),
             value);
    }
    return value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                      : static_cast<T>(value.get<std::int64_t>());
  }
};

template <std::floating_point T>
struct JsonReader<T> {
  static T Read(const Json& value, std::string_view name) {
    const double d = value.is_number() ? value.get<double>() : std::nan("");
    if (!std::isfinite(d) || std::abs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
      Refuse(name,
             "a finite number within the range of a " +
                 std::string(sizeof(T) == 4 ? "float" : "double"),
             value);
    }
    return static_cast<T>(d);
  }
};

template <typename T>
struct JsonReader<std::vector<T>> {
  static std::vector<T> Read(const Json& value, std::string_view name) {
    if (!value.is_array()) {
      Refuse(name, "a list", value);
    }
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
      out.push_back(korvan::sim::Read<T>(element, name));
    }
    return out;
  }
};

template <typename T, std::size_t N>
struct JsonReader<std::array<T, N>> {
  static std::array<T, N> Read(const Json& value, std::string_view name) {
    if (!value.is_array() || value.size() != N) {
      Refuse(name, "a list of " + std::to_string(N) + " values", value);
    }
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      out[i] = korvan::sim::Read<T>(value[i], name);
    }
    return out;
  }
};

// Bytes written as pairs of hexadecimal digits; refused beyond `max_bytes`.
std::vector<std::uint8_t> ReadHex(const Json& value, std::string_view name, std::size_t max_bytes);
std::string ToHex(const std::vector<std::uint8_t>& bytes);

// Parses one protocol line. Throws Refusal for text that is not one JSON value,
// nests deeper than `max_depth` or names one key twice in an object.
Json ParseLine(std::string_view line, int max_depth);

// One line of valid JSON whatever the strings hold (bytes that are not UTF-8
// are replaced).
std::string DumpLine(const Json& value);

} // namespace korvan::sim
