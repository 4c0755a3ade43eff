// The coefficient file: a header line "epoch name ...", one line "n m g h dg dh" per Gauss
// coefficient (nT, nT/yr), and a terminator line beginning with "9999".
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "wmm_calculator.h"

namespace {

using kelvor::CoefficientFileFailure;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Scanners with the semantics of scanf's %d and %lf on one line [cursor, end): leading white
// space skipped, an optional sign, the longest prefix that forms a number taken. They read the C
// form ('.' as the decimal point) whatever the process's locale (std::from_chars never consults
// it), and unlike scanf they are defined for every input (an out-of-range integer fails instead
// of being undefined).
bool ScanInt(const char*& cursor, const char* end, long& value) {
  const char* p = cursor;
  while (p < end && IsBlank(*p)) ++p;
  // from_chars takes a '-' but not a '+'; a second sign is no number.
  if (p < end && *p == '+') {
    ++p;
    if (p < end && *p == '-') return false;
  }
  const auto [next, error] = std::from_chars(p, end, value, 10);
  if (error == std::errc::invalid_argument) return false;
  cursor = next;
  return error == std::errc();
}

// For a number that from_chars found out of range: whether its magnitude is beyond the largest
// double (true) or below the smallest (false). Out of range means at least about 10^308 or at
// most about 10^-308, so the sign of the decimal (or, for hexadecimal, binary) exponent of the
// leading digit decides: digits before the point plus the written exponent.
bool Overflows(const char* p, const char* end, bool hex) {
  long lead = 0;  // position of the leading non-zero digit: > 0 before the point, <= 0 after
  bool seenNonZero = false, afterPoint = false;
  const auto isDigit = hex ? IsHexDigit : IsDigit;
  for (; p < end && (isDigit(*p) || (*p == '.' && !afterPoint)); ++p) {
    if (*p == '.') {
      afterPoint = true;
    } else if (!seenNonZero) {
      if (*p != '0') {
        seenNonZero = true;
        if (!afterPoint) lead = 1;
      } else if (afterPoint) {
        --lead;
      }
    } else if (!afterPoint) {
      ++lead;
    }
  }
  if (hex) lead *= 4;  // hexadecimal digits, binary exponent
  long exponent = 0;
  if (p < end && (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E'))) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    // Saturated: beyond a million the exponent alone decides.
    for (; p < end && IsDigit(*p); ++p)
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return lead + exponent > 0;
}

bool ScanDouble(const char*& cursor, const char* end, double& value) {
  const char* p = cursor;
  while (p < end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
    if (p < end && (*p == '+' || *p == '-')) return false;
  }
  // Hexadecimal with "0x" and at least one digit; "0x" alone is the number 0 followed by 'x'.
  const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                   (IsHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && IsHexDigit(p[3])));
  const char* digits = hex ? p + 2 : p;
  double magnitude = 0;
  auto [next, error] = std::from_chars(digits, end, magnitude,
                                       hex ? std::chars_format::hex : std::chars_format::general);
  if (error == std::errc::invalid_argument) return false;
  if (error == std::errc::result_out_of_range)
    magnitude = Overflows(digits, next, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  value = negative ? -magnitude : magnitude;
  cursor = next;
  return std::isfinite(value);
}

}  // namespace

bool CWMMCalculator::WMM_ReadCoefficientFile(MagneticModel& model) {
  return WMM_ReadCoefficientFile(m_dataDirectory + "WMM.COF", model);
}

bool CWMMCalculator::WMM_ReadCoefficientFile(const std::string& path, MagneticModel& model) {
  m_coefficientLinesStored = 0;
  m_coefficientFailure = CoefficientFileFailure::kNone;
  m_coefficientFailureLine = 0;
  const auto fail = [&](CoefficientFileFailure why, long lineNumber) {
    m_coefficientFailure = why;
    m_coefficientFailureLine = lineNumber;
    m_log += WMM_ErrorText(why == CoefficientFileFailure::kCannotOpen ? 20 : 8);
    return false;
  };

  std::ifstream file(path);
  if (!file) return fail(CoefficientFileFailure::kCannotOpen, 0);
  model.main_g[0] = model.main_h[0] = model.secvar_g[0] = model.secvar_h[0] = 0;

  // Whole lines are read, so no part of a long line can pass for a line of its own; a line over
  // the limit ends the reading. The buffer holds the limit, a CR of a CR LF line end and a NUL.
  char line[kelvor::kCoefficientLineLimit + 2];
  long lineNumber = 0;
  std::size_t length = 0;
  // Reads the next line into `line` without its LF; false at the end of the file, on a read
  // error and for a line over the limit (`failure` then says which).
  CoefficientFileFailure failure = CoefficientFileFailure::kCutOff;
  const auto next = [&] {
    if (lineNumber == kelvor::kCoefficientFileLineLimit) {
      if (file.peek() == std::char_traits<char>::eof()) return false;
      ++lineNumber;
      failure = CoefficientFileFailure::kTooManyLines;
      return false;
    }
    if (!file.getline(line, sizeof line)) {
      // Failed with the buffer full and no line end yet: a line over the limit.
      if (!file.eof() && static_cast<std::size_t>(file.gcount()) == sizeof line - 1) {
        ++lineNumber;
        failure = CoefficientFileFailure::kLineTooLong;
      }
      return false;
    }
    ++lineNumber;
    // gcount counts the LF when one was taken (the stream is not at its end).
    length = static_cast<std::size_t>(file.gcount()) - (file.eof() ? 0 : 1);
    // A full buffer is one character over the limit unless that character is a CR LF's CR.
    if (length > kelvor::kCoefficientLineLimit &&
        !(length == kelvor::kCoefficientLineLimit + 1 && line[length - 1] == '\r')) {
      failure = CoefficientFileFailure::kLineTooLong;
      return false;
    }
    return true;
  };

  // The line a failure names: the one that broke a limit, or the missing one after the last.
  const auto stoppedAt = [&] {
    return failure == CoefficientFileFailure::kCutOff ? lineNumber + 1 : lineNumber;
  };

  if (!next()) return fail(failure, stoppedAt());
  {
    // Header: the epoch, then the name token (stored only when it fits in model_name). A model
    // without a finite epoch cannot be moved to any date: the file is refused, the epoch and the
    // name are left as they were.
    const char* cursor = line;
    double epoch = 0;
    if (!ScanDouble(cursor, line + length, epoch))
      return fail(CoefficientFileFailure::kNoEpoch, lineNumber);
    model.epoch = epoch;
    while (IsBlank(*cursor)) ++cursor;
    const char* nameEnd = cursor;
    while (*nameEnd != '\0' && !IsBlank(*nameEnd)) ++nameEnd;
    const auto nameLength = static_cast<std::size_t>(nameEnd - cursor);
    if (nameLength > 0) {
      if (nameLength < sizeof model.model_name) {
        std::memcpy(model.model_name, cursor, nameLength);
        model.model_name[nameLength] = '\0';
      } else {
        model.model_name[0] = '\0';
      }
    }
  }

  while (next()) {
    if (length >= 4 && std::memcmp(line, "9999", 4) == 0) {
      // A terminator with nothing stored before it leaves no model to evaluate.
      if (m_coefficientLinesStored == 0)
        return fail(CoefficientFileFailure::kNoCoefficients, lineNumber);
      return true;
    }
    const char* cursor = line;
    const char* const end = line + length;
    long n = 0, m = 0;
    double g = 0, h = 0, dg = 0, dh = 0;
    // A line that does not give all six values, or a non-finite one, stores nothing; so does a
    // degree or order that has no place in the arrays, and degree 0: the potential has no
    // monopole term, and index 0 stays 0.
    if (!ScanInt(cursor, end, n) || !ScanInt(cursor, end, m) || !ScanDouble(cursor, end, g) ||
        !ScanDouble(cursor, end, h) || !ScanDouble(cursor, end, dg) || !ScanDouble(cursor, end, dh))
      continue;
    if (n < 1 || n > 12 || m < 0 || m > n) continue;
    const auto index = static_cast<std::size_t>(n * (n + 1) / 2 + m);
    model.main_g[index] = g;
    model.main_h[index] = h;
    model.secvar_g[index] = dg;
    model.secvar_h[index] = dh;
    ++m_coefficientLinesStored;
  }
  // The file ended (or could not be read on) before its terminator: a cut-off file is not a
  // model, whatever part of it was read. So is one with a line over the limit.
  return fail(failure, stoppedAt());
}
