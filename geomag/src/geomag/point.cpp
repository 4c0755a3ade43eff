#include "geomag/point.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <span>
#include <system_error>

#include "geomag/coefficient_check.h"
#include "geomag/elements.h"
#include "geomag/sha256.h"
#include "geomag/verdict_cache.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;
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
// The probe does not wait: a FIFO without a writer (whose first open a stop signal interrupted)
// opens at once.
std::string OpenProblem(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "it is a directory";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

// A height for a message: plain decimals (900000, not 9e+05) up to a thousand million km.
std::string HeightMetresText(double heightM) {
  return std::fabs(heightM) < 1e15 ? PlainDecimal(heightM) : Shortest(heightM);
}

}  // namespace

std::string HeightRangeError(double heightM) {
  if (heightM >= kMinHeightM && heightM <= kMaxHeightM) return {};
  return "height " + HeightMetresText(heightM) + " m is outside " + Fixed(kMinHeightM / 1000, 0) +
         " km to " + Fixed(kMaxHeightM / 1000, 0) + " km (" + Fixed(kMinHeightM, 0) + " to " +
         Fixed(kMaxHeightM, 0) + " m), not a place near the Earth";
}

std::string DecimalYearRangeError(double decimalYear, std::string_view name) {
  if (decimalYear >= 1 && decimalYear < 10000) return {};
  return std::string(name) + " " + ReadableNumber(decimalYear) + " is outside [1, 10000)";
}

std::string ValidityWarning(double decimalYear, const ModelInfo& model) {
  if (decimalYear >= model.valid_from && decimalYear < model.valid_until) return {};
  // Against the limit it is beyond, in digits enough to show it beyond.
  const double limit = decimalYear < model.valid_from ? model.valid_from : model.valid_until;
  return "decimal year " + FixedAgainst(decimalYear, limit, 3) + " is outside the validity of " +
         model.name + " (" + Shortest(model.valid_from) + " to " + Shortest(model.valid_until) +
         ")";
}

std::string HeightDomainWarning(double heightM, HeightRef ref, double ellipsoidHeightM,
                                const std::string& modelName, const std::string& where) {
  std::string text = "height " + HeightMetresText(heightM) + " m above ";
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

double DecimalYearOf(CWMMCalculator& calculator, const CalendarDate& date) {
  ::CalendarDate calendar;  // the engine's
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

// Why the input cannot be computed, or empty. A point within every range (the comparisons fail
// for NaN) is answered without building the messages of the checks below.
std::string InputProblem(const PointInput& input) {
  if (input.latitude >= -90 && input.latitude <= 90 && input.longitude >= -180 &&
      input.longitude <= 360 && input.height >= kMinHeightM && input.height <= kMaxHeightM &&
      input.decimal_year >= 1 && input.decimal_year < 10000)
    return {};
  if (!std::isfinite(input.latitude)) return "latitude is not a finite number";
  if (!std::isfinite(input.longitude)) return "longitude is not a finite number";
  if (auto e = RangeError(input.latitude, Axis::kLatitude); !e.empty()) return e;
  if (auto e = RangeError(input.longitude, Axis::kLongitude); !e.empty()) return e;
  if (!std::isfinite(input.height)) return "height is not a finite number";
  if (auto e = HeightRangeError(input.height); !e.empty()) return e;
  if (auto e = DecimalYearRangeError(input.decimal_year); !e.empty()) return e;
  return {};
}

// The point's height above the ellipsoid, km, and the geoid height applied, m: for mean sea
// level the EGM96 geoid height at the point is added (the grid gives metres); false when the
// geoid grid has no height there.
bool EllipsoidHeight(CWMMCalculator& geodesy, const GeoidGrid& geoid, const PointInput& input,
                     double& geoidHeightM, double& heightKm) {
  if (input.height_ref == HeightRef::kEllipsoid) {
    heightKm = input.height / 1000;
    return true;
  }
  double geoidHeight = 0;  // m
  if (!geodesy.WMM_GetGeoidHeight(input.latitude, NormalizeLongitude(input.longitude), geoidHeight,
                                  geoid))
    return false;
  geoidHeightM = geoidHeight;
  heightKm = (input.height + geoidHeight) / 1000;
  return true;
}

// "no UTM zone for latitude 10, longitude 20": the grid variation's failure.
std::string NoUtmZone(const PointInput& input) {
  return "no UTM zone for latitude " + ReadableNumber(input.latitude) + ", longitude " +
         ReadableNumber(input.longitude);
}

// Grid variation: polar rule beyond 55 degrees (grid north along the Greenwich meridian), the
// UTM convergence between; false when the point has no UTM zone.
bool SetGridVariation(CWMMCalculator& geodesy, const PointInput& input, PointResult& result) {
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
    GeodeticPoint zonePoint;
    zonePoint.latitude = input.latitude;
    zonePoint.longitude = NormalizeLongitude(input.longitude);
    std::int32_t zone = 0;
    char hemisphere = 'N';
    double convergence = 0;  // degrees
    if (!geodesy.WMM_GetMeridianConvergence(zonePoint, zone, hemisphere, convergence)) return false;
    result.grid.kind = GridReference::Kind::kUtm;
    result.grid.zone = zone;
    result.grid.hemisphere = hemisphere;
    result.grid.convergence = convergence;
    e.grid_variation = D - convergence;
  }
  // D - 240 and D + 120 are the same direction; report it as the angle within a half turn.
  e.grid_variation = WrapDegrees(e.grid_variation);
  e.grid_variation_rate = e.declination_rate;
  return true;
}

// "compass caution: horizontal intensity 4419.8 nT is below 6000 nT", or "compass unreliable"
// below kCompassUnreliableNt. Built in one string: in a batch near the poles, one point in ten has
// it.
std::string CompassWarning(double H) {
  static const std::string unreliable = " nT is below " + Shortest(kCompassUnreliableNt) + " nT";
  static const std::string caution = " nT is below " + Shortest(kCompassCautionNt) + " nT";
  const bool weak = H < kCompassUnreliableNt;
  const std::string value = Fixed(H, 1);
  std::string text;
  text.reserve(64 + value.size());
  text +=
      weak ? "compass unreliable: horizontal intensity " : "compass caution: horizontal intensity ";
  text += value;
  text += weak ? unreliable : caution;
  return text;
}

// The date outside the model's validity, the height outside its domain, a weak compass.
void AddWarnings(const PointModel& model, const PointInput& input, double ellipsoidKm,
                 PointResult& result) {
  if (!model.warning.empty()) result.warnings.push_back(model.warning);
  // The model's stated heights are above the ellipsoid, so a height above mean sea level is
  // judged after adding the geoid height.
  if (!(ellipsoidKm >= kModelDomainBottomKm && ellipsoidKm <= kModelDomainTopKm)) {
    result.outside_height_domain = true;
    result.warnings.push_back(
        HeightDomainWarning(input.height, input.height_ref, ellipsoidKm * 1000, model.info.name));
  }
  const double H = result.elements.horizontal_intensity;
  if (H < kCompassCautionNt) result.warnings.push_back(CompassWarning(H));
}

}  // namespace

double ValueOf(const ElementInfo& element, const PointResult& result) {
  if (element.value != nullptr) return element.Of(result.elements);
  return result.uncertainty ? (*result.uncertainty).*element.sigma : std::nan("");
}

void PrefetchGeoidCells(const GeoidGrid& grid, double latitude, double longitude) {
  longitude = NormalizeLongitude(longitude);
  if (grid.initialized != 1 || !(latitude >= -90 && latitude <= 90) ||
      !(longitude >= -180 && longitude <= 180))
    return;
  // The post north-west of the point and the one below it (the lookup reads these and their
  // eastern neighbours), as the lookup finds them.
  const auto column =
      static_cast<long>((longitude < 0 ? longitude + 360 : longitude) * grid.scale_factor);
  const auto row = static_cast<long>((90 - latitude) * grid.scale_factor);
  const long first = row * grid.num_columns + column;
  if (first < 0 || first + grid.num_columns >= grid.num_heights) return;
  __builtin_prefetch(&grid.heights[static_cast<std::size_t>(first)]);
  __builtin_prefetch(&grid.heights[static_cast<std::size_t>(first + grid.num_columns)]);
}

FieldElements ElementsOf(const fieldmodel::FieldValues& v) {
  FieldElements e;
  e.declination = v.declination;
  e.inclination = v.inclination;
  e.total_intensity = v.f;
  e.horizontal_intensity = v.h;
  e.north = v.x;
  e.east = v.y;
  e.down = v.z;
  e.declination_rate = v.declination_rate;
  e.inclination_rate = v.inclination_rate;
  e.total_intensity_rate = v.f_rate;
  e.horizontal_intensity_rate = v.h_rate;
  e.north_rate = v.x_rate;
  e.east_rate = v.y_rate;
  e.down_rate = v.z_rate;
  return e;
}

PointResult ComputePoint(CWMMCalculator& geodesy, const GeoidGrid& geoid, const PointModel& model,
                         const PointInput& input) {
  if (std::string problem = InputProblem(input); !problem.empty()) return Fail(std::move(problem));
  if (model.evaluator == nullptr) return Fail("no model is loaded");
  // Every return below returns this one object, so that it is built in the caller's place
  // (a failure replaces it whole).
  PointResult result;
  const std::size_t logStart = geodesy.m_log.size();
  double heightKm = 0;
  if (!EllipsoidHeight(geodesy, geoid, input, result.geoid_height, heightKm)) {
    result = Fail("no geoid height at this point: " + Join(LogMessagesSince(geodesy, logStart)));
    return result;
  }
  const fieldmodel::FieldValues values =
      input.in_row && input.height_ref == HeightRef::kEllipsoid
          ? model.evaluator->EvaluateInRow(input.longitude)
          : model.evaluator->Evaluate(input.latitude, input.longitude, heightKm);
  result.elements = ElementsOf(values);
  if (!SetGridVariation(geodesy, input, result)) {
    result = Fail(NoUtmZone(input));
    return result;
  }
  if (!AllFinite(result.elements)) {
    result = Fail("the field at latitude " + ReadableNumber(input.latitude) + ", longitude " +
                  ReadableNumber(input.longitude) + " has no defined direction");
    return result;
  }
  if (values.h < kDeclinationBlackoutNt) {
    result.elements.declination_rate = std::numeric_limits<double>::quiet_NaN();
    result.elements.grid_variation_rate = std::numeric_limits<double>::quiet_NaN();
  }
  // The error model describes the model within its validity only; beyond it none is claimed.
  if (model.error_model != nullptr && model.warning.empty())
    result.uncertainty = UncertaintyAt(*model.error_model, values.h);
  result.uncertainty_withheld = model.error_model != nullptr && !model.warning.empty();
  // In the evaluator's geocentric frame of this point.
  result.geomagnetic =
      GeomagneticCoordinates(model.dipole, model.evaluator->SinGeocentricLatitude(),
                             model.evaluator->CosGeocentricLatitude(), input.longitude);
  AddWarnings(model, input, heightKm, result);
  result.ok = true;
  return result;
}

DeclinationResult ComputeDeclination(CWMMCalculator& geodesy, const GeoidGrid& geoid,
                                     const PointModel& model, const PointInput& input,
                                     bool withUncertainty) {
  DeclinationResult result;
  if (std::string problem = InputProblem(input); !problem.empty()) {
    result.error = std::move(problem);
    return result;
  }
  if (model.evaluator == nullptr) {
    result.error = "no model is loaded";
    return result;
  }
  const std::size_t logStart = geodesy.m_log.size();
  double heightKm = 0;
  if (!EllipsoidHeight(geodesy, geoid, input, result.geoid_height, heightKm)) {
    result.error = "no geoid height at this point: " + Join(LogMessagesSince(geodesy, logStart));
    return result;
  }
  const bool inRow = input.in_row && input.height_ref == HeightRef::kEllipsoid;
  const fieldmodel::FieldDirection d =
      inRow ? model.evaluator->DirectionInRow(input.longitude)
            : model.evaluator->EvaluateDirection(input.latitude, input.longitude, heightKm);
  // The grid variation's only failure: between 55 S and 55 N, a point without a UTM zone (the
  // zone as SetGridVariation finds it, without the projection).
  if (input.latitude > -55 && input.latitude < 55) {
    const double pi = std::numbers::pi;
    std::int32_t zone = 0;
    char hemisphere = 'N';
    double centralMeridian = 0;
    if (!geodesy.WMM_GetUtmParameters(input.latitude * pi / 180,
                                      NormalizeLongitude(input.longitude) * pi / 180, zone,
                                      hemisphere, centralMeridian)) {
      result.error = NoUtmZone(input);
      return result;
    }
  }
  if (!model.evaluator->EveryValueFinite(d)) {
    // An element other than the declination may not be finite: ComputePoint judges, in a row of
    // its own (the caller's row is begun again afterwards).
    PointInput whole = input;
    whole.in_row = false;
    const PointResult point = ComputePoint(geodesy, geoid, model, whole);
    if (inRow) model.evaluator->BeginRow(input.latitude, heightKm);
    result.error = point.error;
    result.ok = point.ok;
    if (!point.ok) return result;
    result.declination = point.elements.declination;
    result.horizontal_intensity = point.elements.horizontal_intensity;
    result.declination_uncertainty =
        withUncertainty && point.uncertainty ? point.uncertainty->declination : std::nan("");
    result.outside_height_domain = point.outside_height_domain;
    result.warned = !point.warnings.empty();
    return result;
  }
  result.declination = d.declination;
  result.horizontal_intensity = d.h;
  // As ComputePoint claims an uncertainty: within the model's validity only.
  result.declination_uncertainty =
      withUncertainty && model.error_model != nullptr && model.warning.empty()
          ? UncertaintyAt(*model.error_model, d.h).declination
          : std::nan("");
  result.outside_height_domain =
      !(heightKm >= kModelDomainBottomKm && heightKm <= kModelDomainTopKm);
  result.warned = !model.warning.empty() || result.outside_height_domain || d.h < kCompassCautionNt;
  result.ok = true;
  return result;
}

namespace {

// The SHA-256 of EGM9615.BIN as the build makes it from the EGM96 15' grid of proj-data
// (egm96_15.gtx): 1441 x 721 float32 heights, little-endian. Only kelvor-cli checks it; the
// dialog reads the grid as it always has.
constexpr std::string_view kGeoidSha256 =
    "423bdda86a6af2060b6908ca5164865cccadea593cde1944972d5cef9663f5ca";

std::string GeoidPath(const DataSource& source) {
  std::string dir = source.data_dir.empty() ? GetModuleDirectory() : source.data_dir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "EGM9615.BIN";
}

// Why the geoid grid at path is not to be read, or empty: it cannot be opened, is not a regular
// file (a device such as /dev/zero would read as a grid of zeros, a FIFO would wait for a
// writer) or is not exactly the grid's length.
std::string GeoidFileRefusal(const std::string& path) {
  if (const std::string problem = OpenProblem(path); !problem.empty())
    return "cannot open the geoid grid " + path + ": " + problem;
  const std::string problem = kelvor::GeoidFileProblem(path);
  if (problem.empty()) return {};
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size < kGeoidFileBytes)
    return "the geoid grid " + path + " is cut off: it has " + std::to_string(size) +
           " bytes instead of " + std::to_string(kGeoidFileBytes);
  return "the geoid grid " + path + " is refused: " + problem;
}

// Maps the grid at path into the calculator and says why it is not the shipped one, or empty.
// The digest of 4 MB costs more than a whole point, so a verdict is kept per installed file (see
// VerdictCache): the grid is hashed the first time a file is met and again whenever it changes.
// A height outside EGM96's range names the post, any other difference the digest.
std::string MapShippedGeoid(CWMMCalculator& calculator, const std::string& path) {
  FileIdentity identity;
  if (const std::string problem = MapGeoidFile(path, calculator.m_geoid, &identity);
      !problem.empty())
    return "cannot load the geoid grid " + path + ": " + problem;
  VerdictCache cache(VerdictCache::DefaultPath());
  if (cache.Knows(identity, kGeoidSha256)) return {};
  const auto bytes = std::as_bytes(std::span(
      calculator.m_geoid.heights.get(), static_cast<std::size_t>(calculator.m_geoid.num_heights)));
  std::string problem = ShippedFileProblem(bytes, kGeoidSha256, path, "geoid grid");
  if (problem.empty()) {
    cache.Remember(identity, kGeoidSha256);
    return {};
  }
  if (const std::string range = kelvor::GeoidHeightsProblem(calculator.m_geoid); !range.empty())
    problem = "the geoid grid " + path + " is damaged: " + range;
  calculator.m_geoid.heights.reset();
  calculator.m_geoid.initialized = 0;
  return problem;
}

}  // namespace

std::string_view ShippedGeoidSha256() {
  return kGeoidSha256;
}

std::unique_ptr<CWMMCalculator> OpenCalculator(const DataSource& source, Needs needs,
                                               std::string& error) {
  // Without the engine's coefficient file, which is not the model of these commands: the geoid
  // grid alone, or no data file at all.
  const bool engineModel = needs == Needs::kModelAndGeoid;
  // The grid file is judged before the engine opens it.
  const std::string geoidPath = GeoidPath(source);
  const std::string geoidRefusal = needs == Needs::kNothing ? "" : GeoidFileRefusal(geoidPath);
  // The engine's own constructor would read the whole grid: the files are loaded here instead,
  // the grid mapped.
  auto calculator = std::make_unique<CWMMCalculator>(
      source.data_dir.empty() ? GetModuleDirectory() : source.data_dir,
      CWMMCalculator::WithoutDataFiles{});
  if (needs == Needs::kNothing) return calculator;

  const std::string dir = calculator->DataDirectory();
  if (!calculator->m_model || !calculator->m_timedModel) {
    error = "out of memory while setting up the calculator";
    return nullptr;
  }
  // The coefficient file first, as the engine reads it first; then the geoid grid.
  if (engineModel) {
    if (!source.cof_path.empty()) {
      if (!LoadUserCoefficientFile(*calculator, source.cof_path, error)) return nullptr;
    } else {
      const std::string path = dir + "WMM.COF";
      error = CoefficientFileProblem(*calculator, path, calculator->LoadCoefficientFile(path));
      if (!error.empty()) return nullptr;
    }
  }
  error = geoidRefusal.empty() ? MapShippedGeoid(*calculator, geoidPath) : geoidRefusal;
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
  info.valid_from = info.epoch;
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

}  // namespace kelvor::geomag
