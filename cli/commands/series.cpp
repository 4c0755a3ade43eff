// `kelvor-cli series`: the field at one place on a range of dates, one row per date with the keys
// of `field`, and optionally one element drawn against time with GMT.
#include <cmath>
#include <cstdio>
#include <ostream>
#include <unordered_set>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "commands/model_dates.h"
#include "commands/options.h"
#include "commands/output_check.h"
#include "commands/picture_output.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "geomag/elements.h"
#include "geomag/series.h"
#include "map/gmt_session.h"
#include "map/series_plot.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

struct SeriesOptions {
  PointOptions point;
  FieldOptions heights;  // --height and --height-ref only
  DateTrackOptions dates;
  std::string model;
  std::string plot;
  std::string element = "declination";
};

// The rows of the series and the dates where the model changes.
struct Series {
  std::vector<FieldRecord> rows;
  std::vector<SeriesModelChange> changes;
};

// The field on every date (see geomag::ComputeSeries); false after printing the message. A date
// no model covers (before 1900 under auto) or a model that is refused stops the series, naming
// the date; a stop signal stops it between two dates, with no message.
bool ComputeRows(const CommandContext& context, const SeriesOptions& options,
                 const CatalogueChoice& choice, Series& series) {
  const Io& io = context.io;
  PointInput place;
  FieldDefaults defaults;
  std::vector<ModelDate> dates;
  if (!ResolvePoint(io, options.point, place.latitude, place.longitude) ||
      !ResolveField(io, options.heights, defaults) || !ResolveDateTrack(io, options.dates, dates))
    return false;
  place.height = defaults.height;
  place.height_ref = defaults.height_ref;
  FieldSession models(context.global.Source(), choice);
  std::string error;
  if (!models.Open(error, defaults.NeedsGeoid())) {
    PrintError(io, error);
    return false;
  }
  FieldSessionDates dated(models);
  PointSeries computed;
  if (const auto failure = geomag::ComputeSeries(
          dated, place, dates, [] { return StopSignals::Signal() != 0; }, computed)) {
    // A stop signal: the caller ends with the signal's status.
    if (failure->kind != ErrorKind::kCancelled) PrintError(io, failure->message);
    return false;
  }
  series.rows.reserve(computed.rows.size());
  for (DatedPoint& point : computed.rows) {
    FieldRecord& row = series.rows.emplace_back();
    row.date = point.date.day;
    row.input = point.input;
    row.result = std::move(point.result);
    row.model = std::move(point.model);
  }
  series.changes = std::move(computed.changes);
  return true;
}

// One note for the changes of model, and the warnings: each distinct one once, at most
// kWarningsShown of them (every row keeps its own in the output); under --strict the first fails
// the command.
bool ReportAlongTheSeries(const CommandContext& context, const Series& series) {
  constexpr std::size_t kWarningsShown = 5;
  const std::vector<FieldRecord>& rows = series.rows;
  if (!series.changes.empty()) {
    std::string text = "the model changes along the series: " + rows.front().model.name;
    for (const SeriesModelChange& change : series.changes)
      text += " until " + IsoDate(*rows[change.row - 1].date) + ", " + change.model + " from " +
              IsoDate(*rows[change.row].date);
    PrintNote(context.io, text);
  }
  // Distinct warnings, by hash: a compass warning names each row's H, so a long series may hold
  // as many as it has rows.
  std::unordered_set<std::string> seen;
  std::vector<std::string> shown;
  std::size_t more = 0;
  for (const FieldRecord& row : rows)
    for (const std::string& warning : row.result.warnings) {
      if (!seen.insert(warning).second) continue;
      if (shown.size() < kWarningsShown)
        shown.push_back(IsoDate(*row.date) + ": " + warning);
      else
        ++more;
    }
  if (more > 0 && !context.global.strict)
    shown.push_back("and " + std::to_string(more) +
                    " more different warnings (the warnings of each date are in its row)");
  return HandleWarnings(context.io, context.global.strict, shown);
}

std::string TextTable(const Series& series) {
  const PointInput& in = series.rows.front().input;
  std::string text =
      "Magnetic field at " + FormatDms(in.latitude, Axis::kLatitude) + ", " +
      FormatDms(NormalizeLongitude(in.longitude), Axis::kLongitude) + "  (" +
      ReadableNumber(in.latitude) + ", " + ReadableNumber(in.longitude) + "), " +
      ReadableNumber(in.height) + " m above " +
      (in.height_ref == HeightRef::kMeanSeaLevel ? "mean sea level" : "the ellipsoid") + "\n\n";
  char line[200];
  std::snprintf(line, sizeof line, "  %-10s  %-10s %10s %9s %10s %12s %12s %12s\n", "Date", "Model",
                "D", "\u00b1 D", "I", "H (nT)", "F (nT)", "D (\u00b0/yr)");
  text += line;
  for (const FieldRecord& row : series.rows) {
    const FieldElements& e = row.result.elements;
    // "-" for a model without an error model; "—" where the one it has claims nothing (outside
    // its validity, D's in the blackout zone); the rate "—" in the blackout zone.
    const double declinationSigma =
        row.result.uncertainty ? row.result.uncertainty->declination : std::nan("");
    const bool claimed = std::isfinite(declinationSigma);
    const bool dash = !claimed && (row.result.uncertainty || row.result.uncertainty_withheld);
    const std::string sigma = claimed ? "\u00b1 " + Fixed(declinationSigma, 2) + "\u00b0"
                              : dash  ? "\u2014"
                                      : "-";
    char rate[32];
    if (std::isfinite(e.declination_rate))
      std::snprintf(rate, sizeof rate, "%12.3f", e.declination_rate);
    else
      std::snprintf(rate, sizeof rate, "%11s\u2014", "");
    // The width counts bytes: "±" and "°" are two bytes each, "—" three, all one column.
    std::snprintf(line, sizeof line,
                  "  %-10s  %-10s %9.2f\u00b0 %*s %9.2f\u00b0 %12.1f %12.1f %s\n",
                  IsoDate(*row.date).c_str(), row.model.name.c_str(), e.declination,
                  claimed ? 11
                  : dash  ? 11
                          : 9,
                  sigma.c_str(), e.inclination, e.horizontal_intensity, e.total_intensity, rate);
    text += line;
  }
  return text;
}

void PrintSeries(const Io& io, Format format, const Series& series) {
  if (format == Format::kText) {
    io.out << TextTable(series);
    return;
  }
  std::string text = format == Format::kCsv ? FieldCsvHeader() : std::string();
  FieldRowFormatter formatter(format);
  for (const FieldRecord& row : series.rows) formatter.Append(text, row);
  io.out << text;
}

// The one-sigma uncertainty of element in a row (its "_uncertainty" quantity), or NaN.
double SigmaOf(const ElementInfo& element, const PointResult& result) {
  const ElementInfo* sigma = FindMappedElement(std::string(element.name) + "_uncertainty");
  return sigma ? ValueOf(*sigma, result) : std::nan("");
}

SeriesPlot PlotOf(const Series& series, const ElementInfo& element, const std::string& path) {
  SeriesPlot plot;
  const PointInput& in = series.rows.front().input;
  char place[96];
  std::snprintf(place, sizeof place, " at %.4f\u00b0 %c, %.4f\u00b0 %c", std::fabs(in.latitude),
                in.latitude < 0 ? 'S' : 'N', std::fabs(NormalizeLongitude(in.longitude)),
                NormalizeLongitude(in.longitude) < 0 ? 'W' : 'E');
  plot.title = std::string(element.label) + place;
  const std::string unit =
      element.IsAngle() ? (element.IsRate() ? "\u00b0/yr" : "\u00b0") : std::string(element.unit);
  plot.axis_label = std::string(element.label) + " (" + unit + ")";
  bool anySigma = false;
  for (const FieldRecord& row : series.rows) {
    plot.years.push_back(row.input.decimal_year);
    plot.values.push_back(ValueOf(element, row.result));
    plot.sigma.push_back(SigmaOf(element, row.result));
    anySigma = anySigma || !std::isnan(plot.sigma.back());
  }
  if (!anySigma) plot.sigma.clear();
  plot.first_model = series.rows.front().model.name;
  for (const SeriesModelChange& change : series.changes)
    plot.boundaries.push_back({change.decimal_year, change.model});
  plot.format = PictureFormatOf(path);
  return plot;
}

// Draws the plot into its file, which appears whole or not at all: kExitOk or the exit status
// after printing the message. The caller holds the stop signals.
int WritePlot(const Io& io, const SeriesPlot& plot, const std::string& path) {
  OutputFile output;
  std::string error;
  if (!output.Open(path, error))
    return Report(io, UnlessStopped({FailureKind::kOutputWrite, error, 0}, path, false));
  if (Failure failure = DrawPicture(
          [&](const std::string& directory, std::string& file) {
            return DrawSeriesPlot(plot, directory, file, StopSignals::Flag());
          },
          output, path))
    return Report(io, failure);
  if (!output.Commit(error))
    return Report(io, UnlessStopped({FailureKind::kOutputWrite, error, 0}, path, false));
  return kExitOk;
}

int RunSeries(const CommandContext& context, const SeriesOptions& options) {
  const Io& io = context.io;
  CatalogueChoice choice;
  if (!ResolveModel(io, context.global, options.model, choice)) return kExitUsage;
  const ElementInfo* element = FindMappedElement(options.element);
  // The table goes to standard output, the plot to its file.
  std::vector<OutputOption> files;
  if (!options.plot.empty()) files.push_back({"--plot", options.plot});
  if (Failure failure = CheckOutputs(context, files, true)) return Report(io, failure);
  // The arguments are checked first, so that a build without GMT still says what is wrong with
  // them.
  if (!options.plot.empty() && !MapSupported())
    return Report(io, {FailureKind::kResources, kNoMapSupport, 0});
  // A stop signal ends a long series between two dates, and leaves no plot file, even when a
  // script's background job inherited SIGINT ignored: 128 + the signal, as every command.
  const StopSignals signals;
  Series series;
  if (!ComputeRows(context, options, choice, series)) {
    if (const int signal = StopSignals::Signal(); signal != 0) return 128 + signal;
    return kExitFailure;
  }
  if (!ReportAlongTheSeries(context, series)) return kExitFailure;
  if (!options.plot.empty())
    if (const int status = WritePlot(io, PlotOf(series, *element, options.plot), options.plot);
        status != kExitOk)
      return status;
  if (const int signal = StopSignals::Signal(); signal != 0) return 128 + signal;
  PrintSeries(io, context.global.OutputFormat(), series);
  if (const int signal = StopSignals::Signal(); signal != 0) return 128 + signal;
  return kExitOk;
}

}  // namespace

void AddSeriesCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "series",
      "The field at one place on a range of dates (--from, --to, --step), one row per date with "
      "the keys of field; the model changes with the date (IGRF14 before 2010)",
      RunSeries);
  AddPointOptions(*command, options.point);
  AddHeightOptions(*command, options.heights, false);
  AddDateRangeOptions(*command, options.dates, true);
  AddModelOption(*command, options.model);
  command
      ->add_option("--plot", options.plot,
                   "Also draw one element against time with GMT: FILE.png or FILE.pdf, the model "
                   "changes marked")
      ->type_name("FILE")
      ->check(PictureFileCheck("plot"));
  AddElementOption(*command, options.element,
                   "The element --plot draws (default declination), e.g. inclination, "
                   "total_intensity, declination_rate");
}

}  // namespace kelvor::cli
