// Filled bands between consecutive contour levels: a raster of band numbers finer than the grid,
// which GDAL's polygonize turns into polygons that tile the region without gaps or overlaps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geomag/grid_axes.h"

namespace kelvor::cli {

// Band b holds the values in [edges[b], edges[b + 1]); band numbers are -1 where no value is
// known. Pixels of lon_step / subdivision by lat_step / subdivision degrees tile the region from
// its north-west node to its south-east node exactly, row-major from the north; transform is
// GDAL's (x = t[0] + column * t[1], y = t[3] + row * t[5], at a pixel's corner).
struct BandRaster {
  int columns = 0;
  int rows = 0;
  int subdivision = 1;
  std::array<double, 6> transform{};
  std::vector<std::int32_t> bands;
};

// The most pixels a band raster holds (4 bytes each, 64 MB); a finer grid gets fewer pixels per
// grid step, one at the least.
inline constexpr std::uint64_t kMaxBandPixels = 16'000'000;

// The band raster of values (axes.rows x axes.columns nodes, row-major from the north) with
// edges ascending (at least two). A pixel's value is the bilinear interpolation of the four nodes
// around its centre; where one of them is NaN in traced (the nodes either side of the jump of an
// angle from +180 to -180, where interpolating would invent values) it is the nearest node's
// value instead, so that the bands still cover the region. Values below edges.front() are put
// in the first band and from edges.back() on in the last. Up to 4 pixels per grid step along
// each axis, fewer when that would exceed kMaxBandPixels.
BandRaster ClassifyBands(const geomag::GridAxes& axes, const std::vector<float>& values,
                         const std::vector<float>& traced, const std::vector<double>& edges);

}  // namespace kelvor::cli
