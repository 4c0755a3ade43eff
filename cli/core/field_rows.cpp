/*
 * Turns one computed field record into output, either as a machine-readable row or as a text page
 * for a reader. Rows go through FieldRowFormatter, which takes its names by position from
 * FieldKeys, the same list FieldCsvHeader joins, so header and cells agree only while that order
 * is kept. The formatter remembers the cells that repeat from row to row, so it carries state
 * between calls to Append. FieldText stands apart: it keeps nothing and rounds its values for
 * display.
 */
#include "core/field_rows.h"

#include <cstdio>

#include "kelvor_version.h"

namespace kelvor::cli {
namespace {

// A signed number with `decimals` places, right-aligned in `width` characters.
std::string Column(double value, int decimals, int width) {
  // snprintf cuts off what does not fit in the 64 bytes, so an enormous value would be shortened
  // rather than overrun the buffer.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  return buffer;
}

// The plus flag writes a sign on positive values too: 1.25 with 4 decimals becomes "+1.2500".
std::string Signed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%+.*f", decimals, value);
  return buffer;
}

}  // namespace

// Append addresses these keys by index: 0 to 4 are the input, 5 to 20 the elements, 21 to 23 the
// geoid height, model and warnings. Inserting or moving a key means changing the indices and the
// value list there as well.
const std::vector<std::string_view>& FieldKeys() {
  static const std::vector<std::string_view> keys = {
      "latitude",
      "longitude",
      "height",
      "height_ref",
      "decimal_year",
      "declination",
      "inclination",
      "total_intensity",
      "horizontal_intensity",
      "north",
      "east",
      "down",
      "grid_variation",
      "declination_rate",
      "inclination_rate",
      "total_intensity_rate",
      "horizontal_intensity_rate",
      "north_rate",
      "east_rate",
      "down_rate",
      "grid_variation_rate",
      "geoid_height",
      "model",
      "warnings",
  };
  return keys;
}

std::string FieldCsvHeader() {
  std::string row;
  for (const auto key : FieldKeys()) {
    // An empty row marks the first key, which gets no comma before it; this works because no key
    // is empty.
    if (!row.empty()) row += ',';
    row += key;
  }
  return row + '\n';
}

FieldRowFormatter::FieldRowFormatter(Format format) : m_format(format) {
  // The height reference has just two possible cells, so both are made here once and Append picks
  // one by the enum's value. A further HeightRef would need its place in the array and in this
  // loop.
  for (const HeightRef ref : {HeightRef::kMeanSeaLevel, HeightRef::kEllipsoid})
    m_heightRefCells[static_cast<int>(ref)] = TextCell(std::string(HeightRefName(ref)), format);
}

void FieldRowFormatter::Append(std::string& out, const FieldRecord& field) {
  const auto& keys = FieldKeys();
  const PointInput& in = field.input;
  const FieldElements& e = field.result.elements;
  RowWriter row(out, m_format);
  row.Number(keys[0], in.latitude);
  row.Number(keys[1], in.longitude);
  row.Number(keys[2], in.height);
  row.Formatted(keys[3], m_heightRefCells[static_cast<int>(in.height_ref)]);
  row.Number(keys[4], in.decimal_year);
  // The 16 values below take keys 5 to 20 in turn, so their order must be that of FieldKeys;
  // swapping two would put numbers under the wrong names without any error.
  std::size_t key = 5;
  for (const double value :
       {e.declination, e.inclination, e.total_intensity, e.horizontal_intensity, e.north, e.east,
        e.down, e.grid_variation, e.declination_rate, e.inclination_rate, e.total_intensity_rate,
        e.horizontal_intensity_rate, e.north_rate, e.east_rate, e.down_rate, e.grid_variation_rate})
    row.Number(keys[key++], value);
  row.Number(keys[21], field.result.geoid_height);
  // Rows of a batch often share a model, so its cell is made again only when the name or epoch
  // differs from the row before. m_hasModel forces the first row to make it, when m_model holds
  // nothing real yet.
  if (!m_hasModel || field.model.name != m_model.name || field.model.epoch != m_model.epoch) {
    m_model = field.model;
    m_hasModel = true;
    m_modelCell = ModelCell(field.model, m_format);
  }
  row.Formatted(keys[22], m_modelCell);
  row.Formatted(keys[23], TextsCell(field.result.warnings, m_format));
  row.End();
}

std::string FieldText(const FieldRecord& field) {
  const FieldElements& e = field.result.elements;
  const PointInput& in = field.input;
  std::string text;
  // Only the degrees-minutes-seconds form takes the normalized longitude; the pair in parentheses
  // repeats the input as it was given.
  text += "Magnetic field at " + FormatDms(in.latitude, Axis::kLatitude) + ", " +
          FormatDms(NormalizeLongitude(in.longitude), Axis::kLongitude) + "  (" +
          Shortest(in.latitude) + ", " + Shortest(in.longitude) + ")\n\n";

  // label, symbol, value, unit, yearly change, its unit; values in the published tables'
  // precision (0.01 degree, 0.1 nT), angular rates to 0.001 degree a year.
  struct Row {
    const char* label;
    const char* symbol;
    double value;
    // Selects units and precision for the whole row: degrees with 2 decimals and 3 for the rate,
    // or nT with 1 for both.
    bool angle;
    double rate;
  };
  const Row rows[] = {
      {"Declination", "D", e.declination, true, e.declination_rate},
      {"Inclination", "I", e.inclination, true, e.inclination_rate},
      {"Total intensity", "F", e.total_intensity, false, e.total_intensity_rate},
      {"Horizontal intensity", "H", e.horizontal_intensity, false, e.horizontal_intensity_rate},
      {"North component", "X", e.north, false, e.north_rate},
      {"East component", "Y", e.east, false, e.east_rate},
      {"Down component", "Z", e.down, false, e.down_rate},
      {"Grid variation", "GV", e.grid_variation, true, e.grid_variation_rate},
  };
  // One scratch buffer serves the heading, the table rows and the fact labels; each use is copied
  // into text before the next overwrites it.
  char line[160];
  std::snprintf(line, sizeof line, "  %-22s %-3s %12s      %s\n", "Element", "", "Value",
                "Yearly change");
  text += line;
  for (const Row& row : rows) {
    // Both forms are 12 characters wide, 9 for the number and 3 for the unit, to match the
    // heading's %12s. The number is padded before the degree sign is added, because printf widths
    // count bytes and that sign takes two in UTF-8.
    const std::string value =
        row.angle ? Column(row.value, 2, 9) + "\u00b0  " : Column(row.value, 1, 9) + " nT";
    const std::string rate =
        row.angle ? Column(row.rate, 3, 8) + "\u00b0/yr" : Column(row.rate, 1, 8) + " nT/yr";
    std::snprintf(line, sizeof line, "  %-22s %-3s %s      %s\n", row.label, row.symbol,
                  value.c_str(), rate.c_str());
    text += line;
  }
  text += '\n';

  const GridReference& grid = field.result.grid;
  std::string gridText;
  // Each kind of grid has its own rule for the variation, so the line also tells the reader which
  // one the GV row above follows.
  switch (grid.kind) {
    case GridReference::Kind::kUtm:
      gridText = "UTM zone " + std::to_string(grid.zone) + grid.hemisphere + ", convergence " +
                 Signed(grid.convergence, 4) + "\u00b0 (GV = D - convergence, between 55\u00b0 S " +
                 "and 55\u00b0 N)";
      break;
    case GridReference::Kind::kPolarNorth:
      gridText =
          "polar grid north of 55\u00b0 N, grid north along the Greenwich meridian "
          "(GV = D - longitude)";
      break;
    case GridReference::Kind::kPolarSouth:
      gridText =
          "polar grid south of 55\u00b0 S, grid north along the Greenwich meridian "
          "(GV = D + longitude)";
      break;
  }

  // A calendar date is shown with its decimal year rounded to 4 places, so 2024 + 182/366 reads
  // 2024.4973. A date given as a decimal year is repeated with its own digits instead.
  std::string dateText;
  if (field.date)
    dateText = IsoDate(*field.date) + ", decimal year " + Fixed(in.decimal_year, 4);
  else
    dateText = "decimal year " + Shortest(in.decimal_year);

  // A height above mean sea level becomes one above the ellipsoid by adding the geoid height: 100
  // m with a geoid height of 47.5 m prints 147.50 m.
  std::string heightText = Shortest(in.height) + " m above ";
  if (in.height_ref == HeightRef::kMeanSeaLevel)
    heightText += "mean sea level; EGM96 geoid height " + Fixed(field.result.geoid_height, 2) +
                  " m applied, " + Fixed(in.height + field.result.geoid_height, 2) +
                  " m above the WGS 84 ellipsoid";
  else
    heightText += "the WGS 84 ellipsoid (no geoid height applied)";

  // Only the label goes through the fixed buffer; the value is appended directly, so a long grid
  // description or model name is not cut off.
  const auto fact = [&](const char* label, const std::string& value) {
    std::snprintf(line, sizeof line, "  %-10s ", label);
    text += line + value + '\n';
  };
  fact("Grid", gridText);
  fact("Date", dateText);
  fact("Height", heightText);
  fact("Model", field.model.name + ", epoch " + Shortest(field.model.epoch) + ", valid " +
                    Shortest(field.model.epoch) + " to " + Shortest(field.model.valid_until));
  fact("Kelvor", KELVOR_VERSION);
  return text;
}

}  // namespace kelvor::cli
