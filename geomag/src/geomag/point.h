// One point of the field: every element at a latitude, longitude, height and decimal year,
// computed with the field-model library's evaluator, the EGM96 geoid height and the UTM grid of
// the engine, with the checks and warnings a user needs.
//
// Every command that evaluates the field (field, batch, grid, series, ...) goes through
// ComputePoint, so they all agree to the last bit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_model.h"
#include "geomag/elements.h"
#include "geomag/poles.h"
#include "geomag/uncertainty.h"
#include "kelvor/calendar.h"
#include "wmm_calculator.h"

namespace kelvor::geomag {

// What a height is measured from: mean sea level (the EGM96 geoid) or the WGS 84 ellipsoid.
enum class HeightRef { kMeanSeaLevel, kEllipsoid };

// "msl" or "ellipsoid", the names the command line and the output use.
std::string_view HeightRefName(HeightRef ref);

// Horizontal intensities below these make a compass sluggish (caution) or useless (unreliable),
// nT.
inline constexpr double kCompassCautionNt = 6000;
inline constexpr double kCompassUnreliableNt = kDeclinationBlackoutNt;

// Years a coefficient file is valid for after its epoch: from the epoch up to, not including,
// epoch + 5.
inline constexpr double kModelValidityYears = 5;

// Heights that are a place near the Earth, metres above the height reference: from 1000 km
// below (deep inside the Earth, whose radius is about 6371 km) to 100,000 km above (a quarter of
// the way to the Moon). Beyond them the field's series gives meaningless numbers (at the centre
// it diverges; below it the point is on the far side of the Earth), so they are refused.
inline constexpr double kMinHeightM = -1'000'000;
inline constexpr double kMaxHeightM = 100'000'000;

// The heights the World Magnetic Model is stated for, km above the WGS 84 ellipsoid; outside
// them a result is a warning (an error under --strict), as a date outside the model's validity.
inline constexpr double kModelDomainBottomKm = -1;
inline constexpr double kModelDomainTopKm = 850;

// "height -6371000 m is outside -1000 km to 100000 km (-1000000 to 100000000 m), not a place
// near the Earth" for a height outside [kMinHeightM, kMaxHeightM], or empty.
std::string HeightRangeError(double heightM);

// "decimal year 0.5 is outside [1, 10000)" for a year outside [1, 10000) or not finite, or empty;
// name is the value's name in the message ("decimal_year" for a column of that name).
std::string DecimalYearRangeError(double decimalYear, std::string_view name = "decimal year");

// The warning for a height outside the model's domain: the height as given, and for mean sea
// level the height above the ellipsoid it was judged by (the height plus the geoid height; NaN
// when it varies, over a grid).
// `where` follows the model's name ("" for one point, " at 12 of 40 nodes" for a grid).
std::string HeightDomainWarning(double heightM, HeightRef ref, double ellipsoidHeightM,
                                const std::string& modelName, const std::string& where = "");

// A model as outputs name it: its name (from the file's header) for people, the key --model takes
// for programs, its epoch (for a model of several
// snapshots, the snapshot a date is computed from) and its validity.
struct ModelInfo {
  std::string name;
  double epoch = 0;        // decimal year
  double valid_from = 0;   // decimal year; a WMM's epoch
  double valid_until = 0;  // decimal year; a WMM's epoch + kModelValidityYears
  std::string key = {};    // as --model names it ("WMM2025"); empty for a --cof file
};

// The model a point is computed with (see ModelCatalogue::Select).
struct PointModel {
  fieldmodel::Evaluator* evaluator = nullptr;  // moved to the point's date
  ModelInfo info;
  std::string warning;                      // the date outside the model's validity, or empty
  const ErrorModel* error_model = nullptr;  // its published error model, or nullptr
  DipoleAxis dipole;                        // its north geomagnetic pole on the date
};

struct PointInput {
  double latitude = 0;   // degrees, geodetic, [-90, 90]
  double longitude = 0;  // degrees, east positive, [-180, 360]
  double height = 0;     // metres above height_ref
  HeightRef height_ref = HeightRef::kMeanSeaLevel;
  double decimal_year = 0;  // [1, 10000)
  // The model's evaluator has begun the row of this latitude at this height above the ellipsoid
  // (fieldmodel::Evaluator::BeginRow, by a grid): the point is evaluated in the row, for the cost
  // of a sum over the orders, with the results of a full evaluation to the bit. Only for
  // height_ref kEllipsoid, whose height is the same at every node of a row.
  bool in_row = false;
};

// The grid that grid_variation is measured against.
struct GridReference {
  enum class Kind { kUtm, kPolarNorth, kPolarSouth } kind = Kind::kUtm;
  int zone = 0;            // UTM zone 1..60 (kUtm only)
  char hemisphere = 'N';   // UTM hemisphere (kUtm only)
  double convergence = 0;  // degrees, grid north east of true north positive (kUtm only)
};

struct PointResult {
  bool ok = false;
  std::string error;  // one line, set when !ok; nothing else is meaningful then
  FieldElements elements;
  double geoid_height = 0;  // metres: the EGM96 geoid height applied (0 above the ellipsoid)
  GridReference grid;
  // The date outside the model's validity, the height outside its domain, a weak compass.
  std::vector<std::string> warnings;
  // The height above the ellipsoid is outside [kModelDomainBottomKm, kModelDomainTopKm].
  bool outside_height_domain = false;
  // One-sigma uncertainty of the elements; nullopt for a model without a published error model
  // and for a date outside the model's validity, where none is claimed. The declination's is NaN
  // (undefined) in the blackout zone, H below kDeclinationBlackoutNt.
  std::optional<FieldUncertainty> uncertainty;
  // The model has a published error model but the date is outside its validity, so uncertainty
  // is nullopt.
  bool uncertainty_withheld = false;
  // The point in centred-dipole coordinates, degrees (see GeomagneticCoordinates).
  PolePosition geomagnetic;
};

// Computes the field at one point with model's evaluator (already moved to the point's date). The
// height above the ellipsoid is the height plus, for mean sea level, the EGM96 geoid height at the
// point that geodesy interpolates in geoid (the longitude taken into [-180, 180] for the lookup;
// geoid must be loaded then). The grid variation is D - longitude north of 55 N, D + longitude
// south of 55 S and D - geodesy's UTM convergence between (zone and convergence from the longitude
// taken into [-180, 180]), taken into [-180, 180). Fails, with a message naming the value, for
// coordinates, heights (HeightRangeError) or years outside their ranges or not finite; warns for
// a date outside the model's validity, a height above the ellipsoid outside the model's domain
// and a weak compass. In the blackout zone (H below kDeclinationBlackoutNt) the declination's
// and the grid variation's yearly changes are NaN: the direction turns so fast with position
// there that a rate at the point is no use to anyone.
PointResult ComputePoint(CWMMCalculator& geodesy, const GeoidGrid& geoid, const PointModel& model,
                         const PointInput& input);
// The same with geodesy's own grid.
inline PointResult ComputePoint(CWMMCalculator& geodesy, const PointModel& model,
                                const PointInput& input) {
  return ComputePoint(geodesy, geodesy.m_geoid, model, input);
}

// The declination of a point and what its checks and warnings need (ComputeDeclination).
struct DeclinationResult {
  bool ok = false;
  std::string error;                // one line, set when !ok; nothing else is meaningful then
  double declination = 0;           // degrees, east positive
  double horizontal_intensity = 0;  // nT
  // One-sigma uncertainty of the declination, degrees: NaN where none is claimed (no published
  // error model, a date outside the model's validity, the blackout zone) or none was asked for.
  double declination_uncertainty = 0;
  double geoid_height = 0;  // metres: the EGM96 geoid height applied (0 above the ellipsoid)
  // The height above the ellipsoid is outside [kModelDomainBottomKm, kModelDomainTopKm].
  bool outside_height_domain = false;
  // ComputePoint gives the point a warning (its text is ComputePoint's to make).
  bool warned = false;
};

// The declination of ComputePoint at the same point, to the bit, with its failures (the same
// messages) and the uncertainty when withUncertainty: the field is summed without its yearly
// change, and the grid variation, the geomagnetic coordinates and the warnings' texts are left
// out. Where the field alone cannot vouch for every element being finite (which ComputePoint
// checks), the point is computed by ComputePoint. For input.in_row the row must have been begun
// (with the field alone or with the rates); after a point computed by ComputePoint it is begun
// again, with the rates.
DeclinationResult ComputeDeclination(CWMMCalculator& geodesy, const GeoidGrid& geoid,
                                     const PointModel& model, const PointInput& input,
                                     bool withUncertainty);

// The value of one of MappedElements in a result: an element, or its one-sigma uncertainty (NaN
// where none is claimed: a model without a published error model, a date outside its validity,
// the declination's in the blackout zone).
double ValueOf(const ElementInfo& element, const PointResult& result);

// Starts loading from memory the EGM96 grid cells ComputePoint will read for a point at this
// latitude and longitude above mean sea level: a batch of scattered points otherwise waits on
// memory at every geoid lookup. Only a hint (nothing is read, nothing changes); nothing for a
// point outside the grid or a grid not loaded.
void PrefetchGeoidCells(const GeoidGrid& geoid, double latitude, double longitude);

// The elements of the library's values; the grid variation (which the library does not know) 0.
FieldElements ElementsOf(const fieldmodel::FieldValues& values);

// The decimal year of a valid calendar date, by the engine's conversion (day of the year over the
// length of the year).
double DecimalYearOf(CWMMCalculator& calculator, const CalendarDate& date);

// A longitude in degrees taken into [-180, 180] (x - 360 for x above 180).
double NormalizeLongitude(double longitude);

// Where the data come from: the directory of WMM.COF and EGM9615.BIN (empty: the executable's
// directory) and, optionally, another coefficient file that replaces WMM.COF.
struct DataSource {
  std::string data_dir;
  std::string cof_path;
};

// What a command needs of the data.
enum class Needs { kModelAndGeoid, kGeoid, kNothing };

// Builds a calculator from source and checks that what `needs` asks for was loaded: the geoid
// grid completely, and the coefficient file (WMM.COF, or cof_path instead) up to its terminator
// with at least one coefficient line and an epoch. Returns nullptr with one line in error that
// names the file otherwise. For kNothing the calculator reads no data file at all (calendar
// dates, the UTM grid, and geoid heights from a grid another calculator has read).
// The geoid grid is read only when it is a regular file of exactly kGeoidFileBytes (a device,
// a FIFO or a file of another length is refused unopened by the engine), and kept only when its
// SHA-256 is that of the shipped grid (ShippedGeoidSha256); a height outside EGM96's range is
// named in the message.
std::unique_ptr<CWMMCalculator> OpenCalculator(const DataSource& source, Needs needs,
                                               std::string& error);

// The SHA-256 of the shipped EGM9615.BIN, 64 lowercase hex digits.
std::string_view ShippedGeoidSha256();

// Checks the coefficient file a user named (--cof) line by line, then reads it into
// calculator.m_model; false with one line in error naming the file when either step refuses it.
bool LoadUserCoefficientFile(CWMMCalculator& calculator, const std::string& path,
                             std::string& error);

// Why reading the coefficient file at path into calculator.m_model did not give a model (read:
// what the engine's reader returned), naming the file: it cannot be opened, holds no coefficient
// lines, is cut off before its terminator, or has no epoch. Empty when it is a model.
std::string CoefficientFileProblem(const CWMMCalculator& calculator, const std::string& path,
                                   bool read);

ModelInfo DescribeModel(const CWMMCalculator& calculator);

// "decimal year 2016.000 is outside the validity of WMM-2010 (2010 to 2015)" for a year outside
// the model's [valid_from, valid_until), or empty.
std::string ValidityWarning(double decimalYear, const ModelInfo& model);

// The engine's messages appended to its log since `from` (a size of m_log taken before), one
// per line, without the line ends and without the "Error:" the engine puts in front.
std::vector<std::string> LogMessagesSince(const CWMMCalculator& calculator, std::size_t from);

}  // namespace kelvor::geomag
