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
      *GetParam().variable
          ? std::vector<std::string>{"NETCDF:\"" + path + "\":declination",
                                     "NETCDF:\"" + path + "\":total_intensity_rate"}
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
      {{"--format", "geotiff", "grid", "-o", dir / "g.tif", "--type", "int16"},
       2,
       "--type int16: use float32 or float64"},
      {{"--format", "csv", "grid", "-o", dir / "g.csv", "--type", "float32"},
       2,
       "only a raster (-o FILE.tif or FILE.nc) has a band type"},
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

// The decimal a node coordinate names, as the double strtod reads it: "45.1" from 451 tenths.
double Decimal(long units, int decimals) {
  long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const long whole = std::labs(units) / scale, rest = std::labs(units) % scale;
  std::string text = std::string(units < 0 ? "-" : "") + std::to_string(whole) + ".";
  const std::string digits = std::to_string(rest);
  text += std::string(static_cast<std::size_t>(decimals) - digits.size(), '0') + digits;
  return std::stod(text);
}

// A one-dimensional coordinate variable of a NetCDF file, read with GDAL's multidimensional API.
std::vector<double> CoordinateVariable(const std::string& path, const char* name) {
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_MULTIDIM_RASTER | GDAL_OF_READONLY,
                                    nullptr, nullptr, nullptr);
  std::vector<double> values;
  if (dataset == nullptr) return values;
  GDALGroupH root = GDALDatasetGetRootGroup(dataset);
  GDALMDArrayH array = root ? GDALGroupOpenMDArray(root, name, nullptr) : nullptr;
  if (array != nullptr) {
    std::size_t count = 0;
    GDALDimensionH* dimensions = GDALMDArrayGetDimensions(array, &count);
    if (count == 1) {
      values.resize(static_cast<std::size_t>(GDALDimensionGetSize(dimensions[0])));
      const GUInt64 start[1] = {0};
      const std::size_t sizes[1] = {values.size()};
      GDALExtendedDataTypeH type = GDALExtendedDataTypeCreate(GDT_Float64);
      if (!GDALMDArrayRead(array, start, sizes, nullptr, nullptr, type, values.data(), nullptr, 0))
        values.clear();
      GDALExtendedDataTypeRelease(type);
    }
    GDALReleaseDimensions(dimensions, count);
    GDALMDArrayRelease(array);
  }
  if (root != nullptr) GDALGroupRelease(root);
  GDALClose(dataset);
  return values;
}

// Every node coordinate a raster gives is the double nearest the decimal it names (45.1, not
// 45.100000000000001 nor 44.99999999999999 for 45): the NetCDF file's lat and lon variables
// node by node, and the GeoTIFF's corner and steps, from which a reader computes the nodes. The
// steps of a fitted grid (10 / 3 degrees) are the double nearest the quotient.
TEST(GisGridCommand, node_coordinates_are_the_doubles_nearest_their_decimals) {
  TempDir dir;
  struct Region {
    const char* region;
    const char* step;
    long west, north;  // in units of the step's last decimal
    long step_units;
    int decimals, columns, rows;
  };
  const Region kRegions[] = {
      {"5/15/45/55", "0.1", 50, 550, 1, 1, 101, 101},
      {"-10.3/-9.1/-33.7/-32.2", "0.03", -1030, -3220, 3, 2, 41, 51},
  };
  for (const Region& g : kRegions) {
    SCOPED_TRACE(g.region);
    const std::string nc = dir / "g.nc", tif = dir / "g.tif";
    for (const std::string& path : {nc, tif}) {
      const auto r = RunCli({"grid", "--region=" + std::string(g.region), "--step", g.step,
                             "--date", "2026-01-15", "-o", path});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::vector<double> lon = CoordinateVariable(nc, "lon");
    const std::vector<double> lat = CoordinateVariable(nc, "lat");
    ASSERT_EQ(lon.size(), static_cast<std::size_t>(g.columns));
    ASSERT_EQ(lat.size(), static_cast<std::size_t>(g.rows));
    for (int c = 0; c < g.columns; ++c)
      EXPECT_EQ(lon[c], Decimal(g.west + c * g.step_units, g.decimals)) << "column " << c;
    // Stored from south to north or north to south, every latitude is one of the rows'.
    const bool northFirst = lat.front() > lat.back();
    for (int i = 0; i < g.rows; ++i) {
      const int row = northFirst ? i : g.rows - 1 - i;
      EXPECT_EQ(lat[i], Decimal(g.north - row * g.step_units, g.decimals)) << "row " << row;
    }
    const auto dataset = test::OpenForReading(tif, GDAL_OF_RASTER);
    ASSERT_TRUE(dataset);
    double transform[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(dataset.get(), transform), CE_None);
    // The corners lie half a step beyond the first nodes: one more decimal.
    EXPECT_EQ(transform[0], Decimal(10 * g.west - 5 * g.step_units, g.decimals + 1));
    EXPECT_EQ(transform[3], Decimal(10 * g.north + 5 * g.step_units, g.decimals + 1));
    EXPECT_EQ(transform[1], Decimal(g.step_units, g.decimals));
    EXPECT_EQ(transform[5], -Decimal(g.step_units, g.decimals));
  }
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
