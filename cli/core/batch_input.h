// The batch's input, one line at a time: which cell holds which value (from a header line of
// column names, or the fixed order lat,lon,height,date) and one row's cells read into the point
// they name. Pure text handling: no models, no threads (the batch computes in run/batch).
//
// A first line any of whose cells is a column name is a header (lat|latitude,
// lon|lng|long|longitude, height|h|alt|altitude, date|decimal_year|year, in any case); its order
// then gives the columns, and a row may leave out the cells after its lat and lon. Without a
// header a row has 2 to 4 cells lat,lon[,height][,date]. Empty and missing cells take the
// defaults.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/library.h"
#include "text/shortest.h"

namespace kelvor::cli {

// The most cells a row can have: one for each of the four columns.
inline constexpr std::size_t kMaxBatchCells = 4;

// Which cell holds which value; -1 for a column the file does not have.
struct BatchColumns {
  int latitude = 0;
  int longitude = 1;
  int height = 2;
  int date = 3;
  std::size_t min_cells = 2;  // a row needs at least these (up to its lat and lon)
  std::size_t max_cells = kMaxBatchCells;
  bool header = false;  // the columns come from a header line
};

// The column a header name stands for: 0 latitude, 1 longitude, 2 height, 3 date; -1 for any other
// name.
int BatchColumnOf(std::string_view name);

enum class FirstLine {
  kData,       // a row: the columns are the fixed order
  kHeader,     // column names, read into the columns
  kBadHeader,  // column names that cannot be used: the error says why
};

// What the first line that is not blank is (its byte-order mark already removed, see
// CsvLineText): a header when any of its cells is a column name. A header's names may come in any
// order; one that is unknown or repeated, or a header without lat or lon, is kBadHeader with one
// line in error.
FirstLine ReadBatchHeader(std::string_view line, BatchColumns& columns, std::string& error);

// What one row says; an empty cell (or one the row leaves out) leaves its value empty, to take
// the default.
struct BatchRow {
  double latitude = 0;                 // degrees
  double longitude = 0;                // degrees
  std::optional<double> height;        // metres
  std::optional<Day> date;             // a calendar date in the date cell
  std::optional<double> decimal_year;  // a decimal year in the date cell
  // The latitude, longitude and height cells as written, when plain decimals (whole 0 otherwise).
  DecimalText latitude_text, longitude_text, height_text;
};

// Splits line into cells (a line with quoted cells unquotes them into cells, the caller's, so
// that its memory serves every line) and reads them in the order of columns into row; false with
// one line in error naming the cell (the caller puts the line number in front) for a malformed
// line, a wrong number of cells, or a cell that is not a coordinate, number or date. Ranges are
// left to the computation.
bool ReadBatchRow(std::string_view line, const BatchColumns& columns,
                  std::vector<std::string>& cells, BatchRow& row, std::string& error);

}  // namespace kelvor::cli
