// The geomagnetic field at a place and a date: every element, its yearly change and its one-sigma
// uncertainty, computed with the shipped models of a Catalogue.
//
//   auto catalogue = kelvor::geomag::Catalogue::Open("/usr/share/kelvor");
//   kelvor::geomag::Calculator calculator(catalogue);
//   const kelvor::geomag::FieldResult r =
//       calculator.Compute({39.9, 116.3, 50.0}, kelvor::geomag::DecimalYearOf({2026, 6, 1}));
//   // r.values.declination_deg: about -7.5 (west); r.model.key == "WMM2025"
//
// Units are in every name: degrees (_deg), metres (_m), nanotesla (_nT), per year (_per_yr).
// Latitudes are geodetic (WGS 84), longitudes east positive; north, east and down components
// are in the local geodetic frame. Heights are above mean sea level (the EGM96 geoid) unless the
// place says the WGS 84 ellipsoid.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/export.h"

namespace kelvor::geomag {

// What a height is measured from.
enum class HeightReference {
  kMeanSeaLevel,  // the EGM96 geoid: the height on a map, of a summit, of an airfield
  kEllipsoid,     // the WGS 84 ellipsoid: the height a satellite receiver gives
};

// "msl" or "ellipsoid", the names Kelvor's programs read and write.
KELVOR_API std::string_view HeightReferenceName(HeightReference reference);

// Where the field is computed.
struct Place {
  double latitude_deg = 0;   // [-90, 90]
  double longitude_deg = 0;  // [-180, 360]
  double height_m = 0;       // -1000 km to 100,000 km above height_reference
  HeightReference height_reference = HeightReference::kMeanSeaLevel;  // what height_m is above
};

// The seven elements, the grid variation and their yearly changes.
struct FieldValues {
  double declination_deg = 0;                 // D, east of true north positive
  double inclination_deg = 0;                 // I, below the horizontal positive
  double total_intensity_nT = 0;              // F
  double horizontal_intensity_nT = 0;         // H
  double north_nT = 0;                        // X
  double east_nT = 0;                         // Y
  double down_nT = 0;                         // Z
  double grid_variation_deg = 0;              // GV, east of grid north positive (see GridNorth)
  double declination_rate_deg_per_yr = 0;     // NaN in the blackout zone (H < 2000 nT)
  double inclination_rate_deg_per_yr = 0;     // dI/dt
  double total_intensity_rate_nT_per_yr = 0;  // dF/dt
  double horizontal_intensity_rate_nT_per_yr = 0;  // dH/dt
  double north_rate_nT_per_yr = 0;                 // dX/dt
  double east_rate_nT_per_yr = 0;                  // dY/dt
  double down_rate_nT_per_yr = 0;                  // dZ/dt
  double grid_variation_rate_deg_per_yr = 0;       // NaN in the blackout zone
};

// One-sigma uncertainty of the elements under a model's published error model.
struct OneSigma {
  double declination_deg = 0;          // NaN (undefined) in the blackout zone, H < 2000 nT
  double inclination_deg = 0;          // of I
  double total_intensity_nT = 0;       // of F
  double horizontal_intensity_nT = 0;  // of H
  double north_nT = 0;                 // of X
  double east_nT = 0;                  // of Y
  double down_nT = 0;                  // of Z
};

// The grid north the grid variation is measured from: the UTM zone's between 55 S and 55 N,
// the Greenwich meridian's of a polar grid beyond them.
struct GridNorth {
  // The UTM zone's grid (55 S to 55 N), or a polar grid's.
  enum class Kind { kUtm, kPolarNorth, kPolarSouth } kind = Kind::kUtm;
  int utm_zone = 0;            // 1..60 (kUtm only)
  char hemisphere = 'N';       // 'N' or 'S' (kUtm only)
  double convergence_deg = 0;  // grid north east of true north positive (kUtm only)
};

// Why a result deserves a second look. The text is one line for people; the code is stable.
struct Warning {
  // What the warning is about.
  enum class Code {
    kOutsideValidity,      // the date is outside the model's validity: no uncertainty is claimed
    kOutsideHeightDomain,  // the height above the ellipsoid is outside -1 km to 850 km
    kCompassCaution,       // H below 6000 nT: a compass is sluggish
    kCompassUnreliable,    // H below 2000 nT (the blackout zone): a compass is useless
  } code;
  std::string text;  // one line for people: "the date 2031-01-01 is outside WMM2025's validity ..."
};

// The stable code of a warning: "outside_validity", "outside_height_domain", "compass_caution",
// "compass_unreliable".
KELVOR_API std::string_view WarningCode(Warning::Code code);

// Everything computed at one place on one date (Calculator::Compute).
struct FieldResult {
  FieldValues values;  // the elements and their yearly changes
  // Under the model's published error model; none for a model without one (IGRF, WMMHR, a
  // user's file) and for a date outside the model's validity.
  std::optional<OneSigma> uncertainty;
  double geoid_height_m = 0;             // the EGM96 geoid height applied (0 above the ellipsoid)
  double ellipsoid_height_m = 0;         // the height the field was computed at
  GridNorth grid;                        // the grid north of values.grid_variation_deg
  double geomagnetic_latitude_deg = 0;   // in the model's centred dipole on the date
  double geomagnetic_longitude_deg = 0;  // [-180, 180)
  double decimal_year = 0;               // the date computed
  ModelSummary model;                    // the model that computed it
  std::vector<Warning> warnings;         // in the order of Warning::Code; empty for most places

  // The value of one quantity (see Quantity); NaN where none is claimed.
  KELVOR_API double Value(Quantity quantity) const;
};

// Computes points with one catalogue's models: keeps each model's evaluator on the last date it
// was asked for, so that points at one date cost only the field's sum. Cheap to make; not safe to
// share between threads (make one per thread: the catalogue they share is).
class KELVOR_API Calculator {
 public:
  // choice: the model by date (ModelChoice::Automatic()), a named one, or a file.
  explicit Calculator(std::shared_ptr<const Catalogue> catalogue, ModelChoice choice = {});
  ~Calculator();
  // Moves the evaluators and the catalogue; the moved-from calculator can only be destroyed or
  // assigned to.
  Calculator(Calculator&&) noexcept;
  // As the move constructor.
  Calculator& operator=(Calculator&&) noexcept;

  // The field at a place on a date. Throws Error: kInvalidArgument for NaN or infinite input;
  // kOutOfRange for a latitude beyond ±90, a longitude outside [-180, 360], a height outside
  // -1000 km to 100,000 km, a date outside [1, 10000) or, for the automatic choices, before 1900;
  // kDataFile for a model or geoid file that is missing or fails its check. A date outside a
  // named model's validity is computed with a kOutsideValidity warning and no uncertainty.
  FieldResult Compute(const Place& place, double decimal_year);

  // The model the choice takes on a date (kOutOfRange before 1900 for the automatic choice).
  ModelSummary ModelOn(double decimal_year);

  // The catalogue it computes with.
  const Catalogue& catalogue() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// ---- Columns: many points at once ----

// Arrays of points (structure of arrays). Each span has the points' count n, or one element
// that every point shares (a height or a date for all).
struct ColumnInput {
  std::span<const double> latitude_deg;                               // [-90, 90]
  std::span<const double> longitude_deg;                              // [-180, 360]
  std::span<const double> height_m;                                   // above height_reference
  std::span<const double> decimal_year;                               // see DecimalYearOf
  HeightReference height_reference = HeightReference::kMeanSeaLevel;  // of every height
};

// One asked quantity and where its n values go.
struct ColumnOutput {
  Quantity quantity;         // what to compute
  std::span<double> values;  // n values, one a point, in its unit (Describe(quantity).unit)
};

// How ComputeColumns runs.
struct ColumnOptions {
  // Threads to split the points over (1: the caller's thread only; 0: one per processor).
  unsigned threads = 1;
  // kRaise: the first point that cannot be answered throws its Error, naming its index. kMask: its
  // cells are NaN and it is listed in ColumnReport::failures.
  enum class OnError {
    kRaise,  // throw the first failing point's Error
    kMask,   // NaN in that point's cells, and a ColumnFailure
  } on_error = OnError::kRaise;
  // Optional, n entries: each point's model as its index in Catalogue::Models(), -1 for a user's
  // file or a point that failed.
  std::span<std::int16_t> model_index = {};
  // Optional: set by another thread to stop; the call then throws kCancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// A point ComputeColumns could not answer under OnError::kMask.
struct ColumnFailure {
  std::size_t index;    // the point's index in the input
  ErrorKind kind;       // as the Error Calculator::Compute would throw
  std::string message;  // that Error's message
};

// What ComputeColumns did.
struct ColumnReport {
  std::size_t points = 0;               // the points computed, n
  std::vector<ColumnFailure> failures;  // kMask only, in index order
};

// Computes every output for every point, as Calculator::Compute would, bit for bit. No
// allocation per point (a point with a warning or an error allocates its text). Throws Error:
// kInvalidArgument for spans of unequal length (neither n nor 1) or an output of another length;
// under kRaise the first failing point's error with "point INDEX: " before its message.
KELVOR_API ColumnReport ComputeColumns(const std::shared_ptr<const Catalogue>& catalogue,
                                       const ModelChoice& choice, const ColumnInput& input,
                                       std::span<const ColumnOutput> outputs,
                                       const ColumnOptions& options = {});

}  // namespace kelvor::geomag
