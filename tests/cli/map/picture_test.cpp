// What a map shows before it is drawn: its area and grid, its interval and levels, with the kind
// of each failure (the exit status follows from it), and the picture's format by its file name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/elements.h"
#include "map/picture.h"

namespace kelvor::cli {
namespace {

TEST(ResolveArea, sets_the_grid_or_fails_with_a_data_error) {
  Picture globe;
  ASSERT_FALSE(ResolveArea("", "", globe));
  EXPECT_EQ(globe.region.west, -180);
  EXPECT_EQ(globe.axes.columns, 361);  // 1 degree for the globe, the edges as nodes
  EXPECT_EQ(globe.axes.rows, 181);
  Picture china;
  ASSERT_FALSE(ResolveArea("73/135/18/54", "", china));
  EXPECT_EQ(china.axes.columns, 311);  // 0.2 degree: about 300 nodes along the longer side

  struct Case {
    const char* region;
    const char* step;
    const char* message;
  };
  const Case kCases[] = {
      {"0/10/0/100", "", "region: latitude 100 is outside [-90, 90]"},
      {"0/10/5/5.0005", "0.0001",
       "region: south 5 to north 5.0005 is narrower than 0.001 degrees, the smallest side a map "
       "draws"},
      {"0/0.005/0/1", "",
       "region: west 0 to east 0.005 is narrower than the step 0.01 degrees (the default for "
       "this region; give --step)"},
      {"", "0.01",
       "--step 0.01 gives 36001 x 18001 nodes; a map takes at most 4000000 (use a larger step)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    Picture picture;
    const Failure failure = ResolveArea(c.region, c.step, picture);
    EXPECT_EQ(failure.kind, FailureKind::kData);
    EXPECT_EQ(failure.message, c.message);
  }
}

// A difference map: each node's value less the other model's; a declination across south (179
// less -179) is the short way round, 2 degrees west, not 358 east.
TEST(SubtractPicture, takes_each_node_less_the_other_and_angles_the_short_way) {
  struct Case {
    const char* element;
    std::vector<float> values, other, difference;
  };
  const Case kCases[] = {
      {"declination",
       {179, -179, 10, -3.5F, 90},
       {-179, 179, 9.5F, -3.5F, -90},
       {-2, 2, 0.5F, 0, 180}},
      {"total_intensity", {50000, 20000}, {49990, 20005}, {10, -5}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.element);
    Picture picture, other;
    picture.element = other.element = FindMappedElement(c.element);
    picture.values = c.values;
    other.values = c.other;
    SubtractPicture(picture, other, "WMM-2025");
    EXPECT_EQ(picture.values, c.difference);
    EXPECT_EQ(picture.difference_from, "WMM-2025");
  }
}

TEST(ResolveInterval, takes_positive_intervals_up_to_a_million) {
  std::optional<double> interval;
  EXPECT_FALSE(ResolveInterval("", interval));
  EXPECT_FALSE(interval);
  EXPECT_FALSE(ResolveInterval("2.5", interval));
  EXPECT_EQ(interval, 2.5);
  for (const char* text : {"0", "-5", "1000000.5"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ResolveInterval(text, interval).kind, FailureKind::kData);
  }
}

// A 2 x 3 declination grid passing south in its last column (179 over -179, and 6 beside -179):
// the levels come from the values left once the jumps are masked (-3 to 4), the colours' range
// from all of them.
TEST(SetLevels, lists_levels_of_the_traced_values_and_refuses_too_many) {
  Picture picture;
  picture.element = FindElement("declination");
  picture.axes.columns = 3;
  picture.axes.rows = 2;
  picture.values = {-3, 4, 179, -2, 6, -179};
  ASSERT_FALSE(SetLevels(picture, 2.0));
  EXPECT_EQ(picture.levels, (std::vector<double>{-2, 0, 2, 4}));
  EXPECT_EQ(picture.interval, 2);
  EXPECT_EQ(picture.min, -179);
  EXPECT_EQ(picture.max, 179);
  ASSERT_FALSE(SetLevels(picture, std::nullopt));
  EXPECT_EQ(picture.interval, 0.2);       // at least 20 intervals over -3 to 4
  EXPECT_EQ(picture.levels.size(), 36u);  // -3 to 4

  const Failure many = SetLevels(picture, 0.001);
  EXPECT_EQ(many.kind, FailureKind::kData);
  EXPECT_EQ(many.message, "--interval 0.001 gives 7001 contour levels over this map; at most 1000");
  const Failure fine = SetLevels(picture, 1e-320);
  EXPECT_EQ(fine.kind, FailureKind::kData);
  EXPECT_TRUE(fine.message.ends_with("(a level is at most 1000000000000000 intervals from 0)"));
}

TEST(PictureFormatOf, reads_the_extension_in_any_case) {
  EXPECT_EQ(PictureFormatOf("map.png"), PictureFormat::kPng);
  EXPECT_EQ(PictureFormatOf("out/MAP.PDF"), PictureFormat::kPdf);
  EXPECT_EQ(PictureFormatOf("map.Pdf"), PictureFormat::kPdf);
  EXPECT_EQ(PictureFormatOf("map.svg"), PictureFormat::kNone);
  EXPECT_EQ(PictureFormatOf("png"), PictureFormat::kNone);
}

}  // namespace
}  // namespace kelvor::cli
