// The colours of a map's field (bands, shades and the tables GMT reads) and where its frame goes
// on the page; both without GMT.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/elements.h"
#include "map/palette.h"
#include "map/projection.h"

namespace kelvor::cli {
namespace {

std::vector<std::string> ColourTexts(const Palette& palette) {
  std::vector<std::string> texts;
  for (const Rgb& colour : palette.colours) texts.push_back(RgbText(colour));
  return texts;
}

std::vector<std::string> EndColourTexts(const Palette& palette) {
  std::vector<std::string> texts;
  for (const Rgb& colour : palette.end_colours) texts.push_back(RgbText(colour));
  return texts;
}

// The colour runs on without a step from one band into the next: each band ends in the colour
// the next one starts with, except at zero, where the blue ramp meets the red one.
void ExpectContinuous(const Palette& palette) {
  ASSERT_EQ(palette.colours.size(), palette.boundaries.size() - 1);
  ASSERT_EQ(palette.end_colours.size(), palette.colours.size());
  for (std::size_t k = 0; k + 1 < palette.colours.size(); ++k) {
    SCOPED_TRACE(k);
    if (palette.boundaries[k + 1] != 0) {
      EXPECT_EQ(RgbText(palette.end_colours[k]), RgbText(palette.colours[k + 1]));
    }
  }
}

// Shades along the ramps, worked out by hand from their anchors (ColorBrewer's RdBu halves,
// linear between them): 0 is the lightest, 0.8 the darkest used.
constexpr const char* kBlue0 = "209/229/240";
constexpr const char* kBlue032 = "124/183/214";
constexpr const char* kBlue06 = "53/129/186";
constexpr const char* kBlue08 = "27/91/157";
constexpr const char* kRed0 = "253/219/199";
constexpr const char* kRed032 = "236/146/115";
constexpr const char* kRed06 = "200/67/63";
constexpr const char* kRed064 = "194/56/58";
constexpr const char* kRed08 = "163/19/41";

// Declination from 12 degrees west to 9 east: bands at 1, 2, 5, 10, 15 degrees either side of
// zero, shaded on one scale (equal magnitudes, equal shades: the lightest blue and red meet at
// zero, and the k-th of the five steps west is as dark as the k-th east), blue to the west and
// red to the east, and the ramps' darkest fifth left out.
TEST(MakePalette, bands_declination_either_side_of_zero_on_one_scale) {
  const Palette palette = MakePalette(*FindElement("declination"), -12, 9);
  EXPECT_EQ(palette.boundaries, (std::vector<double>{-15, -10, -5, -2, -1, 0, 1, 2, 5, 10}));
  ExpectContinuous(palette);
  const auto colours = ColourTexts(palette);
  const auto ends = EndColourTexts(palette);
  ASSERT_EQ(colours.size(), 9u);
  EXPECT_EQ(ends[4], kBlue0);      // at 0 from the west: the lightest blue
  EXPECT_EQ(colours[5], kRed0);    // at 0 from the east: the lightest red
  EXPECT_EQ(colours[0], kBlue08);  // at -15: 0.8 along the blue ramp, not its end
  EXPECT_EQ(ends[8], kRed064);     // at 10, the fourth of the five steps: 0.8 * 4 / 5
  for (std::size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const Rgb& c = palette.colours[k];
    EXPECT_EQ(c.b > c.r, k < 5);  // blue west of zero, red east of it
  }
  // -2 and 2 have the same shade, each on its own side's ramp.
  EXPECT_EQ(colours[3], kBlue032);
  EXPECT_EQ(ends[6], kRed032);

  // Near the poles the bands reach 180 degrees, and the darkest shade is still 0.8 along.
  const Palette wide = MakePalette(*FindElement("declination"), -170, 175);
  EXPECT_EQ(wide.boundaries.front(), -180);
  EXPECT_EQ(wide.boundaries.back(), 180);
  EXPECT_EQ(RgbText(wide.colours.front()), kBlue08);
  for (const auto& texts : {ColourTexts(wide), EndColourTexts(wide)})
    for (const auto& text : texts) {
      EXPECT_NE(text, "5/48/97");   // the blue ramp's darkest
      EXPECT_NE(text, "103/0/31");  // the red ramp's darkest
    }
}

// A region's declination spans a few degrees, within one or two of the world's bands: its bands
// are equal steps over its own range instead, shaded from light to dark across it.
TEST(MakePalette, bands_a_regions_declination_by_its_own_range) {
  const ElementInfo& declination = *FindElement("declination");
  struct Case {
    const char* name;
    double min, max;
    std::vector<double> boundaries;
    const char *lowest, *highest;  // the colours at the lowest and highest boundary
  };
  const Case kCases[] = {
      // The Alps, 5 to 15 E: all east, light to dark red (not one band of 2 to 5 degrees).
      {"alps", 2.6, 5.4, {2.5, 3, 3.5, 4, 4.5, 5, 5.5}, kRed0, kRed08},
      // Iceland: all west, darkest blue at the largest magnitude.
      {"iceland", -13.8, -6.5, {-14, -13, -12, -11, -10, -9, -8, -7, -6}, kBlue08, kBlue0},
      // Across the agonic line: one scale either side, 0.3 east as dark as 0.3 west.
      {"agonic", -0.4, 0.3, {-0.4, -0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3}, kBlue08, kRed06},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Palette palette = MakePalette(declination, c.min, c.max);
    ASSERT_EQ(palette.boundaries.size(), c.boundaries.size());
    for (std::size_t k = 0; k < c.boundaries.size(); ++k)
      EXPECT_NEAR(palette.boundaries[k], c.boundaries[k], 1e-12) << k;
    ExpectContinuous(palette);
    EXPECT_EQ(RgbText(palette.colours.front()), c.lowest);
    EXPECT_EQ(RgbText(palette.end_colours.back()), c.highest);
  }
  EXPECT_EQ(RgbText(MakePalette(declination, -0.4, 0.3).colours[1]), kBlue06);  // at -0.3

  // A constant declination away from zero has a band holding it; no finite value at all (an
  // empty range) is coloured as a field of zero.
  const Palette constant = MakePalette(declination, 3, 3);
  EXPECT_LE(constant.boundaries.front(), 3);
  EXPECT_GE(constant.boundaries.back(), 3);
  EXPECT_LT(constant.boundaries.front(), constant.boundaries.back());
  ExpectContinuous(constant);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(MakePalette(declination, inf, -inf).boundaries, (std::vector<double>{-1, 0, 1}));
  for (const double boundary : MakePalette(*FindElement("total_intensity"), inf, -inf).boundaries)
    EXPECT_TRUE(std::isfinite(boundary));
}

TEST(MakePalette, bands_other_elements_by_their_range) {
  // One sign: about ten equal bands on whole steps, over the whole single-hue ramp.
  const Palette intensity = MakePalette(*FindElement("total_intensity"), 22000, 67000);
  std::vector<double> expected;
  for (double b = 20000; b <= 70000; b += 5000) expected.push_back(b);
  EXPECT_EQ(intensity.boundaries, expected);
  const auto colours = ColourTexts(intensity);
  EXPECT_EQ(colours.front(), "255/255/217");
  EXPECT_EQ(RgbText(intensity.end_colours.back()), "8/29/88");
  ExpectContinuous(intensity);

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
  ExpectContinuous(sigma);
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
  // Each band from its lower colour to its upper one: GMT draws the colour continuous.
  EXPECT_EQ(ColourTable(palette),
            "0 27/91/157 1 209/229/240\n"
            "1 253/219/199 2 163/19/41\n"
            "B 27/91/157\nF 163/19/41\nN 255/255/255\n");
  EXPECT_EQ(ColourBarAnnotations(palette), "0 a -1\n1 a 0\n2 a 1\n");
  // Every annotation with the decimals the finest boundary needs.
  EXPECT_EQ(ColourBarAnnotations(MakePalette(*FindElement("declination"), 2.6, 3.4)),
            "0 a 2.6\n1 a 2.7\n2 a 2.8\n3 a 2.9\n4 a 3.0\n5 a 3.1\n6 a 3.2\n7 a 3.3\n8 a 3.4\n");
}

// The coastlines' resolution follows the region's longer side, so that a regional map does not
// draw a lake as a triangle; GMT is asked to fall back (+f) where a resolution is not installed.
TEST(FrameOf, chooses_the_projection_and_coastlines_by_the_region) {
  struct Case {
    Region region;
    const char* projection;
    const char* bounds;
    const char* coastline;
    const char* area;
  };
  const Case kCases[] = {
      {{-180, 180, -90, 90}, "-JN0/18c", "-R-180/180/-90/90", "-Dc+f", "-A5000"},
      {{0, 360, -90, 90}, "-JN180/18c", "-R0/360/-90/90", "-Dc+f", "-A5000"},
      // The middle latitudes in Lambert's conic, standard parallels a sixth inside the edges.
      {{73, 135, 18, 54}, "-JL104/36/24/48/16.00c", "-R73/135/18/54", "-Dl+f", "-A500"},
      {{-25, -13, 63, 67},
       "-JL-19/65/63.666666666666664/66.33333333333333/16.00c",
       "-R-25/-13/63/67",
       "-Di+f",
       "-A50"},  // Iceland
      {{5, 15, 44, 49},
       "-JL10/46.5/44.833333333333336/48.166666666666664/16.00c",
       "-R5/15/44/49",
       "-Dh+f",
       "-A5"},  // the Alps
      {{-75, -35, -55, -20},
       "-JL-55/-37.5/-49.166666666666664/-25.833333333333332/15.75c",
       "-R-75/-35/-55/-20",
       "-Dl+f",
       "-A500"},  // the south too
      // Mercator where a cone does not fit: across the equator, beyond 75 degrees, too wide.
      {{-20, 50, -35, 38}, "-JM16.00c", "-R-20/50/-35/38", "-Dl+f", "-A500"},  // Africa
      {{-180, 0, 20, 60}, "-JM16.00c", "-R-180/0/20/60", "-Dc+f", "-A5000"},
      {{0, 10, 70, 89}, "-JQ9.47c", "-R0/10/70/89", "-Di+f", "-A50"},  // plate carree, narrowed
      {{0, 0.1, 10, 10.5}, "-JM6.00c", "-R0/0.1/10/10.5", "-Df+f", "-A0"},  // no narrower than 6 cm
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bounds);
    const MapFrame frame = FrameOf(c.region);
    EXPECT_EQ(frame.projection, c.projection);
    EXPECT_EQ(frame.region, c.bounds);
    EXPECT_EQ(frame.coastline, c.coastline);
    EXPECT_EQ(frame.coast_area, c.area);
  }
}

}  // namespace
}  // namespace kelvor::cli
