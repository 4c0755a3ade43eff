// The shortest decimal form of a double that reads back as the same double, in the text
// std::to_chars gives it (the digits of the shortest round trip, closest to the value; the form of
// printf's %f or %e, whichever has fewer characters, %f on a tie; an exponent of two digits at
// least): 2010, 0.1, -25.917362, 1e-07, 1.5e+300.
//
// A batch writes some 33 numbers a row, millions of rows: WriteShortest works the digits of the
// magnitudes a field result has (0.002 to 1e15) out with exact 128-bit integer arithmetic, and
// leaves every other value, and every case it cannot settle at once (a rounding boundary or a tie
// met exactly), to std::to_chars, so its text is always std::to_chars's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor::text {

// Bytes WriteShortest may write at its out: the longest form has 24 characters
// ("-2.2250738585072014e-308"); the room beyond them lets it copy in pieces of fixed sizes.
inline constexpr std::size_t kShortestRoom = 40;

// Writes value (finite or not, as std::to_chars does) at out, which has kShortestRoom bytes of
// room, and returns the end of the text.
char* WriteShortest(char* out, double value);

// The digits WriteShortest writes for a value, worked out apart from their writing (see
// FindShortest); digits 0: the value is left to std::to_chars.
struct ShortestDigits {
  std::uint64_t digits = 0;   // the significant digits, then zeros to 17 digits
  std::int32_t count = 0;     // of significant digits, 1 to 17
  std::int32_t exponent = 0;  // the decimal exponent of the first digit
};

// The ShortestDigits of count values, one after another before any is written: the digits of one
// value are a long chain of dependent operations, and in a loop of them alone the processor works
// on several values at once, where writing each value's text before the next would keep it on
// one. A row of numbers is found this way, then written (WriteShortest below).
void FindShortest(const double* values, std::size_t count, ShortestDigits* digits);

// WriteShortest's text of value from its ShortestDigits (FindShortest's of the same value), at
// out, which has kShortestRoom bytes of room; returns the end of the text.
char* WriteShortest(char* out, double value, const ShortestDigits& digits);

// A number as a person wrote it in plain decimals: (-1 if negative) whole / 10^decimals, with
// whole <= 2^53 and decimals <= 22 (see ReadPlainDecimal); whole 0: none.
struct DecimalText {
  std::uint64_t whole = 0;
  int decimals = 0;
  bool negative = false;
};

// The double nearest to a DecimalText: whole and 10^decimals are doubles exactly, and IEEE
// division rounds their quotient correctly (Clinger's fast path). Inline: a batch takes it twice
// for each of the three numbers of a row, once reading the number and once writing it back.
inline double DecimalTextValue(const DecimalText& decimal) {
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double magnitude =
      static_cast<double>(decimal.whole) / kTens[static_cast<std::size_t>(decimal.decimals)];
  return decimal.negative ? -magnitude : magnitude;
}

// WriteShortest's text of value, from text's digits when value is text's value and text has at
// most 15 significant digits: a decimal of at most 15 digits reads back from its double unchanged,
// so no other decimal as short reads as that double, and its digits are the shortest (the batch
// echoes the coordinates and heights it read, which a person wrote so, at a fraction of the cost).
char* WriteShortest(char* out, double value, const DecimalText& text);

}  // namespace kelvor::text
