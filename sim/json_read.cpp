#include "sim/json_read.h"

namespace korvan::sim {

namespace {

constexpr std::size_t kQuotedMax = 40;

} // namespace

std::string DumpLine(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Quote(const Json& value) {
  std::string text = DumpLine(value);
  if (text.size() > kQuotedMax) {
    text.resize(kQuotedMax);
    text += "...";
  }
  return text;
}

void Refuse(std::string_view name, std::string_view expected, const Json& got) {
  throw Refusal("[" + std::string(name) + "] expects " + std::string(expected) + ", got " +
                Quote(got));
}

const Json& Member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) {
    throw Refusal("missing [" + std::string(key) + "]");
  }
  return *it;
}

Json ParseLine(std::string_view line, int max_depth) {
  // The parser itself keeps no recursion, but refusing deep nesting early keeps
  // a hostile line from building a huge value first.
  const Json::parser_callback_t limit_depth = [max_depth](int depth, Json::parse_event_t event,
                                                          Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_depth) {
      throw Refusal("nesting deeper than " + std::to_string(max_depth) + " levels");
    }
    return true;
  };
  // The parser would take a NUL for the end of the text and ignore the rest.
  if (line.find('\0') != std::string_view::npos) {
    throw Refusal("not JSON: the line holds a NUL byte");
  }
  try {
    return Json::parse(line.begin(), line.end(), limit_depth);
  } catch (const Json::exception& e) {
    throw Refusal(std::string("not JSON: ") + e.what());
  }
}

} // namespace korvan::sim

namespace korvan::sim {

std::vector<std::uint8_t> ReadHex(const Json& value, std::string_view name, std::size_t max_bytes) {
  const auto text = Read<std::string>(value, name);
  if (text.size() % 2 != 0 || text.size() / 2 > max_bytes ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    Refuse(name, "pairs of hexadecimal digits, at most " + std::to_string(max_bytes) + " bytes",
           value);
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xf];
  }
  return text;
}

} // namespace korvan::sim
