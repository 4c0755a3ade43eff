// A grid's GeoTIFF, the file `kelvor-cli grid -o FILE.tif` writes for the same request (the GIS
// layer of kelvor-cli writes both), made in a private temporary directory and unlinked before a
// byte of it is sent.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geomag/grid_axes.h"
#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/field.h"

namespace kelvor::server {

// Whether this build can write GeoTIFF at all (kelvor-cli's GIS layer was built with GDAL).
bool GeoTiffBuilt();

// A written raster: a descriptor open on a file that no longer has a name, and its length.
class TemporaryRaster {
 public:
  TemporaryRaster(int fd, off_t size) : m_fd(fd), m_size(size) {}
  TemporaryRaster(const TemporaryRaster&) = delete;
  TemporaryRaster& operator=(const TemporaryRaster&) = delete;
  ~TemporaryRaster();

  off_t size() const { return m_size; }
  // Up to `length` bytes from `offset` into buffer; the bytes read, 0 past the end, -1 on error.
  ssize_t Read(off_t offset, char* buffer, std::size_t length) const;

 private:
  int m_fd;
  off_t m_size;
};

// The nodes of a grid and what they were computed with.
struct RasterGrid {
  const geomag::GridAxes* axes = nullptr;
  std::vector<geomag::Quantity> elements;  // the bands, in order
  // values[k][row * columns + column]: element k at each node, rows north to south.
  const std::vector<std::vector<double>>* values = nullptr;
  geomag::ModelSummary model;
  double decimal_year = 0;
  std::optional<geomag::CalendarDate> date;  // none when a decimal year was asked for
  double height_m = 0;
  geomag::HeightReference height_reference = geomag::HeightReference::kMeanSeaLevel;
  bool float32 = false;  // Float32 bands instead of Float64
  unsigned threads = 1;  // threads GDAL deflates the strips on (the same bytes as one)
  std::string temp_dir;  // where the file is made; empty: $TMPDIR, else /tmp
};

// Writes the grid's GeoTIFF into a fresh directory (mode 0700) under grid.temp_dir, opens
// it, and removes the directory with the file, so that nothing is left behind whatever happens
// next. Throws RequestError: 501 when this build or machine has no GDAL, 500 when the file cannot
// be written.
std::shared_ptr<const TemporaryRaster> WriteGeoTiff(const RasterGrid& grid);

}  // namespace kelvor::server
