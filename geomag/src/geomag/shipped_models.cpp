#include "geomag/shipped_models.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

#include "geomag/elements.h"
#include "geomag/point.h"
#include "text/csv.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;
namespace {

// The epochs are those of the files' header lines; Load checks that each file says the same.
// The digests are those of the published files (IGRF14.shc: IAGA's, 42,115 bytes); a file that
// differs by one byte is refused, since the test values cannot catch a change at a date they do
// not cover (IGRF's are all at 2010.0, a date --model auto gives to a WMM).
constexpr ShippedModel kShipped[] = {
    {"IGRF14", "models/IGRF14.shc", "models/IGRF14.testvalues.csv", 1900.0, false,
     "717f6dce821a8f2bfcc6a77f79cc227ba91f61aeb458d5433e8c72450d48f8e0"},
    {"WMM2010", "WMM.COF", "models/WMM2010.testvalues.csv", 2010.0, true,
     "43c7a448679855fc0e29fb7e7cee2262891b79ec3d8aea5de98fa4d34aa02fea"},
    {"WMM2015", "models/WMM2015.COF", "models/WMM2015.testvalues.csv", 2015.0, false,
     "aa5f4646cf9fe63ed387895ee0902ce185d0e99e5323f0f76989117c6877724e"},
    {"WMM2015v2", "models/WMM2015v2.COF", "models/WMM2015v2.testvalues.csv", 2015.0, true,
     "932a59e9287f53256ab9f8450b3d49712de96c383082451485e3bb6855a9abcf"},
    {"WMM2020", "models/WMM2020.COF", "models/WMM2020.testvalues.csv", 2020.0, true,
     "e65453b7d2ed34ae30f6f7361aaec403e103c2abf59ee46393bd4c4f880c4fa8"},
    {"WMM2025", "models/WMM2025.COF", "models/WMM2025.testvalues.csv", 2025.0, true,
     "06791cd95faba7bdf4a709808f2715a53fe689b29c23b9886bc2196fa9b3eb13"},
    // The high-resolution edition (degree 133, the crust above degree 15 constant in time): by
    // name or by --model auto-hr from 2025 to 2030. Digest and size (533,743 bytes) as the makers'
    // archive manifest gives them; two published test points could be confirmed.
    {"WMMHR2025", "models/WMMHR2025.COF", "models/WMMHR2025.testvalues.csv", 2025.0, false,
     "8851d40e57a1d948cb56d49b837612844890a941f93a73846a122b6c1182d504"},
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

SelfCheck CheckModel(fieldmodel::Evaluator& evaluator, const TestValues& table,
                     const std::string& modelLabel) {
  SelfCheck check;
  int misses = 0;
  // The points come date by date: the coefficients are moved to a date once for its points.
  double dateSet = std::numeric_limits<double>::quiet_NaN();
  for (const TestPoint& point : table.points) {
    // Made only for the message: every shipped model passes here each time it is loaded.
    const auto where = [&] {
      return "at " + BaseName(table.path) + " line " + std::to_string(point.line) +
             " (decimal year " + Shortest(point.decimal_year) + ", " + Shortest(point.height_km) +
             " km above the ellipsoid, latitude " + Shortest(point.latitude) + ", longitude " +
             Shortest(point.longitude) + ")";
    };
    if (!(point.decimal_year == dateSet)) evaluator.SetDate(dateSet = point.decimal_year);
    if (std::find(check.dates.begin(), check.dates.end(), point.decimal_year) == check.dates.end())
      check.dates.push_back(point.decimal_year);
    const FieldElements elements =
        ElementsOf(evaluator.Evaluate(point.latitude, point.longitude, point.height_km));
    ++check.points;
    for (int c = 0; c < kTestColumns; ++c) {
      const auto column = static_cast<TestColumn>(c);
      const std::optional<double> tolerance = SelfCheckTolerance(column);
      if (!point.value[c] || !tolerance) continue;
      ++check.values;
      const ElementInfo& element = ColumnElement(c);
      const double got = element.Of(elements);
      const double want = *point.value[c];
      if (std::fabs(got - want) <= *tolerance) continue;
      if (++misses > 1) continue;
      const std::string unit = UnitText(element);
      check.error = modelLabel + " disagrees with its published test values " + where() + ": " +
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

}  // namespace kelvor::geomag
