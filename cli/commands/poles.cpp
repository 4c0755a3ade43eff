// `kelvor-cli poles`: the north and south dip poles and geomagnetic poles of a date, or of every
// date of a track, with the model they come from; GeoJSON of the track with --geojson FILE.
#include <cmath>
#include <cstdio>
#include <ostream>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "commands/model_dates.h"
#include "commands/options.h"
#include "commands/output_check.h"
#include "core/library.h"
#include "format/dated_rows.h"
#include "format/records.h"
#include "geomag/poles.h"
#include "geomag/series.h"
#include "run/output_files.h"
#include "run/signals.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// An empty geojson means that no file is written.
struct PolesOptions {
  DateTrackOptions dates;
  std::string model = "auto";
  std::string geojson;
};

std::string TextOfOneDate(const PolesRow& row) {
  std::string text = "Magnetic poles on " + ModelDateText(row.date);
  if (row.date.day) text += " (decimal year " + Fixed(row.date.decimal_year, 4) + ")";
  text += ", model " + row.model.name + "\n\n";
  for (const PoleKey& pole : PoleKeys()) {
    const PolePosition p = pole.of(row.poles);
    char line[160];
    std::snprintf(line, sizeof line, "  %-24s %9.4f %10.4f   %s, %s\n",
                  std::string(pole.label).c_str(), p.latitude, p.longitude,
                  FormatDms(p.latitude, Axis::kLatitude).c_str(),
                  FormatDms(p.longitude, Axis::kLongitude).c_str());
    text += line;
  }
  return text +
         "\n  Dip poles: where the field is vertical (H = 0) on the WGS 84 ellipsoid, found to "
         "0.1 m.\n  Geomagnetic poles: the axis of the centred dipole, geocentric latitude.\n";
}

std::string TextHeader() {
  char cell[64];
  std::snprintf(cell, sizeof cell, "%-11s %-10s", "date", "model");
  std::string line = cell;
  for (const char* label :
       {"north dip pole", "south dip pole", "north geomagnetic", "south geomagnetic"}) {
    // The width 20 is that of a position in TextRow: 9 for the latitude, a space, 10 for the
    // longitude. Changing one means changing the other.
    std::snprintf(cell, sizeof cell, "  %-20s", label);
    line += cell;
  }
  // The last label is padded like the others; Trim drops those trailing blanks.
  return std::string(Trim(line)) + "\n";
}

std::string TextRow(const PolesRow& row) {
  char cell[64];
  std::snprintf(cell, sizeof cell, "%-11s %-10s", ModelDateText(row.date).c_str(),
                row.model.name.c_str());
  std::string line = cell;
  for (const PoleKey& pole : PoleKeys()) {
    const PolePosition p = pole.of(row.poles);
    std::snprintf(cell, sizeof cell, "  %9.4f %10.4f", p.latitude, p.longitude);
    line += cell;
  }
  return line + "\n";
}

// GeoJSON puts longitude first, the reverse of the order in the JSON and CSV output.
std::string GeoJsonPoint(const PolePosition& p) {
  return "[" + Shortest(p.longitude) + "," + Shortest(p.latitude) + "]";
}

// A pole's track as the parts of a MultiLineString, cut where it crosses the antimeridian (each
// part ends and the next begins at the crossing, on 180 and -180).
std::string GeoJsonTrack(const std::vector<PolesRow>& rows, const PoleKey& pole) {
  // Opens the list of parts and the first part together; the return closes both. A cut closes one
  // part and opens another in between, so the brackets stay balanced.
  std::string parts = "[[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PolePosition p = pole.of(rows[i].poles);
    if (i > 0) {
      const PolePosition q = pole.of(rows[i - 1].poles);
      // A jump of more than 180 degrees is read as the short way round across the antimeridian.
      // This takes for granted that a pole moves less than half a turn between neighbouring dates;
      // a coarse step could break that.
      if (std::fabs(p.longitude - q.longitude) > 180) {
        // The edge is the one on the previous point's side, because the part being closed must end
        // there; the next part starts on the opposite sign.
        const double edge = q.longitude > 0 ? 180 : -180;
        // Shifts the new longitude by a full turn so that it continues past the edge. From 170 to
        // -170, edge is 180 and unwrapped is 190, so t = (180 - 170) / (190 - 170) = 0.5 and the
        // cut lies at the mean of the two latitudes. Without the shift the line would be
        // interpolated the long way round, through longitude 0.
        const double unwrapped = p.longitude + 2 * edge;
        const double t = (edge - q.longitude) / (unwrapped - q.longitude);
        const double latitude = q.latitude + t * (p.latitude - q.latitude);
        parts += "," + GeoJsonPoint({latitude, edge}) + "],[" + GeoJsonPoint({latitude, -edge});
      }
      parts += ",";
    }
    parts += GeoJsonPoint(p);
  }
  return parts + "]]";
}

// Every pole's track (a Point for a single date), then every pole of every date as a Point with
// its date and model.
std::string GeoJson(const std::vector<PolesRow>& rows) {
  std::string text = "{\"type\":\"FeatureCollection\",\"features\":[";
  const auto feature = [&](const std::string& properties, const std::string& geometry) {
    text += (text.back() == '[' ? "\n" : ",\n");
    text +=
        "{\"type\":\"Feature\",\"properties\":{" + properties + "},\"geometry\":" + geometry + "}";
  };
  for (const PoleKey& pole : PoleKeys()) {
    const std::string name = "\"pole\":" + JsonString(std::string(pole.key));
    if (rows.size() == 1) continue;
    feature(name + ",\"from\":" + JsonString(ModelDateText(rows.front().date)) +
                ",\"to\":" + JsonString(ModelDateText(rows.back().date)),
            "{\"type\":\"MultiLineString\",\"coordinates\":" + GeoJsonTrack(rows, pole) + "}");
  }
  for (const PolesRow& row : rows)
    for (const PoleKey& pole : PoleKeys())
      feature("\"pole\":" + JsonString(std::string(pole.key)) +
                  ",\"date\":" + JsonString(ModelDateText(row.date)) +
                  ",\"decimal_year\":" + Shortest(row.date.decimal_year) +
                  ",\"model\":" + ModelCell(row.model, Format::kJson),
              "{\"type\":\"Point\",\"coordinates\":" + GeoJsonPoint(pole.of(row.poles)) + "}");
  return text + "\n]}\n";
}

// The poles of every date, each with its warnings (see geomag::PolesAlong); false after printing
// the message, or with none after a stop signal.
bool ComputeRows(const CommandContext& context, ModelCatalogue& catalogue,
                 const std::vector<ModelDate>& dates, std::vector<PolesRow>& rows) {
  if (const auto failure = geomag::PolesAlong(
          catalogue, dates, [] { return StopSignals::Signal() != 0; }, rows)) {
    if (failure->kind != ErrorKind::kCancelled) PrintError(context.io, failure->message);
    return false;
  }
  return true;
}

// The rows' warnings on standard error, each named by its date: at most kWarningsShown of them
// (every row keeps its own in the output); under --strict the first fails the command.
bool ReportWarnings(const CommandContext& context, const std::vector<PolesRow>& rows) {
  constexpr std::size_t kWarningsShown = 5;
  std::vector<std::string> shown;
  std::size_t more = 0;
  for (const PolesRow& row : rows)
    for (const std::string& warning : row.warnings) {
      if (shown.size() < kWarningsShown)
        shown.push_back(rows.size() > 1 ? ModelDateText(row.date) + ": " + warning : warning);
      else
        ++more;
    }
  if (more > 0 && !context.global.strict)
    shown.push_back("and " + std::to_string(more) +
                    " more warnings (the warnings of each date are in its row)");
  return HandleWarnings(context.io, context.global.strict, shown);
}

void PrintRows(const Io& io, Format format, const std::vector<PolesRow>& rows) {
  if (format == Format::kCsv) io.out << PolesCsvHeader();
  if (format == Format::kText && rows.size() > 1) io.out << TextHeader();
  for (const PolesRow& row : rows)
    io.out << (format != Format::kText ? PolesRowText(row, format)
               : rows.size() == 1      ? TextOfOneDate(row)
                                       : TextRow(row));
}

// The GeoJSON file, which appears whole or not at all: kExitOk or the exit status after printing
// the message.
// The caller holds the stop signals: a signal while the file is written removes it, instead of
// leaving its temporary file.
int WriteGeoJson(const Io& io, const std::string& path, const std::vector<PolesRow>& rows) {
  OutputFile file;
  std::string error;
  if (file.Open(path, error)) {
    file.Stream() << GeoJson(rows);
    if (file.Commit(error)) return kExitOk;
  }
  if (const int signal = StopSignals::Signal(); signal != 0) {
    PrintError(io, "interrupted; " + path + " was not written");
    return 128 + signal;
  }
  PrintError(io, error);
  return kExitFailure;
}

int RunPoles(const CommandContext& context, const PolesOptions& options) {
  const Io& io = context.io;
  CatalogueChoice choice;
  if (!ResolveModel(io, context.global, options.model, choice)) return kExitUsage;
  std::vector<ModelDate> dates;
  if (!ResolveDateTrack(io, options.dates, dates)) return kExitFailure;
  // The table goes to standard output, the GeoJSON to its file.
  std::vector<OutputOption> files;
  if (!options.geojson.empty()) files.push_back({"--geojson", options.geojson});
  if (Failure failure = CheckOutputs(context, files, true)) return Report(io, failure);
  // A stop signal ends a long track between two dates, and leaves no GeoJSON file, even when a
  // script's background job inherited SIGINT ignored: 128 + the signal, as every command.
  const StopSignals signals;
  ModelCatalogue catalogue(context.global.data_dir, choice);
  std::vector<PolesRow> rows;
  if (!ComputeRows(context, catalogue, dates, rows) || !ReportWarnings(context, rows)) {
    if (const int signal = StopSignals::Signal(); signal != 0) return 128 + signal;
    return kExitFailure;
  }
  if (!options.geojson.empty())
    if (const int status = WriteGeoJson(io, options.geojson, rows); status != kExitOk)
      return status;
  if (const int signal = StopSignals::Signal(); signal != 0) return 128 + signal;
  PrintRows(io, context.global.OutputFormat(), rows);
  if (const int signal = StopSignals::Signal(); signal != 0) return 128 + signal;
  return kExitOk;
}

}  // namespace

void AddPolesCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  // CLI11 writes into these options during parsing, after this function has returned, so they must
  // be held by reference; options added to a local copy would never reach RunPoles.
  auto& options = AddSubcommand(
      app, context, command, "poles",
      "The dip poles and geomagnetic poles on a date, or along a track of dates", RunPoles);
  AddDateTrackOptions(*command, options.dates);
  AddModelOption(*command, options.model);
  command
      ->add_option("--geojson", options.geojson,
                   "Also write the poles as GeoJSON to FILE: each pole's track (from --from to "
                   "--to) and its position on every date")
      ->type_name("FILE");
}

}  // namespace kelvor::cli
