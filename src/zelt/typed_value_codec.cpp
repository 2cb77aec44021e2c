/*
 * Turns typed values into the controller's blank-separated text and back. The writing side refuses
 * reserved characters first, then appends numbers in the shortest form that loses nothing. The
 * reading side splits the text, classifies each element as int, double or string by its shape, and
 * lets Compose choose the type of the whole from that mix. Types are not marked in the text, so a
 * round trip can change them: the double 5.0 is written "5" and comes back as an int.
 */
#include "zelt/typed_value_codec.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <vector>

#include <spdlog/spdlog.h>

namespace korvan::zelt {

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";
// The length is spelled out because the literal ends in a NUL that counts: built from the pointer
// alone, the view would stop before it and hold seven characters. Blanks are not reserved, so "a
// b" may be sent as one string, though it reads back as two.
constexpr std::string_view kReserved = std::string_view(",=():\n\r\0", 8);
constexpr std::string_view kBlank = " ";
constexpr std::string_view kGroupSeparator = " : ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "-?[0-9]+"
bool HasIntegerShape(std::string_view s) {
  // A lone "-" has no digits and is refused. A leading "+" is not accepted either, so "+5" falls
  // to the floating shape and becomes a double.
  const std::size_t first = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (first == s.size()) {
    return false;
  }
  for (std::size_t i = first; i < s.size(); ++i) {
    if (!IsDigit(s[i])) {
      return false;
    }
  }
  return true;
}

// --- writing ---------------------------------------------------------------

void AppendNumber(std::string& out, int value) {
  // The longest 32-bit value, -2147483648, takes 11 characters. to_chars writes no terminator,
  // hence the append by range.
  char buf[16];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// True when the text parses whole and gives exactly the same double. NaN equals nothing, itself
// included, so callers must deal with non-finite values first.
bool ReadsBackAs(const char* first, const char* last, double value) {
  double back = 0.0;
  const auto read = std::from_chars(first, last, back);
  return read.ec == std::errc{} && read.ptr == last && back == value;
}

// Expects text that already has the integer shape; only the range is judged here.
bool FitsInt(std::string_view digits) {
  int ignored = 0;
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), ignored);
  return read.ec == std::errc{};
}

// Six significant digits in general notation is what the controller has
// always been sent: kept wherever it loses nothing. Otherwise the fewest
// digits that do, in the same notation; a text of digits that no 32-bit
// integer holds goes in scientific notation, so no reader takes it for an
// integer.
void AppendNumber(std::string& out, double value) {
  constexpr int kClassicDigits = 6;
  constexpr int kMaxDigits = std::numeric_limits<double>::max_digits10;
  char buf[64];
  char* end = buf;
  // 0.1 stops at six digits as "0.1", while 1234567.0 fails as "1.23457e+06" and stops at seven as
  // "1234567". Seventeen digits bring back any finite double, so the loop leaves through its
  // break.
  for (int digits = kClassicDigits; digits <= kMaxDigits; ++digits) {
    end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits).ptr;
    if (!std::isfinite(value) || ReadsBackAs(buf, end, value)) {
      if (HasIntegerShape(std::string_view(buf, end - buf)) &&
          !FitsInt(std::string_view(buf, end - buf))) {
        // Scientific precision counts the digits after the point, hence one fewer. 12345678901.0
        // needs 11 digits and would look like an integer too large for 32 bits, so it is written
        // "1.2345678901e+10".
        end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1)
                  .ptr;
      }
      break;
    }
  }
  out.append(buf, end);
}

template <typename T>
void AppendScalar(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    out += value; // checked before anything is written
  } else {
    AppendNumber(out, value);
  }
}

template <typename Range>
void AppendJoined(std::string& out, const Range& items, std::string_view separator) {
  // Empty until the first item is out, so no separator leads or trails, and an empty range writes
  // nothing.
  std::string_view sep;
  for (const auto& item : items) {
    out += sep;
    AppendScalar(out, item);
    sep = separator;
  }
}

bool AllZero(const auto& values) {
  for (double v : values) {
    // Written as a negated equality so that NaN counts as a value; -0.0 counts as zero.
    if (!(v == 0.0)) {
      return false;
    }
  }
  return true;
}

// Both parts are written in full, zeros too, because position in the text is all that tells arm
// joints from external axes.
void AppendJPos(std::string& out, const JPos& jpos) {
  AppendJoined(out, jpos.q_m, kBlank);
  out += kBlank;
  AppendJoined(out, jpos.q_e, kBlank);
}

void AppendCoord(std::string& out, const Coord& coord) {
  // All zeros means "no reference given". The references are told apart by position only, so
  // ref_q_e without ref_q_m would land in the arm joints' place; that case is refused before this
  // Coord writes anything.
  const bool no_ref_m = AllZero(coord.ref_q_m);
  const bool no_ref_e = AllZero(coord.ref_q_e);
  if (no_ref_m && !no_ref_e) {
    throw std::invalid_argument("[korvan::zelt::Coord] Struct member [ref_q_m] cannot be empty if "
                                "[ref_q_e] has values");
  }
  AppendJoined(out, coord.position, kBlank);
  out += kBlank;
  AppendJoined(out, coord.orientation, kBlank);
  out += kBlank;
  AppendJoined(out, coord.ref_frame, kBlank);
  if (!no_ref_m) {
    out += kBlank;
    AppendJoined(out, coord.ref_q_m, kBlank);
  }
  if (!no_ref_e) {
    out += kBlank;
    AppendJoined(out, coord.ref_q_e, kBlank);
  }
}

// Every string a value holds, its frame names too, before anything is
// written: the caller's operation names the refusal.
void RequirePlainFrames(const Coord& coord, std::string_view where) {
  for (const std::string& frame : coord.ref_frame) {
    RequirePlainText(frame, "String value", where);
  }
}

// Covers the alternatives that carry text; the rest hold numbers only and fall through. Running it
// before the writers lets them append strings unchecked.
void RequirePlainStrings(const DataValue& value, std::string_view where) {
  std::visit(
      [where](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          RequirePlainText(v, "String value", where);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          for (const std::string& item : v) {
            RequirePlainText(item, "String value", where);
          }
        } else if constexpr (std::is_same_v<T, Coord>) {
          RequirePlainFrames(v, where);
        } else if constexpr (std::is_same_v<T, std::vector<Coord>>) {
          for (const Coord& item : v) {
            RequirePlainFrames(item, where);
          }
        }
      },
      value);
}

// Joins whole groups with " : " where the elements inside a group have a single blank. A colon
// inside a string would blur that border, which is one reason it is reserved.
template <typename T, typename AppendOne>
void AppendGroups(std::string& out, const std::vector<T>& items, AppendOne append_one) {
  std::string_view sep;
  for (const T& item : items) {
    out += sep;
    append_one(out, item);
    sep = kGroupSeparator;
  }
}

// --- reading ---------------------------------------------------------------

std::vector<std::string_view> SplitElements(std::string_view text) {
  // The views point into the caller's text and must not outlive it. Runs of blanks count as one
  // border: "  1   2 " gives "1" and "2", and a text of blanks alone gives no elements.
  std::vector<std::string_view> elements;
  std::size_t pos = text.find_first_not_of(kBlanks);
  while (pos != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kBlanks, pos);
    const std::size_t len = end == std::string_view::npos ? text.size() - pos : end - pos;
    elements.push_back(text.substr(pos, len));
    pos = text.find_first_not_of(kBlanks, pos + len);
  }
  return elements;
}

std::size_t SkipDigits(std::string_view s, std::size_t i) {
  while (i < s.size() && IsDigit(s[i])) {
    ++i;
  }
  return i;
}

// What a stream's formatted extraction of a double consumes whole:
// "[+-]?(D+(.D*)?|.D+)([eE][+-]?D+)?".
bool HasFloatingShape(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  const std::size_t int_end = SkipDigits(s, i);
  std::size_t digits = int_end - i;
  i = int_end;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac_end = SkipDigits(s, i + 1);
    digits += frac_end - (i + 1);
    i = frac_end;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
  if (digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
    }
    const std::size_t exp_end = SkipDigits(s, i);
    // An exponent needs digits of its own, so "1e" and "1e+" stay strings.
    if (exp_end == i) {
      return false;
    }
    i = exp_end;
  }
  return i == s.size();
}

std::optional<double> ReadDouble(std::string_view s) {
  // from_chars does not accept a leading plus sign. Classify has checked the shape before, so a
  // second sign such as "+-5" does not get this far.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
  }
  double value = 0.0;
  const auto read = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number outside the range of double, such as "1e999", gives no value, and Classify then keeps
  // it as a string.
  if (read.ec != std::errc{} || read.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return value;
}

// Elements by kind, keyed by their position in the text.
struct Elements {
  // Also the index of the next element while reading. Each index below it is in exactly one of the
  // three maps.
  std::size_t count = 0;
  std::map<std::size_t, int> ints;
  std::map<std::size_t, double> doubles;
  std::map<std::size_t, std::string> strings;
};

// Tries the narrowest kind first. The shape tests also keep "inf" and "nan" as strings, which
// from_chars alone would read as numbers.
void Classify(Elements& out, std::size_t index, std::string_view element) {
  if (HasIntegerShape(element)) {
    int value = 0;
    const auto read = std::from_chars(element.data(), element.data() + element.size(), value);
    if (read.ec == std::errc{}) {
      out.ints[index] = value;
      return;
    }
    // Reached when the digits overflow an int: 2147483648 becomes a double. Digits too many even
    // for a double fall through to the strings.
    if (const auto wide = ReadDouble(element)) {
      spdlog::debug("[korvan::zelt::Robot::ParseTypedValues] Integer [{}] exceeds 32 bits, read "
                    "as a double",
                    element);
      out.doubles[index] = *wide;
      return;
    }
  } else if (HasFloatingShape(element)) {
    if (const auto value = ReadDouble(element)) {
      out.doubles[index] = *value;
      return;
    }
  }
  out.strings[index] = std::string(element);
}

template <typename T>
std::vector<T> InOrder(const std::map<std::size_t, T>& by_index) {
  std::vector<T> values;
  values.reserve(by_index.size());
  // The map runs by ascending index, so the values come out in the order of the text.
  for (const auto& [index, value] : by_index) {
    values.push_back(value);
  }
  return values;
}

// Groups mixed numbers and strings into Coord values, 21 elements each.
DataValue ValuesToCoord(const Elements& elements) {
  std::map<std::size_t, double> numbers(elements.doubles);
  // A whole coordinate is written without a point, so 0.0 arrives as the int 0; both kinds must be
  // merged before a Coord can be filled.
  for (const auto& [index, value] : elements.ints) {
    numbers[index] = value;
  }
  if (elements.count % kElementsPerCoord != 0) {
    throw std::logic_error("[korvan::zelt::Robot::ValuesToCoord] Number of elements is not a "
                           "mutiple of kElementsPerCoord");
  }
  std::vector<Coord> coords;
  for (std::size_t b = 0; b < elements.count; b += kElementsPerCoord) {
    Coord c;
    auto fill = [&](auto& array, std::size_t first) {
      for (std::size_t k = 0; k < array.size(); ++k) {
        // at() throws std::out_of_range when a string stands where a number belongs. That is a
        // std::logic_error, which ParseTypedValues turns into plain text.
        array[k] = numbers.at(first + k);
      }
    };
    // Offsets within one block of 21: position 0 to 2, orientation 3 to 5, the two frame names 6
    // and 7, ref_q_m 8 to 14, ref_q_e 15 to 20.
    fill(c.position, b);
    fill(c.orientation, b + 3);
    c.ref_frame = {elements.strings.at(b + 6), elements.strings.at(b + 7)};
    fill(c.ref_q_m, b + 8);
    fill(c.ref_q_e, b + 15);
    coords.push_back(std::move(c));
  }
  if (coords.size() == 1) {
    return coords.front();
  }
  return coords;
}

// Chooses the type from the mix of kinds: "3" gives an int, "1 2" a vector of ints, "1 2.5" a
// vector of doubles, and numbers together with strings can only be Coord values. A single element
// comes back as a scalar, not as a vector of one.
DataValue Compose(const Elements& e) {
  const std::size_t ints = e.ints.size();
  const std::size_t doubles = e.doubles.size();
  const std::size_t strings = e.strings.size();
  if (e.count == 0) {
    return std::vector<std::string>{};
  }
  if (ints + doubles > 0 && strings > 0) {
    return ValuesToCoord(e);
  }
  if (strings > 0) {
    return strings == 1 ? DataValue(e.strings.begin()->second) : DataValue(InOrder(e.strings));
  }
  if (doubles == 0) {
    return ints == 1 ? DataValue(e.ints.begin()->second) : DataValue(InOrder(e.ints));
  }
  if (ints == 0) {
    return doubles == 1 ? DataValue(e.doubles.begin()->second) : DataValue(InOrder(e.doubles));
  }
  // One double makes the whole list double; merging by index keeps the order, so "1 2.5 3" gives
  // 1.0, 2.5, 3.0.
  std::map<std::size_t, double> widened(e.doubles);
  for (const auto& [index, value] : e.ints) {
    widened[index] = value;
  }
  return InOrder(widened);
}

} // namespace

// Keeps an error text on one line and makes a NUL visible when a refused string is quoted.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\0':
      out += "\\0";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string NumberToText(double value) {
  std::string out;
  AppendNumber(out, value);
  return out;
}

std::string NumberToText(int value) {
  std::string out;
  AppendNumber(out, value);
  return out;
}

std::string CoordToText(const Coord& coord, std::string_view where) {
  RequirePlainFrames(coord, where);
  std::string out;
  AppendCoord(out, coord);
  return out;
}

std::string TypedValueToText(const DataValue& value, std::string_view where) {
  RequirePlainStrings(value, where);
  std::string out;
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, JPos>) {
          AppendJPos(out, v);
        } else if constexpr (std::is_same_v<T, Coord>) {
          AppendCoord(out, v);
        } else if constexpr (std::is_same_v<T, std::vector<JPos>>) {
          AppendGroups(out, v, AppendJPos);
        } else if constexpr (std::is_same_v<T, std::vector<Coord>>) {
          AppendGroups(out, v, AppendCoord);
        } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, double> ||
                             std::is_same_v<T, std::string>) {
          AppendScalar(out, v);
        } else {
          // What is left must be a range of scalars. An empty one gives an empty text, which reads
          // back as an empty vector of strings whatever its type was.
          AppendJoined(out, v, kBlank);
        }
      },
      value);
  return out;
}

DataValue ParseTypedValues(const std::string& text) {
  Elements elements;
  for (std::string_view element : SplitElements(text)) {
    // The index passed is the count before the increment, so the first element has index 0.
    Classify(elements, elements.count++, element);
  }
  try {
    // Fails for mixed elements that do not form whole Coord values: "1 a" has 2 elements, not a
    // multiple of 21, and comes back as the string "1 a".
    return Compose(elements);
  } catch (const std::logic_error& e) {
    // One odd value must not cost the caller every other value of a reply.
    const std::string raw(TrimBlanks(text));
    spdlog::debug("[korvan::zelt::Robot::ParseTypedValues] Kept [{}] as text: {}", raw, e.what());
    return raw;
  }
}

void RequirePlainText(std::string_view text, std::string_view what, std::string_view where) {
  if (text.find_first_of(kReserved) == std::string_view::npos) {
    return;
  }
  throw std::invalid_argument(std::string(where) + " " + std::string(what) + " [" +
                              Printable(text) +
                              "] holds a separator of the controller's command text (one of "
                              "\",\" \"=\" \"(\" \")\" \":\", a line break or NUL)");
}

// Splits at the first "=", so later ones stay in the value. "mass = 5" gives "mass" and " 5": one
// blank before the sign is dropped, those after it are kept. A line without "=" serves as both
// name and value, and "=5" keeps the whole line as its name with "5" as the value.
std::pair<std::string, std::string> SplitReplyLine(const std::string& line) {
  const std::size_t p = line.find('=');
  if (p == std::string::npos) {
    return {line, line};
  }
  if (p == 0) {
    return {line, line.substr(1)};
  }
  std::string name = line.substr(0, p);
  if (name.back() == ' ') {
    name.pop_back();
  }
  return {name, line.substr(p + 1)};
}

// Returns a view into the argument, valid only as long as that text. Blanks inside the text stay,
// and a text of blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

} // namespace korvan::zelt
