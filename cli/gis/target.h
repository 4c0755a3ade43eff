// What the GIS writers share: a GDAL file written at an output's temporary name, so that it
// appears whole or not at all, and the provenance every file carries as metadata.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/library.h"
#include "geomag/point.h"
#include "run/output_files.h"

namespace kelvor::cli {

using MetadataItems = std::vector<std::pair<std::string, std::string>>;

// Where a computed file comes from.
struct Provenance {
  ModelInfo model;
  double decimal_year = 0;
  std::string date;   // "2026-01-15", or empty when a decimal year was given
  double height = 0;  // metres above height_ref
  HeightRef height_ref = HeightRef::kMeanSeaLevel;
};

// model, model_epoch, kelvor_version, decimal_year, date (when given), height (m) and
// height_ref, with numbers written as the JSON outputs write them.
MetadataItems ProvenanceItems(const Provenance& provenance);

// The file GDAL writes for an open output, which becomes the output's temporary file (and so
// appears whole at the output's Commit, or not at all).
class GdalTarget {
 public:
  GdalTarget() = default;
  GdalTarget(const GdalTarget&) = delete;
  GdalTarget& operator=(const GdalTarget&) = delete;
  // Removes a file GDAL wrote that was not handed to the output.
  ~GdalTarget();

  // Picks the name for an open output (`path` as the user gave it, for messages; `what`: "a
  // GeoTIFF"). GDAL writes to a path, so an output that is not a regular file (standard output,
  // a pipe, a device) is refused: "cannot write /dev/stdout: a GeoTIFF needs a regular file, not
  // standard output, a pipe or a device". The name is the output's temporary file, removed
  // which GDAL opens and writes in place: it was made with O_EXCL beside the target, so the
  // name cannot lead anywhere else (a symbolic link planted there cannot replace it in a
  // directory others may write only with the sticky bit). For a driver that chooses what to
  // write by the extension, or refuses an existing file, the name is a new file ending in
  // `extension` in a directory private to this process, made beside the temporary file.
  bool Prepare(OutputFile& file, const std::string& path, const std::string& what,
               const std::string& extension, std::string& error);
  // Whether path is an output GDAL can write (a regular file, new or replaced), decided from the
  // name alone before it is opened, so that a FIFO is refused at once rather than after a reader
  // has opened it; false with Prepare's message otherwise.
  static bool Accepts(const std::string& path, const std::string& what, std::string& error);
  const std::string& Path() const { return m_path; }

  // Once GDAL has closed the file: moves it to the output's temporary name and gives it the
  // mode (and owner) that the output chose (that of the file it replaces, or a new file's).
  bool Finish(std::string& error);

 private:
  OutputFile* m_file = nullptr;
  std::string m_userPath;
  void RemoveDirectory();

  std::string m_path;
  bool m_derived = false;   // m_path is not the output's temporary file (until Finish)
  std::string m_directory;  // the private directory a derived m_path is made in, or empty
};

}  // namespace kelvor::cli
