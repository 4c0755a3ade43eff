/*
 * Turns CSV text written to a stream buffer into the point layer of a GeoPackage, one feature per
 * row. Open has to come first; then overflow and xsputn hand whatever text arrives to Take, which
 * cuts it into lines, and Line sends the first non-blank one to Header and the later ones to Row.
 * Header creates the layer and starts the transaction that Row adds features to. The first failure
 * is kept and stops further input, and Finish reports it, or else commits, closes the dataset and
 * completes the output.
 */
#include "gis/points.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "geomag/point.h"
#include "text/csv.h"

namespace kelvor::cli {

// A column not named here is made a real field, so a new column of words has to be added or Row
// fails on its first non-empty cell.
bool IsTextColumn(std::string_view key) {
  return key == "height_ref" || key == "model" || key == "warnings";
}

PointLayerSink::PointLayerSink(OutputFile& file, std::string path, MetadataItems metadata,
                               std::string title)
    : m_file(file),
      m_path(std::move(path)),
      m_metadata(std::move(metadata)),
      m_title(std::move(title)) {}

PointLayerSink::~PointLayerSink() = default;

bool PointLayerSink::Open(std::string& error) {
  m_target = std::make_unique<GdalTarget>();
  m_dataset = std::make_unique<gdal::Dataset>();
  // The GeoPackage driver refuses a file that exists: GDAL writes a new one in a private
  // directory, which becomes the output's temporary file at the end.
  if (!gdal::Load(error) || !m_target->Prepare(m_file, m_path, "a GeoPackage", "gpkg", error))
    return false;
  if (!m_dataset->Create("GPKG", m_target->Path(), 0, 0, 0, {}, error)) {
    error = "cannot write " + m_path + ": " + error;
    return false;
  }
  return true;
}

// Keeps only the first reason, and returns false so that a caller can fail and return in one
// statement.
bool PointLayerSink::Fail(const std::string& reason) {
  m_failed = true;
  if (m_error.empty()) m_error = "cannot write " + m_path + ": " + reason;
  return false;
}

bool PointLayerSink::Header(std::string_view line) {
  std::string error;
  if (!text::SplitCsvLine(line, m_keys, error)) return Fail(error);
  std::vector<gdal::Field> fields;
  for (std::size_t i = 0; i < m_keys.size(); ++i) {
    const bool text = IsTextColumn(m_keys[i]);
    // Parallel to m_keys, so that Row can tell a cell's type from its index.
    m_text.push_back(text);
    fields.push_back({m_keys[i], text ? gdal::FieldKind::kString : gdal::FieldKind::kReal});
    if (m_keys[i] == "longitude") m_longitude = static_cast<int>(i);
    if (m_keys[i] == "latitude") m_latitude = static_cast<int>(i);
  }
  if (m_longitude < 0 || m_latitude < 0) return Fail("the rows have no longitude and latitude");
  if (!m_dataset->CreatePointLayer("points", fields, {}, error)) return Fail(error);
  for (const auto& [key, value] : m_metadata)
    if (!m_dataset->SetLayerMetadataItem(key, value, error)) return Fail(error);
  std::string description;
  for (const auto& [key, value] : m_metadata) description += key + ": " + value + "\n";
  if (!m_dataset->SetLayerMetadataItem("IDENTIFIER", m_title, error) ||
      !m_dataset->SetLayerMetadataItem("DESCRIPTION", description, error) ||
      !m_dataset->StartTransaction(error))
    return Fail(error);
  return true;
}

bool PointLayerSink::Row(std::string_view line) {
  std::string error;
  if (!text::SplitCsvLine(line, m_cells, error)) return Fail(error);
  // The loop below indexes m_text and m_keys by cell, so the counts have to agree first.
  if (m_cells.size() != m_keys.size())
    return Fail("a row has " + std::to_string(m_cells.size()) + " cells, the header " +
                std::to_string(m_keys.size()));
  // Clears the previous row's values: an empty cell is skipped below and stays without a value.
  m_values.assign(m_cells.size(), std::nullopt);
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    const std::string& cell = m_cells[i];
    if (cell.empty()) continue;
    if (m_text[i]) {
      m_values[i] = cell;
      continue;
    }
    double number = 0;
    const auto [end, problem] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
    // The whole cell has to be consumed: "12.5x" parses as 12.5 but stops at the x, and is
    // refused.
    if (problem != std::errc() || end != cell.data() + cell.size())
      return Fail("column " + m_keys[i] + " holds \"" + cell + "\", not a number");
    m_values[i] = number;
  }
  // The get is valid because neither coordinate is a text column; an empty cell gives NaN, which
  // the check below refuses along with a parsed "inf" or "nan".
  const auto coordinate = [&](int column) {
    return m_values[column] ? std::get<double>(*m_values[column]) : std::nan("");
  };
  const double longitude = coordinate(m_longitude), latitude = coordinate(m_latitude);
  if (!std::isfinite(longitude) || !std::isfinite(latitude))
    return Fail("a row has no longitude or latitude");
  // Only the point's position gets the normalized longitude; the longitude field keeps the row's
  // own number.
  if (!m_dataset->AddPointFeature(m_values, geomag::NormalizeLongitude(longitude), latitude, error))
    return Fail(error);
  ++m_rows;
  // A new transaction follows each full one at once, so Finish has one to commit even when the row
  // count is an exact multiple.
  if (++m_rowsInTransaction == kPointTransactionRows) {
    m_rowsInTransaction = 0;
    if (!m_dataset->CommitTransaction(error) || !m_dataset->StartTransaction(error))
      return Fail(error);
  }
  return true;
}

bool PointLayerSink::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return true;
  return m_keys.empty() ? Header(line) : Row(line);
}

// Text may break anywhere: "a,b\n1," and then "2\n" give the lines "a,b" and "1,2", the "1,"
// waiting in m_pending between calls.
bool PointLayerSink::Take(std::string_view text) {
  if (m_failed || !m_dataset) return false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      m_pending.append(text);
      return true;
    }
    bool ok = false;
    if (m_pending.empty()) {
      ok = Line(text.substr(0, end));
    } else {
      m_pending.append(text.substr(0, end));
      ok = Line(m_pending);
      m_pending.clear();
    }
    if (!ok) return false;
    text.remove_prefix(end + 1);
  }
  return true;
}

// An eof argument carries no character, so it succeeds without adding anything.
PointLayerSink::int_type PointLayerSink::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return Take(std::string_view(&byte, 1)) ? c : traits_type::eof();
}

// Reports all or nothing: after a failure it returns 0, even if earlier lines of the same text
// were already added.
std::streamsize PointLayerSink::xsputn(const char* s, std::streamsize n) {
  return Take(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
}

bool PointLayerSink::Finish(std::string& error) {
  if (!m_failed && !m_pending.empty()) {
    // The last line may lack its newline. Line's result can be ignored, since a failure sets
    // m_failed, which is tested next.
    const std::string last = std::move(m_pending);
    m_pending.clear();
    Line(last);
  }
  // No header at all: the batch had no rows, and the layer is still made (with no fields but
  // its points) so that the file is a GeoPackage.
  if (!m_failed && m_keys.empty()) {
    std::string reason;
    if (!m_dataset->CreatePointLayer("points", {}, {}, reason)) Fail(reason);
  } else if (!m_failed) {
    std::string reason;
    if (!m_dataset->CommitTransaction(reason)) Fail(reason);
  }
  std::string reason;
  // The dataset is closed after a failure too, but its error counts only if there was none before.
  if (!m_dataset->Close(reason) && !m_failed) Fail(reason);
  if (m_failed) {
    error = m_error;
    return false;
  }
  return m_target->Finish(error);
}

}  // namespace kelvor::cli
