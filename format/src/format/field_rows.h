// The field at one point as output: a CSV row or JSON line of every element (the keys of
// FieldKeys), and the text a person reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/records.h"
#include "geomag/point.h"
#include "kelvor/calendar.h"
#include "text/shortest.h"

namespace kelvor::format {

// One result of the field: the point asked for, how the date was given, and what came out.
struct FieldRecord {
  PointInput input;
  PointResult result;
  ModelInfo model;
  std::optional<geomag::CalendarDate>
      date;  // the calendar date, when one was given (not a decimal year)
  // The latitude, longitude and height as a batch's cells had them in plain decimals (whole 0
  // otherwise): their digits serve the row's text of the same numbers.
  DecimalText latitude_text, longitude_text, height_text;
};

// The keys of a field result around the elements' names.
namespace field_key {
inline constexpr std::string_view kLatitude = "latitude";
inline constexpr std::string_view kLongitude = "longitude";
inline constexpr std::string_view kHeight = "height";
inline constexpr std::string_view kHeightRef = "height_ref";
inline constexpr std::string_view kDecimalYear = "decimal_year";
inline constexpr std::string_view kGeoidHeight = "geoid_height";
inline constexpr std::string_view kModel = "model";
inline constexpr std::string_view kWarnings = "warnings";
inline constexpr std::string_view kGeomagneticLatitude = "geomagnetic_latitude";
inline constexpr std::string_view kGeomagneticLongitude = "geomagnetic_longitude";
}  // namespace field_key

// The one-sigma uncertainty of an element: its key ("declination_uncertainty"), the element it
// belongs to and the value in FieldUncertainty.
struct UncertaintyKey {
  std::string_view key;
  std::string_view element;
  double FieldUncertainty::*value;
};
// D, I, F, H, X, Y, Z, in that order.
std::span<const UncertaintyKey> UncertaintyKeys();

// The keys of a field result, in output order: latitude, longitude, height, height_ref,
// decimal_year, the sixteen Elements() names, geoid_height, model, warnings,
// geomagnetic_latitude, geomagnetic_longitude, then the UncertaintyKeys (new columns go at the
// end, so that a program reading the earlier ones by position keeps working).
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
  void Append(TextBuffer& out, const FieldRecord& field);

 private:
  void Write(RowWriter& row, const FieldRecord& field);

  // The text of the last number a column had: the decimal year of a batch, the uncertainties
  // of a model (all but the declination's), the grid variation's yearly change (the
  // declination's) repeat from row to row, and their text is written once.
  class RepeatedNumber {
   public:
    std::string_view Text(double value);
    // Writes value's text in row, made again (from its digits) only when value is not the last
    // one.
    void Write(RowWriter& row, std::string_view key, double value, const ShortestDigits& digits);
    void Write(RowWriter& row, std::string_view key, double value);

   private:
    std::uint64_t m_bits = 0;
    bool m_set = false;
    std::uint8_t m_length = 0;
    char m_text[kShortestRoom];
  };

  // An element's value and whether its text repeats from row to row (m_rate), in Elements()'s
  // order.
  struct Column {
    std::string_view key;
    double FieldElements::*value;
    bool repeats;
  };

  Format m_format;
  std::vector<Column> m_elements;
  // UncertaintyKeys, kept here: the table behind them is a function's static, whose guard a
  // row would otherwise test for each of its seven columns.
  std::span<const UncertaintyKey> m_uncertaintyKeys;
  // A row's numbers that change from point to point (the elements, the geoid height, the
  // geomagnetic coordinates, the declination's uncertainty) and their digits, found together
  // before the row is written (see FindShortest).
  std::vector<double> m_values;
  std::vector<ShortestDigits> m_digits;
  std::string m_heightRefCells[2];  // by HeightRef
  ModelInfo m_model;                // the model m_modelCell was made for
  bool m_hasModel = false;
  std::string m_modelCell;     // its CSV cell or JSON object
  std::string m_noWarnings;    // the warnings cell of a row without any
  std::string_view m_noValue;  // NoValueCell
  RepeatedNumber m_year;       // decimal_year
  RepeatedNumber m_rate;       // declination_rate, then grid_variation_rate
  RepeatedNumber m_sigmas[7];  // by UncertaintyKeys
};

// The field result for a person: the elements with units, one-sigma uncertainties ("± 0.37°",
// or "no published uncertainty") and yearly changes, the grid of the grid variation, the
// geomagnetic coordinates, and how it was made (model, date, heights, Kelvor's version).
std::string FieldText(const FieldRecord& field);

}  // namespace kelvor::format
