// The date and height of a field computation as the options give them (a calendar date or a
// decimal year, today by default; a height and what it is measured from), resolved to the values
// ComputePoint takes.
#pragma once

#include <optional>
#include <string>

#include "geomag/point.h"
#include "kelvor/calendar.h"

namespace kelvor::geomag {

// The options as typed: --date, --decimal-year, --height, --height-ref.
struct FieldOptions {
  std::string date;
  std::string decimal_year;
  std::string height = "0";
  std::string height_ref = "msl";
};

// The values of a computation, and of cells a batch row leaves empty or out.
struct FieldDefaults {
  double height = 0;  // metres
  HeightRef height_ref = HeightRef::kMeanSeaLevel;
  std::optional<CalendarDate> date;  // a calendar date, or else:
  double decimal_year = 0;

  // Whether a computation with these defaults reads the geoid grid: only a height above mean
  // sea level is turned into one above the ellipsoid with it.
  bool NeedsGeoid() const { return height_ref == HeightRef::kMeanSeaLevel; }
};

// The options resolved (the date defaults to today, the caller's local date: year 0 when its
// clock cannot be read); false with one line in error otherwise. The texts were checked for their
// form while the command line was parsed; the ranges are checked here.
bool ResolveFieldOptions(const FieldOptions& options, const CalendarDate& today,
                         FieldDefaults& defaults, std::string& error);

// "2026-01-15" for a calendar date, "decimal year 2026.5" otherwise.
std::string DateText(const FieldDefaults& defaults, double decimalYear);

}  // namespace kelvor::geomag
