// `kelvor-cli map --contours FILE.gpkg|.kml`: the same features as the GeoJSON of the same map,
// with the same values and the same vertices.
#include <gtest/gtest.h>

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

// A contour file's features as value → the pieces' vertices, in file order.
using Line = std::vector<std::pair<double, double>>;
// Both readers reduce a file to this shape, so the comparison does not depend on whether a value
// is stored as one line or several.
struct Feature {
  double value = 0;
  std::vector<Line> pieces;
};

std::vector<Feature> FromGeoJson(const std::string& text) {
  std::vector<Feature> features;
  const auto collection = nlohmann::json::parse(text);
  for (const auto& feature : collection["features"]) {
    Feature f{feature["properties"]["value"].get<double>(), {}};
    const auto& geometry = feature["geometry"];
    // A LineString's coordinates are a list of points, a MultiLineString's a list of such lists.
    // Wrapping the first in an array lets one loop read both: [[1,2],[3,4]] becomes
    // [[[1,2],[3,4]]].
    const auto lines = geometry["type"] == "LineString"
                           ? nlohmann::json::array({geometry["coordinates"]})
                           : geometry["coordinates"];
    for (const auto& line : lines) {
      f.pieces.emplace_back();
      for (const auto& point : line)
        f.pieces.back().emplace_back(point[0].get<double>(), point[1].get<double>());
    }
    features.push_back(std::move(f));
  }
  return features;
}

// Recurses into collections until it reaches a geometry without parts, which becomes one piece. A
// line reports no sub-geometries, so it goes straight to its points.
void AddPieces(OGRGeometryH geometry, std::vector<Line>& pieces) {
  if (OGR_G_GetGeometryCount(geometry) > 0) {
    for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
      AddPieces(OGR_G_GetGeometryRef(geometry, i), pieces);
    return;
  }
  pieces.emplace_back();
  for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
    pieces.back().emplace_back(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i));
}

std::vector<Feature> FromOgr(const std::string& path) {
  const auto dataset = test::OpenForReading(path, GDAL_OF_VECTOR);
  EXPECT_TRUE(dataset) << path;
  std::vector<Feature> features;
  if (!dataset) return features;
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  EXPECT_NE(layer, nullptr) << path;
  if (layer == nullptr) return features;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    Feature f{OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "value")), {}};
    AddPieces(OGR_F_GetGeometryRef(feature), f.pieces);
    features.push_back(std::move(f));
    OGR_F_Destroy(feature);
  }
  return features;
}

TEST(GisMapContours, hold_the_features_and_vertices_of_the_geojson) {
  TempDir dir;
  // Across the antimeridian, so that some values are MultiLineStrings.
  const std::vector<std::string> map = {"map",           "-o",     dir / "m.png", "--region",
                                        "150/210/-40/0", "--date", "2026-01-01"};
  auto with = [&](const std::string& option, const std::string& file) {
    std::vector<std::string> args = map;
    args.insert(args.end(), {option, dir / file});
    return RunCli(args);
  };
  const auto first = with("--contours-geojson", "c.geojson");
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<Feature> expected = FromGeoJson(test::ReadFile(dir / "c.geojson"));
  // Guards against an empty or nearly empty map, for which the comparisons below would pass
  // without testing much.
  ASSERT_GT(expected.size(), 5u);
  for (const char* file : {"c.gpkg", "c.kml"}) {
    const auto r = with("--contours", file);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Feature> got = FromOgr(dir / file);
    // Equal sizes must hold before the loop, which indexes both lists; it pairs features by
    // position, so each format must keep the GeoJSON's order.
    ASSERT_EQ(got.size(), expected.size()) << file;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].value, expected[i].value) << file;
      ASSERT_EQ(got[i].pieces.size(), expected[i].pieces.size())
          << file << " value " << got[i].value;
      // Vertices are compared as exact doubles, so KML, which stores coordinates as text, must
      // write enough digits to read back unchanged.
      for (std::size_t p = 0; p < got[i].pieces.size(); ++p)
        EXPECT_EQ(got[i].pieces[p], expected[i].pieces[p]) << file << " value " << got[i].value;
    }
  }
}

// Every format gives the same fields the same types, also when every level is a whole number
// (a GeoJSON of whole numbers read as an Integer field, which would not merge with a Real one).
// The date is text everywhere; GDAL's GeoJSON reader alone types text of the form 2026-01-01 as
// a date (unless opened with DATE_AS_STRING=YES).
TEST(GisMapContours, have_one_schema_in_every_format) {
  TempDir dir;
  for (const char* file : {"c.geojson", "c.gpkg", "c.kml"}) {
    SCOPED_TRACE(file);
    const auto r =
        RunCli({"map", "-o", dir / "m.png", "--region", "100/180/-40/20", "--interval", "5",
                "--date", "2026-01-01", "--model", "WMM2025", "--contours", dir / file});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto dataset = test::OpenForReading(dir / file, GDAL_OF_VECTOR);
    ASSERT_TRUE(dataset);
    OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
    const bool geojson = std::string(file) == "c.geojson";
    test::ExpectContourSchema(layer, geojson ? OFTDate : OFTString);
    bool agonic = false;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      EXPECT_EQ(
          std::fmod(OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "value")), 5), 0);
      EXPECT_STREQ(OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "model")),
                   "WMM-2025");
      EXPECT_STREQ(OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "date")),
                   geojson ? "2026/01/01" : "2026-01-01");
      agonic =
          agonic || OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "value")) == 0;
      OGR_F_Destroy(feature);
    }
    EXPECT_TRUE(agonic);  // the region holds the zero line
  }
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
