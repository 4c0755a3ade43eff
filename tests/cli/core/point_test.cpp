// ComputePoint and the loading of the data: the published test values of every later model, the
// geoid correction, the longitude range, the grid variation's grids, the warnings, and the
// refusal of data files that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "cli_test_support.h"
#include "core/library.h"
#include "field_support.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "geomag/field_session.h"
#include "geomag/point.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

using test::kModelsDir;
using test::TempDir;
using test::WriteFile;

// The models of the commands, fixed to one coefficient file (the dialog's WMM.COF, WMM-2010, when
// none is named).
std::unique_ptr<FieldSession> Open(const std::string& cof = "") {
  return test::OpenModels("auto", cof.empty() ? GetModuleDirectory() + "WMM.COF" : cof);
}

PointResult ComputePoint(FieldSession& set, const PointInput& input) {
  return test::ComputeWith(set, input);
}

PointResult Compute(FieldSession& set, double lat, double lon, double year, double height = 0,
                    HeightRef ref = HeightRef::kMeanSeaLevel) {
  return ComputePoint(set, {lat, lon, height, ref, year});
}

// The published test values (data/models/<model>.testvalues.csv): heights above the ellipsoid,
// values rounded to 0.1 nT and 0.01 degree, so each agrees within half of that. An empty cell is
// a value the table does not give. Three published yearly angle changes lie just past their half
// unit (0.0050 to 0.0056 away), so those get 0.006. Published tables write the grid variation
// of (-80, 240) as 309.81 or as -50.19 alike, so it is compared modulo 360; and one published
// grid variation (WMM2020, 2022.5, 100 km, 80 S 240 E: -51.47) is 0.02 away from its own
// D + longitude (68.55 - 120 = -51.45), so the grid variation gets 0.025.
TEST(ComputePoint, reproduces_the_published_test_values_of_each_model) {
  for (const char* model : {"WMM2015", "WMM2015v2", "WMM2020", "WMM2025"}) {
    SCOPED_TRACE(model);
    auto calculator = Open(kModelsDir + "/" + model + ".COF");
    ASSERT_TRUE(calculator);
    std::ifstream table(kModelsDir + "/" + model + ".testvalues.csv");
    std::string line;
    std::getline(table, line);  // column names
    int rows = 0;
    while (std::getline(table, line)) {
      SCOPED_TRACE(line);
      std::vector<std::string> cells;
      std::stringstream stream(line);
      for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
      cells.resize(19);
      const PointResult r =
          Compute(*calculator, std::stod(cells[2]), std::stod(cells[3]), std::stod(cells[0]),
                  std::stod(cells[1]) * 1000, HeightRef::kEllipsoid);
      ASSERT_TRUE(r.ok) << r.error;
      const FieldElements& e = r.elements;
      const double got[] = {e.north,
                            e.east,
                            e.down,
                            e.horizontal_intensity,
                            e.total_intensity,
                            e.inclination,
                            e.declination,
                            e.grid_variation,
                            e.north_rate,
                            e.east_rate,
                            e.down_rate,
                            e.horizontal_intensity_rate,
                            e.total_intensity_rate,
                            e.inclination_rate,
                            e.declination_rate};
      for (int i = 0; i < 15; ++i) {
        const std::string& want = cells[static_cast<std::size_t>(4 + i)];
        if (want.empty()) continue;
        SCOPED_TRACE("column " + std::to_string(4 + i));
        double tolerance = 0.05;                    // nT, nT/yr
        if (i == 5 || i == 6) tolerance = 0.005;    // I, D
        if (i == 7) tolerance = 0.025;              // GV
        if (i == 13 || i == 14) tolerance = 0.006;  // dI/dt, dD/dt
        double diff = got[i] - std::stod(want);
        if (i == 7) diff = std::remainder(diff, 360.0);
        EXPECT_LE(std::fabs(diff), tolerance + 1e-9);
      }
      EXPECT_EQ(r.geoid_height, 0);  // nothing applied above the ellipsoid
      ++rows;
    }
    EXPECT_EQ(rows, 12);
  }
}

TEST(ComputePoint, applies_the_geoid_height_to_heights_above_sea_level) {
  auto calculator = Open();
  double N = 0;  // m, the grid's own value at the point
  ASSERT_TRUE(calculator->Calculator().WMM_GetGeoidHeight(-33.9, 18.4, N,
                                                          calculator->Calculator().m_geoid));
  ASSERT_GT(std::fabs(N), 10);  // Cape Town: about 31 m, enough to change the field
  const PointResult msl = Compute(*calculator, -33.9, 18.4, 2012.5, 1500);
  const PointResult ell =
      Compute(*calculator, -33.9, 18.4, 2012.5, 1500 + N, HeightRef::kEllipsoid);
  const PointResult ellNoGeoid =
      Compute(*calculator, -33.9, 18.4, 2012.5, 1500, HeightRef::kEllipsoid);
  ASSERT_TRUE(msl.ok && ell.ok && ellNoGeoid.ok);
  EXPECT_EQ(msl.geoid_height, N);
  EXPECT_EQ(msl.elements.total_intensity, ell.elements.total_intensity);
  EXPECT_EQ(msl.elements.down, ell.elements.down);
  EXPECT_EQ(msl.elements.declination, ell.elements.declination);
  EXPECT_NE(msl.elements.total_intensity, ellNoGeoid.elements.total_intensity);
}

TEST(ComputePoint, takes_longitudes_up_to_360_as_the_same_meridian) {
  auto calculator = Open();
  // Between 55 S and 55 N (UTM) and beyond (polar rule), above sea level (geoid lookup); 240 is
  // also the boundary of UTM zones 10 and 11, which must fall the same way as -120.
  for (const double lat : {-70.0, -33.9, 0.0, 40.0, 80.0})
    for (const double lon : {240.0, 200.5}) {
      SCOPED_TRACE(std::to_string(lat) + ", " + std::to_string(lon));
      const PointResult east = Compute(*calculator, lat, lon, 2012.5);
      const PointResult west = Compute(*calculator, lat, lon - 360, 2012.5);
      ASSERT_TRUE(east.ok) << east.error;
      ASSERT_TRUE(west.ok) << west.error;
      EXPECT_EQ(east.geoid_height, west.geoid_height);
      EXPECT_NEAR(east.elements.declination, west.elements.declination, 1e-9);
      EXPECT_NEAR(east.elements.total_intensity, west.elements.total_intensity, 1e-7);
      EXPECT_NEAR(east.elements.grid_variation, west.elements.grid_variation, 1e-9);
      EXPECT_EQ(east.grid.zone, west.grid.zone);
      EXPECT_GE(east.elements.grid_variation, -180);
      EXPECT_LT(east.elements.grid_variation, 180);
    }
}

TEST(ComputePoint, measures_grid_variation_against_utm_or_the_polar_grid) {
  auto calculator = Open();
  struct Case {
    double lat, lon;
    GridReference::Kind kind;
  };
  const Case kCases[] = {
      {55, 10, GridReference::Kind::kPolarNorth},  // 55 itself belongs to the polar rule
      {60, 10, GridReference::Kind::kPolarNorth},  {-55, 10, GridReference::Kind::kPolarSouth},
      {-60, 10, GridReference::Kind::kPolarSouth}, {54.9, 10, GridReference::Kind::kUtm},
      {-33.9, 18.4, GridReference::Kind::kUtm},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lat);
    const PointResult r = Compute(*calculator, c.lat, c.lon, 2012.5);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.grid.kind, c.kind);
    const double D = r.elements.declination;
    switch (c.kind) {
      case GridReference::Kind::kPolarNorth:
        EXPECT_NEAR(r.elements.grid_variation, D - c.lon, 1e-12);
        break;
      case GridReference::Kind::kPolarSouth:
        EXPECT_NEAR(r.elements.grid_variation, D + c.lon, 1e-12);
        break;
      case GridReference::Kind::kUtm: {
        GeodeticPoint point;
        point.latitude = c.lat;
        point.longitude = c.lon;
        UtmParameters utm;
        ASSERT_TRUE(calculator->Calculator().WMM_GetGridConvergence(point, utm));
        EXPECT_EQ(r.grid.zone, utm.zone);
        EXPECT_NEAR(r.elements.grid_variation, D - utm.convergence, 1e-12);
        break;
      }
    }
  }
  EXPECT_EQ(Compute(*calculator, -33.9, 18.4, 2012.5).grid.zone, 34);
  EXPECT_EQ(Compute(*calculator, -33.9, 18.4, 2012.5).grid.hemisphere, 'S');
}

TEST(ComputePoint, warns_outside_the_model_years_and_where_a_compass_is_weak) {
  auto calculator = Open();  // WMM-2010, valid 2010 to 2015
  EXPECT_TRUE(Compute(*calculator, 10, 0, 2010.0).warnings.empty());
  // Valid from the epoch up to, not including, epoch + 5: 2015.0 belongs to the next model.
  EXPECT_EQ(Compute(*calculator, 10, 0, 2015.0).warnings,
            std::vector<std::string>{
                "decimal year 2015.000 is outside the validity of WMM-2010 (2010 to 2015)"});
  EXPECT_TRUE(Compute(*calculator, 10, 0, 2014.999).warnings.empty());
  EXPECT_EQ(Compute(*calculator, 10, 0, 2016.25).warnings,
            std::vector<std::string>{
                "decimal year 2016.250 is outside the validity of WMM-2010 (2010 to 2015)"});
  EXPECT_EQ(Compute(*calculator, 10, 0, 2009.5).warnings.size(), 1u);

  // Around the north dip pole the horizontal intensity falls through both thresholds; the
  // warning follows the point's own H.
  int caution = 0, unreliable = 0;
  for (double lat = 75; lat <= 90; lat += 1) {
    for (double lon = -180; lon < 180; lon += 10) {
      const PointResult r = Compute(*calculator, lat, lon, 2012.5);
      ASSERT_TRUE(r.ok);
      const double H = r.elements.horizontal_intensity;
      char text[64];
      std::snprintf(text, sizeof text, "%.1f", H);
      std::vector<std::string> want;
      if (H < 2000) {
        want.push_back("compass unreliable: horizontal intensity " + std::string(text) +
                       " nT is below 2000 nT");
        ++unreliable;
      } else if (H < 6000) {
        want.push_back("compass caution: horizontal intensity " + std::string(text) +
                       " nT is below 6000 nT");
        ++caution;
      }
      EXPECT_EQ(r.warnings, want) << lat << ", " << lon;
    }
  }
  EXPECT_GT(caution, 0);
  EXPECT_GT(unreliable, 0);
}

TEST(ComputePoint, refuses_values_outside_their_ranges_naming_them) {
  auto calculator = Open();
  struct Case {
    PointInput input;
    const char* error;
  };
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const Case kCases[] = {
      {{91, 0, 0, HeightRef::kMeanSeaLevel, 2012}, "latitude 91 is outside [-90, 90]"},
      {{-90.5, 0, 0, HeightRef::kMeanSeaLevel, 2012}, "latitude -90.5 is outside [-90, 90]"},
      {{0, 360.5, 0, HeightRef::kMeanSeaLevel, 2012}, "longitude 360.5 is outside [-180, 360]"},
      {{0, -180.5, 0, HeightRef::kMeanSeaLevel, 2012}, "longitude -180.5 is outside [-180, 360]"},
      {{nan, 0, 0, HeightRef::kMeanSeaLevel, 2012}, "latitude is not a finite number"},
      {{0, inf, 0, HeightRef::kMeanSeaLevel, 2012}, "longitude is not a finite number"},
      {{0, 0, nan, HeightRef::kEllipsoid, 2012}, "height is not a finite number"},
      {{0, 0, 0, HeightRef::kMeanSeaLevel, 0}, "decimal year 0 is outside [1, 10000)"},
      {{0, 0, 0, HeightRef::kMeanSeaLevel, nan}, "decimal year nan is outside [1, 10000)"},
      {{0, 0, 0, HeightRef::kMeanSeaLevel, 10000}, "decimal year 10000 is outside [1, 10000)"},
      {{0, 0, -inf, HeightRef::kEllipsoid, 2012}, "height is not a finite number"},
      {{nan, 720, nan, HeightRef::kEllipsoid, 2012}, "latitude is not a finite number"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    const PointResult r = ComputePoint(*calculator, c.input);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  // The limits themselves are points.
  for (const auto& [lat, lon] : {std::pair{90.0, 0.0}, {-90.0, 0.0}, {0.0, -180.0}, {0.0, 360.0}})
    EXPECT_TRUE(Compute(*calculator, lat, lon, 2012).ok) << lat << ", " << lon;
}

// Heights: refused where they are no place near the Earth (the centre is 6371 km down; -1e7 m
// would be on the far side), warned outside the model's domain of -1 km to 850 km above the
// ellipsoid, a height above sea level judged after adding the geoid height (+31.06 m here).
TEST(ComputePoint, refuses_heights_far_from_the_earth_and_warns_outside_the_models_domain) {
  auto calculator = Open();
  constexpr double kLat = -33.9, kLon = 18.4;
  double N = 0;
  ASSERT_TRUE(
      calculator->Calculator().WMM_GetGeoidHeight(kLat, kLon, N, calculator->Calculator().m_geoid));
  ASSERT_NEAR(N, 31.06, 0.01);
  const std::string range =
      " m is outside -1000 km to 100000 km (-1000000 to 100000000 m), not a "
      "place near the Earth";
  const std::string domain =
      " is outside the domain of WMM-2010 (-1 km to 850 km above the ellipsoid)";
  struct Case {
    double height;
    HeightRef ref;
    std::string error;    // empty: computed
    std::string warning;  // empty: none
  };
  const auto msl = HeightRef::kMeanSeaLevel;
  const auto ellipsoid = HeightRef::kEllipsoid;
  const Case kCases[] = {
      {-6371000, msl, "height -6371000" + range, ""},
      {-1e7, ellipsoid, "height -10000000" + range, ""},
      {-1000000.5, ellipsoid, "height -1000000.5" + range, ""},
      {100000000.5, msl, "height 100000000.5" + range, ""},
      {1e12, ellipsoid, "height 1000000000000" + range, ""},
      {-1000000, ellipsoid, "", "height -1000000 m above the ellipsoid" + domain},
      {100000000, ellipsoid, "", "height 100000000 m above the ellipsoid" + domain},
      {850000, ellipsoid, "", ""},
      {-1000, ellipsoid, "", ""},
      {850000.5, ellipsoid, "", "height 850000.5 m above the ellipsoid" + domain},
      {-1000.5, ellipsoid, "", "height -1000.5 m above the ellipsoid" + domain},
      {849990, msl, "",
       "height 849990 m above mean sea level (" + Fixed(849990 + N, 1) +
           " m above the ellipsoid with the EGM96 geoid height)" + domain},
      {849960, msl, "", ""},
      {-1020, msl, "", ""},
      {-1040, msl, "",
       "height -1040 m above mean sea level (" + Fixed(-1040 + N, 1) +
           " m above the ellipsoid with the EGM96 geoid height)" + domain},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Shortest(c.height) + " m above " + std::string(HeightRefName(c.ref)));
    const PointResult r = Compute(*calculator, kLat, kLon, 2012, c.height, c.ref);
    EXPECT_EQ(r.ok, c.error.empty());
    EXPECT_EQ(r.error, c.error);
    if (!r.ok) continue;
    EXPECT_TRUE(std::isfinite(r.elements.total_intensity));
    EXPECT_EQ(r.outside_height_domain, !c.warning.empty());
    // At 100,000 km the field is weak enough for a compass warning too; that one is not looked at.
    std::vector<std::string> heights;
    for (const auto& warning : r.warnings)
      if (warning.starts_with("height ")) heights.push_back(warning);
    EXPECT_EQ(heights, c.warning.empty() ? std::vector<std::string>{} : std::vector{c.warning});
  }
}

// Data directories made for one case each: a copy of the build's data with one file changed.
class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bin = GetModuleDirectory();
    m_cof = test::ReadFile(m_bin + "WMM.COF");
    ASSERT_FALSE(m_cof.empty());
  }
  void CopyGeoid(std::uintmax_t bytes = kGeoidFileBytes) {
    std::filesystem::copy_file(m_bin + "EGM9615.BIN", m_dir / "EGM9615.BIN");
    std::filesystem::resize_file(m_dir / "EGM9615.BIN", bytes);
  }
  std::string Error(const DataSource& source, Needs needs = Needs::kModelAndGeoid) {
    std::string error;
    auto calculator = OpenCalculator(source, needs, error);
    EXPECT_EQ(calculator == nullptr, !error.empty());
    return error;
  }
  std::string m_bin;
  std::string m_cof;
  TempDir m_dir;
};

TEST_F(DataFiles, refuses_missing_and_cut_off_data_files_naming_them) {
  const std::string dir = m_dir.path().string() + "/";
  EXPECT_EQ(Error({dir, ""}),
            "cannot open the coefficient file " + dir + "WMM.COF: No such file or directory");
  WriteFile(m_dir / "WMM.COF", m_cof);
  EXPECT_EQ(Error({dir, ""}),
            "cannot open the geoid grid " + dir + "EGM9615.BIN: No such file or directory");
  EXPECT_EQ(Error({dir, ""}, Needs::kGeoid),
            "cannot open the geoid grid " + dir + "EGM9615.BIN: No such file or directory");
  CopyGeoid(kGeoidFileBytes - 1);
  EXPECT_EQ(Error({dir, ""}), "the geoid grid " + dir +
                                  "EGM9615.BIN is cut off: it has 4155843 bytes instead of "
                                  "4155844");
  std::filesystem::remove(m_dir / "EGM9615.BIN");
  CopyGeoid();
  EXPECT_EQ(Error({dir, ""}), "");
}

// Grid files that are not the shipped grid, each in place of EGM9615.BIN beside a good WMM.COF:
// refused, naming the file, by every way the CLI opens the grid (alone, as the batch's shared
// grid does, and with the engine's model, as the declination request does), before any height
// is read from them. Without these checks a link to /dev/zero gave every geoid height 0, and
// random bytes heights of 1e35 m.
TEST_F(DataFiles, refuses_geoid_grids_that_are_not_the_shipped_one) {
  const std::string dir = m_dir.path().string() + "/";
  const std::string path = dir + "EGM9615.BIN";
  WriteFile(m_dir / "WMM.COF", m_cof);
  const std::string good = test::ReadFile(m_bin + "EGM9615.BIN");
  ASSERT_EQ(good.size(), kGeoidFileBytes);
  std::string random(kGeoidFileBytes, '\0');
  std::mt19937 generator(3);
  for (char& byte : random) byte = static_cast<char>(generator());
  // A height within EGM96's range changed by a centimetre: only the digest sees it.
  std::string nudged = good;
  float height = 0;
  std::memcpy(&height, nudged.data() + 4 * 500000, 4);
  height += 0.01f;
  std::memcpy(nudged.data() + 4 * 500000, &height, 4);
  // A height far outside the range where the grid is otherwise whole: named with its post.
  std::string spiked = good;
  const float spike = 1e35f;
  std::memcpy(spiked.data() + 4 * (1441 * 2 + 3), &spike, 4);

  const std::string differs = " differs from the one shipped with Kelvor (SHA-256 ";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string message;  // the whole message, or (starting with " ") what follows the path
  };
  const Case kCases[] = {
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
       "the geoid grid " + path + " is refused: it is not a regular file but a character device"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "the geoid grid " + path + " is refused: it is not a regular file but a FIFO"},
      {"directory", [&] { std::filesystem::create_directory(path); },
       "cannot open the geoid grid " + path + ": it is a directory"},
      {"one height more", [&] { WriteFile(path, good + std::string(4, '\0')); },
       "the geoid grid " + path +
           " is refused: it has 4155848 bytes instead of 4155844 (1441 x 721 four-byte heights)"},
      {"cut off", [&] { WriteFile(path, good.substr(0, good.size() / 2)); },
       "the geoid grid " + path + " is cut off: it has 2077922 bytes instead of 4155844"},
      {"random bytes", [&] { WriteFile(path, random); }, " is damaged: the height "},
      {"one height of 1e35 m", [&] { WriteFile(path, spiked); },
       "the geoid grid " + path +
           " is damaged: the height 1e+35 m at 89.5 N, 0.75 E (row 2, column 3) is outside "
           "EGM96's range (-108 to 86 m)"},
      {"one height moved by 1 cm", [&] { WriteFile(path, nudged); }, differs},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    c.make();
    for (const Needs needs : {Needs::kGeoid, Needs::kModelAndGeoid}) {
      const std::string error = Error({dir, ""}, needs);
      if (c.message.starts_with(" "))
        EXPECT_TRUE(error.starts_with("the geoid grid " + path + c.message)) << error;
      else
        EXPECT_EQ(error, c.message);
    }
  }
  // The shipped grid, copied, is taken; a command that reads no data file does not look at it.
  std::filesystem::remove(path);
  WriteFile(path, good);
  EXPECT_EQ(Error({dir, ""}, Needs::kGeoid), "");
  EXPECT_EQ(Error({dir, ""}), "");
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  EXPECT_EQ(Error({dir, ""}, Needs::kNothing), "");
}

// The dialog's own reader is left as it was: it takes the same /dev/zero link as a grid of zeros.
TEST_F(DataFiles, the_engines_own_reader_still_reads_what_it_always_read) {
  WriteFile(m_dir / "WMM.COF", m_cof);
  std::filesystem::create_symlink("/dev/zero", m_dir / "EGM9615.BIN");
  CWMMCalculator calculator(m_dir.path().string());
  EXPECT_EQ(calculator.m_geoid.initialized, 1);
  EXPECT_EQ(kelvor::GeoidFileProblem(m_dir / "EGM9615.BIN"),
            "it is not a regular file but a character device");
  EXPECT_EQ(kelvor::GeoidHeightsProblem(calculator.m_geoid), "");  // zeros lie within the range
}

TEST_F(DataFiles, refuses_coefficient_files_that_are_not_a_whole_model) {
  CopyGeoid();
  const std::string header = m_cof.substr(0, m_cof.find('\n') + 1);
  const std::string terminator = "999999999999999999999999999999999999999999999999\n";
  // The first 20 coefficient lines, then the file ends.
  std::string cut = header;
  std::size_t at = header.size();
  for (int i = 0; i < 20; ++i) {
    const std::size_t end = m_cof.find('\n', at) + 1;
    cut += m_cof.substr(at, end - at);
    at = end;
  }
  struct Case {
    const char* name;
    std::string text;
    const char* problem;  // after "the coefficient file PATH"
  };
  const Case kCases[] = {
      {"empty.COF", "", " holds no coefficient lines"},
      {"header-only.COF", header + terminator, " holds no coefficient lines"},
      {"cut.COF", cut, " is cut off: it ends before its terminator line (9999...)"},
      {"no-epoch.COF", "WMM-2010 11/20/2009\n" + m_cof.substr(header.size()),
       " has no epoch in its header line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir / c.name;
    WriteFile(path, c.text);
    EXPECT_EQ(Error({"", path}), "the coefficient file " + path + c.problem);
  }
  EXPECT_EQ(Error({"", m_dir / "missing.COF"}), "cannot open the coefficient file " +
                                                    (m_dir / "missing.COF") +
                                                    ": No such file or directory");
  EXPECT_EQ(Error({"", m_dir.path().string()}),
            "cannot open the coefficient file " + m_dir.path().string() + ": it is a directory");
  // A whole file replaces WMM.COF, which then need not be there at all.
  WriteFile(m_dir / "whole.COF", m_cof);
  EXPECT_EQ(Error({m_dir.path().string(), m_dir / "whole.COF"}), "");
}

TEST(LogMessagesSince, gives_the_new_lines_without_their_error_prefix) {
  CWMMCalculator calculator;
  const std::size_t start = calculator.m_log.size();
  calculator.ComputeDeclination(2020, 1, 18.4, -33.9);  // a year the engine replaces by 2010
  EXPECT_EQ(LogMessagesSince(calculator, start),
            std::vector<std::string>{"the Year out of range 2010-2015,set default 2010."});
  EXPECT_TRUE(LogMessagesSince(calculator, calculator.m_log.size()).empty());
}

}  // namespace
}  // namespace kelvor::cli
