/*
 * Turns a CSV table of error terms into rows, and a row into the uncertainty of one result.
 * ReadErrorModels checks the header, then has ReadErrorRow fill a row from each line that is not
 * blank. Uncertainty joins the other two steps: FindErrorModel picks the row, and UncertaintyAt
 * applies the horizontal intensity, which only the declination depends on. The caller owns the
 * table, and a found row is a pointer into it.
 */
#include "geomag/uncertainty.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "text/csv.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;

namespace {

// The order is shared with the list of targets in ReadErrorRow, where cell i + 1 goes to target i;
// a column moved here must move there too.
constexpr std::string_view kErrorModelHeader[] = {
    "model", "X_nT", "Y_nT", "Z_nT", "H_nT", "F_nT", "I_deg", "D_deg_floor", "D_deg_nT", "source"};
constexpr std::size_t kErrorModelColumns = std::size(kErrorModelHeader);

// The cells of a data line as a row; the reason otherwise.
std::string ReadErrorRow(const std::vector<std::string>& cells, ErrorModel& row) {
  if (cells.size() != kErrorModelColumns)
    return std::to_string(cells.size()) + " cells, not " + std::to_string(kErrorModelColumns);
  row.model = cells[0];
  double* const values[] = {&row.x,
                            &row.y,
                            &row.z,
                            &row.h,
                            &row.f,
                            &row.inclination,
                            &row.declination_floor,
                            &row.declination_nt};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const NumberResult number = ParseNumber(cells[i + 1], kErrorModelHeader[i + 1]);
    if (!number.ok()) return number.error;
    // Negated rather than written as < 0, so that a NaN would be refused as well; zero passes.
    if (!(number.value >= 0)) return std::string(kErrorModelHeader[i + 1]) + " is negative";
    *values[i] = number.value;
  }
  return {};
}

}  // namespace

bool ReadErrorModels(const std::string& path, std::vector<ErrorModel>& table, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the error model " + path;
    return false;
  }
  LineReader reader(in, 4096);
  std::string line, problem;
  std::vector<std::string> cells;
  table.clear();
  for (LineReader::Status status; (status = reader.Next(line)) != LineReader::Status::kEnd;) {
    if (status == LineReader::Status::kTooLong) {
      problem = "the line is longer than 4096 bytes";
    } else if (!SplitCsvLine(CsvLineText(line, reader.Number()), cells, problem)) {
    } else if (reader.Number() == 1) {
      bool same = cells.size() == kErrorModelColumns;
      for (std::size_t i = 0; same && i < cells.size(); ++i)
        same = cells[i] == kErrorModelHeader[i];
      if (!same)
        problem =
            "the header is not model,X_nT,Y_nT,Z_nT,H_nT,F_nT,I_deg,D_deg_floor,"
            "D_deg_nT,source";
    } else if (!cells.empty() && !(cells.size() == 1 && cells[0].empty())) {
      // The row joins the table before its cells are read, so after a failure the table still
      // holds it, perhaps half filled: use the table only when the result is true.
      problem = ReadErrorRow(cells, table.emplace_back());
    }
    if (!problem.empty()) {
      error = path + " line " + std::to_string(reader.Number()) + ": " + problem;
      return false;
    }
  }
  // A file without a single line fails here, its header never having been seen; a header alone
  // gives an empty table and true.
  if (in.bad() || reader.Number() == 0) {
    error = "cannot read the error model " + path;
    return false;
  }
  return true;
}

const ErrorModel* FindErrorModel(std::span<const ErrorModel> table, std::string_view model) {
  for (const ErrorModel& row : table)
    if (AsciiLowercase(row.model) == AsciiLowercase(model)) return &row;
  return nullptr;
}

FieldUncertainty UncertaintyAt(const ErrorModel& row, double h) {
  FieldUncertainty u;
  // A NaN h fails this comparison too, and h is never zero in the division. With a floor of 0.3
  // and a term of 4000, h = 10000 gives hypot(0.3, 0.4) = 0.5 degrees.
  u.declination = h >= kDeclinationBlackoutNt
                      ? std::hypot(row.declination_floor, row.declination_nt / h)
                      : std::numeric_limits<double>::quiet_NaN();
  u.inclination = row.inclination;
  u.x = row.x;
  u.y = row.y;
  u.z = row.z;
  u.h = row.h;
  u.f = row.f;
  return u;
}

std::optional<FieldUncertainty> Uncertainty(std::span<const ErrorModel> table,
                                            std::string_view model, double h) {
  const ErrorModel* row = FindErrorModel(table, model);
  if (row == nullptr) return std::nullopt;
  return UncertaintyAt(*row, h);
}

}  // namespace kelvor::geomag
