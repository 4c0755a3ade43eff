// `kelvor-cli grid --from --to --date-step`, `--cog` and `--crs`: a grid on several dates is one
// file (GeoTIFF bands date-major, a NetCDF time dimension, a date column in text) whose every
// date holds what `field` gives on that date with that date's model; a Cloud-Optimized GeoTIFF is
// tiled with overviews and holds the plain GeoTIFF's nodes; a projected grid's nodes lie where
// GDAL's own transformation puts them and hold what `field` gives there. What a format cannot
// hold, or a projection cannot represent, is refused and leaves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

double Node(void* dataset, int band, int column, int row) {
  double value = 0;
  GDALRasterBandH handle = GDALGetRasterBand(dataset, band);
  EXPECT_EQ(GDALRasterIO(handle, GF_Read, column, row, 1, 1, &value, 1, 1, GDT_Float64, 0, 0),
            CE_None);
  return value;
}

nlohmann::json Field(const std::string& date, double lat, double lon) {
  char latText[32], lonText[32];
  std::snprintf(latText, sizeof latText, "%.17g", lat);
  std::snprintf(lonText, sizeof lonText, "%.17g", lon);
  const auto r =
      RunCli({"--format", "json", "field", "--date", date, "--lat", latText, "--lon", lonText});
  EXPECT_EQ(r.status, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

// The dates straddle 2010, where the automatic model changes from IGRF-14 to WMM-2010: each date
// records its own model, and its nodes are that model's.
const std::vector<std::string> kDates = {"2005-07-01", "2010-07-01", "2015-07-01"};
const std::vector<std::string> kModels = {"IGRF14", "WMM-2010", "WMM-2015v2"};
const std::vector<std::string> kSeries = {
    "grid",       "--region",  "-10/20/-30/40",     "--step",
    "10",         "--element", "declination,north", "--from",
    "2005-07-01", "--to",      "2019-01-01",        "--date-step",
    "5y"};

// Bands in date-major order: band d * 2 + e + 1 is element e on date d, named with its date and
// carrying the date and model as metadata.
TEST(GisGridDates, a_geotiff_has_a_band_per_date_and_element_date_major) {
  TempDir dir;
  const std::string path = dir / "s.tif";
  std::vector<std::string> args = kSeries;
  args.insert(args.end(), {"-o", path});
  const auto r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto dataset = test::OpenForReading(path, GDAL_OF_RASTER);
  ASSERT_TRUE(dataset);
  ASSERT_EQ(GDALGetRasterCount(dataset.get()), 6);
  EXPECT_EQ(test::Item(dataset.get(), "model"), "(none)");  // each date has its own
  const char* elements[] = {"declination", "north"};
  for (int d = 0; d < 3; ++d)
    for (int e = 0; e < 2; ++e) {
      SCOPED_TRACE(kDates[d] + " " + elements[e]);
      GDALRasterBandH band = GDALGetRasterBand(dataset.get(), d * 2 + e + 1);
      EXPECT_EQ(std::string(GDALGetDescription(band)), std::string(elements[e]) + " " + kDates[d]);
      EXPECT_EQ(test::Item(band, "date"), kDates[d]);
      EXPECT_EQ(test::Item(band, "element"), elements[e]);
      EXPECT_EQ(test::Item(band, "model"), kModels[d]);
      for (const auto& [column, row] : {std::pair{0, 0}, {3, 7}}) {
        const auto field = Field(kDates[d], 40 - 10 * row, -10 + 10 * column);
        EXPECT_EQ(Node(dataset.get(), d * 2 + e + 1, column, row), field[elements[e]].get<double>())
            << column << "," << row;
      }
    }
}

// One variable per element of (time, lat, lon), the time coordinate on the dates, and a model
// variable of the time.
TEST(GisGridDates, a_netcdf_file_has_a_time_dimension_and_each_dates_model) {
  TempDir dir;
  const std::string path = dir / "s.nc";
  std::vector<std::string> args = kSeries;
  args.insert(args.end(), {"-o", path});
  const auto r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_MULTIDIM_RASTER | GDAL_OF_READONLY,
                                    nullptr, nullptr, nullptr);
  ASSERT_NE(dataset, nullptr);
  GDALGroupH root = GDALDatasetGetRootGroup(dataset);
  // 2005-07-01, 2010-07-01 and 2015-07-01 in days since 1900-01-01.
  const std::vector<double> days = {38532, 40358, 42184};
  GDALMDArrayH time = GDALGroupOpenMDArray(root, "time", nullptr);
  ASSERT_NE(time, nullptr);
  std::vector<double> times(3);
  const GUInt64 start[3] = {0, 0, 0};
  const std::size_t count[3] = {3, 1, 1};
  GDALExtendedDataTypeH doubles = GDALExtendedDataTypeCreate(GDT_Float64);
  ASSERT_TRUE(
      GDALMDArrayRead(time, start, count, nullptr, nullptr, doubles, times.data(), nullptr, 0));
  EXPECT_EQ(times, days);
  GDALMDArrayRelease(time);
  GDALMDArrayH model = GDALGroupOpenMDArray(root, "model", nullptr);
  ASSERT_NE(model, nullptr);
  GDALExtendedDataTypeH strings = GDALExtendedDataTypeCreateString(0);
  std::vector<char*> names(3, nullptr);
  ASSERT_TRUE(
      GDALMDArrayRead(model, start, count, nullptr, nullptr, strings, names.data(), nullptr, 0));
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(std::string(names[d] ? names[d] : ""), kModels[d]);
    CPLFree(names[d]);
  }
  GDALExtendedDataTypeRelease(strings);
  GDALMDArrayRelease(model);
  for (const char* element : {"declination", "north"}) {
    SCOPED_TRACE(element);
    GDALMDArrayH array = GDALGroupOpenMDArray(root, element, nullptr);
    ASSERT_NE(array, nullptr);
    std::size_t rank = 0;
    GDALDimensionH* dimensions = GDALMDArrayGetDimensions(array, &rank);
    ASSERT_EQ(rank, 3u);
    EXPECT_STREQ(GDALDimensionGetName(dimensions[0]), "time");
    EXPECT_STREQ(GDALDimensionGetName(dimensions[1]), "lat");
    EXPECT_STREQ(GDALDimensionGetName(dimensions[2]), "lon");
    GDALReleaseDimensions(dimensions, rank);
    // lat runs as GDAL stores it (south to north): the north-west node is the last row's first.
    for (int d = 0; d < 3; ++d)
      for (const auto& [lonIndex, lat] : {std::pair{0, 40}, {3, -30}}) {
        const GUInt64 at[3] = {static_cast<GUInt64>(d), static_cast<GUInt64>((lat + 30) / 10),
                               static_cast<GUInt64>(lonIndex)};
        const std::size_t one[3] = {1, 1, 1};
        double value = 0;
        ASSERT_TRUE(GDALMDArrayRead(array, at, one, nullptr, nullptr, doubles, &value, nullptr, 0));
        EXPECT_EQ(value, Field(kDates[d], lat, -10 + 10 * lonIndex)[element].get<double>())
            << kDates[d] << " " << lat;
      }
    GDALMDArrayRelease(array);
  }
  GDALExtendedDataTypeRelease(doubles);
  GDALGroupRelease(root);
  GDALClose(dataset);
}

// CSV names each row's date when there are several (one header, the dates in order, each with
// its model); one date from --from to --to has no date column.
TEST(GisGridDates, text_rows_name_their_date_when_there_are_several) {
  const auto r = RunCli({"grid", "--region", "0/10/40/45", "--step", "5", "--from", "2009-01-01",
                         "--to", "2011-01-01", "--date-step", "2y"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = test::Lines(r.out);
  ASSERT_EQ(lines.size(), 1u + 2 * 6);
  EXPECT_EQ(lines[0],
            "latitude,longitude,height,height_ref,date,decimal_year,declination,geoid_height,"
            "model");
  EXPECT_EQ(lines[1].substr(0, 26), "45,0,0,msl,2009-01-01,2009");
  EXPECT_NE(lines[1].find("IGRF14"), std::string::npos);
  EXPECT_EQ(lines[7].substr(0, 26), "45,0,0,msl,2011-01-01,2011");
  EXPECT_NE(lines[7].find("WMM-2010"), std::string::npos);
  const auto one = RunCli({"grid", "--region", "0/10/40/45", "--step", "5", "--from", "2009-01-01",
                           "--to", "2009-06-01"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(test::Lines(one.out)[0].find(",date,"), std::string::npos);
}

// A Cloud-Optimized GeoTIFF: tiled, with overviews, laid out as a COG, and its full-resolution
// nodes those of the plain GeoTIFF.
TEST(GisGridCog, is_tiled_with_overviews_and_holds_the_same_nodes) {
  TempDir dir;
  const std::string plain = dir / "g.tif", cog = dir / "c.tif";
  for (const std::string& path : {plain, cog}) {
    std::vector<std::string> args = {"grid",       "--region", "-180/180/-90/90",
                                     "--step",     "0.25",     "--date",
                                     "2026-01-01", "-o",       path};
    if (path == cog) args.push_back("--cog");
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(dir.List().size(), 2u);  // nothing left beside them
  const auto a = test::OpenForReading(plain, GDAL_OF_RASTER);
  const auto b = test::OpenForReading(cog, GDAL_OF_RASTER);
  ASSERT_TRUE(a && b);
  const char* layout = GDALGetMetadataItem(b.get(), "LAYOUT", "IMAGE_STRUCTURE");
  EXPECT_STREQ(layout ? layout : "", "COG");
  EXPECT_EQ(test::Item(b.get(), "AREA_OR_POINT"), "Point");
  GDALRasterBandH band = GDALGetRasterBand(b.get(), 1);
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(band, &blockX, &blockY);
  EXPECT_EQ(blockX, 512);
  EXPECT_EQ(blockY, 512);
  EXPECT_GE(GDALGetOverviewCount(band), 1);
  const int columns = GDALGetRasterXSize(a.get()), rows = GDALGetRasterYSize(a.get());
  ASSERT_EQ(GDALGetRasterXSize(b.get()), columns);
  ASSERT_EQ(GDALGetRasterYSize(b.get()), rows);
  std::vector<double> left(static_cast<std::size_t>(columns)), right(left.size());
  for (int row = 0; row < rows; row += 97) {
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(a.get(), 1), GF_Read, 0, row, columns, 1, left.data(),
                           columns, 1, GDT_Float64, 0, 0),
              CE_None);
    ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, row, columns, 1, right.data(), columns, 1, GDT_Float64,
                           0, 0),
              CE_None);
    for (int c = 0; c < columns; ++c)
      if (!(std::isnan(left[c]) && std::isnan(right[c]))) {
        ASSERT_EQ(left[c], right[c]) << row << "," << c;
      }
  }
  double a6[6] = {}, b6[6] = {};
  GDALGetGeoTransform(a.get(), a6);
  GDALGetGeoTransform(b.get(), b6);
  EXPECT_EQ(std::vector<double>(a6, a6 + 6), std::vector<double>(b6, b6 + 6));
}

// How a projection's grid north lies from true north at a node: as the UTM grid of `field`'s
// grid_variation (a UTM zone's own nodes), along the central meridian of a north or south polar
// stereographic projection (the convergence the longitude from it, or its negative), or
// everywhere north (Web Mercator).
enum class GridNorth { kUtm, kPolarNorth, kPolarSouth, kNorth };

struct CrsCase {
  const char* crs;
  int epsg;
  const char* region;
  const char* step;
  GridNorth north;
  double central_meridian;
};

// An angle in degrees taken into [-180, 180).
double Wrapped(double angle) {
  const double wrapped = std::fmod(angle + 180.0, 360.0);
  return (wrapped < 0 ? wrapped + 360.0 : wrapped) - 180.0;
}

class GisGridCrs : public ::testing::TestWithParam<CrsCase> {};

// Each node's longitude and latitude (the CSV's) are where GDAL's transformation of its easting
// and northing puts them; the GeoTIFF is in that CRS with the grid's corner and step, and its
// values are what `field` gives at the node's longitude and latitude, to the last bit. The grid
// variation is from the projection's grid north.
TEST_P(GisGridCrs, nodes_lie_where_gdal_puts_them_and_hold_what_field_gives_there) {
  const CrsCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "p.tif";
  const std::vector<std::string> common = {
      "grid",   "--crs",      c.crs,       "--region=" + std::string(c.region), "--step", c.step,
      "--date", "2026-01-01", "--element", "declination,grid_variation"};
  std::vector<std::string> tif = common;
  tif.insert(tif.end(), {"-o", path});
  const auto written = RunCli(tif);
  ASSERT_EQ(written.status, 0) << written.err;
  std::vector<std::string> json = {"--format", "json"};
  json.insert(json.end(), common.begin(), common.end());
  const auto rows = RunCli(json);
  ASSERT_EQ(rows.status, 0) << rows.err;
  const auto dataset = test::OpenForReading(path, GDAL_OF_RASTER);
  ASSERT_TRUE(dataset);
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset.get());
  ASSERT_NE(srs, nullptr);
  const char* code = OSRGetAuthorityCode(srs, nullptr);
  EXPECT_EQ(std::string(code ? code : ""), std::to_string(c.epsg));
  double transform[6] = {};
  ASSERT_EQ(GDALGetGeoTransform(dataset.get(), transform), CE_None);
  const double step = std::stod(c.step);
  EXPECT_EQ(transform[1], step);
  EXPECT_EQ(transform[5], -step);
  // GDAL's transformation, easting and northing to longitude and latitude in that order.
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs84, 4326);
  OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
  OGRSpatialReferenceH source = OSRClone(srs);
  OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH toWgs84 = OCTNewCoordinateTransformation(source, wgs84);
  ASSERT_NE(toWgs84, nullptr);
  const int columns = GDALGetRasterXSize(dataset.get());
  int index = 0, checked = 0;
  for (const std::string& line : test::Lines(rows.out)) {
    const auto node = nlohmann::json::parse(line);
    const int row = index / columns, column = index % columns;
    ++index;
    double x = node["x"].get<double>(), y = node["y"].get<double>();
    EXPECT_EQ(x, transform[0] + (column + 0.5) * step);
    EXPECT_EQ(y, transform[3] - (row + 0.5) * step);
    ASSERT_TRUE(OCTTransform(toWgs84, 1, &x, &y, nullptr));
    const double lat = node["latitude"].get<double>(), lon = node["longitude"].get<double>();
    EXPECT_NEAR(lon, x, 1e-9) << index;
    EXPECT_NEAR(lat, y, 1e-9) << index;
    const double value = Node(dataset.get(), 1, column, row);
    EXPECT_EQ(value, node["declination"].get<double>()) << index;
    const double variation = node["grid_variation"].get<double>();
    EXPECT_EQ(Node(dataset.get(), 2, column, row), variation) << index;
    double convergence = 0;
    if (c.north == GridNorth::kPolarNorth) convergence = lon - c.central_meridian;
    if (c.north == GridNorth::kPolarSouth) convergence = c.central_meridian - lon;
    if (c.north != GridNorth::kUtm) {
      EXPECT_NEAR(Wrapped(variation - Wrapped(value - convergence)), 0, 1e-7) << index;
    }
    if (index % 7 == 1 || c.north == GridNorth::kUtm) {
      const auto field = Field("2026-01-01", lat, lon);
      EXPECT_EQ(value, field["declination"].get<double>()) << index;
      if (c.north == GridNorth::kUtm) {
        EXPECT_NEAR(variation, field["grid_variation"].get<double>(), 1e-7) << index;
      }
      ++checked;
    }
  }
  EXPECT_EQ(index, columns * GDALGetRasterYSize(dataset.get()));
  EXPECT_GT(checked, 0);
  OCTDestroyCoordinateTransformation(toWgs84);
  OSRRelease(source);
  OSRRelease(wgs84);
}

INSTANTIATE_TEST_SUITE_P(
    Gis, GisGridCrs,
    ::testing::Values(CrsCase{"EPSG:32633", 32633, "300000/700000/5000000/5400000", "50000",
                              GridNorth::kUtm, 15},
                      CrsCase{"epsg:32759", 32759, "400000/600000/4800000/5000000", "50000",
                              GridNorth::kUtm, 171},
                      CrsCase{"EPSG:3413", 3413, "-3000000/3000000/-3000000/3000000", "1000000",
                              GridNorth::kPolarNorth, -45},
                      CrsCase{"EPSG:3995", 3995, "-3000000/3000000/-3000000/3000000", "1000000",
                              GridNorth::kPolarNorth, 0},
                      CrsCase{"EPSG:3031", 3031, "-2000000/2000000/-2000000/2000000", "1000000",
                              GridNorth::kPolarSouth, 0},
                      CrsCase{"EPSG:5041", 5041, "1000000/3000000/1000000/3000000", "500000",
                              GridNorth::kPolarNorth, 0},
                      CrsCase{"EPSG:5042", 5042, "1000000/3000000/1000000/3000000", "500000",
                              GridNorth::kPolarSouth, 0},
                      CrsCase{"EPSG:3857", 3857, "-2000000/2000000/4000000/7000000", "500000",
                              GridNorth::kNorth, 0}),
    [](const auto& info) { return "epsg_" + std::to_string(info.param.epsg); });

// A region past the CRS's published area of use is computed (the projection holds there) with
// a warning naming the area; one within it says nothing.
TEST(GisGridProjection, warns_of_a_region_past_the_crs_area_of_use) {
  struct Case {
    const char* crs;
    const char* region;
    bool warns;
  };
  const Case cases[] = {
      {"EPSG:32633", "300000/700000/5000000/5400000", false},
      {"EPSG:32633", "100000/900000/5000000/5400000", true},  // 10.4 to 19.6 E at 45 N
      {"EPSG:3413", "-2000000/2000000/-2000000/2000000", false},
      {"EPSG:3413", "-6000000/6000000/-6000000/6000000", true},  // below 60 N
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crs) + " " + c.region);
    const auto r = RunCli({"grid", "--crs", c.crs, "--region=" + std::string(c.region), "--step",
                           "100000", "--date", "2026-01-01"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("outside the area of use of " + std::string(c.crs)) != std::string::npos,
              c.warns)
        << r.err;
  }
}

TEST(GisGridDates, refuses_what_a_format_or_projection_cannot_hold_and_leaves_nothing) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string tif = dir / "g.tif", nc = dir / "g.nc";
  const std::vector<Case> cases = {
      // 3 elements on 21 916 days: 65 748 bands.
      {{"--from", "1960-01-01", "--to", "2019-12-31", "--date-step", "1d", "--element",
        "declination,north,east", "-o", tif},
       1,
       "a GeoTIFF holds at most 65535 bands"},
      {{"--from", "1800-01-01", "--to", "2099-12-31", "--date-step", "1d", "-o", nc},
       1,
       "more than 100000 steps"},
      {{"--from", "2020-01-01", "--to", "2019-01-01", "-o", nc}, 1, "before the start date"},
      {{"--from", "2020-01-01", "--to", "2021-01-01", "--date-step", "0y"}, 2, "--date-step"},
      {{"--from", "2020-01-01", "--to", "2021-01-01", "--date", "2020-06-01"}, 2, "excludes"},
      {{"--from", "2020-01-01"}, 2, "--to"},
      {{"--cog", "-o", nc}, 2, "--cog: only a GeoTIFF"},
      {{"--cog"}, 2, "--cog: only a GeoTIFF"},
      {{"--crs", "EPSG:4326", "-o", tif}, 1, "--crs EPSG:4326: not a projection"},
      {{"--crs", "EPSG:99999999999", "-o", tif}, 1, "give EPSG:CODE"},
      {{"--crs", "UTM33", "-o", tif}, 1, "give EPSG:CODE"},
      {{"--crs", "EPSG:32633", "-o", nc}, 2, "not NetCDF"},
      // Web Mercator's world ends 20 037 508 m east.
      {{"--crs", "EPSG:3857", "--region=19000000/21000000/0/100000", "--step", "100000", "-o", tif},
       1,
       "outside what the projection represents"},
      {{"--crs", "EPSG:32633", "--region=1/2/3", "--step", "1", "-o", tif},
       2,
       "XMIN/XMAX/YMIN/YMAX"},
      {{"--crs", "EPSG:32633", "--region=5/2/3/4", "--step", "1", "-o", tif},
       1,
       "XMIN must be below XMAX"},
      {{"--crs", "EPSG:32633", "--region=1/2/x/4", "--step", "1", "-o", tif}, 2, "region"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"grid"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::none_of(c.args.begin(), c.args.end(),
                     [](const std::string& arg) { return arg.starts_with("--region"); }))
      args.insert(args.end(), {"--region", "0/10/0/10", "--step", "5"});
    const auto r = RunCli(args);
    SCOPED_TRACE(test::CommandLine(args));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
