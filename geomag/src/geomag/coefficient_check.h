// The check kelvor-cli makes of a coefficient file given with --cof (or to check-model) before the
// engine reads it. The engine's reader skips a line it cannot use without a word, which suits the
// dialog's own WMM.COF; a file a user names is refused instead, with the line and the reason, so
// that no result is computed from a model with a coefficient silently missing.
//
// The format: a header line "epoch name [anything]", then one line "n m g h dg dh" per Gauss
// coefficient (degree 1 <= n <= 12, order 0 <= m <= n, four finite decimal numbers in nT and
// nT/yr), then a terminator line whose first four characters are "9999"; nothing after it is
// read. Fields are separated by blanks or tabs; blank lines are allowed between coefficient
// lines. Numbers are read in the C form (a point before the decimals) whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "field_model.h"
#include "wmm_calculator.h"

namespace kelvor::geomag {

// Bytes a line may hold (without its line end; the engine's reader has the same limit) and lines
// a file may have before its terminator: a published line has 48 bytes and a model of degree 12
// has 92 lines.
using kelvor::kCoefficientLineLimit;
inline constexpr std::uint64_t kCoefficientLineCount = 1000;
// The highest degree the calculator's coefficient arrays hold.
inline constexpr int kCoefficientMaxDegree = 12;
// Characters of a model name the calculator keeps.
inline constexpr std::size_t kModelNameLimit = 19;

// What a reader holds: the highest degree, the lines before the terminator, and its name for a
// message ("the calculator").
struct CoefficientLimits {
  int max_degree = kCoefficientMaxDegree;
  std::uint64_t max_lines = kCoefficientLineCount;
  const char* holder = "the calculator";
};
// The engine's calculator, and the field-model library (degree 133 takes 9044 coefficient lines).
inline constexpr CoefficientLimits kCalculatorLimits{};
inline constexpr CoefficientLimits kLibraryLimits{fieldmodel::kMaxDegree, 10000,
                                                  "the field-model library"};

// Checks the coefficient file read from in against limits; path names it in the message. Empty
// when the reader may read it; otherwise one line: "the coefficient file PATH line 7: order 3 is
// above degree 2". A file without coefficient lines, without an epoch or cut off before its
// terminator gets the messages OpenCalculator gives for them. When text is given it receives the
// lines that were read (each ending in LF), up to and including the terminator line.
std::string CheckCoefficientLines(std::istream& in, const std::string& path,
                                  std::string* text = nullptr,
                                  const CoefficientLimits& limits = kCalculatorLimits);

// A coefficient file checked and ready for the engine: the file itself when it is a regular file,
// otherwise (a pipe, a device) a temporary copy of what was read, since it cannot be read twice.
// The copy is removed with the object.
class CheckedCoefficientFile {
 public:
  CheckedCoefficientFile() = default;
  ~CheckedCoefficientFile();
  CheckedCoefficientFile(const CheckedCoefficientFile&) = delete;
  CheckedCoefficientFile& operator=(const CheckedCoefficientFile&) = delete;

  // Checks the file at path; false with the message in error. A file that cannot be opened is
  // left to the engine's reader (true), whose failure names the reason.
  bool Check(const std::string& path, std::string& error);
  // The path the engine is to read.
  const std::string& EnginePath() const { return m_enginePath; }

 private:
  std::string m_enginePath;
  std::string m_copy;  // the temporary copy, or empty
};

}  // namespace kelvor::geomag
