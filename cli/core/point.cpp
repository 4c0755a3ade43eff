#include "core/point.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/coefficient_check.h"
#include "core/elements.h"
#include "core/parse.h"
#include "core/text.h"

namespace kelvor::cli {
namespace {

// An angle in degrees taken into [-180, 180).
double WrapDegrees(double angle) {
  double wrapped = std::fmod(angle + 180.0, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  return wrapped - 180.0;
}

bool AllFinite(const FieldElements& e) {
  for (const ElementInfo& element : Elements())
    if (!std::isfinite(element.Of(e))) return false;
  return true;
}

PointResult Fail(std::string message) {
  PointResult result;
  result.error = std::move(message);
  return result;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

// Why a file could not be opened, for a message: "No such file or directory", "is a directory".
std::string OpenProblem(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "it is a directory";
  std::ifstream probe(path, std::ios::binary);
  if (!probe) return std::strerror(errno);
  return {};
}

// A height for a message: plain decimals (900000, not 9e+05) up to a thousand million km.
std::string HeightText(double heightM) {
  return std::fabs(heightM) < 1e15 ? PlainDecimal(heightM) : Shortest(heightM);
}

}  // namespace

std::string HeightRangeError(double heightM) {
  if (heightM >= kMinHeightM && heightM <= kMaxHeightM) return {};
  return "height " + HeightText(heightM) + " m is outside " + Fixed(kMinHeightM / 1000, 0) +
         " km to " + Fixed(kMaxHeightM / 1000, 0) + " km (" + Fixed(kMinHeightM, 0) + " to " +
         Fixed(kMaxHeightM, 0) + " m), not a place near the Earth";
}

std::string DecimalYearRangeError(double decimalYear, std::string_view name) {
  if (decimalYear >= 1 && decimalYear < 10000) return {};
  return std::string(name) + " " + Shortest(decimalYear) + " is outside [1, 10000)";
}

std::string ValidityWarning(double decimalYear, const ModelInfo& model) {
  if (decimalYear >= model.epoch && decimalYear < model.valid_until) return {};
  return "decimal year " + Fixed(decimalYear, 3) + " is outside the validity of " + model.name +
         " (" + Shortest(model.epoch) + " to " + Shortest(model.valid_until) + ")";
}

std::string HeightDomainWarning(double heightM, HeightRef ref, double ellipsoidHeightM,
                                const std::string& modelName, const std::string& where) {
  std::string text = "height " + HeightText(heightM) + " m above ";
  if (ref == HeightRef::kMeanSeaLevel && std::isnan(ellipsoidHeightM))
    text += "mean sea level (with each node's EGM96 geoid height, above the ellipsoid)";
  else if (ref == HeightRef::kMeanSeaLevel)
    text += "mean sea level (" + Fixed(ellipsoidHeightM, 1) +
            " m above the ellipsoid with the EGM96 geoid height)";
  else
    text += "the ellipsoid";
  return text + " is outside the domain of " + modelName + where + " (" +
         Shortest(kModelDomainBottomKm) + " km to " + Shortest(kModelDomainTopKm) +
         " km above the ellipsoid)";
}

std::string_view HeightRefName(HeightRef ref) {
  return ref == HeightRef::kMeanSeaLevel ? "msl" : "ellipsoid";
}

double DecimalYearOf(CWMMCalculator& calculator, const Day& date) {
  CalendarDate calendar;
  calendar.year = date.year;
  calendar.month = date.month;
  calendar.day = date.day;
  calendar.decimal_year = date.year;
  calculator.WMM_DateToDecimalYear(calendar);
  return calendar.decimal_year;
}

double NormalizeLongitude(double longitude) {
  return longitude > 180 ? longitude - 360 : longitude;
}

namespace {

// Why the input cannot be computed, or empty.
std::string InputProblem(const CWMMCalculator& calculator, const PointInput& input) {
  if (!std::isfinite(input.latitude)) return "latitude is not a finite number";
  if (!std::isfinite(input.longitude)) return "longitude is not a finite number";
  if (auto e = RangeError(input.latitude, Axis::kLatitude); !e.empty()) return e;
  if (auto e = RangeError(input.longitude, Axis::kLongitude); !e.empty()) return e;
  if (!std::isfinite(input.height)) return "height is not a finite number";
  if (auto e = HeightRangeError(input.height); !e.empty()) return e;
  if (auto e = DecimalYearRangeError(input.decimal_year); !e.empty()) return e;
  if (!calculator.m_model || !calculator.m_timedModel || !calculator.CoefficientsLoaded())
    return "no coefficient file is loaded";
  return {};
}

// Sets the calculator's geodetic point with its height above the ellipsoid (the engine works in
// km; the geoid grid gives metres) and result's geoid height; false when the geoid grid has no
// height there.
bool PlacePoint(CWMMCalculator& calculator, const PointInput& input, PointResult& result) {
  GeodeticPoint& geodetic = calculator.m_geodetic;
  geodetic.latitude = input.latitude;
  geodetic.longitude = input.longitude;
  if (input.height_ref == HeightRef::kMeanSeaLevel) {
    double geoidHeight = 0;  // m
    if (!calculator.WMM_GetGeoidHeight(input.latitude, NormalizeLongitude(input.longitude),
                                       geoidHeight, calculator.m_geoid))
      return false;
    result.geoid_height = geoidHeight;
    geodetic.height_above_geoid = input.height / 1000;
    geodetic.height_above_ellipsoid = (input.height + geoidHeight) / 1000;
  } else {
    geodetic.height_above_ellipsoid = input.height / 1000;
    // Not read by the computation; the height above sea level is not known without the geoid.
    geodetic.height_above_geoid = input.height / 1000;
  }
  calculator.WMM_GeodeticToSpherical(calculator.m_ellipsoid, geodetic, calculator.m_spherical);
  return true;
}

// The field's elements at the placed point for the decimal year; false when the engine could not
// compute them or logged a message since logStart (a size of its log).
bool EvaluateField(CWMMCalculator& calculator, double decimalYear, std::size_t logStart,
                   FieldElements& e) {
  calculator.m_date = CalendarDate{};
  calculator.m_date.year = static_cast<std::int32_t>(std::floor(decimalYear));
  calculator.m_date.decimal_year = decimalYear;
  calculator.WMM_TimeAdjustModel(calculator.m_date, *calculator.m_model, *calculator.m_timedModel);
  const bool computed =
      calculator.WMM_ComputeField(calculator.m_ellipsoid, calculator.m_spherical,
                                  calculator.m_geodetic, *calculator.m_timedModel, e);
  // The engine logs only when it could not compute (memory for its tables); a field summed
  // without its tables is not a result.
  return computed && calculator.m_log.size() == logStart;
}

// Grid variation: polar rule beyond 55 degrees (grid north along the Greenwich meridian), the
// UTM convergence between; false when the point has no UTM zone.
bool SetGridVariation(CWMMCalculator& calculator, const PointInput& input, PointResult& result) {
  FieldElements& e = result.elements;
  const double D = e.declination;
  if (input.latitude >= 55) {
    result.grid.kind = GridReference::Kind::kPolarNorth;
    e.grid_variation = D - input.longitude;
  } else if (input.latitude <= -55) {
    result.grid.kind = GridReference::Kind::kPolarSouth;
    e.grid_variation = D + input.longitude;
  } else {
    // The zone comes from the longitude taken into [-180, 180]: given as 180..360, a longitude
    // on a zone boundary (240 for -120) would fall into the zone west of it, not east of it as
    // the same boundary does when given west of Greenwich.
    GeodeticPoint zonePoint = calculator.m_geodetic;
    zonePoint.longitude = NormalizeLongitude(input.longitude);
    UtmParameters utm;
    if (!calculator.WMM_GetGridConvergence(zonePoint, utm)) return false;
    result.grid.kind = GridReference::Kind::kUtm;
    result.grid.zone = utm.zone;
    result.grid.hemisphere = utm.hemisphere;
    result.grid.convergence = utm.convergence;
    e.grid_variation = D - utm.convergence;
  }
  // D - 240 and D + 120 are the same direction; report it as the angle within a half turn.
  e.grid_variation = WrapDegrees(e.grid_variation);
  return true;
}

// The date outside the model's validity, the height outside its domain, a weak compass.
void AddWarnings(const CWMMCalculator& calculator, const PointInput& input, PointResult& result) {
  const ModelInfo model = DescribeModel(calculator);
  if (auto warning = ValidityWarning(input.decimal_year, model); !warning.empty())
    result.warnings.push_back(std::move(warning));
  // The model's stated heights are above the ellipsoid, so a height above mean sea level is
  // judged after adding the geoid height.
  const double ellipsoidKm = calculator.m_geodetic.height_above_ellipsoid;
  if (!(ellipsoidKm >= kModelDomainBottomKm && ellipsoidKm <= kModelDomainTopKm)) {
    result.outside_height_domain = true;
    result.warnings.push_back(
        HeightDomainWarning(input.height, input.height_ref, ellipsoidKm * 1000, model.name));
  }
  const double H = result.elements.horizontal_intensity;
  if (H < kCompassUnreliableNt)
    result.warnings.push_back("compass unreliable: horizontal intensity " + Fixed(H, 1) +
                              " nT is below " + Shortest(kCompassUnreliableNt) + " nT");
  else if (H < kCompassCautionNt)
    result.warnings.push_back("compass caution: horizontal intensity " + Fixed(H, 1) +
                              " nT is below " + Shortest(kCompassCautionNt) + " nT");
}

}  // namespace

PointResult ComputePoint(CWMMCalculator& calculator, const PointInput& input) {
  if (std::string problem = InputProblem(calculator, input); !problem.empty())
    return Fail(std::move(problem));
  PointResult result;
  const std::size_t logStart = calculator.m_log.size();
  if (!PlacePoint(calculator, input, result))
    return Fail("no geoid height at this point: " + Join(LogMessagesSince(calculator, logStart)));
  if (!EvaluateField(calculator, input.decimal_year, logStart, result.elements))
    return Fail("the field could not be computed: " + Join(LogMessagesSince(calculator, logStart)));
  if (!SetGridVariation(calculator, input, result))
    return Fail("no UTM zone for latitude " + Shortest(input.latitude) + ", longitude " +
                Shortest(input.longitude));
  if (!AllFinite(result.elements))
    return Fail("the field at latitude " + Shortest(input.latitude) + ", longitude " +
                Shortest(input.longitude) + " has no defined direction");
  AddWarnings(calculator, input, result);
  result.ok = true;
  return result;
}

// Why the geoid grid did not load, or empty when it did.
std::string GeoidProblem(const CWMMCalculator& calculator) {
  if (calculator.m_geoid.initialized == 1) return {};
  const std::string path = calculator.DataDirectory() + "EGM9615.BIN";
  const std::string problem = OpenProblem(path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!problem.empty()) return "cannot open the geoid grid " + path + ": " + problem;
  if (!ec && size < kGeoidFileBytes)
    return "the geoid grid " + path + " is cut off: it has " + std::to_string(size) +
           " bytes instead of " + std::to_string(kGeoidFileBytes);
  return "cannot load the geoid grid " + path;
}

std::unique_ptr<CWMMCalculator> OpenCalculator(const DataSource& source, Needs needs,
                                               std::string& error) {
  auto calculator = source.data_dir.empty() ? std::make_unique<CWMMCalculator>()
                                            : std::make_unique<CWMMCalculator>(source.data_dir);
  if (needs == Needs::kNothing) return calculator;

  const std::string dir = calculator->DataDirectory();
  if (!calculator->m_model || !calculator->m_timedModel) {
    error = "out of memory while setting up the calculator";
    return nullptr;
  }
  if (needs == Needs::kGeoid) {
    error = GeoidProblem(*calculator);
    return error.empty() ? std::move(calculator) : nullptr;
  }

  // The coefficient file first, as the engine reads it first; then the geoid grid.
  if (!source.cof_path.empty()) {
    if (!LoadUserCoefficientFile(*calculator, source.cof_path, error)) return nullptr;
  } else {
    error = CoefficientFileProblem(*calculator, dir + "WMM.COF", calculator->CoefficientsLoaded());
    if (!error.empty()) return nullptr;
  }
  error = GeoidProblem(*calculator);
  return error.empty() ? std::move(calculator) : nullptr;
}

bool LoadUserCoefficientFile(CWMMCalculator& calculator, const std::string& path,
                             std::string& error) {
  CheckedCoefficientFile checked;
  if (!checked.Check(path, error)) return false;
  const bool read = calculator.LoadCoefficientFile(checked.EnginePath());
  error = CoefficientFileProblem(calculator, path, read);
  return error.empty();
}

std::string CoefficientFileProblem(const CWMMCalculator& calculator, const std::string& path,
                                   bool read) {
  if (!read || calculator.CoefficientLinesStored() == 0) {
    const std::string problem = OpenProblem(path);
    if (!problem.empty()) return "cannot open the coefficient file " + path + ": " + problem;
    using kelvor::CoefficientFileFailure;
    const std::string line = "line " + std::to_string(calculator.CoefficientReadFailureLine());
    switch (calculator.CoefficientReadFailure()) {
      case CoefficientFileFailure::kNoEpoch:
        return "the coefficient file " + path + " has no epoch in its header line";
      case CoefficientFileFailure::kLineTooLong:
        return line + " of the coefficient file " + path + " is longer than " +
               std::to_string(kelvor::kCoefficientLineLimit) + " characters";
      case CoefficientFileFailure::kTooManyLines:
        return "the coefficient file " + path + " has no terminator line (9999...) within " +
               std::to_string(kelvor::kCoefficientFileLineLimit) + " lines";
      default:
        break;
    }
    if (calculator.CoefficientLinesStored() == 0)
      return "the coefficient file " + path + " holds no coefficient lines";
    return "the coefficient file " + path +
           " is cut off: it ends before its terminator line (9999...)";
  }
  if (!calculator.m_model || !(calculator.m_model->epoch > 0))
    return "the coefficient file " + path + " has no epoch in its header line";
  return {};
}

ModelInfo DescribeModel(const CWMMCalculator& calculator) {
  ModelInfo info;
  if (!calculator.m_model) return info;
  // The name comes from the file's header: shown escaped, like any text a user supplied.
  info.name = EscapeText(calculator.m_model->model_name);
  if (info.name.empty()) info.name = "unnamed model";
  info.epoch = calculator.m_model->epoch;
  info.valid_until = info.epoch + kModelValidityYears;
  return info;
}

std::vector<std::string> LogMessagesSince(const CWMMCalculator& calculator, std::size_t from) {
  std::vector<std::string> messages;
  if (from > calculator.m_log.size()) from = calculator.m_log.size();
  std::string_view rest = std::string_view(calculator.m_log).substr(from);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line = Trim(line);
    if (line.starts_with("Error:")) line = Trim(line.substr(6));
    if (!line.empty()) messages.emplace_back(line);
  }
  return messages;
}

}  // namespace kelvor::cli
