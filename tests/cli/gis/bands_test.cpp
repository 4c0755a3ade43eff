// Filled bands: the band raster's values and its cover of the region, and the polygons GDAL's
// polygonize makes of it, holes included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gis/bands.h"
#include "gis/vector.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

// A grid of n x n nodes one degree apart from (0, n - 1) in the north-west.
geomag::GridAxes Axes(int n) {
  geomag::GridAxes axes;
  axes.west = 0;
  axes.north = n - 1;
  axes.east_limit = n - 1;
  axes.south_limit = 0;
  axes.columns = axes.rows = n;
  return axes;
}

// The area of a ring by the shoelace formula, square degrees (positive either way round).
double RingArea(const gdal::LinePiece& ring) {
  double twice = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    twice += ring[i].first * ring[i + 1].second - ring[i + 1].first * ring[i].second;
  return std::fabs(twice) / 2;
}

double PolygonArea(const gdal::Polygon& polygon) {
  double area = RingArea(polygon.front());
  for (std::size_t i = 1; i < polygon.size(); ++i) area -= RingArea(polygon[i]);
  return area;
}

TEST(Bands, a_peak_is_an_island_in_a_band_with_a_hole_and_the_bands_cover_the_region) {
  // 5 x 5 nodes, 0 everywhere but 10 in the middle: the pixels around the middle node are in
  // [5, 10), the rest in [0, 5), which has them as its hole.
  const geomag::GridAxes axes = Axes(5);
  std::vector<float> values(25, 0.0f);
  values[12] = 10;
  const std::vector<double> edges = {0, 5, 10, 15};
  const BandRaster raster = ClassifyBands(axes, values, values, edges);
  ASSERT_EQ(raster.subdivision, 4);
  ASSERT_EQ(raster.columns, 16);
  ASSERT_EQ(raster.rows, 16);
  EXPECT_DOUBLE_EQ(raster.transform[0], 0);
  EXPECT_DOUBLE_EQ(raster.transform[3], 4);
  EXPECT_DOUBLE_EQ(raster.transform[1] * raster.columns, 4);
  EXPECT_DOUBLE_EQ(raster.transform[5] * raster.rows, -4);
  // The pixel nearest the middle node interpolates to more than 5, a corner pixel to 0.
  EXPECT_EQ(raster.bands[7 * 16 + 7], 1);
  EXPECT_EQ(raster.bands[0], 0);

  std::vector<BandFeature> features;
  std::string error;
  ASSERT_TRUE(BandFeatures(raster, edges, "test.gpkg", features, error)) << error;
  ASSERT_EQ(features.size(), 2u);  // nothing reaches 10
  EXPECT_EQ(features[0].lower, 0);
  EXPECT_EQ(features[0].upper, 5);
  EXPECT_EQ(features[1].lower, 5);
  EXPECT_EQ(features[1].upper, 10);
  ASSERT_EQ(features[0].polygons.size(), 1u);
  ASSERT_EQ(features[0].polygons[0].size(), 2u);  // the outer ring and the island's hole
  ASSERT_EQ(features[1].polygons.size(), 1u);
  EXPECT_EQ(features[1].polygons[0].size(), 1u);
  const double outer = PolygonArea(features[0].polygons[0]);
  const double island = PolygonArea(features[1].polygons[0]);
  EXPECT_GT(island, 0.5);
  EXPECT_NEAR(outer + island, 16, 1e-9);
  // The hole is the island.
  EXPECT_NEAR(RingArea(features[0].polygons[0][1]), island, 1e-9);
}

TEST(Bands, across_the_jump_of_an_angle_take_the_nearest_node_and_invent_no_value) {
  // Columns 0-1 at 170 degrees, 2-3 at -170: interpolating across would give values near 0.
  // The nodes either side of the jump are NaN in the traced values, as MaskWraps leaves them.
  const geomag::GridAxes axes = Axes(4);
  std::vector<float> values(16), traced(16);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      values[row * 4 + column] = column < 2 ? 170.0f : -170.0f;
      traced[row * 4 + column] = column == 1 || column == 2 ? nan : values[row * 4 + column];
    }
  std::vector<double> edges;
  for (int edge = -180; edge <= 180; edge += 20) edges.push_back(edge);
  const BandRaster raster = ClassifyBands(axes, values, traced, edges);
  for (std::int32_t band : raster.bands) {
    ASSERT_GE(band, 0);  // every pixel has a band
    EXPECT_TRUE(band == 0 || band == 17)
        << "band [" << edges[band] << ", " << edges[band + 1] << ")";
  }
}

TEST(Bands, a_fine_grid_gets_fewer_pixels_per_step_within_the_budget) {
  // 1001 x 1001 steps at 4 pixels a step would be 16 032 016 pixels.
  const BandRaster raster = ClassifyBands(Axes(1002), std::vector<float>(1002u * 1002u, 1.0f),
                                          std::vector<float>(1002u * 1002u, 1.0f), {0, 10});
  EXPECT_EQ(raster.subdivision, 3);
  EXPECT_LE(raster.bands.size(), kMaxBandPixels);
  EXPECT_EQ(raster.columns, 3003);
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
