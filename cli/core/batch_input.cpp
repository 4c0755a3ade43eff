#include "core/batch_input.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <span>

#include "core/library.h"
#include "text/csv.h"
#include "text/parse.h"
#include "text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor::cli {
namespace {

// Reads a header's names into columns; false with a message when a name is unknown or repeated
// or lat/lon are missing.
bool ReadHeader(const std::vector<std::string>& cells, BatchColumns& columns, std::string& error) {
  int found[4] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int column = BatchColumnOf(cells[i]);
    if (column < 0) {
      error = "header column \"" + Echo(cells[i]) +
              "\" is not one of lat, lon, height, date (or latitude, longitude, altitude, "
              "decimal_year)";
      return false;
    }
    if (found[column] >= 0) {
      error = "header names the column \"" + Echo(cells[i]) + "\" twice";
      return false;
    }
    found[column] = static_cast<int>(i);
  }
  if (found[0] < 0 || found[1] < 0) {
    error = "header has no lat or no lon column";
    return false;
  }
  // Trailing cells may be left out (they take the defaults), but not lat or lon.
  const auto needed = static_cast<std::size_t>(std::max(found[0], found[1]) + 1);
  columns = {found[0], found[1], found[2], found[3], needed, cells.size(), true};
  return true;
}

// "has 5 cells; expected lat,lon[,height][,date]" for a row of the wrong length, or empty.
std::string CellCountError(std::size_t cells, const BatchColumns& columns) {
  if (cells >= columns.min_cells && cells <= columns.max_cells) return {};
  std::string expected = "expected lat,lon[,height][,date]";
  if (columns.header)
    expected = "the header has " + std::to_string(columns.max_cells) +
               (cells < columns.min_cells && columns.min_cells < columns.max_cells
                    ? ", and lat and lon need the first " + std::to_string(columns.min_cells)
                    : std::string());
  return "has " + std::to_string(cells) + " cells; " + expected;
}

// A number cell (ParseNumber's forms) into value; false with ParseNumber's message otherwise.
bool ReadNumberCell(std::string_view text, std::string_view what, std::optional<double>& value,
                    std::string& error) {
  const NumberResult number = ParseNumber(text, what);
  if (!number.ok()) {
    error = number.error;
    return false;
  }
  value = number.value;
  return true;
}

// The date cell: a calendar date or a decimal year.
bool ReadDateCell(std::string_view text, BatchRow& row, std::string& error) {
  if (LooksLikeDate(text)) {
    const DateResult date = ParseDate(text);
    if (!date.ok()) {
      error = date.error;
      return false;
    }
    row.date = Day{date.year, date.month, date.day};
    return true;
  }
  return ReadNumberCell(text, "decimal year", row.decimal_year, error);
}

// The height cell: a plain decimal at once (its digits kept), any other number as ParseNumber
// reads it.
bool ReadHeightCell(std::string_view text, BatchRow& row, std::string& error) {
  if (double value = 0; ReadPlainDecimal(text, row.height_text, value)) {
    row.height = value;
    return true;
  }
  return ReadNumberCell(text, "height", row.height, error);
}

// Splits a line without quotes (nearly every one) where it lies, as SplitCsvLine would: the first
// texts.size() cells, trimmed, into texts and the number of cells into count. False for a line
// with a quote, whose cells SplitCsvLine must unquote. The line is scanned sixteen bytes at a
// time where SSE2 is at hand (a row of three numbers is about two such blocks and a few bytes),
// one byte at a time after the last whole block.
bool SplitPlainLine(std::string_view line, std::array<std::string_view, kMaxBatchCells>& texts,
                    std::size_t& count) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  count = 0;
  std::size_t start = 0;
  const auto cellEndsAt = [&](std::size_t comma) {
    if (count < texts.size()) texts[count] = Trim(line.substr(start, comma - start));
    ++count;
    start = comma + 1;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i commas = _mm_set1_epi8(','), quotes = _mm_set1_epi8('"');
  for (; i + 16 <= line.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, quotes)) != 0) return false;
    for (auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, commas)));
         found != 0; found &= found - 1)
      cellEndsAt(i + static_cast<std::size_t>(std::countr_zero(found)));
  }
#endif
  for (; i < line.size(); ++i) {
    if (line[i] == '"') return false;
    if (line[i] == ',') cellEndsAt(i);
  }
  if (count < texts.size()) texts[count] = Trim(line.substr(start));
  ++count;
  return true;
}

// The cells of a row of the right length read in the order of columns.
bool ReadCells(std::span<const std::string_view> cells, const BatchColumns& columns, BatchRow& row,
               std::string& error) {
  const auto cell = [&](int column) -> std::string_view {
    return column >= 0 && static_cast<std::size_t>(column) < cells.size()
               ? cells[static_cast<std::size_t>(column)]
               : std::string_view();
  };
  // Plain decimals (nearly every cell) at once, their digits kept for the output row.
  const std::string_view latText = cell(columns.latitude), lonText = cell(columns.longitude);
  if (!ReadPlainDecimal(latText, row.latitude_text, row.latitude) ||
      !ReadPlainDecimal(lonText, row.longitude_text, row.longitude)) {
    row.latitude_text = row.longitude_text = {};
    const NumberResult lat = ParseCoordinate(latText, Axis::kLatitude);
    const NumberResult lon = ParseCoordinate(lonText, Axis::kLongitude);
    if (!lat.ok() || !lon.ok()) {
      error = lat.ok() ? lon.error : lat.error;
      return false;
    }
    row.latitude = lat.value;
    row.longitude = lon.value;
  }
  if (const std::string_view h = Trim(cell(columns.height));
      !h.empty() && !ReadHeightCell(h, row, error))
    return false;
  const std::string_view date = Trim(cell(columns.date));
  return date.empty() || ReadDateCell(date, row, error);
}

}  // namespace

int BatchColumnOf(std::string_view name) {
  const std::string lower = AsciiLowercase(Trim(name));
  if (lower == "lat" || lower == "latitude") return 0;
  if (lower == "lon" || lower == "lng" || lower == "long" || lower == "longitude") return 1;
  if (lower == "height" || lower == "h" || lower == "alt" || lower == "altitude") return 2;
  if (lower == "date" || lower == "decimal_year" || lower == "year") return 3;
  return -1;
}

FirstLine ReadBatchHeader(std::string_view line, BatchColumns& columns, std::string& error) {
  std::vector<std::string> cells;
  std::string ignored;  // a line that does not split is a row, refused as one
  // Any cell that is a column name makes a header, so that one beginning with a column of the
  // user's own ("name,lat,lon") is refused for that column, not read as a row of coordinates.
  if (!SplitCsvLine(line, cells, ignored) ||
      std::none_of(cells.begin(), cells.end(),
                   [](const std::string& cell) { return BatchColumnOf(cell) >= 0; }))
    return FirstLine::kData;
  return ReadHeader(cells, columns, error) ? FirstLine::kHeader : FirstLine::kBadHeader;
}

bool ReadBatchRow(std::string_view line, const BatchColumns& columns,
                  std::vector<std::string>& cells, BatchRow& row, std::string& error) {
  row = BatchRow{};
  // A line without quotes (nearly every one) is split where it lies; one with quotes has its
  // cells unquoted into `cells`.
  std::array<std::string_view, kMaxBatchCells> texts;
  std::size_t count = 0;
  if (!SplitPlainLine(line, texts, count)) {
    if (!SplitCsvLine(line, cells, error)) return false;
    count = cells.size();
    for (std::size_t i = 0; i < count && i < texts.size(); ++i) texts[i] = cells[i];
  }
  if (error = CellCountError(count, columns); !error.empty()) return false;
  return ReadCells(std::span(texts).first(std::min(count, texts.size())), columns, row, error);
}

}  // namespace kelvor::cli
