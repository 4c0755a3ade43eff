// The models kelvor-cli ships (IGRF-14 and the World Magnetic Models), the automatic WMM of a
// date, and the self-check that evaluates a model at its published test points before any result
// is computed with it (see ModelCatalogue, which loads them).
//
// Validity of a WMM: from its epoch for five years, [epoch, epoch + 5); a date exactly on a
// boundary belongs to the newer model (2020.0 is WMM2020). AutomaticModel takes the first for a
// date before it and the last for a date from the end of the last one on; the field then carries
// the validity warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "field_model.h"

namespace kelvor::geomag {

// A model installed beside the executables (data/models/ in the source tree, bin/models/ in the
// build tree and the installation).
struct ShippedModel {
  std::string_view name;         // as --model takes it: "WMM2025"
  std::string_view file;         // relative to the data directory: "models/WMM2025.COF"
  std::string_view test_values;  // its published test values, relative likewise; empty: none
  double epoch = 0;              // decimal year
  bool automatic = false;        // chosen by date under --model auto
  std::string_view sha256;       // the shipped file's SHA-256, 64 lowercase hex digits
};

// IGRF14 (1900 to 2030, chosen by name or by --model auto before 2010), WMM2010 (WMM.COF, the
// dialog's file), WMM2015 (superseded by its revision, chosen only by
// name), WMM2015v2, WMM2020, WMM2025, WMMHR2025 (the high-resolution WMM, degree 133, chosen by
// name or by --model auto-hr): in order of epoch.
std::span<const ShippedModel> ShippedModels();

// Their names, "IGRF14, WMM2010, WMM2015, ..., WMM2025".
std::string ShippedModelNames();

// The shipped model of that name (letters in any case), or nullptr.
const ShippedModel* FindShippedModel(std::string_view name);

// The WMM --model auto takes for a decimal year from 2010 on: the automatic model whose
// [epoch, epoch + 5) holds it; before the first one the first, after the last one the last.
const ShippedModel& AutomaticModel(double decimalYear);

// ---- Published test values and the self-check ----

// The columns of a test-values table after decimal_year, height_km_above_ellipsoid, lat, lon.
enum class TestColumn {
  kX,
  kY,
  kZ,
  kH,
  kF,
  kI,
  kD,
  kGV,
  kXdot,
  kYdot,
  kZdot,
  kHdot,
  kFdot,
  kIdot,
  kDdot,
};
inline constexpr int kTestColumns = 15;

// The column names, header included: "decimal_year", ..., "Ddot".
const std::vector<std::string_view>& TestValueHeader();

struct TestPoint {
  int line = 0;  // in the file, counting from 1 (the header is line 1)
  double decimal_year = 0;
  double height_km = 0;                       // above the WGS 84 ellipsoid
  double latitude = 0;                        // degrees
  double longitude = 0;                       // degrees
  std::optional<double> value[kTestColumns];  // empty where the table gives none
};

struct TestValues {
  std::string path;  // for messages
  std::vector<TestPoint> points;
};

// Limits of a table of test values: bytes per line (without its line end) and lines. The
// published tables have some 20 points on lines of about 120 bytes.
inline constexpr std::size_t kTestValuesLineLimit = 4096;
inline constexpr std::uint64_t kTestValuesLineCount = 10000;

// Reads a table in the form of data/models/<model>.testvalues.csv: the header row of
// TestValueHeader, then one point a line (empty trailing cells may be left out; lines end in LF,
// CR LF or CR). False with one line naming the file (and the line) otherwise: a missing file,
// another header, a cell that is not a number, a coordinate or year out of range, too many cells,
// no point, no value, a line or a table beyond the limits above.
bool ReadTestValues(const std::string& path, TestValues& table, std::string& error);
// The same on text already read; path only names it in messages.
bool ParseTestValues(std::string_view text, const std::string& path, TestValues& table,
                     std::string& error);

// How far a computed value may lie from a published one: one unit of the printed rounding plus
// half a unit (0.15 nT and nT/yr; 0.015 degree for I and D; for their yearly changes, which were
// rounded to 0.1 arcmin/yr before being printed in degrees, 0.05 arcmin/yr more). The grid
// variation is not compared: it is D less the grid's convergence, so it tests nothing of the
// coefficients that D does not, and the published tables disagree with their own D in places.
// Returns nullopt for a column the self-check does not compare.
std::optional<double> SelfCheckTolerance(TestColumn column);

struct SelfCheck {
  bool ok = false;
  std::string error;  // the first disagreement in file order, naming the point and the element
  int points = 0;     // evaluated
  int values = 0;     // compared
  std::vector<double> dates;  // the decimal years of the points, each once, in file order
};

// Evaluates the evaluator's model at every point of the table (the evaluator is moved to each
// point's date) and compares every column that has a tolerance. modelLabel names the model in the
// message ("models/WMM2020.COF").
SelfCheck CheckModel(fieldmodel::Evaluator& evaluator, const TestValues& table,
                     const std::string& modelLabel);

}  // namespace kelvor::geomag
