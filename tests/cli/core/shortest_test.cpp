// The shortest form of a double: WriteShortest's text is std::to_chars's, byte for byte, on the
// values a field result has and on those it leaves to std::to_chars; Fixed's is printf's.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/library.h"
#include "text/parse.h"
#include "text/shortest.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

std::string Expected(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Written(double value) {
  char text[kShortestRoom];
  return std::string(text, WriteShortest(text, value));
}

// The digits of all the values found in one call, then each written from its own.
std::vector<std::string> WrittenInTwoSteps(const std::vector<double>& values) {
  std::vector<ShortestDigits> digits(values.size());
  FindShortest(values.data(), values.size(), digits.data());
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < values.size(); ++i) {
    char text[kShortestRoom];
    texts.emplace_back(text, WriteShortest(text, values[i], digits[i]));
  }
  return texts;
}

// Values where a form, a bound or a rounding changes.
TEST(ShortestTest, edge_values_as_to_chars) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double values[] = {
      0, -0.0, 1, -1, 0.1, 0.5, 2012.5, 1995.5, 45, -25.917362,
      // the exact path's ends, and the values next to them
      0x1p-9, std::nextafter(0x1p-9, 0.0), std::nextafter(0x1p-9, 1.0), 1e15,
      std::nextafter(1e15, 0.0), -0x1p-9, -std::nextafter(1e15, 0.0), 1e-4,
      // %f against %e: 1e+05 is shorter than 100000, 123000 than 1.23e+05; 0.0001 against 1e-04
      100000, 123000, 1e14, 1.5e14, 120000000000000, 0.0001, 0.00012, 0.001, 0.00123456789,
      // powers of two (the neighbour below is nearer), and the doubles just below them
      1024, 0.0009765625, 1125899906842624.0 / 4, std::ldexp(1.0, -13), std::ldexp(1.0, 49),
      std::nextafter(1024.0, 0.0), std::nextafter(std::ldexp(1.0, 49), 0.0),
      // 17 digits, 9s that round up to a power of ten
      0.30000000000000004, 9.999999999999998, 99999.99999999999, 0.09999999999999999,
      // a value halfway between two shortest candidates (X.25 with an ulp of 1/8)
      562949953421312.25, 562949953421312.75,
      // beyond the exact path
      1e-5, 5e-324, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
      1e15 + 0.5, 1e22, 1e23, 9007199254740993.0, kInf, -kInf,
      std::numeric_limits<double>::quiet_NaN()};
  for (const double value : values) EXPECT_EQ(Written(value), Expected(value)) << value;
  // Found together, as a row's numbers are: each value's text is its own, whatever its
  // neighbours (NaN and infinity among them) are.
  const std::vector<double> row(std::begin(values), std::end(values));
  const std::vector<std::string> texts = WrittenInTwoSteps(row);
  for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(texts[i], Expected(row[i])) << row[i];
}

// Every binade from 2^-16 to 2^52: random doubles (17-digit forms, both signs), and short
// decimals k / 10^j (short forms, exact halves and trailing zeros).
TEST(ShortestTest, sweep_as_to_chars) {
  std::mt19937_64 random(15);
  int mismatches = 0;
  const auto check = [&](double value) {
    if (Written(value) != Expected(value) && ++mismatches <= 10)
      ADD_FAILURE() << Expected(value) << " written as " << Written(value);
  };
  for (int exponent = -16; exponent <= 52; ++exponent) {
    for (int i = 0; i < 10000; ++i) {
      const std::uint64_t mantissa = random() >> 11;  // 53 bits
      const double value = std::ldexp(static_cast<double>(mantissa | (1ull << 52)), exponent - 52);
      check(i % 2 == 0 ? value : -value);
      check(std::nextafter(value, 0.0));
    }
  }
  for (int decimals = 0; decimals <= 8; ++decimals)
    for (int i = 0; i < 20000; ++i)
      check(static_cast<double>(random() % 100'000'000) / std::pow(10.0, decimals));
  EXPECT_EQ(mismatches, 0);
  // In two steps, rows of 20 values of every binade.
  std::vector<double> row;
  for (int i = 0; i < 200000; ++i) {
    const int exponent = -16 + i % 69;
    const double value =
        std::ldexp(static_cast<double>((random() >> 11) | (1ull << 52)), exponent - 52);
    row.push_back(i % 3 == 0 ? -value : value);
    if (row.size() < 20) continue;
    const std::vector<std::string> texts = WrittenInTwoSteps(row);
    for (std::size_t k = 0; k < row.size(); ++k)
      if (texts[k] != Expected(row[k]) && ++mismatches <= 10)
        ADD_FAILURE() << Expected(row[k]) << " written in two steps as " << texts[k];
    row.clear();
  }
  EXPECT_EQ(mismatches, 0);
}

std::string WrittenFrom(const std::string& text) {
  DecimalText decimal;
  double value = 0;
  if (!ReadPlainDecimal(text, decimal, value)) ADD_FAILURE() << text << " is not a plain decimal";
  char out[kShortestRoom];
  return std::string(out, WriteShortest(out, value, decimal));
}

// A number echoed from the decimal text it was read from: std::to_chars's text of its double, for
// texts of up to 15 significant digits (taken from their digits), longer ones, trailing and
// leading zeros, and forms whose shortest text is %e.
TEST(ShortestTest, from_decimal_text_as_to_chars) {
  // clang-format off
  const char* const kTexts[] = {
      "-72.56620497", "3284.295096", "45", "45.500", "-0", "0.000", "007.25", "100000", "123000",
      "120000000000000", "0.0001", "0.00012", "0.00001", "123456789012345", "1234567890123456",
      "0.1234567890123456", "9007199254740992", "0.3000000000000004", "89.99999999999999",
      "0.00000000000001234", "0.000000000000000001"};
  // clang-format on
  for (const char* text : kTexts) {
    double value = 0;
    DecimalText decimal;
    ASSERT_TRUE(ReadPlainDecimal(text, decimal, value)) << text;
    EXPECT_EQ(WrittenFrom(text), Expected(value)) << text;
  }
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> magnitude(-5, 16);
  int mismatches = 0;
  for (int digits = 0; digits <= 17; ++digits)
    for (int i = 0; i < 5000; ++i) {
      char text[64];
      const double scale = std::pow(10.0, magnitude(random));
      std::snprintf(text, sizeof text, "%.*f", digits, i % 2 == 0 ? scale : -scale);
      double value = 0;
      DecimalText decimal;
      if (!ReadPlainDecimal(text, decimal, value)) continue;  // beyond 2^53 or 19 digits
      if (WrittenFrom(text) != Expected(value) && ++mismatches <= 10)
        ADD_FAILURE() << text << " written as " << WrittenFrom(text);
    }
  EXPECT_EQ(mismatches, 0);
  // Digits of another number than the value are not used.
  DecimalText other;
  double ignored = 0;
  ASSERT_TRUE(ReadPlainDecimal("12.5", other, ignored));
  char out[kShortestRoom];
  EXPECT_EQ(std::string(out, WriteShortest(out, 12.25, other)), "12.25");
}

// Fixed is "%.*f" without the locale: exact ties (to even), negative zero, values with more
// digits than a small buffer holds, NaN and infinity, and random values at every scale.
TEST(ShortestTest, fixed_as_printf) {
  const auto printed = [](double value, int decimals) {
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text);
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double values[] = {// ties to even, and signs
                           0, -0.0, 0.125, 0.375, -0.125, 2.5, 3.5, -0.04, 0.05, 1e-7, 4419.85,
                           // more digits than a small buffer holds
                           1e22, -1e300, 1.7976931348623157e308, 5e-324,
                           // not numbers
                           kInf, -kInf, std::numeric_limits<double>::quiet_NaN()};
  for (const double value : values)
    for (const int decimals : {0, 1, 2, 3, 12, 40, 60})
      EXPECT_EQ(Fixed(value, decimals), printed(value, decimals)) << value << ", " << decimals;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-12, 16);
  int mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    const double value = std::pow(10.0, exponent(random)) * (i % 2 ? -1 : 1);
    const int decimals = i % 5;
    if (Fixed(value, decimals) != printed(value, decimals) && ++mismatches <= 10)
      ADD_FAILURE() << printed(value, decimals) << " written as " << Fixed(value, decimals);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace kelvor::cli
