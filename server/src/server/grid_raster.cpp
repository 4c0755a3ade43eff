#include "server/grid_raster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "geomag/elements.h"
#include "gis/gdal.h"
#include "gis/raster.h"
#include "server/params.h"
#include "text/text.h"

namespace kelvor::server {
namespace {

// A directory of this process's own (mkdtemp: mode 0700, a new name), removed with whatever is
// in it when the scope ends.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(const std::string& under) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string base = !under.empty()                        ? under
                             : tmpdir != nullptr && *tmpdir == '/' ? std::string(tmpdir)
                                                                   : std::string("/tmp");
    std::string pattern = base + "/kelvor-server-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw RequestError{500, "resources",
                         std::string("cannot make a temporary directory for the GeoTIFF: ") +
                             std::strerror(errno)};
    m_path = pattern;
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

[[noreturn]] void WriteFailed(const std::string& error) {
  throw RequestError{500, "output", "cannot write the GeoTIFF: " + error};
}

// The nodes of rows [first, first + count) of every band, node by node, as RasterWriter takes
// them: band b of node i at out[i * bands + b].
void Interleave(const RasterGrid& grid, std::size_t firstNode, std::size_t nodes,
                std::vector<double>& out) {
  const std::size_t bands = grid.elements.size();
  out.resize(nodes * bands);
  for (std::size_t b = 0; b < bands; ++b) {
    const double* column = (*grid.values)[b].data() + firstNode;
    for (std::size_t i = 0; i < nodes; ++i) out[i * bands + b] = column[i];
  }
}

}  // namespace

bool GeoTiffBuilt() {
  return cli::gdal::Built();
}

TemporaryRaster::~TemporaryRaster() {
  if (m_fd >= 0) ::close(m_fd);
}

ssize_t TemporaryRaster::Read(off_t offset, char* buffer, std::size_t length) const {
  for (;;) {
    const ssize_t n = ::pread(m_fd, buffer, length, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::shared_ptr<const TemporaryRaster> WriteGeoTiff(const RasterGrid& grid) {
  std::string error;
  if (!cli::gdal::Load(error)) throw RequestError{501, "unavailable", error};
  const geomag::GridAxes& axes = *grid.axes;
  std::vector<const geomag::ElementInfo*> elements;
  for (const geomag::Quantity q : grid.elements) {
    const geomag::ElementInfo* element = geomag::FindMappedElement(geomag::Describe(q).name);
    if (element == nullptr) WriteFailed(std::string(geomag::Describe(q).name) + " has no band");
    elements.push_back(element);
  }
  const cli::Provenance provenance{
      {grid.model.name, grid.model.epoch_year, grid.model.valid_from_year,
       grid.model.valid_until_year, grid.model.key},
      grid.decimal_year,
      grid.date ? text::IsoDate(*grid.date) : std::string(),
      grid.height_m,
      grid.height_reference == geomag::HeightReference::kEllipsoid
          ? geomag::HeightRef::kEllipsoid
          : geomag::HeightRef::kMeanSeaLevel};
  cli::RasterLayout layout =
      cli::GridRasterLayout(axes, cli::RasterFormat::kGeoTiff, elements, provenance,
                            grid.float32 ? cli::RasterType::kFloat32 : cli::RasterType::kFloat64);
  layout.deflate_threads = grid.threads;

  const PrivateDirectory directory(grid.temp_dir);
  const std::string path = directory.path() + "/grid.tif";
  {
    cli::RasterWriter writer;  // discards its file on every early return
    if (!writer.Open(path, cli::RasterFormat::kGeoTiff, layout, error)) WriteFailed(error);
    const std::size_t columns = static_cast<std::size_t>(axes.columns);
    std::vector<double> nodes;
    if (layout.tiles.rows > 0) {
      // Tile by tile: a band of tile rows at a time, each as pieces of one tile's width, row
      // after row, then the band's next tile.
      for (int top = 0; top < axes.rows; top += layout.tiles.rows) {
        const int bottom = std::min(axes.rows, top + layout.tiles.rows);
        for (int left = 0; left < axes.columns; left += layout.tiles.columns) {
          const int width = std::min(axes.columns - left, layout.tiles.columns);
          for (int row = top; row < bottom; ++row) {
            Interleave(grid, static_cast<std::size_t>(row) * columns + left, width, nodes);
            if (!writer.WritePiece(row, left, width, nodes.data(), error)) WriteFailed(error);
          }
        }
      }
    } else {
      // Whole rows, some 64 K nodes at a time.
      const int block = static_cast<int>(std::max<std::size_t>(1, 65536 / columns));
      for (int row = 0; row < axes.rows; row += block) {
        const int count = std::min(block, axes.rows - row);
        Interleave(grid, static_cast<std::size_t>(row) * columns,
                   static_cast<std::size_t>(count) * columns, nodes);
        if (!writer.WriteRows(row, count, nodes.data(), error)) WriteFailed(error);
      }
    }
    if (!writer.Commit(error)) WriteFailed(error);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) WriteFailed(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    WriteFailed("the written file cannot be read back");
  }
  // The directory and its file go when `directory` does; the descriptor keeps the bytes.
  return std::make_shared<const TemporaryRaster>(fd, info.st_size);
}

}  // namespace kelvor::server
