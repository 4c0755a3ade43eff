// The pieces of a map's contour lines: the cuts at the antimeridian, the wrap mask, the levels
// and the GeoJSON collection.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "map/contour.h"
#include "map/geojson.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;

TEST(SplitAtAntimeridian, wraps_longitudes_and_cuts_lines_on_the_meridian) {
  struct Case {
    const char* name;
    std::vector<LonLat> in;
    std::vector<std::vector<LonLat>> want;
  };
  const Case kCases[] = {
      {"no crossing", {{10, 0}, {20, 1}}, {{{10, 0}, {20, 1}}}},
      {"longitudes past 180 wrapped", {{190, 0}, {200, 1}}, {{{-170, 0}, {-160, 1}}}},
      // 170 to 190 (= -170) goes east across 180 halfway, at latitude 5.
      {"eastward", {{170, 0}, {190, 10}}, {{{170, 0}, {180, 5}}, {{-180, 5}, {-170, 10}}}},
      {"westward", {{-175, 0}, {175, -10}}, {{{-175, 0}, {-180, -5}}, {{180, -5}, {175, -10}}}},
      {"twice",
       {{170, 0}, {-170, 10}, {170, 20}},
       {{{170, 0}, {180, 5}}, {{-180, 5}, {-170, 10}, {-180, 15}}, {{180, 15}, {170, 20}}}},
      {"starting on the meridian", {{180, 0}, {-170, 10}}, {{{-180, 0}, {-170, 10}}}},
      {"a single point is no line", {{10, 0}}, {}},
      {"repeated points collapse", {{10, 0}, {10, 0}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto got = SplitAtAntimeridian(c.in);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.want[i].size()) << "piece " << i;
      for (std::size_t j = 0; j < got[i].size(); ++j) {
        EXPECT_NEAR(got[i][j].first, c.want[i][j].first, 1e-12) << i << "/" << j;
        EXPECT_NEAR(got[i][j].second, c.want[i][j].second, 1e-12) << i << "/" << j;
      }
    }
  }
}

// A 3 x 3 declination grid whose north-east corner passes south (+179 to -179 between the two
// top-right nodes, 175 to -179 below the corner): those three nodes lose their values, the
// others, 150 degrees apart at most, keep theirs.
TEST(MaskWraps, clears_both_nodes_of_every_jump_through_south) {
  GridAxes axes;
  axes.columns = 3;
  axes.rows = 3;
  std::vector<float> values = {170, 179, -179, 160, 170, 175, 10, 20, 30};
  MaskWraps(axes, values);
  const bool masked[] = {false, true, true, false, false, true, false, false, false};
  const std::vector<float> original = {170, 179, -179, 160, 170, 175, 10, 20, 30};
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    if (masked[i])
      EXPECT_TRUE(std::isnan(values[i]));
    else
      EXPECT_EQ(values[i], original[i]);
  }
}

TEST(ContourGeoJson, writes_one_feature_per_value_in_lon_lat_order) {
  const ElementInfo& declination = *FindElement("declination");
  ContourSource source;
  source.element = &declination;
  source.interval = 10;
  source.model = {"WMM-2025", 2025, 2030};
  source.decimal_year = 2026;
  source.date = "2026-01-01";
  const std::vector<ContourLine> lines = {
      {0, {{170, 50}, {190, 60}}},                      // crosses the antimeridian: two pieces
      {-10, {{10.123456789, 45}, {11, 46}, {12, 47}}},  // rounded to 1e-7 degree
      {0, {{-60, -10}, {-61, -20}}},
      {20, {{5, 5}}},  // no line: left out with its feature
  };
  const std::string text = ContourGeoJson(lines, source);
  const json got = json::parse(text);
  EXPECT_EQ(got["type"], "FeatureCollection");
  EXPECT_EQ(got["kelvor"]["element"], "declination");
  EXPECT_EQ(got["kelvor"]["interval"], 10);
  EXPECT_EQ(got["kelvor"]["model"]["name"], "WMM-2025");
  EXPECT_EQ(got["kelvor"]["date"], "2026-01-01");
  EXPECT_EQ(got["kelvor"]["height_ref"], "msl");
  const json& features = got["features"];
  ASSERT_EQ(features.size(), 2u);

  EXPECT_EQ(features[0]["type"], "Feature");
  EXPECT_EQ(features[0]["properties"]["value"], -10);
  EXPECT_EQ(features[0]["properties"]["unit"], "deg");
  EXPECT_EQ(features[0]["geometry"]["type"], "LineString");
  EXPECT_EQ(features[0]["geometry"]["coordinates"],
            json::parse("[[10.1234568,45],[11,46],[12,47]]"));

  EXPECT_EQ(features[1]["properties"]["value"], 0);
  EXPECT_EQ(features[1]["geometry"]["type"], "MultiLineString");
  EXPECT_EQ(features[1]["geometry"]["coordinates"],
            json::parse("[[[170,50],[180,55]],[[-180,55],[-170,60]],[[-60,-10],[-61,-20]]]"));

  // Every feature carries the same fields; whole values keep a decimal point so that readers
  // that type a field by its numbers read `value` as a real in every file.
  for (const json& feature : features) {
    EXPECT_TRUE(feature["properties"]["value"].is_number_float()) << feature["properties"];
    EXPECT_EQ(feature["properties"]["element"], "declination");
    EXPECT_EQ(feature["properties"]["model"], "WMM-2025");
    EXPECT_EQ(feature["properties"]["date"], "2026-01-01");
  }
  EXPECT_NE(text.find("\"value\":-10.0,"), std::string::npos);
  EXPECT_NE(text.find("\"value\":0.0,"), std::string::npos);
}

TEST(ContourGeoJson, writes_values_as_reals_and_a_decimal_year_as_the_date) {
  const ElementInfo& intensity = *FindElement("total_intensity");
  ContourSource source;
  source.element = &intensity;
  source.interval = 0.25;
  source.model = {"IGRF14", 2025, 2030};
  source.decimal_year = 2026.5;
  const std::vector<ContourLine> lines = {
      {-0.25, {{0, 0}, {1, 1}}}, {22000, {{0, 0}, {1, 1}}}, {1e-5, {{0, 0}, {1, 1}}}};
  const std::string text = ContourGeoJson(lines, source);
  for (const char* value : {"\"value\":-0.25,", "\"value\":22000.0,", "\"value\":1e-05,"})
    EXPECT_NE(text.find(value), std::string::npos) << value;
  const json parsed = json::parse(text);  // held: a range over a temporary's member dangles
  for (const json& feature : parsed["features"]) {
    EXPECT_TRUE(feature["properties"]["value"].is_number_float());
    EXPECT_EQ(feature["properties"]["unit"], "nT");
    EXPECT_EQ(feature["properties"]["model"], "IGRF14");
    EXPECT_EQ(feature["properties"]["date"], "2026.5");
  }
}

TEST(ContourLevels, are_the_multiples_of_the_interval_in_range) {
  EXPECT_EQ(ContourLevels(-12.3, 4.1, 2), (std::vector<double>{-12, -10, -8, -6, -4, -2, 0, 2, 4}));
  EXPECT_EQ(ContourLevels(0.5, 0.9, 1), std::vector<double>{});
  const auto zero = ContourLevels(-1, 1, 1);
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_FALSE(std::signbit(zero[1]));  // 0, not -0 (GMT would label it "-0")
  // The default: the largest 1-2-5 step giving at least 20 intervals.
  EXPECT_EQ(DefaultInterval(-180, 180), 10);
  EXPECT_EQ(DefaultInterval(-12, 4), 0.5);
  EXPECT_EQ(DefaultInterval(22000, 67000), 2000);
  EXPECT_EQ(DefaultInterval(3, 3), 1);
}

}  // namespace
}  // namespace kelvor::cli
