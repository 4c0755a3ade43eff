/*
 * Turns a grid of node values into a finer raster of band numbers: it settles how many pixels
 * split a grid step, samples the grid at each pixel's centre and looks the sample up among the
 * edges. No state is kept between calls. Axes with fewer than two nodes or fewer than two edges
 * give an empty raster.
 */
#include "gis/bands.h"

#include <algorithm>
#include <cmath>

namespace kelvor::cli {

BandRaster ClassifyBands(const geomag::GridAxes& axes, const std::vector<float>& values,
                         const std::vector<float>& traced, const std::vector<double>& edges) {
  BandRaster raster;
  if (axes.columns < 2 || axes.rows < 2 || edges.size() < 2) return raster;
  const std::uint64_t cells =
      static_cast<std::uint64_t>(axes.columns - 1) * static_cast<std::uint64_t>(axes.rows - 1);
  // For 1441 x 721 nodes there are 1,036,800 cells; 4 x 4 pixels in each would make 16,588,800,
  // above the limit, so k drops to 3 (9,331,200 pixels).
  int k = 4;
  while (k > 1 &&
         cells * static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(k) > kMaxBandPixels)
    --k;
  raster.subdivision = k;
  raster.columns = (axes.columns - 1) * k;
  raster.rows = (axes.rows - 1) * k;
  const double west = axes.Longitude(0), north = axes.Latitude(0);
  const double east = axes.Longitude(axes.columns - 1), south = axes.Latitude(axes.rows - 1);
  raster.transform = {west, (east - west) / raster.columns, 0, north,
                      0,    (south - north) / raster.rows};
  raster.bands.assign(static_cast<std::size_t>(raster.columns) * raster.rows, -1);

  const auto at = [&](int row, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(axes.columns) +
           static_cast<std::size_t>(column);
  };
  const int last = static_cast<int>(edges.size()) - 2;
  const auto bandOf = [&](double value) -> std::int32_t {
    if (std::isnan(value)) return -1;
    // A value equal to an edge belongs to the band above it: with edges 0, 10, 20 the value 10
    // gives band 1, while 25 gives 2 and is clamped to 1.
    const auto above = std::upper_bound(edges.begin(), edges.end(), value);
    return std::clamp(static_cast<int>(above - edges.begin()) - 1, 0, last);
  };
  for (int r = 0; r < raster.rows; ++r) {
    // The pixel's centre in grid steps from the first node: (r + 1/2) / k.
    const int row = r / k;
    const double fy = (r % k + 0.5) / k;
    for (int c = 0; c < raster.columns; ++c) {
      const int column = c / k;
      const double fx = (c % k + 0.5) / k;
      const std::size_t corners[4] = {at(row, column), at(row, column + 1), at(row + 1, column),
                                      at(row + 1, column + 1)};
      const bool smooth = std::none_of(std::begin(corners), std::end(corners),
                                       [&](std::size_t i) { return std::isnan(traced[i]); });
      double value = 0;
      if (smooth) {
        value = (1 - fy) * ((1 - fx) * values[corners[0]] + fx * values[corners[1]]) +
                fy * ((1 - fx) * values[corners[2]] + fx * values[corners[3]]);
      } else {
        // A centre exactly midway goes to the south or east node.
        value = values[corners[(fy < 0.5 ? 0 : 2) + (fx < 0.5 ? 0 : 1)]];
      }
      raster.bands[static_cast<std::size_t>(r) * raster.columns + c] = bandOf(value);
    }
  }
  return raster;
}

}  // namespace kelvor::cli
