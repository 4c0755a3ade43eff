// The parsers of what users type: coordinates in every accepted form, numbers, dates, CSV lines.
// Expected values are the forms' meanings worked out by hand (33°54' = 33 + 54/60 degrees).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "core/library.h"
#include "text/csv.h"
#include "text/parse.h"

namespace kelvor::cli {
namespace {

TEST(ParseCoordinate, reads_decimal_and_degree_minute_second_forms) {
  struct Case {
    const char* text;
    Axis axis;
    double want;
  };
  // Compared with a tolerance below, because adding the parts in another order may round the last
  // bit differently.
  constexpr double kS = 33 + 54.0 / 60;  // 33°54'
  // S and W make the value negative, and the letter may stand before or after the number, in
  // either case. Parts are degrees, then minutes / 60, then seconds / 3600: 18 24 36 W is -(18 +
  // 0.4 + 0.01) = -18.41. Two single quotes count as the seconds mark.
  const Case kCases[] = {
      {"-33.9", Axis::kLatitude, -33.9},
      {"+18.4", Axis::kLongitude, 18.4},
      {"  -33.9  ", Axis::kLatitude, -33.9},
      {"1.5e1", Axis::kLatitude, 15},
      {"33.9S", Axis::kLatitude, -33.9},
      {"33.9 s", Axis::kLatitude, -33.9},
      {"S33.9", Axis::kLatitude, -33.9},
      {"N 33.9", Axis::kLatitude, 33.9},
      {"18.4W", Axis::kLongitude, -18.4},
      {"33°54'S", Axis::kLatitude, -kS},
      {"33°54'36.5\"S", Axis::kLatitude, -(kS + 36.5 / 3600)},
      {"33d54m0s S", Axis::kLatitude, -kS},
      {"33d54m0sS", Axis::kLatitude, -kS},
      // Minutes were marked, so the final s is the seconds mark, not south.
      {"33d54m0s", Axis::kLatitude, kS},
      {"18 24 E", Axis::kLongitude, 18.4},
      {"18 24 36 W", Axis::kLongitude, -(18.4 + 36.0 / 3600)},
      {"18\u00b024\u203236\u2033E", Axis::kLongitude, 18.4 + 36.0 / 3600},  // ° ′ ″
      {"18\u00b024'36''E", Axis::kLongitude, 18.4 + 36.0 / 3600},
      {"18\u00ba24'E", Axis::kLongitude, 18.4},  // º, often typed for °
      {"-33\u00b054'", Axis::kLatitude, -kS},
      {"33 54.5 S", Axis::kLatitude, -(33 + 54.5 / 60)},
      {"33\u00b0N", Axis::kLatitude, 33},
      {"240", Axis::kLongitude, 240},  // the range is checked separately
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const NumberResult r = ParseCoordinate(c.text, c.axis);
    EXPECT_EQ(r.error, "");
    EXPECT_NEAR(r.value, c.want, 1e-12);
  }
}

TEST(ParseCoordinate, refuses_malformed_forms_naming_the_value) {
  struct Case {
    const char* text;
    Axis axis;
    const char* message;
  };
  // std::from_chars itself reads nan and inf, so the parser has to refuse them on its own. Minutes
  // and seconds must be below 60, only the last part may have a fraction, and a sign and a
  // hemisphere letter exclude each other, since -33.9S could mean either side of the equator.
  const Case kCases[] = {
      {"", Axis::kLatitude, "latitude is empty"},
      {"abc", Axis::kLatitude, "latitude \"abc\" is not a number or a degree-minute-second angle"},
      {"nan", Axis::kLongitude,
       "longitude \"nan\" is not a number or a degree-minute-second angle"},
      {"inf", Axis::kLatitude, "latitude \"inf\" is not a number or a degree-minute-second angle"},
      {"-inf", Axis::kLatitude,
       "latitude \"-inf\" is not a number or a degree-minute-second angle"},
      {"1e999", Axis::kLatitude,
       "latitude \"1e999\" is not a number or a degree-minute-second angle"},
      {"0x10", Axis::kLatitude,
       "latitude \"0x10\" is not a number or a degree-minute-second angle"},
      {"--5", Axis::kLatitude, "latitude \"--5\" is not a number or a degree-minute-second angle"},
      {"S", Axis::kLatitude, "latitude \"S\" has no number"},
      {"33\u00b061'S", Axis::kLatitude,
       "latitude \"33\u00b061'S\" has minutes 61, which must be below 60"},
      {"33 54 60 S", Axis::kLatitude,
       "latitude \"33 54 60 S\" has seconds 60, which must be below 60"},
      {"-33.9S", Axis::kLatitude, "latitude \"-33.9S\" has both a sign and a hemisphere letter"},
      {"18.4E", Axis::kLatitude,
       "latitude \"18.4E\" has the hemisphere letter E; a latitude takes N or S"},
      {"33.9N", Axis::kLongitude,
       "longitude \"33.9N\" has the hemisphere letter N; a longitude takes E or W"},
      {"33.5 12 S", Axis::kLatitude, "latitude \"33.5 12 S\" has a fraction before its last part"},
      {"33'54\u00b0", Axis::kLatitude, "latitude \"33'54\u00b0\" has minutes where degrees belong"},
      {"1 2 3 4", Axis::kLatitude,
       "latitude \"1 2 3 4\" has more than degrees, minutes and seconds"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Only the message is compared; the value of a refused coordinate is not something a caller
    // may use.
    EXPECT_EQ(ParseCoordinate(c.text, c.axis).error, c.message);
  }
}

// ParseCoordinate does not check the range: it accepts a longitude of 240, and a value beyond the
// limits is caught only here. Longitude runs from -180 to 360 so that both usual ways of counting,
// -180 to 180 and 0 to 360, are accepted.
TEST(RangeError, accepts_the_limits_and_names_values_beyond_them) {
  EXPECT_EQ(RangeError(90, Axis::kLatitude), "");
  EXPECT_EQ(RangeError(-90, Axis::kLatitude), "");
  EXPECT_EQ(RangeError(-180, Axis::kLongitude), "");
  EXPECT_EQ(RangeError(360, Axis::kLongitude), "");
  EXPECT_EQ(RangeError(91, Axis::kLatitude), "latitude 91 is outside [-90, 90]");
  EXPECT_EQ(RangeError(-90.5, Axis::kLatitude), "latitude -90.5 is outside [-90, 90]");
  EXPECT_EQ(RangeError(360.01, Axis::kLongitude), "longitude 360.01 is outside [-180, 360]");
  EXPECT_EQ(RangeError(-180.5, Axis::kLongitude), "longitude -180.5 is outside [-180, 360]");
  // In plain decimals, where that stays readable.
  EXPECT_EQ(RangeError(5e5, Axis::kLatitude), "latitude 500000 is outside [-90, 90]");
  // Written out in full this value would have 301 digits, so the exponent form is kept.
  EXPECT_EQ(RangeError(-1e300, Axis::kLongitude), "longitude -1e+300 is outside [-180, 360]");
}

// Numbers in text for people: no exponent form (5e-04, 9e+05) but at the extremes.
TEST(ReadableNumber, writes_plain_decimals_that_read_back) {
  // The digits are the fewest that read back as the same double, which is why 0.1 + 0.2 shows 17
  // of them. -2.5e-12 is still written out and 1e-13 is not; at the large end the change comes at
  // 1e15. Negative zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {5e-4, "0.0005"},
      {1e-7, "0.0000001"},
      {-2.5e-12, "-0.0000000000025"},
      {9e5, "900000"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1e+15"},
      {1e-13, "1e-13"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(ReadableNumber(value), text) << value;
}

TEST(ParseNumber, takes_finite_decimal_numbers_only) {
  EXPECT_EQ(ParseNumber("12", "height").value, 12);
  EXPECT_EQ(ParseNumber(" -0.5 ", "height").value, -0.5);
  // std::from_chars does not take a leading plus, so the plus has to be handled before it. What
  // follows must then not be another sign, or +-3 would be read as -3.
  EXPECT_EQ(ParseNumber("+3", "height").value, 3);
  EXPECT_EQ(ParseNumber("+-3", "height").error, "height \"+-3\" is not a finite number");
  EXPECT_EQ(ParseNumber("++3", "height").error, "height \"++3\" is not a finite number");
  EXPECT_EQ(ParseNumber("", "height").error, "height is empty");
  EXPECT_EQ(ParseNumber("abc", "height").error, "height \"abc\" is not a finite number");
  // The decimal point is always a point: a comma is refused, not read as 1.5 or cut to 1.
  EXPECT_EQ(ParseNumber("1,5", "height").error, "height \"1,5\" is not a finite number");
  // The second argument is only the name that the message begins with.
  EXPECT_EQ(ParseNumber("nan", "decimal year").error,
            "decimal year \"nan\" is not a finite number");
  EXPECT_EQ(ParseNumber("inf", "height").error, "height \"inf\" is not a finite number");
  EXPECT_EQ(ParseNumber("1e400", "height").error, "height \"1e400\" is not a finite number");
}

// A plain decimal is read without std::from_chars (see ParseWholeDouble): the double must be
// from_chars's, bit for bit, on the forms around the shortcut's limits (2^53, 19 digits, 22
// decimals) and on decimals of every length up to 17 significant digits.
TEST(ParseNumber, reads_plain_decimals_as_from_chars_does) {
  // The reference result. The value stays 0 if from_chars fails, so the texts given to check must
  // be numbers it can read, without a leading plus.
  const auto fromChars = [](const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  const auto check = [&](const std::string& text) {
    const NumberResult result = ParseNumber(text, "height");
    // Inside the lambda ASSERT returns from the lambda only, so the texts after a refused one are
    // still checked.
    ASSERT_TRUE(result.ok()) << text << ": " << result.error;
    // The bits are compared because == takes -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(result.value),
              std::bit_cast<std::uint64_t>(fromChars(text)))
        << text;
  };
  // 2^53 is 9007199254740992. The next whole number has no double of its own and lies halfway, so
  // it rounds to the even neighbour, 9007199254740992; in the same way ...995 becomes ...996.
  // Whole numbers up to 2^53 and powers of ten up to 10^22 are exact doubles, so one division of
  // the two rounds only once; beyond either limit that no longer holds. The last entries have many
  // digits close to a round value.
  for (const char* text : {"0",
                           "-0",
                           "-0.0",
                           "0.1",
                           "5.",
                           "007.50",
                           "-72.56620497",
                           "3284.295096",
                           "9007199254740992",
                           "9007199254740993",
                           "-9007199254740995",
                           "0.9007199254740993",
                           "1234567890123456789",
                           "12345678901234567890",
                           "0.1234567890123456789",
                           "1.0000000000000000000001",
                           "0.0000000000000000000001",
                           "0.00000000000000000000001",
                           "2.2250738585072014e-308",
                           "0.30000000000000004",
                           "89.99999999999999",
                           "179.9999999999999999"})
    check(text);
  // The seed is fixed, so a failing text comes up again on the next run.
  std::mt19937_64 random(53);
  // This is the exponent of ten, not the value: sizes from 1e-6 to 1e16 come up equally often per
  // decade, where a uniform value would almost always be huge.
  std::uniform_real_distribution<double> magnitude(-6, 16);
  for (int digits = 1; digits <= 17; ++digits)
    for (int i = 0; i < 2000; ++i) {
      // The longest text is a sign, 17 digits, the point, 17 decimals and the final zero byte: 37
      // characters.
      char text[64];
      const double value = std::pow(10.0, magnitude(random)) * (i % 2 == 0 ? 1 : -1);
      // Here digits counts the decimals after the point, so a large value can have more than 30
      // digits in all and go beyond the 19-digit limit.
      std::snprintf(text, sizeof text, "%.*f", digits, value);
      check(text);
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      // With %g digits counts the significant digits, and very small or large values come out with
      // an exponent. Those are not plain decimals and are left out.
      if (std::strchr(text, 'e') == nullptr) check(text);
    }
}

TEST(ParseDate, checks_the_form_and_that_the_day_exists) {
  struct Case {
    const char* text;
    const char* error;
    bool malformed;
  };
  // malformed separates text that is not in the form of a date from a well-formed date that does
  // not exist; only the first kind is quoted in its message. The year needs four digits, while
  // month and day may have one or two. 1900 is divisible by 100 but not by 400, so its February
  // has 28 days.
  const Case kCases[] = {
      {"2024-02-29", "", false},
      {"2000-02-29", "", false},  // divisible by 400: a leap year
      {"2012-6-1", "", false},
      {"2023-02-29", "date 2023-02-29 does not exist: that month has 28 days", false},
      {"1900-02-29", "date 1900-02-29 does not exist: that month has 28 days", false},
      {"2023-04-31", "date 2023-04-31 does not exist: that month has 30 days", false},
      {"2023-13-01", "date 2023-13-01 has month 13, which is not 1 to 12", false},
      {"2023-00-10", "date 2023-00-10 has month 0, which is not 1 to 12", false},
      {"0000-01-01", "date 0000-01-01 has year 0", false},
      {"2023/02/03", "date \"2023/02/03\" is not in the form YYYY-MM-DD", true},
      {"23-02-03", "date \"23-02-03\" is not in the form YYYY-MM-DD", true},
      {"2023-02", "date \"2023-02\" is not in the form YYYY-MM-DD", true},
      {"2023-02-03x", "date \"2023-02-03x\" is not in the form YYYY-MM-DD", true},
      {"2023-002-03", "date \"2023-002-03\" is not in the form YYYY-MM-DD", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const DateResult r = ParseDate(c.text);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.malformed, c.malformed);
  }
  const DateResult ok = ParseDate("2012-6-1");
  EXPECT_EQ(ok.year, 2012);
  EXPECT_EQ(ok.month, 6);
  EXPECT_EQ(ok.day, 1);
}

// The result has the same type as a full date, with the day set to 1, so it can be used as the
// first day of the month. A full date is refused as malformed, not cut to its month.
TEST(ParseMonth, reads_year_and_month_as_day_one) {
  const DateResult ok = ParseMonth("2012-06");
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.year, 2012);
  EXPECT_EQ(ok.month, 6);
  EXPECT_EQ(ok.day, 1);
  EXPECT_EQ(ParseMonth("2012-13").error, "month 2012-13 has month 13, which is not 1 to 12");
  EXPECT_FALSE(ParseMonth("2012-13").malformed);
  EXPECT_EQ(ParseMonth("2012").error, "month \"2012\" is not in the form YYYY-MM");
  EXPECT_TRUE(ParseMonth("2012-06-01").malformed);
}

TEST(SplitCsvLine, splits_quoted_and_plain_cells) {
  struct Case {
    const char* line;
    std::vector<std::string> cells;
  };
  // A comma always starts another cell, so 1,2,, has four, and an empty line is one empty cell,
  // not none. Inside quotes a comma is text and a doubled quote stands for one quote. The carriage
  // return of a CR LF line end is dropped.
  const Case kCases[] = {
      {"1,2,3", {"1", "2", "3"}},
      {"  1 , 2 ", {"1", "2"}},
      {"1,2,,", {"1", "2", "", ""}},
      {"1,2\r", {"1", "2"}},
      {"\"33\u00b054'12\"\"S\", 18", {"33\u00b054'12\"S", "18"}},
      {"\"a,b\",\"\"", {"a,b", ""}},
      {"", {""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> cells;
    std::string error;
    EXPECT_TRUE(SplitCsvLine(c.line, cells, error));
    EXPECT_EQ(cells, c.cells);
  }
  std::vector<std::string> cells;
  std::string error;
  EXPECT_FALSE(SplitCsvLine("\"abc,1", cells, error));
  EXPECT_EQ(error, "a quoted cell is not closed");
  // Once the closing quote is read, only the end of the cell may follow; ab is not pieced together
  // from the two halves.
  EXPECT_FALSE(SplitCsvLine("\"a\"b,1", cells, error));
  EXPECT_EQ(error, "text follows a closing quote");
}

TEST(ParseCoordinate, refuses_a_lowercase_s_that_marks_seconds_or_south_naming_both_readings) {
  // 12 seconds north, or 12 minutes south: the first is 33.0033 degrees, the second -33.2.
  const std::string twoWays =
      " can be read two ways: 33\u00b000'12.0\" N (s for seconds) or 33\u00b012'00.0\" S (s for "
      "south); write S for south, or mark the minutes as in 33d0m12s";
  // With degrees and minutes already given, both readings have the same figures and differ only in
  // the hemisphere, so the message shows 33°54'07.0\" twice, once N and once S.
  const std::string withSeconds =
      " can be read two ways: 33\u00b054'07.0\" N (s for seconds) or 33\u00b054'07.0\" S (s for "
      "south); write S for south, or mark the minutes as in 33d0m12s";
  struct Case {
    const char* text;
    std::string message;  // empty: accepted with the value
    double want;
  };
  constexpr double kS = 33 + 54.0 / 60;
  // A lowercase s is ambiguous when it follows a number after the degrees and the minutes are not
  // marked. With one number alone it can only mean south, and after marked minutes it marks the
  // seconds. The message is the same whether or not there is a space before the s.
  const Case kCases[] = {
      {"33d12s", "latitude \"33d12s\"" + twoWays, 0},
      {"33\u00b012s", "latitude \"33\u00b012s\"" + twoWays, 0},
      {"33 12s", "latitude \"33 12s\"" + twoWays, 0},
      {"33d 12 s", "latitude \"33d 12 s\"" + twoWays, 0},
      {"33 54 7s", "latitude \"33 54 7s\"" + withSeconds, 0},
      {"33d54 7s", "latitude \"33d54 7s\"" + withSeconds, 0},
      // The documented forms and those with one reading only.
      {"33.9S", "", -33.9},
      {"33.9s", "", -33.9},  // seconds alone are no latitude: south
      {"33\u00b054'S", "", -kS},
      {"33d54m0s S", "", -kS},
      {"33 54 S", "", -kS},
      {"33d12S", "", -33.2},       // an uppercase S is never a seconds mark
      {"33d54m0s", "", kS},        // minutes marked: s marks the seconds
      {"33d54m0s s", "", -kS},     // the seconds are marked: the last s is south
      {"33\u00b054' s", "", -kS},  // no number before the s
      {"33\u00b054'07\"S", "", -(kS + 7.0 / 3600)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const NumberResult r = ParseCoordinate(c.text, Axis::kLatitude);
    EXPECT_EQ(r.error, c.message);
    // A refused case has 0 in want only to fill the field, so its value is not compared.
    if (c.message.empty()) {
      EXPECT_NEAR(r.value, c.want, 1e-12);
    }
  }
}

TEST(EscapeText, shows_control_bytes_and_invalid_utf8_as_escapes) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // Bytes that are not valid UTF-8 are escaped one by one, so none is lost or joined to its
  // neighbours. Valid UTF-8 can still be a control character: \\xc2\\x9b is U+009B, which some
  // terminals obey like ESC [. The text with a zero byte is given its length, since a plain
  // literal would end at that byte.
  const Case kCases[] = {
      {"plain 33\u00b054'S \\ \"x\"", "plain 33\u00b054'S \\ \"x\""},  // kept as it is
      {std::string("a\0b", 3), "a\\x00b"},
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
      {"\x9f", "\\x9f"},                    // a continuation byte alone
      {"\xc3", "\\xc3"},                    // a sequence cut off
      {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},  // the C1 control CSI
      {"\u00e9\u4e2d\U0001F600", "\u00e9\u4e2d\U0001F600"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeText(c.text), c.shown);
    // This works because a backslash is kept as it is. It follows that a typed \\x00 and an
    // escaped zero byte look the same in a message.
    EXPECT_EQ(EscapeText(EscapeText(c.text)), c.shown);  // escaping twice changes nothing
  }
}

// The length 6 given for the first text keeps its final zero byte, which would otherwise be taken
// as the end of the string.
TEST(Echo, messages_show_user_values_escaped_and_at_most_80_characters) {
  // Through the parsers' messages, which is where users see them.
  EXPECT_EQ(ParseCoordinate(std::string("1\x1b[2J\0", 6), Axis::kLatitude).error,
            "latitude \"1\\x1b[2J\\x00\" is not a number or a degree-minute-second angle");
  EXPECT_EQ(ParseNumber("1\r2", "height").error, "height \"1\\r2\" is not a finite number");
  // The literal is in two pieces because a hex escape takes in every hex digit after it: written
  // together, \\x9f12 would be one escape.
  EXPECT_EQ(ParseCoordinate("\x9f"
                            "12",
                            Axis::kLongitude)
                .error,
            "longitude \"\\x9f12\" is not a number or a degree-minute-second angle");

  // Even ten million characters of input give a message of normal length: the first 80 and an
  // ellipsis.
  const std::string huge(10'000'000, '7');
  const std::string message = ParseNumber(huge + "x", "height").error;
  EXPECT_EQ(message, "height \"" + std::string(80, '7') + "\u2026\" is not a finite number");
  EXPECT_EQ(Echo(std::string(80, 'a')), std::string(80, 'a'));  // exactly the limit: whole
  // The limit counts characters: escapes and UTF-8 are never cut in two.
  EXPECT_EQ(Echo(std::string(79, 'a') + "\x01z"), std::string(79, 'a') + "\\x01\u2026");
  // The first degree sign is character 80 and is kept whole, though it takes two bytes; the second
  // is over the limit and gives way to the ellipsis.
  EXPECT_EQ(Echo(std::string(79, 'a') + "\u00b0\u00b0"), std::string(79, 'a') + "\u00b0\u2026");
}

TEST(LineReader, ends_lines_at_lf_cr_lf_and_a_lone_cr) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // A CR directly before an LF belongs to it; any other CR ends a line alone. So CR CR LF LF is
  // three ends and three blank lines. A last line without an end still counts, while empty text
  // has no line at all.
  const Case kCases[] = {
      {"LF", "a,1\nb,2\n", {"a,1", "b,2"}},
      {"CR LF", "a,1\r\nb,2\r\n", {"a,1", "b,2"}},
      {"CR", "a,1\rb,2\r", {"a,1", "b,2"}},
      {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"blank lines", "\r\r\n\n", {"", "", ""}},
      {"empty", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    LineReader reader(in, 100);
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line) == LineReader::Status::kLine) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    // The call that finds the end of the input does not add to the number, so it stays that of the
    // last line. The bytes include the line ends.
    EXPECT_EQ(reader.Number(), c.lines.size());
    EXPECT_EQ(reader.BytesRead(), c.text.size());
  }
  // A CR LF split between two reads of the stream is one line end.
  std::string text = std::string((1 << 16) - 1, 'x') + "\r\ny\r";
  // The CR is byte 65536, the last of the first 64 KiB, and its LF is the first byte of the next
  // read. Taken alone, the CR would look like a line end of its own and the LF like a blank line
  // after it.
  std::istringstream in(text);
  LineReader reader(in, 1 << 17);
  std::string line;
  ASSERT_EQ(reader.Next(line), LineReader::Status::kLine);
  EXPECT_FALSE(reader.EndedInCr());
  ASSERT_EQ(reader.Next(line), LineReader::Status::kLine);
  EXPECT_EQ(line, "y");
  // No byte follows this CR, so the end of the input settles that it stands alone.
  EXPECT_TRUE(reader.EndedInCr());
  EXPECT_EQ(reader.Next(line), LineReader::Status::kEnd);
  EXPECT_EQ(reader.Number(), 2u);
}

// The view of a line in the read buffer: the same lines, numbers, bytes and line-end kinds as the
// copied line, on every kind of line end, lines across a refill of the buffer (64 KiB), blank
// lines, a last line without its end and a line beyond the limit.
TEST(LineReader, views_the_lines_it_would_copy) {
  std::mt19937 random(64);
  // Together these give single ends, pairs that count as one end, and pairs that count as two.
  const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n"};
  std::string text;
  // Three times the buffer size, so that lines of many lengths and several kinds of end fall near
  // a refill.
  while (text.size() < 3 * (1 << 16)) {
    // A length of 0 to 89 gives some blank lines and keeps each line below the limit of 150 used
    // further down.
    text += std::string(random() % 90, static_cast<char>('a' + random() % 26));
    text += kEnds[random() % std::size(kEnds)];
  }
  // The three texts end in three ways: with a finished line, with a line lacking its end, and with
  // a line of 200 characters that both readers must refuse as too long.
  for (const std::string& fixture : {text, text + "last", text + std::string(200, 'z') + "\n"}) {
    std::istringstream copied(fixture), viewed(fixture);
    LineReader copying(copied, 150), viewing(viewed, 150);
    std::string line;
    std::string_view view;
    // The loop ends at the break, on the end of the input or on the line that is too long. Status,
    // number and bytes are compared before it, so the two readers must also agree on how they
    // stop.
    for (LineReader::Status status;;) {
      status = copying.Next(line);
      ASSERT_EQ(viewing.Next(view), status) << "line " << copying.Number();
      ASSERT_EQ(viewing.Number(), copying.Number());
      ASSERT_EQ(viewing.BytesRead(), copying.BytesRead());
      if (status != LineReader::Status::kLine) break;
      // The view points into the reader's buffer, so it is compared before the next call, which
      // may refill that buffer.
      ASSERT_EQ(view, line) << "line " << copying.Number();
      ASSERT_EQ(viewing.EndedInCr(), copying.EndedInCr()) << "line " << copying.Number();
    }
  }
}

TEST(LineReader, stops_at_a_line_beyond_its_limit_without_reading_on) {
  std::string text = "1234\n12345\n" + std::string(1'000'000, ',');
  std::istringstream in(text);
  // The limit counts the text without its line end: 1234 just fits and 12345 is one too long.
  LineReader reader(in, 4);
  std::string line;
  EXPECT_EQ(reader.Next(line), LineReader::Status::kLine);
  EXPECT_EQ(reader.Next(line), LineReader::Status::kTooLong);
  // The refused line is counted, so a message can give its number.
  EXPECT_EQ(reader.Number(), 2u);
  // No more than the limit is stored, so a line without an end cannot fill the memory.
  EXPECT_LE(line.size(), 4u);
  // Only what one read of the stream held was taken, not the million commas after it.
  EXPECT_LE(reader.BytesRead(), 10u);
}

}  // namespace
}  // namespace kelvor::cli
