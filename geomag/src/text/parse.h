// Parsers for what users type: numbers, coordinates in decimal degrees or degrees, minutes and
// seconds, calendar dates and months, and regions.
//
// Every parser reports a failure as one line of text that names the value. A failure is either
// malformed text (a usage error) or a well-formed value outside its domain (latitude 91, the
// 30th of February); the two are told apart because the command line treats them differently.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/shortest.h"
#include "text/text.h"

namespace kelvor::text {

struct NumberResult {
  double value = 0;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// A plain decimal ("-72.56620497": a minus sign or none, digits, a point and digits or none)
// whose digits make an integer of at most 2^53 with at most 22 after the point, and its double
// (std::from_chars's, at a fraction of its cost, see ValueOf). False, both untouched, for any
// other text (white space included).
bool ReadPlainDecimal(std::string_view text, DecimalText& decimal, double& value);

// A finite decimal number ("12", "-0.5", "+3", "1.5e3"); white space around it is ignored.
// `what` names the value in the message ("height").
NumberResult ParseNumber(std::string_view text, std::string_view what);

// A latitude or longitude in degrees, east and north positive. Accepted forms:
//   -33.9   33.9S   S33.9   33°54'S   33°54'12.5"S   33d54m0s S   33 54 S   18 24 E   -18°24'
// A hemisphere letter (N/S for a latitude, E/W for a longitude, either case, before or after the
// number) sets the sign and cannot be combined with a sign of its own. Degrees, minutes and
// seconds may be marked (° º d, ' ′ m, " ″ '' s) or separated by spaces; only the last part may
// have a fraction, minutes and seconds are below 60. A lowercase s right after a number is the
// seconds mark when minutes were marked before it ("33d54m0s"). Otherwise a final lowercase s
// means south when a single number precedes it ("33.9s"); after two or three numbers whose last
// one is unmarked ("33d12s", "33 54 0s") it could mark seconds as well as south, and such a form
// is refused with both readings named (an uppercase S is never a seconds mark: "33d12S").
// Only the form is checked here, not the range (see RangeError).
NumberResult ParseCoordinate(std::string_view text, Axis axis);

// "latitude 91 is outside [-90, 90]" (or the longitude's [-180, 360]); empty when inside.
std::string RangeError(double degrees, Axis axis);

struct DateResult {
  int year = 0;
  int month = 0;
  int day = 0;
  std::string error;       // empty on success
  bool malformed = false;  // true: not in the form; false with an error: no such day
  bool ok() const { return error.empty(); }
};

// A calendar date YYYY-MM-DD (year 0001..9999, Gregorian).
DateResult ParseDate(std::string_view text);

// A month YYYY-MM; day is set to 1.
DateResult ParseMonth(std::string_view text);

// True when text has the shape of a date (digits-digits-digits), so that a CSV cell can be told
// from a decimal year.
bool LooksLikeDate(std::string_view text);

// Text with white space removed at both ends.
std::string_view Trim(std::string_view text);

// south < north (in [-90, 90]).
struct Region {
  double west = -180;
  double east = 180;
  double south = -90;
  double north = 90;
};

struct RegionResult {
  Region region;
  std::string error;       // empty on success
  bool malformed = false;  // true: not W/E/S/N; false with an error: values out of range
  bool ok() const { return error.empty(); }
};

// "W/E/S/N" as GMT's -R writes it, each bound in any form ParseCoordinate takes ("73/135/18/54",
// "73E/135E/18N/54N", "-10.5/20/-35/-20").
RegionResult ParseRegion(std::string_view text);

}  // namespace kelvor::text
