// Output: numbers, records as CSV rows or JSON objects, and the text a person reads.
//
// CSV and JSON carry numbers in the shortest form that reads back to the same double; the text
// format rounds for reading and adds units. A record is an ordered list of named values; its CSV
// header row is its key names, so a CSV file and the JSON objects of the same results name their
// columns alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clock.h"
#include "parse.h"
#include "point.h"

namespace kelvor::cli {

enum class Format { kText, kCsv, kJson };

// The shortest decimal form that reads back as the same double (std::to_chars): 2010, 0.1,
// -25.917362. "nan" and "inf" are never passed here by the commands.
std::string Shortest(double value);
// The same, appended to out.
void AppendShortest(std::string& out, double value);

// The shortest decimal that reads back as the same double, in plain notation without an exponent
// (1.1e19: "11000000000000000000", 1e-5: "0.00001"), for programs that would read "e+19" as
// something else (GMT's "+" modifiers); -0 is "0".
std::string PlainDecimal(double value);

// value rounded to `digits` significant digits, in PlainDecimal's form: 0.30000000000000004 at 10
// digits is "0.3".
std::string PlainDecimal(double value, int digits);

// A calendar date as YYYY-MM-DD.
std::string IsoDate(const Day& day);

// value rounded to `decimals` places after the point ("%.*f").
std::string Fixed(double value, int decimals);

// An angle as degrees, minutes and seconds with its hemisphere: 33°54'00.0" S.
std::string FormatDms(double degrees, Axis axis);

// "WMM-2010 (epoch 2010, Kelvor 1.0.0)": how a result was made, in one cell.
std::string ModelDescription(const ModelInfo& model);

// Values a record can hold. A ModelInfo is an object {name, epoch, kelvor} in JSON and
// ModelDescription's text in CSV; a list of texts is a JSON array and one CSV cell of texts
// joined by "; ".
using Value = std::variant<double, std::int64_t, std::string, std::vector<std::string>, ModelInfo>;

struct Entry {
  std::string_view key;
  Value value;
};
using Record = std::vector<Entry>;

// The output form of a value that is not a number: a text as a CSV cell (quoted when it must be)
// or a JSON string; a list of texts as one CSV cell of them joined by "; " or a JSON array; a
// model as a CSV cell of ModelDescription or a JSON object {name, epoch, kelvor}.
std::string TextCell(const std::string& text, Format format);
std::string TextsCell(const std::vector<std::string>& texts, Format format);
std::string ModelCell(const ModelInfo& model, Format format);

// Writes one CSV row or JSON object, value after value, at the end of a caller's buffer, and its
// line end with End(). Separators, keys and numbers are gathered in a small buffer of its own and
// appended in pieces, so that a row of numbers costs a few appends (a batch writes millions).
class RowWriter {
 public:
  RowWriter(std::string& out, Format format);
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  void Number(std::string_view key, double value);  // in the shortest form that reads back
  // A value already in its output form (TextCell, TextsCell, ModelCell).
  void Formatted(std::string_view key, std::string_view text);
  void End();  // closes the row; the writer may start the next one

 private:
  void Begin(std::string_view key);
  void Flush();

  std::string& m_out;
  bool m_json;
  bool m_first = true;
  char m_buffer[512];
  char* m_p;
};

// The header row (key names) and one data row, each with its line end.
std::string CsvHeader(const Record& record);
std::string CsvRow(const Record& record);
// One JSON object on one line, keys in the record's order, with its line end.
std::string JsonLine(const Record& record);

// One result of the field: the point asked for, how the date was given, and what came out.
struct FieldRecord {
  PointInput input;
  PointResult result;
  ModelInfo model;
  std::optional<Day> date;  // the calendar date, when one was given (not a decimal year)
};

// The keys of a field result, in output order: latitude, longitude, height, height_ref,
// decimal_year, the sixteen FieldElements names, geoid_height, model, warnings.
const std::vector<std::string_view>& FieldKeys();

// The CSV header row of field results: FieldKeys joined by commas, with its line end.
std::string FieldCsvHeader();

// Formats field results as CSV rows or JSON lines (FieldKeys order, each with its line end),
// appending to a caller's buffer; the model's cell is made once for each model met, since a
// batch writes millions of rows with a handful of models. The text is what CsvRow and JsonLine
// make of the same values.
class FieldRowFormatter {
 public:
  explicit FieldRowFormatter(Format format);
  void Append(std::string& out, const FieldRecord& field);

 private:
  Format m_format;
  std::string m_heightRefCells[2];  // by HeightRef
  ModelInfo m_model;                // the model m_modelCell was made for
  bool m_hasModel = false;
  std::string m_modelCell;  // its CSV cell or JSON object
};

// The field result for a person: the elements with units and yearly changes, the grid of the
// grid variation, and how it was made (model, date, heights, Kelvor's version).
std::string FieldText(const FieldRecord& field);

}  // namespace kelvor::cli
