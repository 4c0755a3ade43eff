#include "core/models.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/csv.h"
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

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// What a column is, for messages, and the unit its values are printed in.
struct ColumnInfo {
  const char* symbol;
  const char* meaning;
  const char* unit;
  int decimals;  // for the computed value in a message
};
constexpr ColumnInfo kColumnInfo[kTestColumns] = {
    {"X", "north component", " nT", 2},
    {"Y", "east component", " nT", 2},
    {"Z", "down component", " nT", 2},
    {"H", "horizontal intensity", " nT", 2},
    {"F", "total intensity", " nT", 2},
    {"I", "inclination", "\u00b0", 3},
    {"D", "declination", "\u00b0", 3},
    {"GV", "grid variation", "\u00b0", 3},
    {"Xdot", "yearly change of X", " nT/yr", 2},
    {"Ydot", "yearly change of Y", " nT/yr", 2},
    {"Zdot", "yearly change of Z", " nT/yr", 2},
    {"Hdot", "yearly change of H", " nT/yr", 2},
    {"Fdot", "yearly change of F", " nT/yr", 2},
    {"Idot", "yearly change of I", "\u00b0/yr", 4},
    {"Ddot", "yearly change of D", "\u00b0/yr", 4},
};

// The element of a computed field that a column holds.
double ColumnValue(const FieldElements& e, TestColumn column) {
  switch (column) {
    case TestColumn::kX:
      return e.north;
    case TestColumn::kY:
      return e.east;
    case TestColumn::kZ:
      return e.down;
    case TestColumn::kH:
      return e.horizontal_intensity;
    case TestColumn::kF:
      return e.total_intensity;
    case TestColumn::kI:
      return e.inclination;
    case TestColumn::kD:
      return e.declination;
    case TestColumn::kGV:
      return e.grid_variation;
    case TestColumn::kXdot:
      return e.north_rate;
    case TestColumn::kYdot:
      return e.east_rate;
    case TestColumn::kZdot:
      return e.down_rate;
    case TestColumn::kHdot:
      return e.horizontal_intensity_rate;
    case TestColumn::kFdot:
      return e.total_intensity_rate;
    case TestColumn::kIdot:
      return e.inclination_rate;
    case TestColumn::kDdot:
      return e.declination_rate;
  }
  return 0;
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
  const std::string lower = Lower(name);
  for (const ShippedModel& model : kShipped)
    if (Lower(model.name) == lower) return &model;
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
  if (Lower(trimmed) == "auto") {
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
  static const std::vector<std::string_view> header = {"decimal_year",
                                                       "height_km_above_ellipsoid",
                                                       "lat",
                                                       "lon",
                                                       "X",
                                                       "Y",
                                                       "Z",
                                                       "H",
                                                       "F",
                                                       "I",
                                                       "D",
                                                       "GV",
                                                       "Xdot",
                                                       "Ydot",
                                                       "Zdot",
                                                       "Hdot",
                                                       "Fdot",
                                                       "Idot",
                                                       "Ddot"};
  return header;
}

namespace {

// Reads the table line by line from in; path only names it in messages.
bool ReadTestValueLines(std::istream& in, const std::string& path, TestValues& table,
                        std::string& error) {
  table.path = path;
  table.points.clear();
  const auto& header = TestValueHeader();
  std::vector<std::string> cells;
  LineReader reader(in, kTestValuesLineLimit);
  std::string text;
  int lineNumber = 0;
  bool headerSeen = false;
  int values = 0;
  while (true) {
    const LineReader::Status status = reader.Next(text);
    if (status == LineReader::Status::kEnd) break;
    lineNumber = static_cast<int>(reader.Number());
    if (status == LineReader::Status::kTooLong) {
      error = path + " line " + std::to_string(lineNumber) + " is longer than " +
              std::to_string(kTestValuesLineLimit) + " bytes, the limit for a line of test values";
      return false;
    }
    if (reader.Number() > kTestValuesLineCount) {
      error = path + " has more than " + std::to_string(kTestValuesLineCount) +
              " lines, the limit for a table of test values";
      return false;
    }
    const std::string_view line = CsvLineText(text, reader.Number());
    const std::string where = path + " line " + std::to_string(lineNumber) + ": ";
    if (Trim(line).empty()) continue;
    std::string problem;
    if (!SplitCsvLine(line, cells, problem)) {
      error = where + problem;
      return false;
    }
    if (!headerSeen) {
      bool same = cells.size() == header.size();
      for (std::size_t i = 0; same && i < cells.size(); ++i) same = Trim(cells[i]) == header[i];
      if (!same) {
        std::string want;
        for (const auto name : header) want += (want.empty() ? "" : ",") + std::string(name);
        error = where + "the header is not " + want;
        return false;
      }
      headerSeen = true;
      continue;
    }
    if (cells.size() < 4 || cells.size() > header.size()) {
      error = where + "has " + std::to_string(cells.size()) + " cells; the header has " +
              std::to_string(header.size());
      return false;
    }
    TestPoint point;
    point.line = lineNumber;
    double* const place[4] = {&point.decimal_year, &point.height_km, &point.latitude,
                              &point.longitude};
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string_view cell = Trim(cells[i]);
      if (cell.empty() && i >= 4) continue;
      const NumberResult number = ParseNumber(cell, header[i]);
      if (!number.ok()) {
        error = where + number.error;
        return false;
      }
      if (i < 4) {
        *place[i] = number.value;
      } else {
        point.value[i - 4] = number.value;
        ++values;
      }
    }
    std::string range = DecimalYearRangeError(point.decimal_year, "decimal_year");
    if (range.empty() && !(std::fabs(point.height_km) <= 10000))
      range = "height " + Shortest(point.height_km) + " km is outside [-10000, 10000]";
    if (range.empty()) range = RangeError(point.latitude, Axis::kLatitude);
    if (range.empty()) range = RangeError(point.longitude, Axis::kLongitude);
    if (!range.empty()) {
      error = where + range;
      return false;
    }
    table.points.push_back(point);
  }
  if (in.bad()) {
    error = "cannot read the test values " + path;
    return false;
  }
  if (!headerSeen) {
    error = path + " is empty: it has no header line";
    return false;
  }
  if (table.points.empty() || values == 0) {
    error = path + (table.points.empty() ? " holds no test points" : " holds no test values");
    return false;
  }
  return true;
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
      const double got = ColumnValue(result.elements, column);
      const double want = *point.value[c];
      if (std::fabs(got - want) <= *tolerance) continue;
      if (++misses > 1) continue;
      const ColumnInfo& info = kColumnInfo[c];
      check.error = modelLabel + " disagrees with its published test values " + where + ": " +
                    info.symbol + " (" + info.meaning + ") is " + Fixed(got, info.decimals) +
                    info.unit + ", published " + Shortest(want) + info.unit +
                    " (allowed difference " + ThreeDigits(*tolerance) + info.unit + ")";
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
  const std::string refused = "model " + std::string(model.name) + " is refused: ";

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

  // A model whose test values cannot be read cannot be checked, and is refused like one that
  // fails its check.
  SelfCheck check;
  if (!model.test_values.empty()) {
    TestValues table;
    if (!ReadTestValues(calculator.DataDirectory() + std::string(model.test_values), table,
                        error)) {
      error = refused + error;
      restore();
      return false;
    }
    check = CheckModel(calculator, table, path);
    if (!check.ok) {
      error = refused + check.error;
      restore();
      return false;
    }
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
