// `kelvor-cli contour`: lines traced by the library, without GMT, that lie on their levels, in
// the contour files' one schema; and its refusals.
#include <gtest/gtest.h>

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

// Every vertex of every line, with its line's value.
struct Vertex {
  double value, longitude, latitude;
};

std::vector<Vertex> Vertices(const std::string& geojson) {
  std::vector<Vertex> vertices;
  const auto collection = nlohmann::json::parse(geojson);
  for (const auto& feature : collection["features"]) {
    const double value = feature["properties"]["value"].get<double>();
    const auto& geometry = feature["geometry"];
    const auto lines = geometry["type"] == "LineString"
                           ? nlohmann::json::array({geometry["coordinates"]})
                           : geometry["coordinates"];
    for (const auto& line : lines)
      for (const auto& point : line)
        vertices.push_back({value, point[0].get<double>(), point[1].get<double>()});
  }
  return vertices;
}

// The coefficient file beside kelvor-cli.
std::string WmmCof() {
  return (std::filesystem::path(test::kCliPath).parent_path() / "WMM.COF").string();
}

TEST(ContourCommand, traces_lines_on_which_the_field_has_their_value) {
  TempDir dir;
  const auto r = RunCli({"contour", "--region", "5/15/44/48", "--date", "2026-01-01", "--interval",
                         "0.2", "-o", dir / "alps.geojson"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Vertex> vertices = Vertices(test::ReadFile(dir / "alps.geojson"));
  ASSERT_GT(vertices.size(), 100u);
  // The field at every fifth vertex, from batch: on a grid of about 0.03 degrees the linear
  // crossing is within a few thousandths of a degree of the level.
  std::ostringstream input;
  input.precision(17);
  input << "lat,lon\n";
  for (std::size_t i = 0; i < vertices.size(); i += 5)
    input << vertices[i].latitude << ',' << vertices[i].longitude << '\n';
  const auto batch = RunCli({"--format", "json", "batch", "--date", "2026-01-01"}, input.str());
  ASSERT_EQ(batch.status, 0) << batch.err;
  std::istringstream rows(batch.out);
  std::string row;
  double levels[] = {0, 0};  // the lowest and highest value seen
  for (std::size_t i = 0; std::getline(rows, row); i += 5) {
    ASSERT_LT(i, vertices.size());
    const double d = nlohmann::json::parse(row)["declination"].get<double>();
    EXPECT_NEAR(d, vertices[i].value, 0.005)
        << "at " << vertices[i].latitude << ", " << vertices[i].longitude;
    levels[0] = std::min(levels[0] == 0 ? d : levels[0], vertices[i].value);
    levels[1] = std::max(levels[1], vertices[i].value);
  }
  EXPECT_LT(levels[0], levels[1]);  // more than one line
}

TEST(ContourCommand, writes_the_contour_schema_in_every_format) {
  TempDir dir;
  for (const char* file : {"c.gpkg", "c.kml", "c.kmz", "c.fgb"}) {
    SCOPED_TRACE(file);
    const auto r = RunCli({"contour", "--region", "100/180/-40/20", "--interval", "5", "--date",
                           "2026-01-01", "--model", "WMM2025", "-o", dir / file});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto dataset = test::OpenForReading(dir / file, GDAL_OF_VECTOR);
    ASSERT_TRUE(dataset);
    OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
    test::ExpectContourSchema(layer);
    EXPECT_GT(OGR_L_GetFeatureCount(layer, 1), 5);
  }
}

TEST(ContourCommand, refuses_what_it_cannot_write_and_leaves_nothing) {
  TempDir dir;
  // A coefficient file named like an output: never written over.
  test::WriteFile(dir / "model.geojson", test::ReadFile(WmmCof()));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"contour", "--interval", "0", "-o", dir / "a.geojson"}, 1, "--interval 0"},
      {{"contour", "-o", dir / "a.txt"}, 2, "cannot tell the format"},
      {{"--cof", dir / "model.geojson", "contour", "--region", "0/10/0/10", "-o",
        dir / "model.geojson"},
       2,
       "model.geojson"},
      {{"contour", "--date", "1800-01-01", "-o", dir / "a.geojson"}, 1, "before 1900"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.geojson"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
  EXPECT_EQ(test::ReadFile(dir / "model.geojson"), test::ReadFile(WmmCof()));
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
