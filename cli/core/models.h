// The World Magnetic Models kelvor-cli ships, the choice of one for a date, and the self-check
// that evaluates a model at its published test points before any result is computed with it.
//
// Every command that computes a field takes --model and computes through a
// ModelSet: the set chooses the model for each point's decimal year, loads it the first time it
// is needed, checks it against its published test values and keeps it for the next point.
//
// Validity: a model is valid from its epoch for five years, [epoch, epoch + 5); a date exactly on
// a boundary belongs to the newer model (2020.0 is WMM2020). Under --model auto a date before the
// first model takes the first and a date from the end of the last one on takes the last; the
// field then carries the validity warning (see ComputePoint).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_defaults.h"
#include "core/point.h"
#include "wmm_calculator.h"

namespace kelvor::cli {

// A model installed beside the executables (data/models/ in the source tree, bin/models/ in the
// build tree and the installation).
struct ShippedModel {
  std::string_view name;         // as --model takes it: "WMM2025"
  std::string_view file;         // relative to the data directory: "models/WMM2025.COF"
  std::string_view test_values;  // its published test values, relative likewise; empty: none
  double epoch = 0;              // decimal year
  bool automatic = false;        // chosen by date under --model auto
};

// WMM2010 (WMM.COF, the dialog's file, no test values shipped), WMM2015 (superseded by its
// revision, chosen only by name), WMM2015v2, WMM2020, WMM2025: in order of epoch.
std::span<const ShippedModel> ShippedModels();

// Their names, "WMM2010, WMM2015, ..., WMM2025".
std::string ShippedModelNames();

// The shipped model of that name (letters in any case), or nullptr.
const ShippedModel* FindShippedModel(std::string_view name);

// The model --model auto takes for a decimal year: the automatic model whose [epoch, epoch + 5)
// holds it; before the first one the first, after the last one the last.
const ShippedModel& AutomaticModel(double decimalYear);

// What --model asked for: one shipped model, or nullptr for auto.
struct ModelChoice {
  const ShippedModel* fixed = nullptr;
};

// "auto" or a shipped model's name; false with "unknown model "X"; choose auto, WMM2010, ..."
// otherwise.
bool ParseModelChoice(std::string_view text, ModelChoice& choice, std::string& error);

// --model as typed (value, "auto" when not given) resolved against the data source: a fixed model
// and --cof exclude each other (--cof is one file for every date). False with the message, a
// usage error (exit 2), otherwise.
bool ResolveModelChoice(const std::string& value, const DataSource& source, ModelChoice& choice,
                        std::string& error);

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
};

// Evaluates calculator's model (m_model, loaded) at every point of the table through ComputePoint
// above the ellipsoid and compares every column that has a tolerance. modelLabel names the model
// in the message ("models/WMM2020.COF").
SelfCheck CheckModel(CWMMCalculator& calculator, const TestValues& table,
                     const std::string& modelLabel);

// The highest degree n with a non-zero coefficient in model.
int ModelDegree(const MagneticModel& model);

// ---- The models of one thread ----

// One calculator (the geoid grid is read once) and the coefficient sets loaded into it so far. A
// set is read and self-checked the first time its model is asked for and kept; switching to a
// kept set is swapping two pointers. Not thread-safe: each thread keeps its own.
class ModelSet {
 public:
  ModelSet(DataSource source, ModelChoice choice);
  ~ModelSet();
  ModelSet(const ModelSet&) = delete;
  ModelSet& operator=(const ModelSet&) = delete;

  // Builds the calculator: the geoid grid (when needGeoid) and, with --cof, that coefficient file
  // (not self-checked: it has no known test values); a fixed --model is loaded and checked here
  // too, so that a refused model stops a command before any input. False with one line in error.
  bool Open(std::string& error, bool needGeoid = true);

  // The calculator with the model for decimalYear in m_model (the --cof file, the fixed model, or
  // the automatic one), loading and checking it the first time. nullptr with one line in error
  // when the file cannot be read ("cannot load model WMM2020: cannot open the coefficient file
  // ...") or the model fails its self-check or has no readable test values ("model WMM2020 is
  // refused: ..."); the calculator then keeps the model it had.
  CWMMCalculator* Select(double decimalYear, std::string& error);

  // Open, then the decimal year of defaults (a calendar date converted by the calculator) in
  // decimalYear; false with one line in error.
  bool OpenAt(const FieldDefaults& defaults, double& decimalYear, std::string& error);
  // OpenAt, then the model of that year (Select): what a computation at one date starts with.
  // nullptr with one line in error, also for a year outside [1, 10000).
  CWMMCalculator* OpenAndSelect(const FieldDefaults& defaults, double& decimalYear,
                                std::string& error);

  // The calculator, for what does not depend on the model (dates); Open must have succeeded.
  CWMMCalculator& Calculator() { return *m_calculator; }

  // The shipped model in m_model after Select, or nullptr (none yet, or --cof).
  const ShippedModel* Active() const;
  // The self-check the model in m_model passed (points == 0: it has no test values, or --cof).
  const SelfCheck& ActiveCheck() const;

 private:
  struct Slot;
  bool Load(std::size_t index, std::string& error);

  DataSource m_source;
  ModelChoice m_choice;
  std::unique_ptr<CWMMCalculator> m_calculator;
  std::vector<Slot> m_slots;  // one per shipped model
  std::optional<std::size_t> m_active;
};

}  // namespace kelvor::cli
