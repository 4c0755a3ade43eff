// The EGM96 geoid grid: loading EGM9615.BIN and bilinear interpolation of the geoid height
// (metres above the WGS 84 ellipsoid) at a latitude and longitude.
#include <cmath>
#include <cstdio>
#include <memory>

#include "wmm_calculator.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool CWMMCalculator::WMM_InitializeGeoid(GeoidGrid& geoid) {
  if (geoid.initialized != 0) return true;
  // One spare float after the grid, never filled nor read. Not cleared: the block read fills
  // the grid, and a grid that was not filled completely is never read.
  geoid.heights =
      kelvor::AllocateArrayForOverwrite<float>(static_cast<std::size_t>(geoid.num_heights) + 1);
  if (!geoid.heights) {
    m_log += WMM_ErrorText(3);
    return false;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen((m_dataDirectory + "EGM9615.BIN").c_str(), "rb"));
  if (!file) {
    m_log += WMM_ErrorText(16);
    return false;
  }
  // The file is the grid's float32 values in memory order (little-endian IEEE 754), so one
  // block read fills the buffer with no conversion per value.
  const auto wanted = static_cast<std::size_t>(geoid.num_heights);
  const std::size_t read = std::fread(geoid.heights.get(), sizeof(float), wanted, file.get());
  if (read < wanted) {
    m_log += WMM_ErrorText(3);
    return false;
  }
  geoid.initialized = 1;
  return true;
}

bool CWMMCalculator::WMM_GetGeoidHeight(double latitude, double longitude, double& height,
                                        const GeoidGrid& geoid) {
  if (geoid.initialized == 0) {
    m_log += WMM_ErrorText(5);
    return false;
  }
  // Written so that NaN fails the test and never reaches the index arithmetic.
  if (!(latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180)) {
    m_log += WMM_ErrorText(17);
    return false;
  }
  const double scale = geoid.scale_factor;
  const double offsetX = (longitude < 0 ? longitude + 360 : longitude) * scale;
  const double offsetY = (90 - latitude) * scale;
  // The last column and row have no neighbour beyond them: step back so the cell is
  // interpolated from the far side with a fraction of 1.
  double postX = std::floor(offsetX);
  if (postX + 1 == geoid.num_columns) postX -= 1;
  double postY = std::floor(offsetY);
  if (postY + 1 == geoid.num_rows) postY -= 1;

  const auto i = static_cast<long>(postY * geoid.num_columns + postX);
  const auto j = static_cast<long>((postY + 1) * geoid.num_columns + postX);
  const double nw = geoid.heights[i];
  const double ne = geoid.heights[i + 1];
  const double sw = geoid.heights[j];
  const double se = geoid.heights[j + 1];

  const double dX = offsetX - postX;
  const double dY = offsetY - postY;
  const double upper = nw + dX * (ne - nw);
  const double lower = sw + dX * (se - sw);
  height = upper + dY * (lower - upper);
  return true;
}
