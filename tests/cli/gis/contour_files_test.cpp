// `kelvor-cli contour` as a Shapefile and as filled bands, read back with OGR: the Shapefile's
// files appear together and never over one that exists; the bands are valid polygons that cover
// the region once, each holding the values between its levels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

// The names in a directory, hidden ones included.
std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ContourShapefile, writes_its_five_files_with_the_contour_schema) {
  TempDir dir;
  const auto r = RunCli({"contour", "--region", "5/15/44/48", "--date", "2026-01-01", "--interval",
                         "0.5", "-o", dir / "alps.shp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(dir / ""),
            (std::vector<std::string>{"alps.cpg", "alps.dbf", "alps.prj", "alps.shp", "alps.shx"}));
  EXPECT_EQ(test::ReadFile(dir / "alps.cpg"), "UTF-8");
  const auto dataset = test::OpenForReading(dir / "alps.shp", GDAL_OF_VECTOR);
  ASSERT_TRUE(dataset);
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  test::ExpectContourSchema(layer);
  EXPECT_TRUE(test::IsWgs84(OGR_L_GetSpatialRef(layer)));
  // The values of the lines: multiples of 0.5 around the Alps' 3 to 5 degrees east.
  std::vector<double> values;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    values.push_back(OGR_F_GetFieldAsDouble(feature, 0));
    EXPECT_STREQ(OGR_F_GetFieldAsString(feature, 1), "declination");
    OGR_F_Destroy(feature);
  }
  ASSERT_GE(values.size(), 3u);
  for (double value : values) {
    EXPECT_EQ(std::fmod(value, 0.5), 0) << value;
    EXPECT_GT(value, 1);
    EXPECT_LT(value, 7);
  }
}

TEST(ContourShapefile, refuses_when_any_of_its_files_exists_and_leaves_everything_as_it_was) {
  for (const char* existing : {"a.shp", "a.dbf", "a.cpg", "a.shx", "a.prj"}) {
    SCOPED_TRACE(existing);
    TempDir dir;
    test::WriteFile(dir / existing, "mine");
    const auto r =
        RunCli({"contour", "--region", "5/15/44/48", "--interval", "1", "-o", dir / "a.shp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string(existing) + " exists"), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir / ""), std::vector<std::string>{existing});
    EXPECT_EQ(test::ReadFile(dir / existing), "mine");
  }
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.shp").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"contour", "-o", dir / "pipe.shp"}, 1, "a Shapefile needs a regular file"},
      {{"contour", "--region", "5/15/44/48", "-o", dir / "missing/a.shp"}, 1, "missing/a.shp"},
      {{"map", "-o", dir / "m.png", "--contours", dir / "m.shp"}, 2, "map writes no Shapefile"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Listing(dir / ""), std::vector<std::string>{"pipe.shp"});
}

// What the bands of a file are: each band's range and the union of its polygons.
struct ReadBands {
  std::vector<std::pair<double, double>> ranges;
  double sum_of_areas = 0;
  double area_of_union = 0;
  int invalid = 0;
  int holes = 0;
  std::vector<OGRGeometryH> geometries;  // owned, one per band
  ~ReadBands() {
    for (OGRGeometryH geometry : geometries) OGR_G_DestroyGeometry(geometry);
  }
};

void Read(const std::string& path, ReadBands& bands) {
  const auto dataset = test::OpenForReading(path, GDAL_OF_VECTOR);
  ASSERT_TRUE(dataset) << path;
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  const int lower = OGR_FD_GetFieldIndex(definition, "lower");
  const int upper = OGR_FD_GetFieldIndex(definition, "upper");
  ASSERT_GE(lower, 0);
  ASSERT_GE(upper, 0);
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, lower)), OFTReal);
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, upper)), OFTReal);
  for (const char* field : {"element", "unit", "model", "date"})
    EXPECT_GE(OGR_FD_GetFieldIndex(definition, field), 0) << field;
  OGRGeometryH all = OGR_G_CreateGeometry(wkbMultiPolygon);
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    bands.ranges.emplace_back(OGR_F_GetFieldAsDouble(feature, lower),
                              OGR_F_GetFieldAsDouble(feature, upper));
    OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
    if (!OGR_G_IsValid(geometry)) ++bands.invalid;
    bands.sum_of_areas += OGR_G_Area(geometry);
    // A Shapefile reads a band of one polygon as a Polygon, the other formats as a
    // MultiPolygon.
    const bool single = wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon;
    for (int i = 0; i < (single ? 1 : OGR_G_GetGeometryCount(geometry)); ++i) {
      OGRGeometryH polygon = single ? geometry : OGR_G_GetGeometryRef(geometry, i);
      bands.holes += OGR_G_GetGeometryCount(polygon) - 1;
      OGR_G_AddGeometry(all, polygon);
    }
    bands.geometries.push_back(OGR_G_Clone(geometry));
    OGR_F_Destroy(feature);
  }
  OGRGeometryH merged = OGR_G_UnionCascaded(all);
  bands.area_of_union = merged ? OGR_G_Area(merged) : 0;
  OGR_G_DestroyGeometry(merged);
  OGR_G_DestroyGeometry(all);
}

TEST(ContourBands, are_valid_polygons_that_cover_the_region_once_in_every_format) {
  TempDir dir;
  struct Case {
    const char* file;
    std::vector<std::string> area;
    double interval;
    double region_area;  // square degrees
  };
  const Case cases[] = {
      {"alps.gpkg", {"--region", "5/15/44/48"}, 0.5, 40},
      {"alps.shp", {"--region", "5/15/44/48"}, 0.5, 40},
      {"alps.geojson", {"--region", "5/15/44/48"}, 0.5, 40},
      {"alps.fgb", {"--region", "5/15/44/48"}, 0.5, 40},
      // The globe: the poles, the antimeridian and the jumps of the declination near the
      // magnetic poles.
      {"world.gpkg", {"--global"}, 10, 360 * 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"contour",    "--bands",    "--date",
                                     "2026-01-01", "--interval", std::to_string(c.interval),
                                     "-o",         dir / c.file};
    args.insert(args.end(), c.area.begin(), c.area.end());
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ReadBands bands;
    Read(dir / c.file, bands);
    ASSERT_GE(bands.ranges.size(), 3u);
    EXPECT_EQ(bands.invalid, 0);
    for (const auto& [lower, upper] : bands.ranges) EXPECT_NEAR(upper - lower, c.interval, 1e-12);
    // No gaps (the union is the region) and no overlaps (the areas add up to it).
    EXPECT_NEAR(bands.area_of_union, c.region_area, 1e-6 * c.region_area);
    EXPECT_NEAR(bands.sum_of_areas, c.region_area, 1e-6 * c.region_area);
    if (c.region_area > 1000) {
      EXPECT_GT(bands.holes, 0);  // the globe's bands have islands
    }
  }
}

TEST(ContourBands, hold_the_field_between_their_levels) {
  TempDir dir;
  const auto r = RunCli({"contour", "--bands", "--region", "-25/-13/63/67", "--date", "2026-01-01",
                         "--interval", "1", "-o", dir / "iceland.gpkg"});
  ASSERT_EQ(r.status, 0) << r.err;
  ReadBands bands;
  Read(dir / "iceland.gpkg", bands);
  ASSERT_GE(bands.ranges.size(), 3u);
  // Points over the region; the field at each, from batch, lies in the band that contains it
  // (within what interpolating a grid of 0.04 degrees can miss).
  std::ostringstream input;
  input << "lat,lon\n";
  std::vector<std::pair<double, double>> points;
  for (double lat = 63.13; lat < 67; lat += 0.37)
    for (double lon = -24.91; lon < -13; lon += 0.53) {
      points.emplace_back(lat, lon);
      input << lat << ',' << lon << '\n';
    }
  const auto batch = RunCli({"--format", "json", "batch", "--date", "2026-01-01"}, input.str());
  ASSERT_EQ(batch.status, 0) << batch.err;
  std::istringstream rows(batch.out);
  std::string row;
  int checked = 0;
  for (const auto& [lat, lon] : points) {
    ASSERT_TRUE(std::getline(rows, row));
    const double d = nlohmann::json::parse(row)["declination"].get<double>();
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_AddPoint_2D(point, lon, lat);
    int containing = 0;
    for (std::size_t band = 0; band < bands.geometries.size(); ++band) {
      if (!OGR_G_Intersects(bands.geometries[band], point)) continue;
      ++containing;
      EXPECT_GE(d, bands.ranges[band].first - 0.01) << lat << ", " << lon;
      EXPECT_LE(d, bands.ranges[band].second + 0.01) << lat << ", " << lon;
    }
    OGR_G_DestroyGeometry(point);
    EXPECT_GE(containing, 1) << lat << ", " << lon;
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
