// `kelvor-cli batch -o FILE.geojson`: the points as one GeoJSON FeatureCollection whose
// properties are the JSON rows of the same batch, and no file for a batch that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;
using test::RunCli;
using test::TempDir;

TEST(BatchGeoJson, holds_every_row_as_a_feature_at_its_point) {
  TempDir dir;
  // A longitude past 180 is written -180..180 in the geometry, as RFC 7946 asks, and kept as
  // given in the properties.
  const std::string input = "lat,lon,height\n39.9,116.3,0\n-33.9,200,100\n\n64.1,-21.9,0\n";
  const auto lines = RunCli({"--format", "json", "batch", "--date", "2026-01-01"}, input);
  ASSERT_EQ(lines.status, 0) << lines.err;
  const auto r = RunCli({"batch", "-o", dir / "p.geojson", "--date", "2026-01-01"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  const json collection = json::parse(test::ReadFile(dir / "p.geojson"));
  EXPECT_EQ(collection["type"], "FeatureCollection");
  std::istringstream rows(lines.out);
  std::string row;
  std::size_t i = 0;
  const double longitudes[] = {116.3, -160, -21.9};
  for (; std::getline(rows, row); ++i) {
    ASSERT_LT(i, collection["features"].size());
    const json& feature = collection["features"][i];
    EXPECT_EQ(feature["type"], "Feature");
    EXPECT_EQ(feature["properties"], json::parse(row));
    EXPECT_EQ(feature["geometry"]["type"], "Point");
    EXPECT_EQ(feature["geometry"]["coordinates"][0].get<double>(), longitudes[i]);
    EXPECT_EQ(feature["geometry"]["coordinates"][1], json::parse(row)["latitude"]);
  }
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(collection["features"].size(), 3u);
}

TEST(BatchGeoJson, is_an_empty_collection_for_no_points_and_no_file_for_a_bad_line) {
  TempDir dir;
  const auto empty = RunCli({"batch", "-o", dir / "e.geojson"}, "lat,lon\n");
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(json::parse(test::ReadFile(dir / "e.geojson"))["features"], json::array());

  const auto bad = RunCli({"batch", "-o", dir / "b.geojson"}, "lat,lon\n10,20\n95,20\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.geojson"));
  const auto clash = RunCli({"--format", "csv", "batch", "-o", dir / "c.geojson"}, "lat,lon\n");
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("disagree"), std::string::npos) << clash.err;
}

}  // namespace
}  // namespace kelvor::cli
