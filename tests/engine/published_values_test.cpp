// The later published models evaluated at their own published test points: each coefficient file
// of data/models is loaded into a calculator and its twelve points (two dates, heights 0 and
// 100 km above the ellipsoid, latitudes 80, 0 and -80) must reproduce the published table to its
// printed rounding: 0.1 nT (and nT/yr) and 0.01 degree (and degree/yr), so within half a unit
// plus a hundredth of one. The yearly changes of D and I were first rounded to 0.1 arcmin/yr
// before they were printed in degrees (WMM2020 at 2020.0, 0 km, -80, 240: -5.666'/yr became
// -5.7'/yr = -0.095 degree/yr, printed -0.10), so they may miss by 0.05' more.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "point_evaluation.h"
#include "wmm_calculator.h"

namespace {

const std::string kModels = std::string(KELVOR_SOURCE_DIR) + "/data/models/";

// Columns after decimal_year, height_km_above_ellipsoid, lat, lon.
enum Column { X, Y, Z, H, F, I, D, GV, Xdot, Ydot, Zdot, Hdot, Fdot, Idot, Ddot, kColumns };
const char* const kNames[kColumns] = {"X",    "Y",    "Z",    "H",    "F",    "I",    "D",   "GV",
                                      "Xdot", "Ydot", "Zdot", "Hdot", "Fdot", "Idot", "Ddot"};
const bool kAngle[kColumns] = {false, false, false, false, false, true, true, true,
                               false, false, false, false, false, true, true};

struct Row {
  double year = 0, heightKm = 0, lat = 0, lon = 0;
  std::optional<double> value[kColumns];  // empty where the table gives nothing
};

std::vector<Row> ReadTable(const std::string& path) {
  std::vector<Row> rows;
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);  // header
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, ',')) cells.push_back(cell);
    cells.resize(4 + kColumns);  // a line that ends in empty cells
    Row row;
    row.year = std::stod(cells[0]);
    row.heightKm = std::stod(cells[1]);
    row.lat = std::stod(cells[2]);
    row.lon = std::stod(cells[3]);
    for (int c = 0; c < kColumns; ++c)
      if (!cells[4 + c].empty()) row.value[c] = std::stod(cells[4 + c]);
    rows.push_back(row);
  }
  return rows;
}

// Two angles in degrees as the same direction: their difference brought into [-180, 180).
double AngleDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d >= 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

// Cells whose printed value contradicts the same table: compared with the value the table itself
// implies.
struct Erratum {
  const char* model;
  double year, heightKm, lat, lon;
  Column column;
  double corrected;
};
const Erratum kErrata[] = {
    // GV is printed -51.47, but the row's D is 68.55 and GV = D + 240 = D - 120 at -80 (as in
    // every other row at -80): -51.45.
    {"WMM2020", 2022.5, 100, -80, 240, GV, 68.55 - 120},
};

double Published(const std::string& model, const Row& row, int column) {
  for (const Erratum& e : kErrata)
    if (model == e.model && row.year == e.year && row.heightKm == e.heightKm && row.lat == e.lat &&
        row.lon == e.lon && column == e.column)
      return e.corrected;
  return *row.value[column];
}

class PublishedValues : public ::testing::TestWithParam<const char*> {};

TEST_P(PublishedValues, every_point_agrees_to_the_printed_rounding) {
  const std::string model = GetParam();
  CWMMCalculator calc;
  ASSERT_TRUE(calc.LoadCoefficientFile(kModels + model + ".COF")) << calc.m_log;
  const std::vector<Row> rows = ReadTable(kModels + model + ".testvalues.csv");
  ASSERT_EQ(rows.size(), 12u);

  for (const Row& row : rows) {
    SCOPED_TRACE(model + " " + std::to_string(row.year) + ", " + std::to_string(row.heightKm) +
                 " km, " + std::to_string(row.lat) + ", " + std::to_string(row.lon));
    ASSERT_TRUE(kelvor::test::EvaluateAt(calc, row.year, row.lat, row.lon, row.heightKm));
    const FieldElements& e = calc.m_elements;

    // The grid variation as the declination request forms it: beyond 55 degrees from grid north
    // along the Greenwich meridian (D - lambda north, D + lambda south), between them from the
    // UTM grid's convergence.
    double gridVariation = 0;
    if (row.lat >= 55) {
      gridVariation = e.declination - row.lon;
    } else if (row.lat <= -55) {
      gridVariation = e.declination + row.lon;
    } else {
      GeodeticPoint point;
      point.latitude = row.lat;
      point.longitude = row.lon;
      UtmParameters utm;
      ASSERT_TRUE(calc.WMM_GetGridConvergence(point, utm));
      gridVariation = e.declination - utm.convergence;
    }

    const double got[kColumns] = {e.north,
                                  e.east,
                                  e.down,
                                  e.horizontal_intensity,
                                  e.total_intensity,
                                  e.inclination,
                                  e.declination,
                                  gridVariation,
                                  e.north_rate,
                                  e.east_rate,
                                  e.down_rate,
                                  e.horizontal_intensity_rate,
                                  e.total_intensity_rate,
                                  e.inclination_rate,
                                  e.declination_rate};
    for (int c = 0; c < kColumns; ++c) {
      if (!row.value[c]) continue;
      // The tables print the grid variation at longitude 240 either as D + 240 or, in the later
      // ones, with the longitude taken as -120: the same direction.
      const double want = Published(model, row, c);
      const double miss = c == GV ? AngleDifference(got[c], want) : got[c] - want;
      const double tolerance = !kAngle[c]               ? 0.051
                               : c == Idot || c == Ddot ? 0.0051 + 0.05 / 60
                                                        : 0.0051;
      EXPECT_LE(std::fabs(miss), tolerance)
          << kNames[c] << ": engine " << got[c] << ", published " << want;
    }
  }
  EXPECT_EQ(calc.m_log, "");
}

INSTANTIATE_TEST_SUITE_P(LaterModels, PublishedValues,
                         ::testing::Values("WMM2015", "WMM2015v2", "WMM2020", "WMM2025"));

}  // namespace
