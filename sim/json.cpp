/*
 * Reads JSON text into Json values and writes them back as compact text. Parsing is recursive
 * descent over one shared offset: Value looks at the next character and hands over to the reader
 * of that kind, and arrays and objects call Value again for their contents. Each reader leaves the
 * offset just past what it took, which is what lets the next one carry on. Dumping walks the
 * finished value the same way and appends to a single string. Malformed text and typed reads of
 * the wrong kind both throw std::invalid_argument.
 */
#include "sim/json.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace korvan::sim {

namespace {

// Holds a reference to the text, not a copy, so the string must outlive the parser. One parser
// reads one document, as the offset only moves forward.
class Parser {
public:
  explicit Parser(const std::string& text) : text_(text) {}

  Json Document() {
    Json value = Value();
    SkipSpace();
    // A value may end before the text does: "1 2" parses as 1 and is refused here.
    if (pos_ != text_.size()) {
      Fail("unexpected text after the value");
    }
    return value;
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::invalid_argument("JSON: " + what + " at offset " + std::to_string(pos_));
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Moves past `word` only on a full match; otherwise the offset stays put so that the next
  // alternative can be tried. It doesn't check what follows: in "truex" the x is left for the
  // caller to refuse.
  bool Consume(const char* word) {
    const std::string w(word);
    if (text_.compare(pos_, w.size(), w) == 0) {
      pos_ += w.size();
      return true;
    }
    return false;
  }

  // The first character decides the kind. Numbers come last and take whatever is left, so an
  // unknown word fails there with "expected a value".
  Json Value() {
    SkipSpace();
    if (pos_ >= text_.size()) {
      Fail("unexpected end");
    }
    const char c = text_[pos_];
    if (c == '{') {
      return ObjectValue();
    }
    if (c == '[') {
      return ArrayValue();
    }
    if (c == '"') {
      return Json(StringValue());
    }
    if (Consume("true")) {
      return Json(true);
    }
    if (Consume("false")) {
      return Json(false);
    }
    if (Consume("null")) {
      return Json();
    }
    return NumberValue();
  }

  // Called with the offset on the opening brace. The empty object is handled before the loop,
  // because after a comma the loop insists on another member: {"a":1,} is refused.
  Json ObjectValue() {
    ++pos_;
    Json::Object object;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return Json(std::move(object));
    }
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') {
        Fail("expected a member name");
      }
      std::string key = StringValue();
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') {
        Fail("expected ':'");
      }
      ++pos_;
      // A repeated key overwrites the earlier value, so {"a":1,"a":2} yields 2.
      object[key] = Value();
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return Json(std::move(object));
      }
      Fail("expected ',' or '}'");
    }
  }

  // Same shape as ObjectValue: the offset starts on the bracket, and "[1,]" fails because Value
  // finds no value at the closing bracket.
  Json ArrayValue() {
    ++pos_;
    Json::Array array;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return Json(std::move(array));
    }
    while (true) {
      array.push_back(Value());
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return Json(std::move(array));
      }
      Fail("expected ',' or ']'");
    }
  }

  // Writes a code as one, two or three bytes; four hex digits reach 0xFFFF at most, so no longer
  // form is needed. For example 0xE9 becomes C3 A9.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Called with the offset on the opening quote and returns with it past the closing one. Bytes
  // other than a quote or backslash are copied unchanged, so UTF-8 text passes through.
  std::string StringValue() {
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) {
        Fail("unterminated string");
      }
      const char c = text_[pos_++];
      if (c == '"') {
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) {
        Fail("unterminated escape");
      }
      const char e = text_[pos_++];
      switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // Checked once for all four digits, so the loop below can read them without testing the
        // end each time.
        if (pos_ + 4 > text_.size()) {
          Fail("short \\u escape");
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const char h = text_[pos_++];
          // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
          code <<= 4;
          if (h >= '0' && h <= '9') {
            code |= static_cast<unsigned>(h - '0');
          } else if (h >= 'a' && h <= 'f') {
            code |= static_cast<unsigned>(h - 'a' + 10);
          } else if (h >= 'A' && h <= 'F') {
            code |= static_cast<unsigned>(h - 'A' + 10);
          } else {
            Fail("bad \\u escape");
          }
        }
        AppendUtf8(out, code);
        break;
      }
      default:
        Fail("unknown escape");
      }
    }
  }

  Json NumberValue() {
    const char* begin = text_.c_str() + pos_;
    char* end = nullptr;
    const double d = std::strtod(begin, &end);
    // strtod reports no progress by leaving `end` at `begin`. The finite check refuses an overflow
    // such as 1e999, and also the words for infinity and NaN that strtod itself accepts.
    if (end == begin || !std::isfinite(d)) {
      Fail("expected a value");
    }
    pos_ += static_cast<std::size_t>(end - begin);
    return Json(d);
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

void DumpString(const std::string& s, std::string& out) {
  out += '"';
  for (const char c : s) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
      // and be escaped as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "\\u%04x", static_cast<unsigned>(c));
        out += buf;
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

void DumpValue(const Json& v, std::string& out) {
  if (v.is_null()) {
    out += "null";
  } else if (v.is_bool()) {
    out += v.as_bool() ? "true" : "false";
  } else if (v.is_number()) {
    const double d = v.as_number();
    char buf[32];
    // Whole numbers below 1e15 are written without point or exponent, so 3.0 gives "3". Others get
    // nine significant digits, enough to restore a float but not every double.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
      std::snprintf(buf, sizeof(buf), "%.0f", d);
    } else {
      std::snprintf(buf, sizeof(buf), "%.9g", d);
    }
    out += buf;
  } else if (v.is_string()) {
    DumpString(v.as_string(), out);
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v.as_array()) {
      if (!first) {
        out += ',';
      }
      first = false;
      DumpValue(e, out);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v.as_object()) {
      if (!first) {
        out += ',';
      }
      first = false;
      DumpString(k, out);
      out += ':';
      DumpValue(e, out);
    }
    out += '}';
  }
}

// What operator[] refers to when there is no such member; it has to outlive every call, since a
// reference to it is handed out.
const Json kNull;

} // namespace

Json Json::Parse(const std::string& text) { return Parser(text).Document(); }

std::string Json::Dump() const {
  std::string out;
  DumpValue(*this, out);
  return out;
}

bool Json::as_bool() const {
  if (!is_bool()) {
    throw std::invalid_argument("expected true or false");
  }
  return std::get<bool>(value_);
}

double Json::as_number() const {
  if (!is_number()) {
    throw std::invalid_argument("expected a number");
  }
  return std::get<double>(value_);
}

long long Json::as_integer() const {
  const double d = as_number();
  // Below this bound a double holds each whole number exactly and the cast to long long cannot
  // overflow. 2.0 passes; 2.5 and NaN do not.
  if (d != std::floor(d) || std::fabs(d) > 9.0e15) {
    throw std::invalid_argument("expected an integer");
  }
  return static_cast<long long>(d);
}

const std::string& Json::as_string() const {
  if (!is_string()) {
    throw std::invalid_argument("expected a string");
  }
  return std::get<std::string>(value_);
}

const Json::Array& Json::as_array() const {
  if (!is_array()) {
    throw std::invalid_argument("expected an array");
  }
  return std::get<Array>(value_);
}

const Json::Object& Json::as_object() const {
  if (!is_object()) {
    throw std::invalid_argument("expected an object");
  }
  return std::get<Object>(value_);
}

// Never throws for a missing member, so lookups can be chained: with no "a", v["a"]["b"] is simply
// null. Use contains to tell an absent member from a stored null.
const Json& Json::operator[](const std::string& key) const {
  if (!is_object()) {
    return kNull;
  }
  const auto& object = std::get<Object>(value_);
  const auto it = object.find(key);
  return it == object.end() ? kNull : it->second;
}

bool Json::contains(const std::string& key) const {
  return is_object() && std::get<Object>(value_).count(key) != 0;
}

} // namespace korvan::sim
