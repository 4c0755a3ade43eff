/*
 * Registers the date and height options as text on a command, then turns that text into
 * FieldDefaults. CLI11 writes into the FieldOptions object while parsing, so the object must
 * outlive the command's parsing, and ResolveFieldOptions comes after it. The attached checks run
 * during parsing; the later step adds the range limits and the fallback to today.
 */
#include "field_options.h"

#include "clock.h"
#include "format.h"
#include "option_checks.h"
#include "parse.h"

namespace kelvor::cli {

void AddFieldOptions(CLI::App& command, FieldOptions& field, bool forRows) {
  const std::string rows = forRows ? " for rows without one" : "";
  auto* date =
      command.add_option("--date", field.date, "Date" + rows + ", YYYY-MM-DD (default: today)")
          ->type_name("YYYY-MM-DD")
          ->check(DateCheck());
  auto* year = command
                   .add_option("--decimal-year", field.decimal_year,
                               "Date" + rows + " as a decimal year, e.g. 2025.5")
                   ->type_name("YEAR")
                   ->check(NumberCheck("decimal year"));
  // CLI11 refuses a command line with both, so the precedence of the decimal year in
  // ResolveFieldOptions matters only when the fields are filled another way.
  date->excludes(year);
  command
      .add_option("--height", field.height,
                  "Height" + rows + " in metres above --height-ref (default 0)")
      ->type_name("M")
      ->check(NumberCheck("height"));
  command
      .add_option("--height-ref", field.height_ref,
                  "What --height is measured from: msl (mean sea level, through the EGM96 geoid; "
                  "default) or ellipsoid (WGS 84)")
      ->type_name("REF")
      ->check(CLI::IsMember({"msl", "ellipsoid"}));
}

bool ResolveFieldOptions(const FieldOptions& options, FieldDefaults& defaults, std::string& error) {
  // Only the value is read here, not whether parsing worked, so the text must already have passed
  // the option's check. On a later failure defaults may be partly filled.
  defaults.height = ParseNumber(options.height, "height").value;
  if (error = HeightRangeError(defaults.height); !error.empty()) return false;
  defaults.height_ref =
      options.height_ref == "ellipsoid" ? HeightRef::kEllipsoid : HeightRef::kMeanSeaLevel;
  if (!options.decimal_year.empty()) {
    defaults.decimal_year = ParseNumber(options.decimal_year, "decimal year").value;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(defaults.decimal_year >= 1 && defaults.decimal_year < 10000)) {
      error = "decimal year " + Shortest(defaults.decimal_year) + " is outside [1, 10000)";
      return false;
    }
    return true;
  }
  if (!options.date.empty()) {
    const DateResult date = ParseDate(options.date);
    if (!date.ok()) {
      error = date.error;
      return false;
    }
    defaults.date = Day{date.year, date.month, date.day};
    return true;
  }
  const Day today = Today();
  // A year below 1 is taken as the mark of an unreadable clock.
  if (today.year < 1) {
    error = "today's date cannot be read from the system clock; give --date";
    return false;
  }
  defaults.date = today;
  return true;
}

}  // namespace kelvor::cli
