// The coefficient file: a header line "epoch name ...", one line "n m g h dg dh" per Gauss
// coefficient (nT, nT/yr), and a terminator line beginning with "9999".
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "wmm_calculator.h"

namespace {

// Scanners with the semantics of scanf's %d and %lf on one line: leading white space skipped,
// the longest prefix that forms a number taken. Unlike scanf they are defined for every input
// (an out-of-range integer saturates instead of being undefined).
bool ScanInt(const char*& cursor, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(cursor, &end, 10);
  if (end == cursor) return false;
  cursor = end;
  return errno == 0;
}

bool ScanDouble(const char*& cursor, double& value) {
  char* end = nullptr;
  value = std::strtod(cursor, &end);
  if (end == cursor) return false;
  cursor = end;
  return std::isfinite(value);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool CWMMCalculator::WMM_ReadCoefficientFile(MagneticModel& model) {
  return WMM_ReadCoefficientFile(m_dataDirectory + "WMM.COF", model);
}

bool CWMMCalculator::WMM_ReadCoefficientFile(const std::string& path, MagneticModel& model) {
  m_coefficientLinesStored = 0;
  std::ifstream file(path);
  if (!file) {
    m_log += WMM_ErrorText(20);
    return false;
  }
  model.main_g[0] = model.main_h[0] = model.secvar_g[0] = model.secvar_h[0] = 0;

  // Whole lines are read, whatever their length, so no part of a long line can pass for a
  // line of its own. A trailing CR of a CR LF line end is white space to the scanners.
  std::string line;
  if (!std::getline(file, line)) {
    m_log += WMM_ErrorText(8);
    return false;
  }
  {
    // Header: the epoch, then the name token (stored only when it fits in model_name). A header
    // that does not begin with a number leaves both as they were.
    const char* cursor = line.c_str();
    double epoch = 0;
    if (ScanDouble(cursor, epoch)) {
      model.epoch = epoch;
      while (IsBlank(*cursor)) ++cursor;
      const char* nameEnd = cursor;
      while (*nameEnd != '\0' && !IsBlank(*nameEnd)) ++nameEnd;
      const auto length = static_cast<std::size_t>(nameEnd - cursor);
      if (length > 0) {
        if (length < sizeof model.model_name) {
          std::memcpy(model.model_name, cursor, length);
          model.model_name[length] = '\0';
        } else {
          model.model_name[0] = '\0';
        }
      }
    }
  }

  while (std::getline(file, line)) {
    if (line.compare(0, 4, "9999") == 0) return true;
    const char* cursor = line.c_str();
    long n = 0, m = 0;
    double g = 0, h = 0, dg = 0, dh = 0;
    // A line that does not give all six values, or a non-finite one, stores nothing; so does a
    // degree or order that has no place in the arrays, and degree 0: the potential has no
    // monopole term, and index 0 stays 0.
    if (!ScanInt(cursor, n) || !ScanInt(cursor, m) || !ScanDouble(cursor, g) ||
        !ScanDouble(cursor, h) || !ScanDouble(cursor, dg) || !ScanDouble(cursor, dh))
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
  // model, whatever part of it was read.
  m_log += WMM_ErrorText(8);
  return false;
}
