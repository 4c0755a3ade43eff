// The colours of a map's field (bands, shades and the tables GMT reads) and where its frame goes
// on the page; both without GMT.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/elements.h"
#include "map/palette.h"
#include "map/projection.h"

namespace kelvor::cli {
namespace {

std::vector<std::string> ColourTexts(const Palette& palette) {
  std::vector<std::string> texts;
  for (const Rgb& colour : palette.colours) texts.push_back(RgbText(colour));
  return texts;
}

// Declination from 12 degrees west to 9 east: bands at 1, 2, 5, 10, 15 degrees either side of
// zero, shaded on one scale (equal magnitudes, equal shades: the lightest blue and red meet at
// zero), blue to the west and red to the east, and the ramps' darkest fifth left out.
TEST(MakePalette, bands_declination_either_side_of_zero_on_one_scale) {
  const Palette palette = MakePalette(*FindElement("declination"), -12, 9);
  EXPECT_EQ(palette.boundaries, (std::vector<double>{-15, -10, -5, -2, -1, 0, 1, 2, 5, 10}));
  const auto colours = ColourTexts(palette);
  ASSERT_EQ(colours.size(), 9u);
  EXPECT_EQ(colours[4], "209/229/240");  // -1 to 0: the lightest blue
  EXPECT_EQ(colours[5], "253/219/199");  // 0 to 1: the lightest red
  EXPECT_EQ(colours[0], "27/91/157");    // -15 to -10: 0.8 along the blue ramp, not its end
  for (std::size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const Rgb& c = palette.colours[k];
    EXPECT_EQ(c.b > c.r, k < 5);  // blue west of zero, red east of it
  }
  // -2..-1 and 1..2 have the same shade, each on its own side's ramp.
  EXPECT_EQ(colours[3], "159/203/226");
  EXPECT_EQ(colours[6], "246/176/144");

  // Near the poles the bands reach 180 degrees, and the darkest shade is still 0.8 along.
  const Palette wide = MakePalette(*FindElement("declination"), -170, 175);
  EXPECT_EQ(wide.boundaries.front(), -180);
  EXPECT_EQ(wide.boundaries.back(), 180);
  EXPECT_EQ(RgbText(wide.colours.front()), "27/91/157");
  for (const auto& text : ColourTexts(wide)) {
    EXPECT_NE(text, "5/48/97");   // the blue ramp's darkest
    EXPECT_NE(text, "103/0/31");  // the red ramp's darkest
  }
}

TEST(MakePalette, bands_other_elements_by_their_range) {
  // One sign: about ten equal bands on whole steps, over the whole single-hue ramp.
  const Palette intensity = MakePalette(*FindElement("total_intensity"), 22000, 67000);
  std::vector<double> expected;
  for (double b = 20000; b <= 70000; b += 5000) expected.push_back(b);
  EXPECT_EQ(intensity.boundaries, expected);
  const auto colours = ColourTexts(intensity);
  EXPECT_EQ(colours.front(), "255/255/217");
  EXPECT_EQ(colours.back(), "8/29/88");

  // Crossing zero without wrapping: equal bands either side.
  const Palette down = MakePalette(*FindElement("down"), -55000, 30000);
  EXPECT_EQ(down.boundaries, (std::vector<double>{-60000, -50000, -40000, -30000, -20000, -10000, 0,
                                                  10000, 20000, 30000}));

  // A field that is zero everywhere still has a band either side.
  EXPECT_EQ(MakePalette(*FindElement("declination"), 0, 0).boundaries,
            (std::vector<double>{-1, 0, 1}));
  // An uncertainty spread over decades (the declination's grows without bound at the dip poles):
  // bands at 1, 1.5, 2, 3, 5, 7 times powers of ten, up to 180 degrees at most.
  const Palette sigma = MakePalette(*FindMappedElement("declination_uncertainty"), 0.27, 5000);
  EXPECT_EQ(sigma.boundaries, (std::vector<double>{0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 5, 7, 10, 15,
                                                   20, 30, 50, 70, 100, 150, 200}));
  EXPECT_EQ(sigma.colours.size(), sigma.boundaries.size() - 1);
  // Within one decade it has equal bands like any element of one sign.
  EXPECT_EQ(MakePalette(*FindMappedElement("declination_uncertainty"), 0.3, 2.5).boundaries.size(),
            MakePalette(*FindElement("inclination"), 0.3, 2.5).boundaries.size());

  // A constant field of one sign has a band holding it.
  const Palette constant = MakePalette(*FindElement("total_intensity"), 50000, 50000);
  EXPECT_LE(constant.boundaries.front(), 50000);
  EXPECT_GT(constant.boundaries.back(), 50000);
}

// Every band has width 1 on the colour bar whatever its range of values.
TEST(BandPosition, maps_boundaries_to_whole_positions_and_clamps_the_ends) {
  const Palette palette = MakePalette(*FindElement("declination"), -12, 9);
  struct Case {
    float value;
    float position;
  };
  const Case kCases[] = {
      {-15, 0}, {-40, 0}, {-10, 1}, {-1, 4}, {0, 5}, {1, 6}, {3.5f, 7.5f}, {10, 9}, {179, 9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_FLOAT_EQ(BandPosition(palette, c.value), c.position);
  }
  EXPECT_TRUE(std::isnan(BandPosition(palette, std::nanf(""))));
}

TEST(ColourTable, lists_bands_by_position_with_the_ends_and_no_data) {
  const Palette palette = MakePalette(*FindElement("declination"), 0, 0);
  EXPECT_EQ(ColourTable(palette),
            "0 209/229/240 1 209/229/240\n"
            "1 253/219/199 2 253/219/199\n"
            "B 209/229/240\nF 253/219/199\nN 255/255/255\n");
  EXPECT_EQ(ColourBarAnnotations(palette), "0 a -1\n1 a 0\n2 a 1\n");
}

TEST(FrameOf, chooses_the_projection_by_the_region) {
  struct Case {
    Region region;
    const char* projection;
    const char* bounds;
  };
  const Case kCases[] = {
      {{-180, 180, -90, 90}, "-JN0/18c", "-R-180/180/-90/90"},
      {{0, 360, -90, 90}, "-JN180/18c", "-R0/360/-90/90"},
      {{73, 135, 18, 54}, "-JM16.00c", "-R73/135/18/54"},   // Mercator, wide
      {{0, 10, 70, 89}, "-JQ9.47c", "-R0/10/70/89"},        // plate carree, narrowed
      {{0, 0.1, 10, 10.5}, "-JM6.00c", "-R0/0.1/10/10.5"},  // no narrower than 6 cm
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bounds);
    const MapFrame frame = FrameOf(c.region);
    EXPECT_EQ(frame.projection, c.projection);
    EXPECT_EQ(frame.region, c.bounds);
  }
}

}  // namespace
}  // namespace kelvor::cli
