/*
 * Checks the text form in which typed values travel to and from the controller. One table pairs
 * values with the text written for them, another pairs texts with the value inferred from them,
 * and both run under the plain locale and a German one. Random and extreme doubles are written and
 * parsed back to show that no digit is lost or wasted. The other tests cover refused strings and
 * coordinates, the logging of unusual texts and the splitting of reply lines.
 */
#include "zelt/typed_value_codec.h"

#include "support/data_value_text.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <limits>
#include <locale>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace korvan::zelt;

using korvan::testing::Describe;

// The operation a caller of the codec names in its refusals.
constexpr std::string_view kWhere = "[korvan::zelt::Robot::SetGlobalVariables]";
// Alternative index and content, so two values compare by their text.
std::string Describe(const DataValue& v) { return korvan::testing::DescribeValue(v); }

// --- fixtures ---------------------------------------------------------------

const JPos kJPos({0, 0.5, 0, 1, 0, 0.2, 0});
const std::string kJPosText = "0 0.5 0 1 0 0.2 0 0 0 0 0 0 0";

// An unset reference stays at its zeros, which the codec takes as absent. The combination of false
// and true gives an external reference without an arm reference, which the codec refuses.
Coord MakeCoord(bool ref_m, bool ref_e) {
  Coord c({0.1, -0.2, 0.3}, {180, 0, 90}, {"WORLD", "WORLD_ORIGIN"});
  if (ref_m) {
    c.ref_q_m = {1, 2, 3, 4, 5, 6, 7};
  }
  if (ref_e) {
    c.ref_q_e = {0.5, 0, 0, 0, 0, -1.5};
  }
  return c;
}
// Three numbers for position, three for rotation and two frame names make 8 elements; 7 arm values
// make 15 and 6 external ones 21. Each string is built from the one before, so the order of
// definition matters.
const std::string kCoord8 = "0.1 -0.2 0.3 180 0 90 WORLD WORLD_ORIGIN";
const std::string kCoord15 = kCoord8 + " 1 2 3 4 5 6 7";
const std::string kCoord21 = kCoord15 + " 0.5 0 0 0 0 -1.5";

struct WriteCase {
  const char* what;
  DataValue value;
  std::string text;
};

// A double gets six significant digits in the manner of %g if they read back to the same value,
// otherwise as many as it needs: 1e6 becomes 1e+06, but 1234567.0 becomes 1234567. Whole numbers
// past the int range take the exponent form, as in 2.147483648e+09. The lowest int is spelled
// -2147483647 - 1 because 2147483648 is no int literal and its negation would have a wider type.
std::vector<WriteCase> WriteCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Strings in a vector are joined by a blank without quotes, so a and b c become a b c and their
  // border is lost. JPos and Coord elements get a colon between blanks.
  return {
      {"int", 5, "5"},
      {"negative int", -2147483647 - 1, "-2147483648"},
      {"half", 0.5, "0.5"},
      {"whole double", 2.0, "2"},
      {"negative", -0.25, "-0.25"},
      {"tenth", 0.1, "0.1"},
      {"small keeps its exponent form", 0.00001, "1e-05"},
      {"million keeps its exponent form", 1e6, "1e+06"},
      {"seven digits are no longer cut", 0.1234567, "0.1234567"},
      {"seven-digit integer", 1234567.0, "1234567"},
      {"third", 1.0 / 3.0, "0.3333333333333333"},
      {"beyond 32 bits", 2147483648.0, "2.147483648e+09"},
      {"beyond 32 bits, negative", -123456789012.0, "-1.23456789012e+11"},
      {"huge", 1e22, "1e+22"},
      {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"smallest denormal", std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {"not a number", nan, "nan"},
      {"infinity", inf, "inf"},
      {"minus infinity", -inf, "-inf"},
      {"string with blank", std::string("hello world"), "hello world"},
      {"empty string", std::string(), ""},
      {"jpos", kJPos, kJPosText},
      {"jpos all zero", JPos(), "0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"coord without references", MakeCoord(false, false), kCoord8},
      {"coord with arm reference", MakeCoord(true, false), kCoord15},
      {"coord with both references", MakeCoord(true, true), kCoord21},
      {"int vector", std::vector<int>{1, -2, 3}, "1 -2 3"},
      {"double vector", std::vector<double>{1.5, 2.0}, "1.5 2"},
      {"string vector", std::vector<std::string>{"a", "b c"}, "a b c"},
      {"jpos vector", std::vector<JPos>{kJPos, JPos()}, kJPosText + " : 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"coord vector", std::vector<Coord>{MakeCoord(false, false), MakeCoord(true, true)},
       kCoord8 + " : " + kCoord21},
      {"empty int vector", std::vector<int>{}, ""},
      {"empty double vector", std::vector<double>{}, ""},
      {"empty string vector", std::vector<std::string>{}, ""},
      {"empty jpos vector", std::vector<JPos>{}, ""},
      {"empty coord vector", std::vector<Coord>{}, ""},
  };
}

struct ParseCase {
  std::string text;
  DataValue value;
};

Coord Coord21() { return MakeCoord(true, true); }

// The text is split at white space. Several numbers give an int vector, or a double vector as soon
// as one is a double; words give a string vector; a mixture such as station 2 stays one string,
// trimmed at the ends. Groups of 21 elements with frame names in the right places give Coords,
// while 8 or 15 elements stay text. The 13 numbers of a JPos come back as a plain vector.
std::vector<ParseCase> ParseCases() {
  // An int is digits with at most a minus sign, so +5 and 3. are doubles. Only decimal numbers
  // count: 0x10, inf and nan stay strings, though the C library would read them, and so does
  // 1e999, which no double can hold.
  return {
      {"5", 5},
      {"2.5", 2.5},
      {"2", 2},
      {" 5 ", 5},
      {"007", 7},
      {"-0", 0},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 2147483648.0}, // beyond 32 bits: a double
      {"-12345678901", -12345678901.0},
      {"+5", 5.0},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"3.", 3.0},
      {".5", 0.5},
      {"-.5e1", -5.0},
      {"4.94066e-324", std::numeric_limits<double>::denorm_min()},
      {"1 2", std::vector<int>{1, 2}},
      {"1\t2\n3\r\n", std::vector<int>{1, 2, 3}},
      {"1.5 2", std::vector<double>{1.5, 2.0}},
      {"0.5 0.25", std::vector<double>{0.5, 0.25}},
      {kJPosText, std::vector<double>{0, 0.5, 0, 1, 0, 0.2, 0, 0, 0, 0, 0, 0, 0}},
      {"hello", std::string("hello")},
      {"hello world", std::vector<std::string>{"hello", "world"}},
      {"0x10", std::string("0x10")},
      {"inf", std::string("inf")},
      {"nan", std::string("nan")},
      {"5m", std::string("5m")},
      {"1e", std::string("1e")},
      {"1.2.3", std::string("1.2.3")},
      {"1e5e5", std::string("1e5e5")},
      {"--5", std::string("--5")},
      {"+-5", std::string("+-5")},
      {"2,5", std::string("2,5")},
      {"-", std::string("-")},
      {"1e999", std::string("1e999")},
      {"1e-999", std::string("1e-999")},
      {"", std::vector<std::string>{}},
      {" \t\n ", std::vector<std::string>{}},
      {kCoord21, Coord21()},
      {kCoord21 + " " + kCoord21, std::vector<Coord>{Coord21(), Coord21()}},
      // What fits no shape comes back as its own text.
      {"station 2", std::string("station 2")},
      {"  1 word ", std::string("1 word")},
      {kCoord8, std::string(kCoord8)},
      {kCoord15, std::string(kCoord15)},
      {kCoord21 + " : " + kCoord21, kCoord21 + " : " + kCoord21},
      // 21 elements, but a number where a frame name belongs.
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 x",
       std::string("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 x")},
  };
}

void ExpectWriteTable() {
  for (const auto& c : WriteCases()) {
    EXPECT_EQ(TypedValueToText(c.value, kWhere), c.text) << c.what;
  }
}

void ExpectParseTable() {
  for (const auto& c : ParseCases()) {
    EXPECT_EQ(Describe(ParseTypedValues(c.text)), Describe(c.value)) << "[" << c.text << "]";
  }
}

TEST(TypedValueCodec, WritesEveryAlternative) { ExpectWriteTable(); }

TEST(TypedValueCodec, InfersTheTypeFromTheShapeOfTheText) { ExpectParseTable(); }

TEST(TypedValueCodec, CoordWithOnlyExternalReferenceIsRefused) {
  const std::string message =
      "[korvan::zelt::Coord] Struct member [ref_q_m] cannot be empty if [ref_q_e] has values";
  for (const DataValue& v :
       {DataValue(MakeCoord(false, true)),
        DataValue(std::vector<Coord>{MakeCoord(true, true), MakeCoord(false, true)})}) {
    try {
      TypedValueToText(v, kWhere);
      ADD_FAILURE() << "accepted " << Describe(v);
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  Coord nan_arm = MakeCoord(false, true);
  // The other six values are zero, so NaN alone has to mark the arm reference as present; it does
  // because it is unequal to zero. A minus zero equals zero and leaves the reference empty.
  nan_arm.ref_q_m[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NO_THROW(CoordToText(nan_arm, kWhere)) << "NaN counts as a value";
  Coord negative_zero = MakeCoord(false, true);
  negative_zero.ref_q_m[0] = -0.0;
  EXPECT_THROW(CoordToText(negative_zero, kWhere), std::invalid_argument) << "-0 counts as zero";
}

// Written, then read back: what a value becomes on the controller and back.
TEST(TypedValueCodec, WrittenValuesReadBackAsTheirShape) {
  // Types are not kept. 2.0 is written as 2 and returns as an int, and a JPos returns as 13 ints,
  // or as 13 doubles when one value is written as 1e+06. Two Coords and their colon make 21 + 1 +
  // 21 = 43 elements, not a multiple of 21, so they return as text.
  const struct {
    DataValue written;
    DataValue read;
  } cases[] = {
      {5, 5},
      {2.5, 2.5},
      {2.0, 2},
      {std::vector<double>{1.0, 2.0}, std::vector<int>{1, 2}},
      {std::vector<double>{1.5, 2.0}, std::vector<double>{1.5, 2.0}},
      {std::string("12"), 12},
      {JPos({1, 2, 3, 4, 5, 6, 7}), std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0}},
      {JPos({1e6, 0, 0, 0, 0, 0, 0}), std::vector<double>{1e6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {MakeCoord(true, true), MakeCoord(true, true)},
      // The " : " between Coord texts is an element of its own.
      {std::vector<Coord>{MakeCoord(true, true), MakeCoord(true, true)},
       std::string(kCoord21 + " : " + kCoord21)},
      {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"a", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(ParseTypedValues(TypedValueToText(c.written, kWhere))), Describe(c.read))
        << Describe(c.written);
  }
}

// The number a parsed text denotes, whichever numeric alternative it took.
double AsNumber(const DataValue& v) {
  if (const int* i = std::get_if<int>(&v)) {
    return *i;
  }
  return std::get<double>(v);
}

// The controller's own reading of a number text, as the C library does it.
double CRead(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string PrintfG(double v, int precision) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*g", precision, v);
  return buf;
}

// Leading and trailing zeros and the exponent do not count: 1.23456789012e+11 gives 12 and
// 0.1234567 gives 7. A zero has no such digit and gives 1.
int SignificantDigits(const std::string& text) {
  const std::string mantissa = text.substr(0, text.find_first_of("eE"));
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') {
      digits += c;
    }
  }
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    return 1;
  }
  return static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

void ExpectRoundTrip(double v) {
  const std::string text = TypedValueToText(v, kWhere);
  SCOPED_TRACE(std::format("{} written [{}]", v, text));
  const DataValue back = ParseTypedValues(text);
  // An assertion that stops here, because AsNumber() would throw on a string.
  ASSERT_TRUE(std::holds_alternative<int>(back) || std::holds_alternative<double>(back));
  // Minus zero passes although its sign is lost: it is written as -0, parses as the int 0, and 0
  // equals -0.0.
  EXPECT_EQ(AsNumber(back), v);
  EXPECT_EQ(CRead(text), v);
  const std::string six = PrintfG(v, 6);
  if (CRead(six) == v) {
    EXPECT_EQ(text, six) << "a text that round-trips stays as it was";
  } else {
    // Past six digits the text must be the shortest that works. For 0.1234567 n is 7, and six
    // digits give 0.123457, which is another value.
    const int n = SignificantDigits(text);
    EXPECT_GT(n, 6);
    EXPECT_NE(CRead(PrintfG(v, n - 1)), v) << "fewer digits would do";
  }
  if (text.find_first_of(".e") == std::string::npos) {
    EXPECT_TRUE(std::holds_alternative<int>(back)) << "digits only where an int holds them";
  }
}

TEST(TypedValueCodec, DoublesRoundTripAcrossThePrecisionRule) {
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // The powers start below the normal range, which brings in denormals, and end at 1e307, where a
  // factor of at most 1 cannot overflow.
  std::uniform_int_distribution<int> exponent(-320, 307);
  // Up to 2^53 in size each integer has an exact double.
  std::uniform_int_distribution<long long> integer(-(1LL << 53), 1LL << 53);
  for (int i = 0; i < 2000; ++i) {
    ExpectRoundTrip(unit(rng));
    ExpectRoundTrip(unit(rng) * std::pow(10.0, exponent(rng)));
    ExpectRoundTrip(static_cast<double>(integer(rng)));
  }
  // Edges that chance would miss: both zeros, the limits of the type, and 1e15 + 0.5, which needs
  // all 17 digits: 1000000000000000.5.
  for (double v : {0.0, -0.0, 1.0, 0.1, 1234567.0, 4294967296.0, 1e15 + 0.5,
                   std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                   std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::epsilon()}) {
    ExpectRoundTrip(v);
  }
}

TEST(TypedValueCodec, ValuesThatFitNoShapeAreLoggedAndKeptAsText) {
  // In place before the parsing, so that it catches the message. A number beyond int is logged as
  // well, although it does become a double.
  korvan::testing::LogCapture log;
  EXPECT_EQ(Describe(ParseTypedValues("station 2")), Describe(DataValue(std::string("station 2"))));
  EXPECT_EQ(log.CountContaining("[station 2]"), 1u);
  EXPECT_EQ(Describe(ParseTypedValues("99999999999")), Describe(DataValue(99999999999.0)));
  EXPECT_EQ(log.CountContaining("[99999999999]"), 1u);
}

// A host program that switches to a decimal comma changes nothing.
class GermanLocale : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing";
    previous_ = std::locale::global(std::locale("de_DE.UTF-8"));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", 2.5);
    // Without this check a locale that has no effect would let both tests pass with nothing
    // tested.
    ASSERT_STREQ(buf, "2,5") << "the locale is in force";
  }
  void TearDown() override {
    // The C library is set last, so it ends in the C locale whatever the first call sets; the
    // round-trip helpers above read and print with it.
    std::locale::global(previous_);
    std::setlocale(LC_ALL, "C");
  }

private:
  std::locale previous_;
};

TEST_F(GermanLocale, WritingIgnoresTheDecimalComma) { ExpectWriteTable(); }

TEST_F(GermanLocale, ParsingIgnoresTheDecimalComma) { ExpectParseTable(); }

TEST(TypedValueCodec, SeparatorsInStringsAreRefusedNamingTheValue) {
  const std::string nul("nul\0cut", 7);
  // The second text is the value as the message prints it, with line breaks and the NUL escaped.
  // Each value is tried alone, as the second string of a vector and as a frame name.
  const struct {
    std::string value;
    std::string shown;
  } refused[] = {
      {"x, other = 5", "x, other = 5"},
      {"a=b", "a=b"},
      {"f(x", "f(x"},
      {"x)", "x)"},
      {"a:b", "a:b"},
      {"line\nbreak", "line\\nbreak"},
      {"cr\r", "cr\\r"},
      {nul, "nul\\0cut"},
  };
  for (const auto& c : refused) {
    Coord framed = MakeCoord(false, false);
    framed.ref_frame[1] = c.value;
    for (const DataValue& v :
         {DataValue(c.value), DataValue(std::vector<std::string>{"ok", c.value}),
          DataValue(framed)}) {
      try {
        TypedValueToText(v, kWhere);
        ADD_FAILURE() << "accepted [" << c.shown << "] in " << v.index();
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(
            std::string(e.what()).find(std::string(kWhere) + " String value [" + c.shown + "]"), 0u)
            << e.what();
      }
    }
    EXPECT_THROW(RequirePlainText(c.value, "Name", "[where]"), std::invalid_argument);
  }
  for (const std::string ok : {"station 2", "tab\there", "a-b_c.d/e", ""}) {
    EXPECT_EQ(TypedValueToText(ok, kWhere), ok);
    EXPECT_NO_THROW(RequirePlainText(ok, "Name", "[where]"));
  }
}

TEST(TypedValueCodec, ReplyLinesSplitAtTheFirstEqualsSign) {
  // The name ends before the blank at the equals sign, and the value starts right after the sign,
  // its blank included. Without a sign both are the whole line. When nothing precedes the sign,
  // the name is again the whole line.
  const struct {
    std::string line, name, value;
  } cases[] = {
      {"counter = 3", "counter", " 3"},
      {"pose = 0.1 0.2", "pose", " 0.1 0.2"},
      {"expr = a = b", "expr", " a = b"},
      {"tight=4", "tight", "4"},
      {"no equals sign", "no equals sign", "no equals sign"},
      {"= 5", "= 5", " 5"},
      {"empty = ", "empty", " "},
  };
  for (const auto& c : cases) {
    const auto [name, value] = SplitReplyLine(c.line);
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

} // namespace
