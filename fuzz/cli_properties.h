// What must hold for any input to kelvor-cli's parsers, shared by the fuzz targets and the tests
// that replay their findings. Each check returns an empty text when everything holds, otherwise
// what broke.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch_input.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "text/csv.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::fuzz {

// A line without quotes as a batch row reads as the same line with each of its cells (cells,
// as SplitCsvLine gave them) in quotes: the row splitter's fast path for plain lines and the
// unquoting path give the same cells, so the same values, digits and messages.
inline std::string CheckBatchRow(std::string_view line, const std::vector<std::string>& cells) {
  if (line.find('"') != std::string_view::npos) return {};
  std::string quoted;
  for (const auto& cell : cells) quoted += (quoted.empty() ? "\"" : ",\"") + cell + "\"";
  const cli::BatchColumns columns;
  std::vector<std::string> scratch;
  cli::BatchRow plain, unquoted;
  std::string plainError, unquotedError;
  const bool plainOk = cli::ReadBatchRow(line, columns, scratch, plain, plainError);
  const bool unquotedOk = cli::ReadBatchRow(quoted, columns, scratch, unquoted, unquotedError);
  if (plainOk != unquotedOk || plainError != unquotedError)
    return "the plain and the quoted line read differently: \"" + plainError + "\" against \"" +
           unquotedError + "\"";
  if (!plainOk) return {};
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const auto sameText = [](const cli::DecimalText& a, const cli::DecimalText& b) {
    return a.whole == b.whole && a.decimals == b.decimals && a.negative == b.negative;
  };
  if (!same(plain.latitude, unquoted.latitude) || !same(plain.longitude, unquoted.longitude) ||
      plain.height.has_value() != unquoted.height.has_value() ||
      (plain.height && !same(*plain.height, *unquoted.height)) ||
      plain.date.has_value() != unquoted.date.has_value() ||
      (plain.date &&
       (plain.date->year != unquoted.date->year || plain.date->month != unquoted.date->month ||
        plain.date->day != unquoted.date->day)) ||
      plain.decimal_year.has_value() != unquoted.decimal_year.has_value() ||
      (plain.decimal_year && !same(*plain.decimal_year, *unquoted.decimal_year)) ||
      !sameText(plain.latitude_text, unquoted.latitude_text) ||
      !sameText(plain.longitude_text, unquoted.longitude_text) ||
      !sameText(plain.height_text, unquoted.height_text))
    return "the plain and the quoted line give other values";
  return {};
}

// One line of a batch file: the splitter ends with cells or one of its two messages, and the
// cells, written as a row by kelvor-cli's CSV writer and split again, come back unchanged.
inline std::string CheckCsvLine(std::string_view line) {
  std::vector<std::string> cells;
  std::string error;
  if (!cli::SplitCsvLine(line, cells, error)) {
    if (error != "a quoted cell is not closed" && error != "text follows a closing quote")
      return "unexpected message: " + error;
    return {};
  }
  if (cells.empty()) return "a line gave no cells";
  if (!error.empty()) return "a message with cells: " + error;

  cli::Record record;
  for (const auto& cell : cells) record.push_back({"cell", cell});
  std::string row = cli::CsvRow(record);
  if (row.empty() || row.back() != '\n') return "a row without its line end";
  row.pop_back();
  std::vector<std::string> again;
  if (!cli::SplitCsvLine(row, again, error)) return "the written row does not split: " + error;
  if (again != cells) return "the written row splits into other cells: " + row;
  return CheckBatchRow(line, cells);
}

namespace detail {

inline std::string CheckCoordinate(std::string_view text, cli::Axis axis) {
  const double low = axis == cli::Axis::kLatitude ? -90 : -180;
  const double high = axis == cli::Axis::kLatitude ? 90 : 360;
  const auto result = cli::ParseCoordinate(text, axis);
  if (!result.ok()) return {};
  const double v = result.value;
  if (!std::isfinite(v)) return "a coordinate that is not finite";
  const bool inside = v >= low && v <= high;
  if (cli::RangeError(v, axis).empty() != inside) return "RangeError disagrees with the range";

  const auto shortest = cli::ParseCoordinate(cli::Shortest(v), axis);
  if (!shortest.ok() || shortest.value != v) return "the shortest form does not read back";

  // Degrees, minutes and tenths of a second read back to within half a tenth of a second.
  if (inside) {
    const std::string dms = cli::FormatDms(v, axis);
    const auto back = cli::ParseCoordinate(dms, axis);
    if (!back.ok()) return "the DMS form does not read back: " + back.error;
    if (std::fabs(back.value - v) > 0.05 / 3600 + 1e-9) return "the DMS form reads back off";
  }
  return {};
}

inline std::string CheckNumber(std::string_view text) {
  const auto result = cli::ParseNumber(text, "height");
  if (!result.ok()) return {};
  if (!std::isfinite(result.value)) return "a number that is not finite";
  const auto back = cli::ParseNumber(cli::Shortest(result.value), "height");
  if (!back.ok() || back.value != result.value)
    return "a number's shortest form does not read back";
  return {};
}

inline bool IsValidDay(const cli::DateResult& date) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12) return false;
  if (date.day < 1 || date.day > kDays[date.month - 1]) return false;
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  return !(date.month == 2 && date.day == 29 && !leap);
}

inline std::string CheckDates(std::string_view text) {
  const auto date = cli::ParseDate(text);
  if (date.ok()) {
    if (date.malformed || !IsValidDay(date)) return "a date that does not exist";
    // The batch hands a cell to the date parser only when it looks like a date.
    if (!cli::LooksLikeDate(text)) return "a date that does not look like one";
  } else if (date.error.empty()) {
    return "a failed date without a message";
  }
  const auto month = cli::ParseMonth(text);
  if (month.ok() && (month.malformed || month.day != 1 || !IsValidDay(month)))
    return "a month that does not exist";
  if (!month.ok() && month.error.empty()) return "a failed month without a message";
  return {};
}

}  // namespace detail

// A coordinate, number, date or month as kelvor-cli reads options and batch cells: the first
// byte picks the axis (odd: longitude), the rest is the text. A value must be finite, a
// coordinate's range check must agree with its range, and what kelvor-cli writes for a value
// (shortest form, degrees-minutes-seconds) must read back.
inline std::string CheckCliText(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const cli::Axis axis = (data[0] & 1) ? cli::Axis::kLongitude : cli::Axis::kLatitude;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const std::string& broken :
       {detail::CheckCoordinate(text, axis), detail::CheckNumber(text), detail::CheckDates(text)})
    if (!broken.empty()) return broken;
  return {};
}

}  // namespace kelvor::fuzz
