// `kelvor-cli grid -o FILE.tif|.nc`: the raster holds, node for node and to the last bit, the
// numbers `field` gives for the same points, one band per element, with the grid's
// georeferencing; a format the file name does not match, or a raster without -o, is refused and
// leaves nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_test_support.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

struct RasterCase {
  const char* file;
  const char* variable;  // a NetCDF file opens through its variables
};

class GridRaster : public ::testing::TestWithParam<RasterCase> {};

// The value of band `band` (from 1) at column, row of the dataset.
double Node(void* dataset, int band, int column, int row) {
  double value = 0;
  GDALRasterBandH handle = GDALGetRasterBand(dataset, band);
  EXPECT_EQ(GDALRasterIO(handle, GF_Read, column, row, 1, 1, &value, 1, 1, GDT_Float64, 0, 0),
            CE_None);
  return value;
}

TEST_P(GridRaster, holds_what_field_gives_at_every_node_it_is_asked_for) {
  TempDir dir;
  const std::string path = dir / GetParam().file;
  const auto r =
      RunCli({"grid", "--region", "-10/20/-30/40", "--step", "10", "--date", "2026-03-01",
              "--element", "declination,total_intensity_rate", "-o", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> names =
      *GetParam().variable ? std::vector<std::string>{"NETCDF:\"" + path + "\":Band1",
                                                      "NETCDF:\"" + path + "\":Band2"}
                           : std::vector<std::string>{path, path};
  for (int element = 0; element < 2; ++element) {
    const auto dataset = test::OpenForReading(names[element], GDAL_OF_RASTER);
    ASSERT_TRUE(dataset) << names[element];
    ASSERT_EQ(GDALGetRasterXSize(dataset.get()), 4);
    ASSERT_EQ(GDALGetRasterYSize(dataset.get()), 8);
    double transform[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(dataset.get(), transform), CE_None);
    EXPECT_EQ(transform[0], -15);
    EXPECT_EQ(transform[1], 10);
    EXPECT_EQ(transform[3], 45);
    EXPECT_EQ(transform[5], -10);
    const int band = *GetParam().variable ? 1 : element + 1;
    for (const auto& [column, row] : {std::pair{0, 0}, {3, 7}, {1, 4}}) {
      const auto field =
          RunCli({"--format", "json", "field", "--date", "2026-03-01", "--lat",
                  std::to_string(40 - 10 * row), "--lon", std::to_string(-10 + 10 * column)});
      ASSERT_EQ(field.status, 0) << field.err;
      const auto json = nlohmann::json::parse(field.out);
      const char* key = element == 0 ? "declination" : "total_intensity_rate";
      EXPECT_EQ(Node(dataset.get(), band, column, row), json[key].get<double>())
          << key << " at column " << column << ", row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Gis, GridRaster,
                         ::testing::Values(RasterCase{"grid.tif", ""}, RasterCase{"grid.nc", "1"}),
                         [](const auto& info) {
                           return std::string(*info.param.variable ? "netcdf" : "geotiff");
                         });

TEST(GisGridCommand, refuses_a_raster_it_cannot_write_and_leaves_nothing) {
  TempDir dir, fifoDir;
  // A FIFO without a reader: refused at once, not after a reader has come.
  ASSERT_EQ(::mkfifo((fifoDir / "g.tif").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--format", "geotiff", "grid"}, 2, "a raster is written to a file; give -o FILE"},
      {{"--format", "netcdf", "grid", "-o", dir / "g.tif"}, 2, "g.tif"},
      {{"--format", "csv", "grid", "-o", dir / "g.tif"}, 2, "names a GeoTIFF file, but --format"},
      {{"--format", "geotiff", "grid", "-o", dir / "out.csv"},
       2,
       "its name ends in .csv, not .tif"},
      {{"--format", "geotiff", "grid", "-o", fifoDir / "g.tif"},
       1,
       "a GeoTIFF needs a regular file"},
      {{"--format", "geotiff", "grid", "-o", dir / "missing/g.tif"}, 1, "cannot write"},
      {{"--format", "geotiff", "field", "--lat", "1", "--lon", "2"}, 2, "only grid writes rasters"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[2] == "grid")
      args.insert(args.end(), {"--region", "0/10/0/10", "--step", "5", "--date", "2026-01-01"});
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
