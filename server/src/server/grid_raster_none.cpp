// A build without kelvor-cli's GIS layer: no GeoTIFF.
#include "server/grid_raster.h"

#include <unistd.h>

#include "server/params.h"

namespace kelvor::server {

bool GeoTiffBuilt() {
  return false;
}

// Defined here so that users of the shared header link, though WriteGeoTiff below never makes a
// raster.
TemporaryRaster::~TemporaryRaster() {
  if (m_fd >= 0) ::close(m_fd);
}

ssize_t TemporaryRaster::Read(off_t offset, char* buffer, std::size_t length) const {
  // pread leaves the descriptor's own position alone, so readers sharing one raster do not disturb
  // each other.
  return ::pread(m_fd, buffer, length, offset);
}

std::shared_ptr<const TemporaryRaster> WriteGeoTiff(const RasterGrid&) {
  // Thrown before the grid is looked at, with the status a failed GDAL load gives.
  throw RequestError{501, "unavailable", "this build of kelvor-server cannot write GeoTIFF"};
}

}  // namespace kelvor::server
