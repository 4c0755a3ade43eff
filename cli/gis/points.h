// A batch's points as a GeoPackage point layer: the batch's CSV text, as it is written, turned
// into features with a typed field for each of its columns.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "gis/gdal.h"
#include "gis/target.h"
#include "run/output_files.h"

namespace kelvor::cli {

// Rows a GeoPackage of points is written in at a time: each group is one SQLite transaction, so
// that memory stays bounded however many points there are.
inline constexpr std::size_t kPointTransactionRows = 10000;

// The columns of a batch's CSV that hold text (the height reference, the model's description and
// the warnings); every other column is a number (Real), an empty cell a null.
bool IsTextColumn(std::string_view key);

// Takes the CSV rows of a batch (a header line of keys, then one line a point, each ending in LF)
// and writes them as the layer "points" of a GeoPackage for an open output: one Point (the
// longitude taken into [-180, 180], the latitude, on WGS 84) per row, its cells as the fields
// the header names (IsTextColumn: text, otherwise Real), and metadata as the layer's
// (gpkg_metadata, referenced to the table) with a title and the metadata as text in its
// gpkg_contents row, as contour files have. Rows are written in transactions of
// kPointTransactionRows. A write that fails (a cell of a numeric column that is no number, GDAL's
// failure) makes the stream fail; Error() says why.
class PointLayerSink : public std::streambuf {
 public:
  PointLayerSink(OutputFile& file, std::string path, MetadataItems metadata, std::string title);
  ~PointLayerSink() override;
  PointLayerSink(const PointLayerSink&) = delete;
  PointLayerSink& operator=(const PointLayerSink&) = delete;

  // Loads GDAL and creates the file; false with "cannot write points.gpkg: ..." in error.
  bool Open(std::string& error);
  // Commits the last rows, closes the file and hands it to the output, which the caller commits;
  // false with the message.
  bool Finish(std::string& error);
  // What made the stream fail, "cannot write points.gpkg: ...", or empty.
  const std::string& Error() const { return m_error; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool Take(std::string_view text);
  bool Line(std::string_view line);
  bool Header(std::string_view line);
  bool Row(std::string_view line);
  bool Fail(const std::string& reason);

  OutputFile& m_file;
  std::string m_path;
  MetadataItems m_metadata;
  std::string m_title;
  std::unique_ptr<GdalTarget> m_target;
  std::unique_ptr<gdal::Dataset> m_dataset;
  std::string m_pending;  // a line not yet ended
  std::vector<std::string> m_keys;
  std::vector<bool> m_text;
  int m_longitude = -1, m_latitude = -1;
  std::size_t m_rowsInTransaction = 0;
  std::uint64_t m_rows = 0;
  bool m_failed = false;
  std::string m_error;
  std::vector<std::string> m_cells;
  std::vector<std::optional<gdal::FieldValue>> m_values;
};

}  // namespace kelvor::cli
