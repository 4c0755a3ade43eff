// Text for people and for programs: numbers in their shortest, plain or fixed forms, calendar
// dates, angles in degrees, minutes and seconds, and what users gave made safe to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelvor/calendar.h"

namespace kelvor::text {

enum class Axis { kLatitude, kLongitude };

// The shortest decimal form that reads back as the same double (std::to_chars): 2010, 0.1,
// -25.917362. "nan" and "inf" are never passed here by the commands.
std::string Shortest(double value);
// The same, appended to out.
void AppendShortest(std::string& out, double value);

// The shortest decimal that reads back as the same double, in plain notation without an exponent
// (1.1e19: "11000000000000000000", 1e-5: "0.00001"), for programs that would read "e+19" as
// something else (GMT's "+" modifiers); -0 is "0".
std::string PlainDecimal(double value);

// value rounded to `digits` significant digits, in PlainDecimal's form: 0.30000000000000004 at 10
// digits is "0.3".
std::string PlainDecimal(double value, int digits);

// A number for people: PlainDecimal's form (0.0005, not 5e-04; 900000, not 9e+05) from 1e-12 to
// 1e15 in magnitude, where that form stays short enough to read; Shortest's beyond them.
std::string ReadableNumber(double value);

// A calendar date as YYYY-MM-DD.
std::string IsoDate(const geomag::CalendarDate& day);

// value rounded to `decimals` places after the point ("%.*f").
std::string Fixed(double value, int decimals);

// value to `decimals` places, or to as many more as it takes for the text to stand on the same
// side of bound as value does (1899.9999999 against 1900 is "1899.9999999", not "1900.000"):
// for a message that says a value is before or after a limit.
std::string FixedAgainst(double value, double bound, int decimals);

// An angle as degrees, minutes and seconds with its hemisphere: 33°54'00.0" S.
std::string FormatDms(double degrees, Axis axis);

// Text as it may be shown on a terminal or in a log: control bytes, C1 controls and bytes that
// are not UTF-8 become escapes (\t, \r, \n, \x00, \x1b, \x9f); printable ASCII and valid UTF-8
// stay as they are. A backslash is kept as it is, so escaping escaped text changes nothing.
std::string EscapeText(std::string_view text);

// At most this many characters of a user's value are shown in a message.
inline constexpr std::size_t kEchoLimit = 80;

// A user's value for a message: EscapeText of its first kEchoLimit characters, followed by "…"
// when it is longer, so that a 10 MB cell gives a line, not 10 MB.
std::string Echo(std::string_view text);

// ---- Reading lines ----

// Text with ASCII letters in lower case.
std::string AsciiLowercase(std::string_view text);
// The extension of a file name after its last dot, in lower case ("tif" for "G.TIF"); empty
// when the name has none.
std::string LowercaseExtension(std::string_view path);

}  // namespace kelvor::text
