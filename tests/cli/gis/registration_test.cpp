// `kelvor-cli grid --registration cell`: nodes at the centres of cells that tile the region, so
// that a raster's extent is the region exactly (no edge past a pole for a reprojection to
// refuse), each value the field at its cell's centre.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "cli_test_support.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

TEST(GridRegistration, cells_give_the_region_as_the_raster_extent) {
  TempDir dir;
  for (const char* file : {"g.tif", "g.nc"}) {
    SCOPED_TRACE(file);
    const auto r = RunCli({"grid", "--region", "-180/180/-90/90", "--step", "2", "--registration",
                           "cell", "--date", "2026-01-01", "-o", dir / file});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto dataset = test::OpenForReading(dir / file, GDAL_OF_RASTER);
    ASSERT_TRUE(dataset);
    std::array<double, 6> transform{};
    ASSERT_EQ(GDALGetGeoTransform(dataset.get(), transform.data()), CE_None);
    EXPECT_EQ(transform[0], -180);
    EXPECT_EQ(transform[3], 90);
    EXPECT_EQ(transform[1], 2);
    EXPECT_EQ(transform[5], -2);
    EXPECT_EQ(GDALGetRasterXSize(dataset.get()), 180);
    EXPECT_EQ(GDALGetRasterYSize(dataset.get()), 90);
    if (std::string(file) == "g.tif") {
      EXPECT_STREQ(GDALGetMetadataItem(dataset.get(), "AREA_OR_POINT", nullptr), "Area");
    }
    // The first cell's value is the field at its centre, 179 W 89 N.
    double value = 0;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset.get(), 1), GF_Read, 0, 0, 1, 1, &value, 1, 1,
                           GDT_Float64, 0, 0),
              CE_None);
    const auto field = RunCli(
        {"--format", "json", "field", "--lat", "89", "--lon", "-179", "--date", "2026-01-01"});
    ASSERT_EQ(field.status, 0) << field.err;
    EXPECT_EQ(value, nlohmann::json::parse(field.out)["declination"].get<double>());
  }
}

TEST(GridRegistration, cells_are_listed_at_their_centres_and_a_side_must_hold_one) {
  const auto r = RunCli({"grid", "--region", "0/1/0/1", "--step", "0.5", "--registration", "cell",
                         "--date", "2026-01-01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n0.75,0.25,"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n1,"), std::string::npos) << r.out;  // no node on the edge
  const auto narrow =
      RunCli({"grid", "--region", "0/1/0/0.2", "--step", "0.5", "--registration", "cell"});
  EXPECT_EQ(narrow.status, 1);
  EXPECT_NE(narrow.err.find("narrower than the step"), std::string::npos) << narrow.err;
  EXPECT_EQ(
      RunCli({"grid", "--region", "0/1/0/1", "--step", "0.5", "--registration", "area"}).status, 2);
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
