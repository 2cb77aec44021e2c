/*
 * Reads fields out of JSON commands and turns whatever doesn't fit into a Refusal that names the
 * field, what it expects and what came instead. ParseLine makes the value from a line, Member and
 * the Read functions take it apart, and Refuse words the message through Quote.
 */
#include "sim/json_read.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace korvan::sim {

namespace {

// In bytes, before the dots are added: a longer value is quoted as 40 bytes and "...".
constexpr std::size_t kQuotedMax = 40;

} // namespace

std::string DumpLine(const Json& value) {
  // An indent of -1 keeps the output on one line. Invalid UTF-8 is replaced instead of throwing,
  // so a bad string can still be quoted in a refusal.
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
  // On a value that isn't an object find gives end() too, so that is also refused as a missing
  // member.
  const auto it = object.find(key);
  if (it == object.end()) {
    throw Refusal("missing [" + std::string(key) + "]");
  }
  return *it;
}

void RefuseUnknownFields(const Json& object, const std::vector<std::string_view>& known,
                         std::string_view where) {
  for (const auto& [name, value] : object.items()) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw Refusal("unknown field [" + name + "] of " + std::string(where));
    }
  }
}

double ReadWithin(const Json& value, std::string_view name, double low, double high) {
  const auto v = Read<double>(value, name);
  // Both bounds are allowed. Written as a negated range so that NaN, which fails every comparison,
  // is refused.
  if (!(v >= low && v <= high)) {
    std::ostringstream expected;
    expected << "a number from " << low << " to " << high;
    Refuse(name, expected.str(), value);
  }
  return v;
}

Json ParseLine(std::string_view line, int max_depth) {
  // The parser itself keeps no recursion, but refusing deep nesting early keeps
  // a hostile line from building a huge value first. The parser keeps the last
  // of two equal keys; the open objects' keys seen so far tell a repeated one.
  std::vector<std::set<std::string, std::less<>>> open_keys;
  const Json::parser_callback_t check =
      [max_depth, &open_keys](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        // The outermost value has depth 0, so a max_depth of 2 accepts [[1]] and refuses [[[1]]].
        if ((event == Event::object_start || event == Event::array_start) && depth >= max_depth) {
          throw Refusal("nesting deeper than " + std::to_string(max_depth) + " levels");
        }
        // One key set per open object, the innermost last: {"a":{"a":1}} passes, while
        // {"a":1,"a":2} is refused at the second key.
        if (event == Event::object_start) {
          open_keys.emplace_back();
        } else if (event == Event::object_end && !open_keys.empty()) {
          open_keys.pop_back();
        } else if (event == Event::key && !open_keys.empty() &&
                   !open_keys.back().insert(parsed.get<std::string>()).second) {
          throw Refusal("key [" + parsed.get<std::string>() + "] given twice in one object");
        }
        return true;
      };
  // The parser would take a NUL for the end of the text and ignore the rest.
  if (line.find('\0') != std::string_view::npos) {
    throw Refusal("not JSON: the line holds a NUL byte");
  }
  try {
    return Json::parse(line.begin(), line.end(), check);
  } catch (const Json::exception& e) {
    throw Refusal(std::string("not JSON: ") + e.what());
  }
}

} // namespace korvan::sim

namespace korvan::sim {

std::vector<std::uint8_t> ReadHex(const Json& value, std::string_view name, std::size_t max_bytes) {
  const auto text = Read<std::string>(value, name);
  // Checked in full before converting, because stoi alone would accept a sign or a space, as in
  // "+f". Empty text passes and gives no bytes.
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

// Two lower-case digits per byte, high half first, so 0x0f gives "0f"; ReadHex turns the text back
// into the same bytes.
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
