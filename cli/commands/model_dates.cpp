/*
 * Turns the date options of a command into ModelDate values in two stages. The Add functions
 * declare the options to CLI11 with checks of their form and of which may stand together; after
 * the parse, the Resolve functions turn the stored text into one date or a list. The bound strings
 * carry the values between the stages, so they must outlive the parse, and an empty one means the
 * option was not given.
 */
#include "commands/model_dates.h"

#include "base/report.h"
#include "commands/options.h"
#include "core/library.h"
#include "geomag/date_steps.h"
#include "geomag/series.h"
#include "kelvor/series.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::cli {

void AddDateOptions(CLI::App& command, const std::string& name, std::string& date,
                    const std::string& yearName, std::string& decimalYear,
                    const std::string& help) {
  auto* day =
      command.add_option(name, date, help + ", YYYY-MM-DD")->type_name("DATE")->check(DateCheck());
  auto* year = command.add_option(yearName, decimalYear, help + ", as a decimal year")
                   ->type_name("YEAR")
                   ->check(NumberCheck("decimal year"));
  // CLI11 makes an exclusion mutual, so one call covers both orders.
  day->excludes(year);
}

bool ResolveModelDate(const Io& io, const std::string& date, const std::string& decimalYear,
                      ModelDate& result) {
  std::string error;
  if (!decimalYear.empty()) {
    // Leaving the day empty keeps the conversion at the end from replacing the number typed. Only
    // the value is taken here; the form of the text is NumberCheck's to refuse during the parse.
    result = {std::nullopt, ParseNumber(decimalYear, "decimal year").value};
    error = DecimalYearRangeError(result.decimal_year);
  } else if (!date.empty()) {
    const DateResult parsed = ParseDate(date);
    error = parsed.error;
    // A well-formed day that does not exist, such as 2025-02-30, passes DateCheck and is refused
    // here through parsed.error.
    if (parsed.ok()) result.day = Day{parsed.year, parsed.month, parsed.day};
  } else if (const Day today = Today(); today.year >= 1) {
    result.day = today;
  } else {
    error = "today's date cannot be read from the system clock; give --date";
  }
  if (!error.empty()) {
    PrintError(io, error);
    return false;
  }
  if (result.day) result.decimal_year = DecimalYear(*result.day);
  return true;
}

void AddDateTrackOptions(CLI::App& command, DateTrackOptions& options) {
  AddDateOptions(command, "--date", options.date, "--decimal-year", options.decimal_year,
                 "Date (default today)");
  // Must come after AddDateOptions, because the range excludes the single date's options by name.
  AddDateRangeOptions(command, options, false);
}

void AddDateRangeOptions(CLI::App& command, DateTrackOptions& options, bool required) {
  auto* from = command.add_option("--from", options.from, "First date, YYYY-MM-DD")
                   ->type_name("DATE")
                   ->check(DateCheck());
  auto* to = command.add_option("--to", options.to, "Last date, YYYY-MM-DD (included)")
                 ->type_name("DATE")
                 ->check(DateCheck());
  auto* step = command.add_option("--step", options.step, "Step: 30d, 6m or 10y (default 1y)")
                   ->type_name("STEP")
                   ->check(DateStepCheck());
  if (required) {
    from->required();
    to->required();
    // Two required options need no tie to each other, and such a command may have no --date to
    // exclude.
    return;
  }
  TieDateRangeOptions(from, to, step);
}

void TieDateRangeOptions(CLI::Option* from, CLI::Option* to, CLI::Option* step) {
  from->needs(to);
  to->needs(from);
  // Since --from in turn needs --to, a --step without the full range is refused.
  step->needs(from);
  // CLI11 looks these names up in the command at once and throws when one has not been added yet.
  for (const char* single : {"--date", "--decimal-year"}) {
    from->excludes(single);
    to->excludes(single);
  }
}

bool ResolveDateTrack(const Io& io, const DateTrackOptions& options,
                      std::vector<ModelDate>& dates) {
  // Cleared before anything can fail, so dates of an earlier call never remain.
  dates.clear();
  if (options.from.empty()) {
    ModelDate date;
    if (!ResolveModelDate(io, options.date, options.decimal_year, date)) return false;
    dates.push_back(date);
    return true;
  }
  const DateResult from = ParseDate(options.from), to = ParseDate(options.to);
  DateStep step;
  // When both ends are wrong, only the message for --from is reported.
  std::string error = !from.ok() ? from.error : to.error;
  // Each stage runs only if the one before left no error; a failure of DateTrack is noticed by its
  // message, not its result.
  if (error.empty() && ParseDateStep(options.step, step, error))
    DateTrack({from.year, from.month, from.day}, {to.year, to.month, to.day}, step,
              kDefaultDateLimit, dates, error);
  if (!error.empty()) {
    PrintError(io, error);
    return false;
  }
  return true;
}

}  // namespace kelvor::cli
