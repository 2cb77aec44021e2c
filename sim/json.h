#pragma once

// A small JSON value for the simulator's line protocol: null, bool, number,
// string, array and object. Numbers are doubles; objects keep their keys sorted.

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace korvan::sim {

class Json {
public:
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : value_(b) {}
  Json(double d) : value_(d) {}
  Json(int i) : value_(static_cast<double>(i)) {}
  Json(long i) : value_(static_cast<double>(i)) {}
  Json(long long i) : value_(static_cast<double>(i)) {}
  Json(unsigned i) : value_(static_cast<double>(i)) {}
  Json(unsigned long i) : value_(static_cast<double>(i)) {}
  Json(unsigned long long i) : value_(static_cast<double>(i)) {}
  Json(const char* s) : value_(std::string(s)) {}
  Json(std::string s) : value_(std::move(s)) {}
  Json(Array a) : value_(std::move(a)) {}
  Json(Object o) : value_(std::move(o)) {}

  // Throws std::invalid_argument on malformed text or trailing characters.
  static Json Parse(const std::string& text);
  std::string Dump() const;

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  bool is_bool() const { return std::holds_alternative<bool>(value_); }
  bool is_number() const { return std::holds_alternative<double>(value_); }
  bool is_string() const { return std::holds_alternative<std::string>(value_); }
  bool is_array() const { return std::holds_alternative<Array>(value_); }
  bool is_object() const { return std::holds_alternative<Object>(value_); }

  // Typed reads; each throws std::invalid_argument naming what was expected.
  bool as_bool() const;
  double as_number() const;
  long long as_integer() const; // a number without a fraction
  const std::string& as_string() const;
  const Array& as_array() const;
  const Object& as_object() const;

  // Object member, or null when absent (or when this is not an object).
  const Json& operator[](const std::string& key) const;
  bool contains(const std::string& key) const;

private:
  std::variant<std::monostate, bool, double, std::string, Array, Object> value_;
};

} // namespace korvan::sim
