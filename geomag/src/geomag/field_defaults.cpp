/*
 * Turns the typed options into the height and date of a computation, stopping at the first
 * refusal. A decimal year wins over a date, and a date over today.
 */
#include "geomag/field_defaults.h"

#include "text/parse.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;

bool ResolveFieldOptions(const FieldOptions& options, const CalendarDate& today,
                         FieldDefaults& defaults, std::string& error) {
  defaults.height = ParseNumber(options.height, "height").value;
  if (error = HeightRangeError(defaults.height); !error.empty()) return false;
  defaults.height_ref =
      options.height_ref == "ellipsoid" ? HeightRef::kEllipsoid : HeightRef::kMeanSeaLevel;
  if (!options.decimal_year.empty()) {
    // Leaves defaults.date as it came, so it must arrive empty: DateText and FieldSession::OpenAt
    // prefer a date when one is set.
    defaults.decimal_year = ParseNumber(options.decimal_year, "decimal year").value;
    error = DecimalYearRangeError(defaults.decimal_year);
    return error.empty();
  }
  if (!options.date.empty()) {
    const DateResult date = ParseDate(options.date);
    if (!date.ok()) {
      error = date.error;
      return false;
    }
    defaults.date = CalendarDate{date.year, date.month, date.day};
    return true;
  }
  // Reached only when neither option was given, so an unreadable clock does not stop a command
  // with an explicit date.
  if (today.year < 1) {
    error = "today's date cannot be read from the system clock; give --date";
    return false;
  }
  defaults.date = today;
  return true;
}

std::string DateText(const FieldDefaults& defaults, double decimalYear) {
  if (defaults.date) return IsoDate(*defaults.date);
  return "decimal year " + ReadableNumber(decimalYear);
}

}  // namespace kelvor::geomag
