// `kelvor-cli bearing`: a magnetic bearing taken at a place on one date (an old survey, a deed)
// as a true bearing, and as the magnetic bearing of the same line on another date (today by
// default), with the declination of both dates and, where the model publishes one, its
// uncertainty.
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "commands/model_dates.h"
#include "commands/options.h"
#include "core/library.h"
#include "format/dated_rows.h"
#include "format/records.h"
#include "geomag/bearing.h"
#include "geomag/field_session.h"
#include "geomag/series.h"
#include "kelvor/bearing.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

struct BearingOptions {
  PointOptions point;
  FieldOptions heights;  // --height and --height-ref only
  std::string magnetic;
  std::string date, decimal_year;
  std::string to_date, to_decimal_year;
  std::string model = "auto";
};

// The declination on one date and what it came from (see geomag::CarryBearingBetween).
using Declination = DatedDeclinationRow;

struct BearingAnswer {
  double latitude = 0, longitude = 0;
  FieldDefaults heights;
  double magnetic_then = 0;
  ModelDate then, now;  // as the options give them
  CarriedAtPlace carry;
};

void PrintMachine(const Io& io, Format format, const BearingAnswer& a) {
  io.out << BearingText(
      {a.latitude, a.longitude, a.heights.height, a.heights.height_ref, a.magnetic_then, &a.carry},
      format);
}

std::string PlusMinus(const std::optional<double>& uncertainty) {
  return uncertainty ? "\u00b1 " + Fixed(*uncertainty, 2) + "\u00b0" : "\u2014";
}

std::string DeclinationLine(const Declination& d) {
  char line[160];
  std::snprintf(line, sizeof line, "  %-12s %-10s declination %8.4f\u00b0 %c   ",
                ModelDateText(d.date).c_str(), d.model.name.c_str(), std::fabs(d.degrees),
                d.degrees < 0 ? 'W' : 'E');
  return line + PlusMinus(d.uncertainty) + "\n";
}

std::string BearingLine(const char* label, double degrees, const std::optional<double>& sigma) {
  char line[160];
  std::snprintf(line, sizeof line, "  %-24s %9.4f\u00b0   %-14s  ", label, degrees,
                QuadrantText(degrees).c_str());
  return line + PlusMinus(sigma) + "\n";
}

// Text in lines of at most 76 characters, each after the first indented to the column of the
// text after "  Uncertainty  ".
std::string Wrapped(const std::string& text) {
  constexpr std::size_t kWidth = 76;
  const std::string indent(15, ' ');
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n" + indent;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out + line;
}

void PrintText(const Io& io, const BearingAnswer& a) {
  const CarriedAtPlace& c = a.carry;
  const std::string basis = UncertaintyBasisText(c.carried);
  io.out << "Magnetic bearing " << Fixed(a.magnetic_then, 4) << "\u00b0 ("
         << QuadrantText(a.magnetic_then) << ") on " << ModelDateText(c.then.date) << " at "
         << FormatDms(a.latitude, Axis::kLatitude) << ", "
         << FormatDms(a.longitude, Axis::kLongitude) << "\n\n"
         << DeclinationLine(c.then) << DeclinationLine(c.now) << "\n"
         << BearingLine("True bearing", c.carried.true_bearing_deg,
                        c.carried.true_bearing_uncertainty_deg)
         << BearingLine(("Magnetic on " + ModelDateText(c.now.date)).c_str(),
                        c.carried.magnetic_bearing_deg, c.carried.magnetic_bearing_uncertainty_deg)
         << "\n  Uncertainty  "
         << Wrapped(basis.empty()
                        ? "none claimed where a date has no published uncertainty, is outside "
                          "its model's validity or H is below " +
                              Shortest(kDeclinationBlackoutNt) + " nT"
                        : "one sigma; the magnetic bearing's is that of the change of D, with " +
                              basis)
         << "\n  Height       " << ReadableNumber(a.heights.height) << " m above "
         << (a.heights.height_ref == HeightRef::kMeanSeaLevel ? "mean sea level" : "the ellipsoid")
         << "\n";
}

// The bearing, dates and point of the options; false after printing the message (exit in
// status).
bool ResolveInput(const Io& io, const BearingOptions& options, BearingAnswer& a, int& status) {
  status = kExitUsage;
  if (options.date.empty() && options.decimal_year.empty()) {
    PrintError(io, "give the date the bearing was taken with --date or --decimal-year");
    return false;
  }
  std::string error;
  if (!ParseBearing(options.magnetic, a.magnetic_then, error)) {
    PrintError(io, error);
    return false;
  }
  status = kExitFailure;
  return ResolvePoint(io, options.point, a.latitude, a.longitude) &&
         ResolveField(io, options.heights, a.heights) &&
         ResolveModelDate(io, options.date, options.decimal_year, a.then) &&
         ResolveModelDate(io, options.to_date, options.to_decimal_year, a.now);
}

int RunBearing(const CommandContext& context, const BearingOptions& options) {
  const Io& io = context.io;
  CatalogueChoice choice;
  if (!ResolveModel(io, context.global, options.model, choice)) return kExitUsage;
  BearingAnswer a;
  int status = kExitOk;
  if (!ResolveInput(io, options, a, status)) return status;
  FieldSession models(context.global.Source(), choice);
  std::string error;
  if (!models.Open(error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  // Both declinations at the place, computed as `field` computes a point (the same height and
  // height reference give the same numbers), and the bearing carried between them.
  PointInput place;
  place.latitude = a.latitude;
  place.longitude = a.longitude;
  place.height = a.heights.height;
  place.height_ref = a.heights.height_ref;
  FieldSessionDates dated(models);
  if (const auto failure =
          CarryBearingBetween(dated, place, a.magnetic_then, a.then, a.now, a.carry)) {
    PrintError(io, failure->message);
    return kExitFailure;
  }
  if (!HandleWarnings(io, context.global.strict, a.carry.warnings)) return kExitFailure;
  const Format format = context.global.OutputFormat();
  if (format == Format::kText)
    PrintText(io, a);
  else
    PrintMachine(io, format, a);
  return kExitOk;
}

}  // namespace

void AddBearingCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "bearing",
      "A magnetic bearing of one date as a true bearing and as the magnetic bearing of another "
      "date",
      RunBearing);
  AddPointOptions(*command, options.point);
  AddHeightOptions(*command, options.heights, false);
  command
      ->add_option("--magnetic", options.magnetic,
                   "The magnetic bearing as taken: degrees (45.5, 45°30') or a quadrant form "
                   "(N45E, \"S 12°30' W\")")
      ->required()
      ->type_name("BEARING");
  AddDateOptions(*command, "--date", options.date, "--decimal-year", options.decimal_year,
                 "Date the bearing was taken (required)");
  AddDateOptions(*command, "--to-date", options.to_date, "--to-decimal-year",
                 options.to_decimal_year, "Date to carry the bearing to (default today)");
  AddModelOption(*command, options.model);
}

}  // namespace kelvor::cli
