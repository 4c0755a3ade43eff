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
#include "format/records.h"
#include "geomag/bearing.h"
#include "geomag/model_set.h"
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
  Declination then, now;
  geomag::CarriedBearing carried;
  std::vector<std::string> warnings;
};

// How the magnetic bearing's uncertainty was found (see geomag::CarryBearing), in words; empty
// where none is claimed.
std::string UncertaintyBasis(const geomag::CarriedBearing& carried) {
  using Basis = geomag::CarriedBearing::Basis;
  if (carried.basis == Basis::kTwoModels) return "two models: their errors taken as independent";
  if (carried.basis == Basis::kNone) return {};
  return "one model: its error at the place is common to both dates and cancels in the change; "
         "the change's is its secular variation's, at most its declination uncertainty over its " +
         Shortest(kModelValidityYears) + " years, in proportion to the interval";
}

// A value of the machine output: a number (JSON null and an empty CSV cell when absent) or a
// text (already in its output form).
struct Cell {
  std::string_view key;
  std::optional<double> number;
  std::optional<std::string> text;
};

std::vector<Cell> Cells(const BearingAnswer& a, Format format) {
  const auto date = [&](const ModelDate& d) {
    return d.day ? TextCell(IsoDate(*d.day), format) : format == Format::kJson ? "null" : "";
  };
  return {{"latitude", a.latitude, {}},
          {"longitude", a.longitude, {}},
          {"date_then", {}, date(a.then.date)},
          {"decimal_year_then", a.then.date.decimal_year, {}},
          {"height", a.heights.height, {}},
          {"height_ref", {}, TextCell(std::string(HeightRefName(a.heights.height_ref)), format)},
          {"model_then", {}, ModelCell(a.then.model, format)},
          {"magnetic_bearing_then", a.magnetic_then, {}},
          {"declination_then", a.then.degrees, {}},
          {"declination_then_uncertainty", a.then.uncertainty, {}},
          {"true_bearing", a.carried.true_bearing_deg, {}},
          {"true_bearing_uncertainty", a.carried.true_bearing_uncertainty_deg, {}},
          {"date_now", {}, date(a.now.date)},
          {"decimal_year_now", a.now.date.decimal_year, {}},
          {"model_now", {}, ModelCell(a.now.model, format)},
          {"declination_now", a.now.degrees, {}},
          {"declination_now_uncertainty", a.now.uncertainty, {}},
          {"magnetic_bearing", a.carried.magnetic_bearing_deg, {}},
          {"magnetic_bearing_uncertainty", a.carried.magnetic_bearing_uncertainty_deg, {}},
          {"magnetic_bearing_uncertainty_basis",
           {},
           UncertaintyBasis(a.carried).empty() ? std::string(NoValueCell(format))
                                               : TextCell(UncertaintyBasis(a.carried), format)},
          {"warnings", {}, TextsCell(a.warnings, format)}};
}

void PrintMachine(const Io& io, Format format, const BearingAnswer& a) {
  const std::vector<Cell> cells = Cells(a, format);
  std::string header, row;
  for (const Cell& cell : cells) {
    // A number that is not finite (the declination's uncertainty where H is 0) has no value.
    const bool number = cell.number && std::isfinite(*cell.number);
    const std::string value = cell.text ? *cell.text
                              : number  ? Shortest(*cell.number)
                                        : (format == Format::kJson ? "null" : "");
    const bool first = &cell == &cells.front();
    header += (first ? "" : ",") + std::string(cell.key);
    row += first ? "" : ",";
    row += format == Format::kJson ? JsonString(std::string(cell.key)) + ":" + value : value;
  }
  if (format == Format::kJson)
    io.out << "{" << row << "}\n";
  else
    io.out << header << "\n" << row << "\n";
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
  const std::string basis = UncertaintyBasis(a.carried);
  io.out << "Magnetic bearing " << Fixed(a.magnetic_then, 4) << "\u00b0 ("
         << QuadrantText(a.magnetic_then) << ") on " << ModelDateText(a.then.date) << " at "
         << FormatDms(a.latitude, Axis::kLatitude) << ", "
         << FormatDms(a.longitude, Axis::kLongitude) << "\n\n"
         << DeclinationLine(a.then) << DeclinationLine(a.now) << "\n"
         << BearingLine("True bearing", a.carried.true_bearing_deg,
                        a.carried.true_bearing_uncertainty_deg)
         << BearingLine(("Magnetic on " + ModelDateText(a.now.date)).c_str(),
                        a.carried.magnetic_bearing_deg, a.carried.magnetic_bearing_uncertainty_deg)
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
         ResolveModelDate(io, options.date, options.decimal_year, a.then.date) &&
         ResolveModelDate(io, options.to_date, options.to_decimal_year, a.now.date);
}

int RunBearing(const CommandContext& context, const BearingOptions& options) {
  const Io& io = context.io;
  CatalogueChoice choice;
  if (!ResolveModel(io, context.global, options.model, choice)) return kExitUsage;
  BearingAnswer a;
  int status = kExitOk;
  if (!ResolveInput(io, options, a, status)) return status;
  ModelSet models(context.global.Source(), choice);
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
  ModelSetDates dated(models);
  CarriedAtPlace carry;
  if (const auto failure =
          CarryBearingBetween(dated, place, a.magnetic_then, a.then.date, a.now.date, carry)) {
    PrintError(io, failure->message);
    return kExitFailure;
  }
  a.then = std::move(carry.then);
  a.now = std::move(carry.now);
  a.carried = carry.carried;
  a.warnings = std::move(carry.warnings);
  if (!HandleWarnings(io, context.global.strict, a.warnings)) return kExitFailure;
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
