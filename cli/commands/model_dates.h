// Dates of the commands that work through dates (poles, bearing, series): a date, or a range of
// dates.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/io.h"
#include "commands/command.h"
#include "core/clock.h"
#include "core/library.h"
#include "geomag/model_catalogue.h"
#include "geomag/series.h"

namespace kelvor::cli {

// A date is the library's ModelDate (a calendar day, or a decimal year alone), named in messages
// by ModelDateText.

// Adds a date option (name, "--date" say) and its decimal-year form (yearName), which exclude
// each other; help names what the date is and its default.
void AddDateOptions(CLI::App& command, const std::string& name, std::string& date,
                    const std::string& yearName, std::string& decimalYear, const std::string& help);

// The date of --date or --decimal-year (today when neither is given); false after printing the
// message.
bool ResolveModelDate(const Io& io, const std::string& date, const std::string& decimalYear,
                      ModelDate& result);

// A date, or a range of them as a track: --from DATE --to DATE --step 1y.
struct DateTrackOptions {
  std::string date, decimal_year;
  std::string from, to, step = "1y";
};

// Ties the options of a range of dates together: from and to go together, step needs them, and
// they exclude the single date (--date, --decimal-year).
void TieDateRangeOptions(CLI::Option* from, CLI::Option* to, CLI::Option* step);

// Adds --date, --decimal-year, --from, --to and --step; --from and --to go together and exclude
// the single date.
void AddDateTrackOptions(CLI::App& command, DateTrackOptions& options);
// Adds --from, --to and --step alone: required, or (for a track) together and excluding the
// single date.
void AddDateRangeOptions(CLI::App& command, DateTrackOptions& options, bool required);

// The dates of the options (one, or the range from --from to --to by --step, at most the
// library's kDefaultDateLimit); false after printing the message.
bool ResolveDateTrack(const Io& io, const DateTrackOptions& options, std::vector<ModelDate>& dates);

}  // namespace kelvor::cli
