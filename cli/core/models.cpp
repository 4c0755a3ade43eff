#include "core/models.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "core/csv.h"
#include "core/elements.h"
#include "core/parse.h"
#include "core/text.h"

namespace kelvor::cli {
namespace {

// The epochs are those of the files' header lines; Load checks that each file says the same.
constexpr ShippedModel kShipped[] = {
    {"WMM2010", "WMM.COF", "", 2010.0, true},
    {"WMM2015", "models/WMM2015.COF", "models/WMM2015.testvalues.csv", 2015.0, false},
    {"WMM2015v2", "models/WMM2015v2.COF", "models/WMM2015v2.testvalues.csv", 2015.0, true},
    {"WMM2020", "models/WMM2020.COF", "models/WMM2020.testvalues.csv", 2020.0, true},
    {"WMM2025", "models/WMM2025.COF", "models/WMM2025.testvalues.csv", 2025.0, true},
};

// The elements of a table's columns after the point, in their order: the published tables name
// each by its symbol.
constexpr std::string_view kColumnSymbols[kTestColumns] = {"X",    "Y",    "Z",    "H",    "F",
                                                           "I",    "D",    "GV",   "Xdot", "Ydot",
                                                           "Zdot", "Hdot", "Fdot", "Idot", "Ddot"};

const ElementInfo& ColumnElement(int column) {
  return *FindElementBySymbol(kColumnSymbols[column]);
}

// A column's element for a message: "X (north component)", "Ddot (yearly change of D)".
std::string ColumnName(const ElementInfo& element) {
  const std::string symbol(element.symbol);
  if (element.IsRate())
    return symbol + " (yearly change of " + symbol.substr(0, symbol.size() - 3) + ")";
  return symbol + " (" + AsciiLowercase(element.label) + ")";
}

// The unit as a message prints it after a value, and the decimals of a computed value.
std::string UnitText(const ElementInfo& element) {
  const std::string rate = element.IsRate() ? "/yr" : "";
  return element.IsAngle() ? "\u00b0" + rate : " nT" + rate;
}

int Decimals(const ElementInfo& element) {
  if (!element.IsAngle()) return 2;
  return element.IsRate() ? 4 : 3;
}

std::string ThreeDigits(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", value);
  return buffer;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

std::span<const ShippedModel> ShippedModels() {
  return kShipped;
}

std::string ShippedModelNames() {
  std::string list;
  for (const ShippedModel& model : kShipped)
    list += (list.empty() ? "" : ", ") + std::string(model.name);
  return list;
}

const ShippedModel* FindShippedModel(std::string_view name) {
  const std::string lower = AsciiLowercase(name);
  for (const ShippedModel& model : kShipped)
    if (AsciiLowercase(model.name) == lower) return &model;
  return nullptr;
}

const ShippedModel& AutomaticModel(double decimalYear) {
  // The last automatic model whose epoch is not after the date: its [epoch, epoch + 5) holds the
  // date unless the date lies beyond every model, and then it is the nearest one. A date before
  // the first epoch (or not a number) takes the first.
  const ShippedModel* chosen = nullptr;
  for (const ShippedModel& model : kShipped) {
    if (!model.automatic) continue;
    if (chosen == nullptr || decimalYear >= model.epoch) chosen = &model;
  }
  return *chosen;
}

bool ParseModelChoice(std::string_view text, ModelChoice& choice, std::string& error) {
  const std::string_view trimmed = Trim(text);
  if (AsciiLowercase(trimmed) == "auto") {
    choice.fixed = nullptr;
    return true;
  }
  if (const ShippedModel* model = FindShippedModel(trimmed)) {
    choice.fixed = model;
    return true;
  }
  error = "unknown model \"" + Echo(trimmed) + "\"; choose auto or one of " + ShippedModelNames();
  return false;
}

bool ResolveModelChoice(const std::string& value, const DataSource& source, ModelChoice& choice,
                        std::string& error) {
  if (!ParseModelChoice(value, choice, error)) return false;
  if (choice.fixed != nullptr && !source.cof_path.empty()) {
    error = "--model " + std::string(choice.fixed->name) + " and --cof " + source.cof_path +
            " exclude each other: --cof is one coefficient file for every date";
    return false;
  }
  return true;
}

// ---- Test values ----

const std::vector<std::string_view>& TestValueHeader() {
  static const std::vector<std::string_view> header = [] {
    std::vector<std::string_view> names = {"decimal_year", "height_km_above_ellipsoid", "lat",
                                           "lon"};
    names.insert(names.end(), std::begin(kColumnSymbols), std::end(kColumnSymbols));
    return names;
  }();
  return header;
}

namespace {

// Why the cells are not the header row, or empty when they are.
std::string HeaderProblem(const std::vector<std::string>& cells) {
  const auto& header = TestValueHeader();
  bool same = cells.size() == header.size();
  for (std::size_t i = 0; same && i < cells.size(); ++i) same = Trim(cells[i]) == header[i];
  if (same) return {};
  std::string want;
  for (const auto name : header) want += (want.empty() ? "" : ",") + std::string(name);
  return "the header is not " + want;
}

// Why a point is outside the ranges a table may hold, or empty.
std::string PointRangeProblem(const TestPoint& point) {
  if (std::string range = DecimalYearRangeError(point.decimal_year, "decimal_year"); !range.empty())
    return range;
  if (!(std::fabs(point.height_km) <= 10000))
    return "height " + Shortest(point.height_km) + " km is outside [-10000, 10000]";
  if (std::string range = RangeError(point.latitude, Axis::kLatitude); !range.empty()) return range;
  return RangeError(point.longitude, Axis::kLongitude);
}

// The cells of a data line as a point (values counts the values read); the reason otherwise.
std::string ReadPoint(const std::vector<std::string>& cells, TestPoint& point, int& values) {
  const auto& header = TestValueHeader();
  if (cells.size() < 4 || cells.size() > header.size())
    return "has " + std::to_string(cells.size()) + " cells; the header has " +
           std::to_string(header.size());
  double* const place[4] = {&point.decimal_year, &point.height_km, &point.latitude,
                            &point.longitude};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string_view cell = Trim(cells[i]);
    if (cell.empty() && i >= 4) continue;
    const NumberResult number = ParseNumber(cell, header[i]);
    if (!number.ok()) return number.error;
    if (i < 4) {
      *place[i] = number.value;
    } else {
      point.value[i - 4] = number.value;
      ++values;
    }
  }
  return PointRangeProblem(point);
}

// The next line of the table in text; false at its end or, with the reason in error, at a line
// or a table beyond the limits.
bool NextTableLine(LineReader& reader, const std::string& path, std::string& text,
                   std::string& error) {
  const LineReader::Status status = reader.Next(text);
  if (status == LineReader::Status::kEnd) return false;
  if (status == LineReader::Status::kTooLong)
    error = path + " line " + std::to_string(reader.Number()) + " is longer than " +
            std::to_string(kTestValuesLineLimit) + " bytes, the limit for a line of test values";
  else if (reader.Number() > kTestValuesLineCount)
    error = path + " has more than " + std::to_string(kTestValuesLineCount) +
            " lines, the limit for a table of test values";
  return error.empty();
}

// Why the table as read is not a table, or empty.
std::string TableProblem(const std::istream& in, const std::string& path, bool headerSeen,
                         const TestValues& table, int values) {
  if (in.bad()) return "cannot read the test values " + path;
  if (!headerSeen) return path + " is empty: it has no header line";
  if (table.points.empty()) return path + " holds no test points";
  if (values == 0) return path + " holds no test values";
  return {};
}

// Reads the table line by line from in; path only names it in messages.
bool ReadTestValueLines(std::istream& in, const std::string& path, TestValues& table,
                        std::string& error) {
  table.path = path;
  table.points.clear();
  error.clear();
  std::vector<std::string> cells;
  LineReader reader(in, kTestValuesLineLimit);
  std::string text;
  bool headerSeen = false;
  int values = 0;
  while (NextTableLine(reader, path, text, error)) {
    const int lineNumber = static_cast<int>(reader.Number());
    const std::string_view line = CsvLineText(text, reader.Number());
    if (Trim(line).empty()) continue;
    TestPoint point;
    point.line = lineNumber;
    std::string problem;
    if (SplitCsvLine(line, cells, problem))
      problem = headerSeen ? ReadPoint(cells, point, values) : HeaderProblem(cells);
    if (!problem.empty()) {
      error = path + " line " + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
    if (headerSeen) table.points.push_back(point);
    headerSeen = true;
  }
  if (error.empty()) error = TableProblem(in, path, headerSeen, table, values);
  return error.empty();
}

}  // namespace

bool ParseTestValues(std::string_view text, const std::string& path, TestValues& table,
                     std::string& error) {
  std::istringstream in{std::string(text)};
  return ReadTestValueLines(in, path, table, error);
}

bool ReadTestValues(const std::string& path, TestValues& table, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read the test values " + path + ": it is a directory";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the test values " + path + ": " + std::strerror(errno);
    return false;
  }
  return ReadTestValueLines(file, path, table, error);
}

std::optional<double> SelfCheckTolerance(TestColumn column) {
  // Printed to 0.1 nT and 0.01 degree: one unit and half a unit more.
  constexpr double kNt = 0.1 + 0.05;
  constexpr double kDegree = 0.01 + 0.005;
  // 0.05 arcmin/yr: half the unit the angular rates were rounded to before printing.
  constexpr double kArcminRounding = 0.05 / 60;
  switch (column) {
    case TestColumn::kGV:
      return std::nullopt;
    case TestColumn::kI:
    case TestColumn::kD:
      return kDegree;
    case TestColumn::kIdot:
    case TestColumn::kDdot:
      return kDegree + kArcminRounding;
    default:
      return kNt;
  }
}

SelfCheck CheckModel(CWMMCalculator& calculator, const TestValues& table,
                     const std::string& modelLabel) {
  SelfCheck check;
  int misses = 0;
  for (const TestPoint& point : table.points) {
    const std::string where = "at " + BaseName(table.path) + " line " + std::to_string(point.line) +
                              " (decimal year " + Shortest(point.decimal_year) + ", " +
                              Shortest(point.height_km) + " km above the ellipsoid, latitude " +
                              Shortest(point.latitude) + ", longitude " +
                              Shortest(point.longitude) + ")";
    const PointResult result =
        ComputePoint(calculator, {point.latitude, point.longitude, point.height_km * 1000,
                                  HeightRef::kEllipsoid, point.decimal_year});
    if (!result.ok) {
      check.error = modelLabel + " cannot be evaluated " + where + ": " + result.error;
      return check;
    }
    ++check.points;
    for (int c = 0; c < kTestColumns; ++c) {
      const auto column = static_cast<TestColumn>(c);
      const std::optional<double> tolerance = SelfCheckTolerance(column);
      if (!point.value[c] || !tolerance) continue;
      ++check.values;
      const ElementInfo& element = ColumnElement(c);
      const double got = element.Of(result.elements);
      const double want = *point.value[c];
      if (std::fabs(got - want) <= *tolerance) continue;
      if (++misses > 1) continue;
      const std::string unit = UnitText(element);
      check.error = modelLabel + " disagrees with its published test values " + where + ": " +
                    ColumnName(element) + " is " + Fixed(got, Decimals(element)) + unit +
                    ", published " + Shortest(want) + unit + " (allowed difference " +
                    ThreeDigits(*tolerance) + unit + ")";
    }
  }
  if (misses > 1)
    check.error += "; " + std::to_string(misses - 1) + " more value" + (misses > 2 ? "s" : "") +
                   " disagree" + (misses > 2 ? "" : "s");
  check.ok = misses == 0;
  return check;
}

int ModelDegree(const MagneticModel& model) {
  int degree = 0;
  for (int n = 1; n <= 12; ++n)
    for (int m = 0; m <= n; ++m) {
      const auto k = static_cast<std::size_t>(n * (n + 1) / 2 + m);
      if (model.main_g[k] != 0 || model.main_h[k] != 0 || model.secvar_g[k] != 0 ||
          model.secvar_h[k] != 0)
        degree = n;
    }
  return degree;
}

// ---- ModelSet ----

// A shipped model's coefficients while another one is in the calculator (empty while it is in
// the calculator itself, or before it was loaded), and the check it passed.
struct ModelSet::Slot {
  std::unique_ptr<MagneticModel> coefficients;
  bool loaded = false;
  SelfCheck check;
};

ModelSet::ModelSet(DataSource source, ModelChoice choice)
    : m_source(std::move(source)), m_choice(choice), m_slots(ShippedModels().size()) {}

ModelSet::~ModelSet() = default;

bool ModelSet::Open(std::string& error, bool needGeoid) {
  if (!m_source.cof_path.empty()) {
    if (needGeoid) {
      m_calculator = OpenCalculator(m_source, Needs::kModelAndGeoid, error);
      return m_calculator != nullptr;
    }
    m_calculator = OpenCalculator(m_source, Needs::kNothing, error);
    if (m_calculator && !LoadUserCoefficientFile(*m_calculator, m_source.cof_path, error))
      m_calculator.reset();
    return m_calculator != nullptr;
  }
  m_calculator =
      OpenCalculator({m_source.data_dir, ""}, needGeoid ? Needs::kGeoid : Needs::kNothing, error);
  if (!m_calculator) return false;
  if (!m_calculator->m_model || !m_calculator->m_timedModel) {
    error = "out of memory while setting up the calculator";
    m_calculator.reset();
    return false;
  }
  if (m_choice.fixed != nullptr) {
    const auto index = static_cast<std::size_t>(m_choice.fixed - ShippedModels().data());
    if (!Load(index, error)) {
      m_calculator.reset();
      return false;
    }
  }
  return true;
}

CWMMCalculator* ModelSet::Select(double decimalYear, std::string& error) {
  if (!m_calculator) {
    error = "the models are not open";
    return nullptr;
  }
  if (!m_source.cof_path.empty()) return m_calculator.get();
  const ShippedModel& model = m_choice.fixed ? *m_choice.fixed : AutomaticModel(decimalYear);
  const auto index = static_cast<std::size_t>(&model - ShippedModels().data());
  if (m_active == index) return m_calculator.get();
  if (m_slots[index].loaded) {
    // Park the model in the calculator in its own slot and bring this one in.
    std::swap(m_calculator->m_model, m_slots[*m_active].coefficients);
    std::swap(m_calculator->m_model, m_slots[index].coefficients);
    m_active = index;
    return m_calculator.get();
  }
  return Load(index, error) ? m_calculator.get() : nullptr;
}

namespace {

// Checks the model in calculator against the shipped model's test values (none: nothing to
// check); false with the reason. A model whose test values cannot be read cannot be checked, and
// is refused like one that fails its check.
bool SelfCheckShipped(CWMMCalculator& calculator, const ShippedModel& model,
                      const std::string& path, SelfCheck& check, std::string& error) {
  if (model.test_values.empty()) return true;
  TestValues table;
  if (!ReadTestValues(calculator.DataDirectory() + std::string(model.test_values), table, error))
    return false;
  check = CheckModel(calculator, table, path);
  if (!check.ok) error = check.error;
  return check.ok;
}

}  // namespace

bool ModelSet::OpenAt(const FieldDefaults& defaults, double& decimalYear, std::string& error) {
  if (!Open(error)) return false;
  decimalYear =
      defaults.date ? DecimalYearOf(*m_calculator, *defaults.date) : defaults.decimal_year;
  return true;
}

CWMMCalculator* ModelSet::OpenAndSelect(const FieldDefaults& defaults, double& decimalYear,
                                        std::string& error) {
  if (!OpenAt(defaults, decimalYear, error)) return nullptr;
  if (error = DecimalYearRangeError(decimalYear); !error.empty()) return nullptr;
  return Select(decimalYear, error);
}

bool ModelSet::Load(std::size_t index, std::string& error) {
  CWMMCalculator& calculator = *m_calculator;
  const ShippedModel& model = ShippedModels()[index];
  const std::string path = calculator.DataDirectory() + std::string(model.file);

  // A fresh, cleared coefficient set with the degrees the calculator was set up with.
  std::unique_ptr<MagneticModel> fresh = calculator.WMM_AllocateModelMemory(calculator.m_numTerms);
  if (!fresh) {
    error = "out of memory while loading model " + std::string(model.name);
    return false;
  }
  fresh->n_max = calculator.m_model->n_max;
  fresh->n_max_secvar = calculator.m_model->n_max_secvar;
  fresh->spare = calculator.m_model->spare;
  std::unique_ptr<MagneticModel> previous = std::move(calculator.m_model);
  calculator.m_model = std::move(fresh);
  const auto restore = [&] { calculator.m_model = std::move(previous); };

  // While no file has been loaded completely (WMM.COF was missing) the calculator's own loader
  // is used, which records that the calculator has coefficients; after that the reader fills the
  // fresh set and the calculator keeps its good model should this one be refused.
  const bool read = calculator.CoefficientsLoaded()
                        ? calculator.WMM_ReadCoefficientFile(path, *calculator.m_model)
                        : calculator.LoadCoefficientFile(path);
  error = CoefficientFileProblem(calculator, path, read);
  if (error.empty() && calculator.m_model->epoch != model.epoch)
    error = "the coefficient file " + path + " has epoch " + Shortest(calculator.m_model->epoch) +
            ", not " + Shortest(model.epoch);
  if (!error.empty()) {
    error = "cannot load model " + std::string(model.name) + ": " + error;
    restore();
    return false;
  }

  SelfCheck check;
  if (!SelfCheckShipped(calculator, model, path, check, error)) {
    error = "model " + std::string(model.name) + " is refused: " + error;
    restore();
    return false;
  }

  // Accepted: the model that was in the calculator goes back to its slot (the constructor's
  // WMM.COF, which belongs to none, is dropped; WMM2010 is read and checked like the others).
  if (m_active) m_slots[*m_active].coefficients = std::move(previous);
  m_slots[index].loaded = true;
  m_slots[index].check = check;
  m_active = index;
  error.clear();
  return true;
}

const ShippedModel* ModelSet::Active() const {
  return m_source.cof_path.empty() && m_active ? &ShippedModels()[*m_active] : nullptr;
}

const SelfCheck& ModelSet::ActiveCheck() const {
  static const SelfCheck kNone;
  return m_source.cof_path.empty() && m_active ? m_slots[*m_active].check : kNone;
}

}  // namespace kelvor::cli
