// `kelvor-cli grid -o FILE.tif|.nc`: the raster holds, node for node and to the last bit, the
// numbers `field` gives for the same points, one band per element, with the grid's
// georeferencing; a format the file name does not match, or a raster without -o, is refused and
// leaves nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_test_support.h"

#if KELVOR_TEST_GDAL
#include <cpl_string.h>

#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

struct RasterCase {
  const char* file;
  // Only whether it is empty matters: a non-empty value selects NetCDF's subdataset names, band 1
  // and the test's suffix.
  const char* variable;  // a NetCDF file opens through its variables
};

class GridRaster : public ::testing::TestWithParam<RasterCase> {};

// The value of band `band` (from 1) at column, row of the dataset.
double Node(void* dataset, int band, int column, int row) {
  // A 1 by 1 window read into a 1 by 1 buffer involves no resampling, and GDT_Float64 keeps a
  // stored double unrounded. A failed read is reported and the function still returns.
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
    const std::vector<double> lon = test::CoordinateVariable(nc, "lon");
    const std::vector<double> lat = test::CoordinateVariable(nc, "lat");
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

// A NetCDF file as a CF checker sees it, read with GDAL's multidimensional API: the global
// attributes, and each variable's dimensions, attributes (as text) and values.
struct NcVariable {
  std::vector<std::string> dimensions;
  std::map<std::string, std::string> attributes;
  std::vector<double> values;
};
struct NcFile {
  std::map<std::string, std::string> attributes;
  std::map<std::string, NcVariable> variables;
};

std::map<std::string, std::string> Attributes(GDALAttributeH* list, std::size_t count) {
  std::map<std::string, std::string> attributes;
  for (std::size_t i = 0; i < count; ++i) {
    GDALExtendedDataTypeH type = GDALAttributeGetDataType(list[i]);
    const bool text = GDALExtendedDataTypeGetClass(type) == GEDTC_STRING;
    GDALExtendedDataTypeRelease(type);
    // Numbers as their shortest round-trip text is more than the checks here need: 17 digits.
    std::string value;
    if (text) {
      const char* read = GDALAttributeReadAsString(list[i]);
      value = read != nullptr ? read : "";
    } else {
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", GDALAttributeReadAsDouble(list[i]));
      value = number;
    }
    attributes[GDALAttributeGetName(list[i])] = value;
  }
  GDALReleaseAttributes(list, count);
  return attributes;
}

NcFile ReadNetCdf(const std::string& path) {
  GDALAllRegister();
  NcFile file;
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_MULTIDIM_RASTER | GDAL_OF_READONLY,
                                    nullptr, nullptr, nullptr);
  if (dataset == nullptr) return file;
  GDALGroupH root = GDALDatasetGetRootGroup(dataset);
  std::size_t count = 0;
  // Every variable and attribute: GDAL otherwise keeps crs, units and grid_mapping to itself (as
  // the CRS and the unit).
  const char* const all[] = {"SHOW_ALL=YES", nullptr};
  GDALAttributeH* global = GDALGroupGetAttributes(root, &count, const_cast<char**>(all));
  file.attributes = Attributes(global, count);
  char** names = GDALGroupGetMDArrayNames(root, const_cast<char**>(all));
  for (char** name = names; name != nullptr && *name != nullptr; ++name) {
    GDALMDArrayH array = GDALGroupOpenMDArray(root, *name, nullptr);
    NcVariable& variable = file.variables[*name];
    GDALAttributeH* attributes = GDALMDArrayGetAttributes(array, &count, const_cast<char**>(all));
    variable.attributes = Attributes(attributes, count);
    std::size_t rank = 0;
    GDALDimensionH* dimensions = GDALMDArrayGetDimensions(array, &rank);
    std::vector<GUInt64> start(std::max<std::size_t>(rank, 1), 0);
    std::vector<std::size_t> sizes(std::max<std::size_t>(rank, 1), 1);
    for (std::size_t d = 0; d < rank; ++d) {
      variable.dimensions.push_back(GDALDimensionGetName(dimensions[d]));
      sizes[d] = static_cast<std::size_t>(GDALDimensionGetSize(dimensions[d]));
    }
    GDALReleaseDimensions(dimensions, rank);
    variable.values.resize(static_cast<std::size_t>(GDALMDArrayGetTotalElementsCount(array)));
    GDALExtendedDataTypeH type = GDALExtendedDataTypeCreate(GDT_Float64);
    if (!GDALMDArrayRead(array, start.data(), sizes.data(), nullptr, nullptr, type,
                         variable.values.data(), nullptr, 0))
      variable.values.clear();
    GDALExtendedDataTypeRelease(type);
    GDALMDArrayRelease(array);
  }
  CSLDestroy(names);
  GDALGroupRelease(root);
  GDALClose(dataset);
  return file;
}

// An attribute of a variable, or "(none)".
std::string Attribute(const NcVariable& variable, const std::string& key) {
  const auto found = variable.attributes.find(key);
  return found != variable.attributes.end() ? found->second : "(none)";
}

// What a CF 1.8 checker asks of a grid's file: the conventions named; each data variable named
// by its element, in UDUNITS units, with a long_name and no invented standard_name, its
// grid_mapping a grid mapping variable and its coordinates the scalar time and height
// coordinates; time in CF units and calendar on the grid's date; height in metres, positive up,
// saying what it is measured from; lat and lon in their CF units. Each case differs in date
// (a date or a decimal year) and height reference.
TEST(GisGridCommand, netcdf_follows_the_cf_conventions) {
  struct Case {
    std::vector<std::string> args;
    double days;  // since 1900-01-01
    double height;
    const char* height_name;
    const char* height_from;  // in its long_name
  };
  const std::vector<Case> cases = {
      {{"--date", "2026-03-01"}, 46080, 0, "height_above_mean_sea_level", "mean sea level"},
      {{"--decimal-year", "2025.5", "--height", "1500", "--height-ref", "ellipsoid"},
       45656 + 182.5,
       1500,
       "height_above_reference_ellipsoid",
       "WGS 84 ellipsoid"},
  };
  const std::map<std::string, std::string> kUnits = {{"declination", "degree"},
                                                     {"total_intensity_rate", "nT/year"},
                                                     {"inclination_rate", "degree/year"},
                                                     {"north", "nT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    const std::string path = dir / "g.nc";
    std::vector<std::string> args = {"grid",
                                     "--region",
                                     "-10/20/-30/40",
                                     "--step",
                                     "10",
                                     "--element",
                                     "declination,total_intensity_rate,inclination_rate,north",
                                     "-o",
                                     path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const NcFile file = ReadNetCdf(path);
    ASSERT_FALSE(file.variables.empty());
    EXPECT_EQ(file.attributes.at("Conventions"), "CF-1.8");
    int data = 0;
    for (const auto& [name, variable] : file.variables) {
      SCOPED_TRACE(name);
      if (variable.dimensions != std::vector<std::string>{"lat", "lon"}) continue;
      ++data;
      ASSERT_TRUE(kUnits.count(name)) << "a data variable not named by its element";
      EXPECT_EQ(Attribute(variable, "units"), kUnits.at(name));
      EXPECT_NE(Attribute(variable, "long_name"), "(none)");
      EXPECT_EQ(Attribute(variable, "standard_name"), "(none)");
      const std::string mapping = Attribute(variable, "grid_mapping");
      ASSERT_TRUE(file.variables.count(mapping)) << mapping;
      EXPECT_EQ(Attribute(file.variables.at(mapping), "grid_mapping_name"), "latitude_longitude");
      EXPECT_EQ(Attribute(variable, "coordinates"), "time height");
    }
    EXPECT_EQ(data, 4);
    ASSERT_TRUE(file.variables.count("time") && file.variables.count("height"));
    const NcVariable& time = file.variables.at("time");
    EXPECT_TRUE(time.dimensions.empty());
    EXPECT_EQ(Attribute(time, "standard_name"), "time");
    EXPECT_EQ(Attribute(time, "units"), "days since 1900-01-01 00:00:00");
    EXPECT_EQ(Attribute(time, "calendar"), "proleptic_gregorian");
    EXPECT_EQ(time.values, std::vector<double>{c.days});
    const NcVariable& height = file.variables.at("height");
    EXPECT_TRUE(height.dimensions.empty());
    EXPECT_EQ(Attribute(height, "standard_name"), c.height_name);
    EXPECT_EQ(Attribute(height, "units"), "m");
    EXPECT_EQ(Attribute(height, "positive"), "up");
    EXPECT_NE(Attribute(height, "long_name").find(c.height_from), std::string::npos)
        << Attribute(height, "long_name");
    EXPECT_EQ(height.values, std::vector<double>{c.height});
    EXPECT_EQ(Attribute(file.variables.at("lat"), "units"), "degrees_north");
    EXPECT_EQ(Attribute(file.variables.at("lon"), "units"), "degrees_east");
  }
}

// --type float32 gives each node the float nearest its Float64 value, in both formats; without
// it the bands are Float64.
TEST(GisGridCommand, float32_rasters_hold_the_float64_values_rounded) {
  TempDir dir;
  for (const char* extension : {".tif", ".nc"}) {
    SCOPED_TRACE(extension);
    const std::string wide = dir / (std::string("g64") + extension),
                      narrow = dir / (std::string("g32") + extension);
    for (const auto& [path, type] : {std::pair{wide, "float64"}, {narrow, "float32"}}) {
      const auto r =
          RunCli({"grid", "--region", "-180/180/-90/90", "--step", "30", "--date", "2026-03-01",
                  "--element", "declination,total_intensity", "--type", type, "-o", path});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    for (const char* element : {"declination", "total_intensity"}) {
      SCOPED_TRACE(element);
      const bool nc = std::string(extension) == ".nc";
      const auto name = [&](const std::string& path) {
        return nc ? "NETCDF:\"" + path + "\":" + element : path;
      };
      const int band = nc || std::string(element) == "declination" ? 1 : 2;
      const auto full = test::OpenForReading(name(wide), GDAL_OF_RASTER);
      const auto half = test::OpenForReading(name(narrow), GDAL_OF_RASTER);
      ASSERT_TRUE(full && half);
      EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(full.get(), band)), GDT_Float64);
      EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(half.get(), band)), GDT_Float32);
      for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 13; ++column) {
          const double value = Node(full.get(), band, column, row);
          const double rounded = Node(half.get(), band, column, row);
          if (std::isnan(value))
            EXPECT_TRUE(std::isnan(rounded)) << row << "," << column;
          else
            EXPECT_EQ(rounded, static_cast<double>(static_cast<float>(value)))
                << row << "," << column;
        }
    }
  }
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
