/*
 * Turns dated results into text: rows of pole positions, one per date, and a single bearing
 * carried from one date to another. The pole functions all draw on one table that pairs each key
 * with a way to pick its position out of the poles, so CSV and JSON agree on names and order. The
 * CSV header and its rows are separate calls, and the caller puts them together. A bearing is
 * first gathered into a record, and its JSON or CSV form is then made from that.
 */
#include "format/dated_rows.h"

#include <cmath>
#include <optional>
#include <vector>

#include "text/shortest.h"
#include "text/text.h"

namespace kelvor::format {

namespace {

// The order here is the order of output: an entry put between two others shifts the CSV columns
// after it, in header and rows alike.
constexpr PoleKey kPoleKeys[] = {
    {"north_dip_pole", "North dip pole", [](const Poles& p) { return p.north_dip.position; }},
    {"south_dip_pole", "South dip pole", [](const Poles& p) { return p.south_dip.position; }},
    {"north_geomagnetic_pole", "North geomagnetic pole",
     [](const Poles& p) { return p.geomagnetic.north; }},
    {"south_geomagnetic_pole", "South geomagnetic pole",
     [](const Poles& p) { return p.geomagnetic.south; }},
};

std::string JsonPosition(const PolePosition& p) {
  return "{\"latitude\":" + Shortest(p.latitude) + ",\"longitude\":" + Shortest(p.longitude) + "}";
}

}  // namespace

// The span views a constant array of static lifetime, so a caller may keep it.
std::span<const PoleKey> PoleKeys() {
  return kPoleKeys;
}

namespace {

// The keys of a pole's latitude and longitude in CSV ("north_dip_pole_latitude"), in the order of
// kPoleKeys.
const std::vector<std::string>& PoleCsvKeys() {
  // Built on the first call and shared by later ones. Pole i has its latitude key at 2 * i and its
  // longitude key at 2 * i + 1.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const PoleKey& pole : kPoleKeys) {
      k.push_back(std::string(pole.key) + "_latitude");
      k.push_back(std::string(pole.key) + "_longitude");
    }
    return k;
  }();
  return keys;
}

}  // namespace

// Three fixed names, two per pole and the warnings make 12 columns. The fixed names are written
// out again in PolesRowText, so a change to either has to be made in both.
std::string PolesCsvHeader() {
  std::string header = "date,decimal_year,model";
  for (const std::string& key : PoleCsvKeys()) header += "," + key;
  return header + ",warnings\n";
}

std::string PolesRowText(const PolesRow& row, Format format) {
  std::string line;
  if (format != Format::kJson) {
    RowWriter csv(line, Format::kCsv);
    // A date known only as a decimal year leaves this cell empty, where the JSON form has null.
    csv.Formatted("date", row.date.day ? IsoDate(*row.date.day) : std::string());
    csv.Number("decimal_year", row.date.decimal_year);
    csv.Formatted("model", ModelCell(row.model, Format::kCsv));
    const std::vector<std::string>& keys = PoleCsvKeys();
    // For i = 1, the south dip pole, the keys are elements 2 and 3.
    for (std::size_t i = 0; i < std::size(kPoleKeys); ++i) {
      const PolePosition p = kPoleKeys[i].of(row.poles);
      csv.Number(keys[2 * i], p.latitude);
      csv.Number(keys[2 * i + 1], p.longitude);
    }
    csv.Formatted("warnings", TextsCell(row.warnings, Format::kCsv));
    csv.End();
    return line;
  }
  // JSON nests each pole as an object {latitude, longitude}, which a row of values does not hold.
  line = "{\"date\":" + (row.date.day ? JsonString(IsoDate(*row.date.day)) : std::string("null"));
  line += ",\"decimal_year\":" + Shortest(row.date.decimal_year);
  line += ",\"model\":" + ModelCell(row.model, Format::kJson);
  for (const PoleKey& pole : kPoleKeys)
    line += ",\"" + std::string(pole.key) + "\":" + JsonPosition(pole.of(row.poles));
  return line + ",\"warnings\":" + TextsCell(row.warnings, Format::kJson) + "}\n";
}

// An empty result means there is no basis to state, and BearingRecord turns it into a missing
// value. A basis other than the two tested gets the one-model text.
std::string UncertaintyBasisText(const CarriedBearing& carried) {
  using Basis = CarriedBearing::Basis;
  if (carried.basis == Basis::kTwoModels) return "two models: their errors taken as independent";
  if (carried.basis == Basis::kNone) return {};
  return "one model: its error at the place is common to both dates and cancels in the change; "
         "the change's is its secular variation's, at most its declination uncertainty over its " +
         Shortest(kModelValidityYears) + " years, in proportion to the interval";
}

namespace {

Value NumberOrNone(const std::optional<double>& number) {
  return number ? Value(*number) : Value(NoValue{});
}

Value DateOrNone(const ModelDate& date) {
  return date.day ? Value(IsoDate(*date.day)) : Value(NoValue{});
}

}  // namespace

// b.carry must be set before the call, since everything but the place, the height and the earlier
// magnetic bearing is read through it.
Record BearingRecord(const BearingOutput& b) {
  const CarriedAtPlace& c = *b.carry;
  const std::string basis = UncertaintyBasisText(c.carried);
  // A number that is not finite (the declination's uncertainty where H is 0) has no value.
  return {
      {"latitude", b.latitude},
      {"longitude", b.longitude},
      {"date_then", DateOrNone(c.then.date)},
      {"decimal_year_then", c.then.date.decimal_year},
      {"height", b.height},
      {"height_ref", std::string(HeightRefName(b.height_ref))},
      {"model_then", c.then.model},
      {"magnetic_bearing_then", b.magnetic_then},
      {"declination_then", c.then.degrees},
      {"declination_then_uncertainty", NumberOrNone(c.then.uncertainty)},
      {"true_bearing", c.carried.true_bearing_deg},
      {"true_bearing_uncertainty", NumberOrNone(c.carried.true_bearing_uncertainty_deg)},
      {"date_now", DateOrNone(c.now.date)},
      {"decimal_year_now", c.now.date.decimal_year},
      {"model_now", c.now.model},
      {"declination_now", c.now.degrees},
      {"declination_now_uncertainty", NumberOrNone(c.now.uncertainty)},
      {"magnetic_bearing", c.carried.magnetic_bearing_deg},
      {"magnetic_bearing_uncertainty", NumberOrNone(c.carried.magnetic_bearing_uncertainty_deg)},
      {"magnetic_bearing_uncertainty_basis", basis.empty() ? Value(NoValue{}) : Value(basis)},
      {"warnings", c.warnings}};
}

std::string BearingText(const BearingOutput& bearing, Format format) {
  const Record record = BearingRecord(bearing);
  // Unlike a pole row, the CSV form brings its own header, made from the same record so that names
  // and cells match.
  return format == Format::kJson ? JsonLine(record) : CsvHeader(record) + CsvRow(record);
}

}  // namespace kelvor::format
