// What the two coefficient file readers share: reading bounded lines, splitting and reading
// fields, collecting coefficients. Numbers are read in the C form (a point before the decimals)
// whatever the locale, and must be finite.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_model.h"

namespace kelvor::fieldmodel::detail {

// A field as it may be shown in a message, in double quotes: printable ASCII kept, other bytes as
// \xNN, at most 40 characters of it.
std::string Quote(std::string_view field);
// A whole field as an integer ("+3" and "-1" included).
bool ReadInteger(std::string_view field, long& value);
// A whole field as a finite decimal number: digits, a point and an exponent only (no "inf",
// "nan" or hexadecimal); a value beyond the range of a double is refused, not rounded.
bool ReadNumber(std::string_view field, double& value);
// True for a line of blanks only.
bool IsBlankLine(std::string_view line);

// Reads lines ending in LF or CR LF (the last one may lack its end), each at most kLineLimit
// characters, at most kLineCountLimit of them.
class LineReader {
 public:
  enum class Status { kLine, kEnd, kProblem };
  explicit LineReader(std::istream& in) : m_in(in) {}

  // The next line without its end; kProblem with the reason in Problem() for a line beyond a
  // limit, one with a lone CR, or a read error.
  Status Next(std::string& line);
  long Number() const { return m_number; }
  const std::string& Problem() const { return m_problem; }

 private:
  std::istream& m_in;
  long m_number = 0;
  std::string m_problem;
};

// Collects the coefficients of one model, each (n, m) of a degree at most once, with `columns`
// values each (snapshots, or a value and its rate).
class CoefficientTable {
 public:
  // columns values per coefficient (a COF line's value and rate, an SHC file's snapshots).
  explicit CoefficientTable(int columns);

  // Stores the values of g(n, m) (isH false) or h(n, m) given on line; the reason when that
  // coefficient was given before, otherwise empty.
  std::string Store(int n, int m, bool isH, const std::vector<double>& values, long line);
  // The first coefficient of degrees lowest..highest not given ("g(3, 1)"), or empty; h(n, 0),
  // which multiplies sin(0), is not needed.
  std::string Missing(int lowest, int highest) const;
  // Value `column` of g(n, m) (isH false) or h(n, m); 0 when not given.
  double Value(int n, int m, bool isH, int column) const {
    const std::size_t i = Slot(n, m, isH) * m_columns + static_cast<std::size_t>(column);
    return i < m_values.size() ? m_values[i] : 0;
  }

 private:
  // g and h of (n, m) in degree order, n(n+1)/2 + m, whatever degree the file turns out to have:
  // a COF file states none before its lines, and one of degree 12 fills 182 slots, not the
  // 18 090 of the highest degree a file may have.
  static std::size_t Slot(int n, int m, bool isH) {
    return (static_cast<std::size_t>(n * (n + 1) / 2 + m)) * 2 + (isH ? 1 : 0);
  }

  std::size_t m_columns;
  // Both grow to the highest slot stored; a slot beyond them was not given.
  std::vector<double> m_values;
  std::vector<long> m_line;  // the line each coefficient came from, 0 while not given
};

// Why degree n and order m (already whole numbers) have no place in a model of degrees
// lowest..highest, or empty. With signedOrder, m may be negative down to -n (an SHC file's h).
std::string DegreeOrderProblem(long n, long m, int lowest, int highest, bool signedOrder);

ReadResult Failure(const std::string& file, long line, std::string reason);

// Opens path for reading; the reason when it cannot be read.
std::optional<std::string> OpenProblem(const std::string& path, std::ifstream& in);

}  // namespace kelvor::fieldmodel::detail
