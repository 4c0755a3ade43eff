// Bearings: the degree and quadrant forms read and refused, the quadrant form written, and a
// bearing carried from one date to another and back.
#include <gtest/gtest.h>

#include "core/library.h"
#include "geomag/bearing.h"

namespace kelvor::cli {
namespace {

TEST(BearingTest, reads_degrees_and_quadrant_forms) {
  // The three fields of a case are not needed: a text goes through ParseBearing and must give
  // these degrees, clockwise from north.
  struct Case {
    std::string text;
    double degrees;
  };
  // A quadrant angle turns from north or south towards the last letter: S45E is 180 - 45 = 135, S
  // 12°30' W is 180 + 12.5 = 192.5, N 90 W is 360 - 90 = 270. A plain 360 comes back as 0.
  const Case cases[] = {
      {"45", 45},          {"45.5", 45.5},        {"0", 0},
      {"360", 0},          {"359.99", 359.99},    {"45°30'", 45.5},
      {"45 30", 45.5},     {"N45E", 45},          {"n45e", 45},
      {"N 45 E", 45},      {"S45E", 135},         {"S 12°30' W", 192.5},
      {"N12°30'W", 347.5}, {"S 0 W", 180},        {"N 90 E", 90},
      {"N 90 W", 270},     {"S 12d30m W", 192.5}, {"N 45.25 W", 314.75},
      {" N0E ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -1, so a call that returns true without writing the value fails even where
    // the answer is 0.
    double degrees = -1;
    std::string error;
    ASSERT_TRUE(ParseBearing(c.text, degrees, error)) << error;
    EXPECT_DOUBLE_EQ(degrees, c.degrees);
  }
  // Plain degrees end at 360 and a quadrant angle at 90. N or S must come first and E or W last,
  // so E45N and N45S are refused.
  for (const std::string bad : {"", "N", "NE", "N E", "E45N", "N45", "45E", "N 91 E", "N -5 E",
                                "-10", "360.5", "N45S", "N 4x5 E", "W45N", "N 12S W", "abc"}) {
    SCOPED_TRACE(bad);
    double degrees = 0;
    std::string error;
    EXPECT_FALSE(ParseBearing(bad, degrees, error));
    EXPECT_NE(error.find("bearing"), std::string::npos) << error;
  }
}

TEST(BearingTest, writes_the_quadrant_form) {
  struct Case {
    double degrees;
    std::string text;
  };
  // 10.99999 is 10°59.9994', whose minutes round to 60.0 and must carry into 11°00.0'. A negative
  // bearing turns west: -10 is N 10° W.
  const Case cases[] = {{45, "N 45°00.0' E"},    {135, "S 45°00.0' E"}, {192.5, "S 12°30.0' W"},
                        {347.5, "N 12°30.0' W"}, {0, "N 0°00.0' E"},    {90, "N 90°00.0' E"},
                        {180, "S 0°00.0' E"},    {270, "N 90°00.0' W"}, {10.99999, "N 11°00.0' E"},
                        {-10, "N 10°00.0' W"}};
  for (const Case& c : cases) EXPECT_EQ(QuadrantText(c.degrees), c.text) << c.degrees;
}

}  // namespace
}  // namespace kelvor::cli
