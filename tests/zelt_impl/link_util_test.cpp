// Number texts of replies read alike whatever locale the host program set.

#include <gtest/gtest.h>

#include <clocale>
#include <format>
#include <stdexcept>
#include <string>
#include <vector>

#include "zelt_impl/link_util.h"

namespace {

using korvan::zelt_impl::ClassicStod;

// "value" or the kind of error, for one reading.
template <typename Read>
std::string Outcome(Read read, const std::string& text) {
  // Results and errors both become text, so two readers can be compared with one string check.
  // Formatting with "{}" ignores the locale, so the comparison itself does not change with it.
  try {
    return std::format("{}", read(text));
  } catch (const std::invalid_argument&) {
    return "invalid_argument";
  } catch (const std::out_of_range&) {
    return "out_of_range";
  }
}

const std::vector<std::string> kTexts = {"37.5",  " 2.5", "\t-0.25", "+1e2", "-0.5x",
                                         "100",   "fast", "",        "+-5",  "+",
                                         "1e999", ".5",   "3.",      "1e-5"};

TEST(ClassicStod, ReadsAsTheStandardConversionInTheClassicLocale) {
  for (const auto& text : kTexts) {
    EXPECT_EQ(Outcome(ClassicStod, text),
              Outcome([](const std::string& t) { return std::stod(t); }, text))
        << "[" << text << "]";
  }
}

TEST(ClassicStod, IgnoresADecimalCommaLocale) {
  std::vector<std::string> classic;
  for (const auto& text : kTexts) {
    // These readings are taken before the locale changes, as the reference for the loop below.
    classic.push_back(Outcome(ClassicStod, text));
  }
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  EXPECT_EQ(std::stod("37.5"), 37.0) << "the standard conversion follows the locale";
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    EXPECT_EQ(Outcome(ClassicStod, kTexts[i]), classic[i]) << "[" << kTexts[i] << "]";
  }
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_ALL, "C");
}

} // namespace
