// The geoid grid: loading EGM9615.BIN (exact, short and long files, a second load, allocation
// failure) and the bilinear lookup (poles, the ±180 meridian, the wrap at 0/360, posts, cell
// centres, out-of-range and non-number coordinates), then spot values of the real grid.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "test_support.h"
#include "wmm_calculator.h"

namespace {

using kelvor::test::GeoidFileBytes;
using kelvor::test::TempDataDir;

const std::string kAllocText = "Error:allocating in WMM_InitializeGeoid\r\n";
const std::string kNotLoadedText = "Error:initializing Geoid.\r\n";
const std::string kRangeText =
    "Error: Latitude OR Longitude out of range in WMM_GetGeoidHeight.\r\n";

// Synthetic grid: post (row, column) holds 2048 row + column, plus 0.5 on every other post
// (a checkerboard). The linear part tells where a value came from; the checkerboard is not
// bilinear, so a cell centre must give the mean of its four posts, not a value of the plane.
// Every value is below 2^21 and a multiple of 0.5, so float holds it exactly.
double Post(int row, int column) {
  return 2048.0 * row + column + ((row + column) % 2 ? 0.5 : 0);
}

// One full-size synthetic grid file and a calculator that loaded it, shared by the lookups.
class GeoidLookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDataDir>();
    s_dir->LinkBuildFile("WMM.COF");
    s_dir->Write("EGM9615.BIN", GeoidFileBytes(Post));
  }
  static void TearDownTestSuite() { s_dir.reset(); }

  void SetUp() override { ASSERT_TRUE(m_calc.m_ok) << m_calc.m_log; }

  static std::unique_ptr<TempDataDir> s_dir;
  CWMMCalculator m_calc{s_dir->path()};
};

std::unique_ptr<TempDataDir> GeoidLookupTest::s_dir;

TEST_F(GeoidLookupTest, interpolates_between_the_four_surrounding_posts) {
  // Row r is latitude 90 - r/4, column c longitude c/4 east (west longitudes + 360). The
  // expected values are the posts themselves or hand-weighted combinations of them.
  struct Case {
    const char* name;
    double lat, lon, want;
  };
  const Case kCases[] = {
      {"north pole, lon 0: row 0, column 0", 90, 0, Post(0, 0)},
      {"north pole, lon 180: row 0, column 720", 90, 180, Post(0, 720)},
      {"a post in the east", 45, 10, Post(180, 40)},
      {"a post in the south-west", -30.25, -120.5, Post(481, 958)},
      {"south pole: row 720 reached from row 719 with dY = 1", -90, 0, Post(720, 0)},
      {"south pole, lon 10", -90, 10, Post(720, 40)},
      {"south pole, lon -180", -90, -180, Post(720, 720)},
      {"lon 180 is column 720", 0, 180, Post(360, 720)},
      {"lon -180 is column 720 as well", 0, -180, Post(360, 720)},
      {"lon 0.1: between columns 0 and 1, 0.4 of the way", 45, 0.1,
       0.6 * Post(180, 0) + 0.4 * Post(180, 1)},
      {"lon -0.1: between columns 1439 and 1440, 0.6 of the way", 45, -0.1,
       0.4 * Post(180, 1439) + 0.6 * Post(180, 1440)},
      // -1e-14 + 360 rounds to 360: column 1440 with nothing east of it, so the cell steps back
      // to 1439..1440 with dX = 1 rather than reading column 0 of the next row.
      {"a longitude that rounds to 360 is column 1440", 45, -1e-14, Post(180, 1440)},
      {"south pole at the last column: the last value of the file", -90, -1e-14, Post(720, 1440)},
      {"cell centre: the mean of its four posts", 44.875, 10.125,
       (Post(180, 40) + Post(180, 41) + Post(181, 40) + Post(181, 41)) / 4},
      {"cell centre at the wrap", -0.125, -0.125,
       (Post(360, 1439) + Post(360, 1440) + Post(361, 1439) + Post(361, 1440)) / 4},
      // dX = 0.75, dY = 0.25: weights (1-dX)(1-dY), dX(1-dY), (1-dX)dY, dX dY.
      {"quarter point", 44.9375, 10.1875,
       0.1875 * Post(180, 40) + 0.5625 * Post(180, 41) + 0.0625 * Post(181, 40) +
           0.1875 * Post(181, 41)},
      {"halfway along a row", 45, 10.125, (Post(180, 40) + Post(180, 41)) / 2},
      {"halfway down a column", 44.875, 10, (Post(180, 40) + Post(181, 40)) / 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    double height = std::nan("");
    EXPECT_TRUE(m_calc.WMM_GetGeoidHeight(c.lat, c.lon, height, m_calc.m_geoid));
    EXPECT_NEAR(height, c.want, 1e-6);
  }
  EXPECT_EQ(m_calc.m_log, "");
}

TEST_F(GeoidLookupTest, coordinates_out_of_range_or_not_numbers_give_code17_and_no_height) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double lat, lon;
  };
  const Case kCases[] = {
      {"latitude just above 90", 90.000001, 0},
      {"latitude just below -90", -90.000001, 0},
      {"longitude just above 180", 0, 180.000001},
      {"longitude just below -180", 0, -180.000001},
      {"longitude 360, inside the grid but outside the accepted range", 0, 360},
      {"NaN latitude", nan, 0},
      {"NaN longitude", 0, nan},
      {"both NaN", nan, nan},
      {"infinite latitude", inf, 0},
      {"infinite longitude", 0, -inf},
  };
  std::string wantLog;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    double height = -1;
    EXPECT_FALSE(m_calc.WMM_GetGeoidHeight(c.lat, c.lon, height, m_calc.m_geoid));
    EXPECT_EQ(height, -1);
    wantLog += kRangeText;
    EXPECT_EQ(m_calc.m_log, wantLog);
  }
}

TEST_F(GeoidLookupTest, a_grid_not_loaded_gives_code5_even_for_coordinates_out_of_range) {
  GeoidGrid notLoaded;
  MagneticModel model;
  Ellipsoid ellipsoid;
  m_calc.WMM_SetDefaults(model, ellipsoid, notLoaded);
  std::string wantLog;
  for (const double lat : {10.0, 100.0, std::nan("")}) {
    SCOPED_TRACE(lat);
    double height = -1;
    EXPECT_FALSE(m_calc.WMM_GetGeoidHeight(lat, 10, height, notLoaded));
    EXPECT_EQ(height, -1);
    wantLog += kNotLoadedText;
    EXPECT_EQ(m_calc.m_log, wantLog);
  }
}

TEST_F(GeoidLookupTest, a_second_initialization_keeps_the_loaded_grid_without_reopening_the_file) {
  TempDataDir dir;
  dir.LinkBuildFile("WMM.COF");
  dir.Write("EGM9615.BIN", GeoidFileBytes(Post));
  CWMMCalculator calc(dir.path());
  ASSERT_TRUE(calc.m_ok) << calc.m_log;
  const float* buffer = calc.m_geoid.heights.get();
  // Without its file, a real second load would fail with code 16.
  std::filesystem::remove(dir.FilePath("EGM9615.BIN"));
  const long before = kelvor::AllocationCount();
  EXPECT_TRUE(calc.WMM_InitializeGeoid(calc.m_geoid));
  EXPECT_EQ(kelvor::AllocationCount(), before);
  EXPECT_EQ(calc.m_geoid.heights.get(), buffer);
  EXPECT_EQ(calc.m_log, "");
  double height = 0;
  EXPECT_TRUE(calc.WMM_GetGeoidHeight(-90, -180, height, calc.m_geoid));
  EXPECT_EQ(height, Post(720, 720));
}

TEST(GeoidFile, loads_from_a_file_of_at_least_the_grids_length) {
  struct Case {
    const char* name;
    std::size_t bytes;
    bool wantLoaded;
  };
  const Case kCases[] = {
      {"exactly 4,155,844 bytes", kelvor::kGeoidFileBytes, true},
      {"one byte short", kelvor::kGeoidFileBytes - 1, false},
      {"one value short", kelvor::kGeoidFileBytes - 4, false},
      {"empty", 0, false},
      {"longer: the first 4,155,844 bytes are the grid", kelvor::kGeoidFileBytes + 4099, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDataDir dir;
    dir.LinkBuildFile("WMM.COF");
    dir.Write("EGM9615.BIN", GeoidFileBytes(Post, c.bytes));
    CWMMCalculator calc(dir.path());
    EXPECT_EQ(calc.m_ok, c.wantLoaded);
    EXPECT_EQ(calc.m_geoid.initialized, c.wantLoaded ? 1 : 0);
    EXPECT_EQ(calc.m_log, c.wantLoaded ? "" : kAllocText);
    // The first and the last value of the file.
    double first = -1, last = -1;
    EXPECT_EQ(calc.WMM_GetGeoidHeight(90, 0, first, calc.m_geoid), c.wantLoaded);
    EXPECT_EQ(calc.WMM_GetGeoidHeight(-90, -1e-14, last, calc.m_geoid), c.wantLoaded);
    if (c.wantLoaded) {
      EXPECT_EQ(first, Post(0, 0));
      EXPECT_EQ(last, Post(720, 1440));
      EXPECT_EQ(calc.m_log, "");
    } else {
      EXPECT_EQ(first, -1);
      EXPECT_EQ(calc.m_log, kAllocText + kNotLoadedText + kNotLoadedText);
    }
  }
}

TEST(GeoidFile, a_failed_buffer_allocation_can_be_retried) {
  TempDataDir dir;
  dir.LinkBuildFile("EGM9615.BIN");
  CWMMCalculator calc(dir.path());  // no WMM.COF: the log starts with code 20
  const std::string logAfterConstruction = calc.m_log;
  GeoidGrid grid;
  MagneticModel model;
  Ellipsoid ellipsoid;
  calc.WMM_SetDefaults(model, ellipsoid, grid);
  kelvor::FailNthAllocation(1);
  EXPECT_FALSE(calc.WMM_InitializeGeoid(grid));
  kelvor::FailNthAllocation(0);
  EXPECT_EQ(calc.m_log, logAfterConstruction + kAllocText);
  EXPECT_EQ(grid.initialized, 0);
  EXPECT_EQ(grid.heights, nullptr);
  EXPECT_TRUE(calc.WMM_InitializeGeoid(grid));
  EXPECT_EQ(grid.initialized, 1);
  EXPECT_EQ(calc.m_log, logAfterConstruction + kAllocText);
}

TEST(GeoidRealGrid, matches_published_egm96_heights) {
  CWMMCalculator calc;
  ASSERT_TRUE(calc.m_ok) << calc.m_log;
  struct Case {
    const char* name;
    double lat, lon, want, tolerance;
  };
  // The posts at the poles and at 0 N 0 E, from the EGM96 15' grid (metres), show the grid's
  // north-south orientation and its column origin. The other six points are the published test
  // values that NGA distributes with its EGM96 interpolation program, interpolated from the
  // same 15' grid with a spline; bilinear interpolation differs from them by a few cm. Four
  // of them are far from the 0 meridian and the equator, so a grid mirrored east-west or
  // north-south or shifted by 180 degrees misses each by 10 m or more.
  const Case kCases[] = {
      {"north pole", 90, 0, 13.61, 0.01},
      {"south pole", -90, 0, -29.53, 0.01},
      {"0 N 0 E", 0, 0, 17.16, 0.01},
      {"NGA 38.6281550 N 269.7791550 E", 38.6281550, 269.7791550 - 360, -31.628, 0.1},
      {"NGA 14.6212170 S 305.0211140 E", -14.6212170, 305.0211140 - 360, -2.969, 0.1},
      {"NGA 46.8743190 N 102.4487290 E", 46.8743190, 102.4487290, -43.575, 0.1},
      {"NGA 23.6174460 S 133.8747120 E", -23.6174460, 133.8747120, 15.871, 0.1},
      {"NGA 38.6254730 N 359.9995000 E", 38.6254730, 359.9995000 - 360, 50.066, 0.1},
      {"NGA 0.4667440 S 0.0023000 E", -0.4667440, 0.0023000, 17.329, 0.1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    double height = std::nan("");
    EXPECT_TRUE(calc.WMM_GetGeoidHeight(c.lat, c.lon, height, calc.m_geoid));
    EXPECT_NEAR(height, c.want, c.tolerance);
  }
  // A pole is one point: every post of its row holds the same height.
  double north0 = 0, south0 = 0;
  calc.WMM_GetGeoidHeight(90, 0, north0, calc.m_geoid);
  calc.WMM_GetGeoidHeight(-90, 0, south0, calc.m_geoid);
  for (const double lon : {45.25, -90.0, 180.0, -0.25}) {
    SCOPED_TRACE(lon);
    double north = 0, south = 0;
    EXPECT_TRUE(calc.WMM_GetGeoidHeight(90, lon, north, calc.m_geoid));
    EXPECT_TRUE(calc.WMM_GetGeoidHeight(-90, lon, south, calc.m_geoid));
    EXPECT_NEAR(north, north0, 1e-3);
    EXPECT_NEAR(south, south0, 1e-3);
  }
  EXPECT_EQ(calc.m_log, "");
}

// The grid mapped instead of read: every post the same value as the engine's read gives, the file
// kept by its mapping after it is removed, and anything but a regular file of the grid's exact
// length refused with its reason, at once (a FIFO without a writer does not block) and with the
// grid left unloaded.
TEST(GeoidFile, a_mapped_grid_holds_the_file_and_only_a_regular_file_of_its_length) {
  TempDataDir dir;
  const std::string path = dir.Write("EGM9615.BIN", GeoidFileBytes(Post));
  CWMMCalculator read(dir.path(), CWMMCalculator::WithoutDataFiles{});
  ASSERT_TRUE(read.WMM_InitializeGeoid(read.m_geoid));
  CWMMCalculator mapped(dir.path(), CWMMCalculator::WithoutDataFiles{});
  kelvor::FileIdentity identity;
  ASSERT_EQ(kelvor::MapGeoidFile(path, mapped.m_geoid, &identity), "");
  EXPECT_TRUE(mapped.m_geoid.heights.mapped());
  EXPECT_EQ(mapped.m_geoid.initialized, 1);
  EXPECT_EQ(identity.size, kelvor::kGeoidFileBytes);
  std::filesystem::remove(path);
  EXPECT_EQ(std::memcmp(mapped.m_geoid.heights.get(), read.m_geoid.heights.get(),
                        kelvor::kGeoidFileBytes),
            0);
  double height = 0;
  EXPECT_TRUE(mapped.WMM_GetGeoidHeight(-90, -180, height, mapped.m_geoid));
  EXPECT_EQ(height, Post(720, 720));
  // Moved to another holder, the mapping goes with it.
  kelvor::GeoidHeights moved = std::move(mapped.m_geoid.heights);
  EXPECT_EQ(mapped.m_geoid.heights, nullptr);
  EXPECT_EQ(moved[1441 * 720 + 720], Post(720, 720));

  struct Case {
    const char* name;
    std::function<std::string()> make;  // the path to map
    std::string reason;
  };
  const Case kCases[] = {
      {"missing", [&] { return dir.FilePath("none"); }, "No such file or directory"},
      {"one byte short",
       [&] { return dir.Write("short", GeoidFileBytes(Post, kelvor::kGeoidFileBytes - 1)); },
       "it has 4155843 bytes instead of 4155844"},
      {"one value more",
       [&] { return dir.Write("long", GeoidFileBytes(Post, kelvor::kGeoidFileBytes + 4)); },
       "it has 4155848 bytes instead of 4155844"},
      {"a character device", [] { return std::string("/dev/zero"); }, "it is not a regular file"},
      {"a directory", [&] { return dir.path(); }, "it is not a regular file"},
      {"a FIFO",
       [&] {
         EXPECT_EQ(::mkfifo(dir.FilePath("fifo").c_str(), 0600), 0);
         return dir.FilePath("fifo");
       },
       "it is not a regular file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CWMMCalculator calc(dir.path(), CWMMCalculator::WithoutDataFiles{});
    EXPECT_EQ(kelvor::MapGeoidFile(c.make(), calc.m_geoid), c.reason);
    EXPECT_EQ(calc.m_geoid.initialized, 0);
    EXPECT_EQ(calc.m_geoid.heights, nullptr);
  }
}

}  // namespace
